/*
 * Builds responses in layers: html_response adds the standard headers and passes through
 * headers_response to make_response, and redirect_response changes the status of what
 * html_response made.
 */
#include "server/responses.h"

#include <algorithm>
#include <iterator>

namespace wayhouse::server {

http::Response make_response(http::StatusCode status, http::Headers headers, std::string body) {
  return {.status = status, .headers = std::move(headers), .body = std::move(body)};
}

http::Headers standard_headers(std::string_view media_type) {
  return {{"Content-Type", fmt::format("{}; charset=UTF-8", media_type)}, {"Cache-Control", "no-cache"}};
}

http::Response headers_response(std::string body, http::Headers headers) {
  return make_response(200, std::move(headers), std::move(body));
}

http::Response html_response(std::string body, http::Headers extra_headers) {
  // Appends without looking for duplicates: if the caller already passes a "Content-Type", the
  // response carries both, the caller's first.
  std::ranges::move(standard_headers("text/html"), std::back_inserter(extra_headers));
  return headers_response(std::move(body), std::move(extra_headers));
}

http::Response redirect_response(std::string body, http::Headers extra_headers) {
  auto response = html_response(std::move(body), std::move(extra_headers));
  response.status = 302;
  return response;
}

}  // namespace wayhouse::server
