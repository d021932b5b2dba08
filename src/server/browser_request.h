#pragma once

#include <string_view>

#include "session/context.h"
#include "session/text_logs.h"

namespace wayhouse::server {

/// One browser request on its way through the handlers.
struct BrowserRequest {
  text::Uri itemUri;
  text::PostParams itemParams;  ///< Present if the request had a body, whatever its method.
  session::RequestContext itemContext;
};

/// Runs one step of the request as a timed interval, labelled with the prefix and the request's URI.
auto timed(const BrowserRequest& request, std::string_view prefix, auto step) {
  return session::log_time_interval(request.itemContext, fmt::format("{}{}", prefix, request.itemUri), step);
}

/// The pairs of the query, then those of the form. A lookup finds the first.
base::TextPairs request_params(const BrowserRequest& request);

/// The pairs of the requested query, then those of the retrieved one, then those of the form.
base::TextPairs page_script_params(const text::Uri& requested, const text::Uri& retrieved,
                                   const text::PostParams& form);

}  // namespace wayhouse::server
