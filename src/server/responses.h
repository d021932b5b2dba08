#pragma once

#include <string>
#include <string_view>

#include "http/message.h"

// Our answers to the browser. None carries a length: the connection is closed after each.
namespace wayhouse::server {

http::Response make_response(http::StatusCode status, http::Headers headers, std::string body);

/// "Content-Type" with this media type in UTF-8, and "Cache-Control: no-cache".
http::Headers standard_headers(std::string_view media_type);

/// Status 200 with exactly these headers.
http::Response headers_response(std::string body, http::Headers headers);

/// Status 200 with the extra headers and then the standard ones for HTML.
http::Response html_response(std::string body, http::Headers extra_headers = {});

/// The same with status 302. The caller supplies the "Location".
http::Response redirect_response(std::string body, http::Headers extra_headers);

}  // namespace wayhouse::server
