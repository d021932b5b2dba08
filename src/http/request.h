#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "http/message.h"
#include "text/form.h"

// The requests that we send.
namespace wayhouse::http {

/// A GET of an absolute URI, or a form POST if there are parameters. It is in proxy form: the request line carries the
/// whole URI, and Host is the last header.
Request mkHTTPRequest(std::string_view user_agent, const std::optional<std::string>& cookie, text::Uri uri,
                      const text::PostParams& params);

/// The head and the body, as they go on the wire.
std::string requestText(const Request& request);

}  // namespace wayhouse::http
