/*
 * Builds a request with its headers in a fixed order, and turns a request into the text for the
 * wire.
 */
#include "http/request.h"

#include "http/connection.h"

namespace wayhouse::http {

Request mkHTTPRequest(std::string_view user_agent, const std::optional<std::string>& cookie, text::Uri uri,
                      const text::PostParams& params) {
  // The presence of parameters decides, not their number: an empty list still makes a POST.
  Request request{.uri = std::move(uri), .method = params ? "POST" : "GET"};
  auto& headers = request.headers;
  headers.emplace_back("User-Agent", user_agent);
  if (cookie) headers.emplace_back("Cookie", *cookie);
  if (params) {
    request.body = text::encodeForm(*params);
    headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    headers.emplace_back("Content-Length", std::to_string(request.body.size()));
  }
  if (request.uri.authority) headers.emplace_back("Host", hostText(*request.uri.authority));
  return request;
}

std::string requestText(const Request& request) {
  // A copy, so that the request keeps its URI as it was. An empty path becomes "/", since the
  // request line needs one.
  auto target = request.uri;
  if (!target.path.starts_with('/')) target.path.insert(target.path.begin(), '/');
  return headText(fmt::format("{} {} HTTP/1.1", request.method, text::uriText(target)), request.headers) + request.body;
}

}  // namespace wayhouse::http
