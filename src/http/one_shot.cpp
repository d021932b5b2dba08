/*
 * Carries out a single exchange on a fresh connection: write the whole request, then read the
 * answer to its end. The entry points pick one of two transport functions and hand it to
 * `perform`, which calls it, calls it again after a 417 and turns an unreadable answer into a
 * UserError. Both transports meet in `exchangeOn`, and no connection is kept between calls.
 */
#include "http/one_shot.h"

#include "base/console.h"
#include "base/errors.h"
#include "http/request.h"
#include "http/response_reader.h"
#include "http/tls.h"

namespace wayhouse::http {
namespace {

Endpoint endpointOf(const Request& request) {
  return parseEndpoint(base::lookup(request.headers, "Host").value_or(""));
}

Response exchangeOn(ConnFunctionsBundle& connection, const Request& request, Exchange exchange) {
  connection.connPut(requestText(request));
  connection.connFlush();
  return switchResponse(connection, readResponseHead(connection), request, exchange);
}

Response plainHTTPRequest(const Request& request, const Options& options) {
  const auto proxy = upstreamProxyUrl();
  PlainConnection connection(proxy ? openTCPConnection(*proxy, options) : connectTo(endpointOf(request), options),
                             options.silence_limit);
  // A copy, because `perform` may send the same request again. The server's closing is what ends a
  // body without a length, hence `plain_one_shot` below.
  auto closing = request;
  closing.headers.emplace(closing.headers.begin(), "Connection", "close");
  return exchangeOn(connection, closing, Exchange::plain_one_shot);
}

Response httpsRequest(const Request& request, const Options& options) {
  const auto host = endpointOf(request).host;
  // Only the host is taken from the Host header; a port there gives way to `tls_port`. The
  // certificate is checked against the same host.
  SslConn connection(connectTo({host, options.tls_port}, options), host, options.silence_limit);
  auto response = exchangeOn(connection, request, Exchange::standard);
  connection.close();
  return response;
}

Response perform(std::string_view name, auto send, const Request& request, const Options& options) {
  try {
    auto response = send(request, options);
    // The second answer stands whatever its status, even another 417.
    if (response.status == 417) response = send(request, options);
    return response;
  } catch (const ConnectionError& error) {
    const auto printed = fmt::format("Left ({})", error.what());
    base::console_line("{}: {}", name, printed);
    throw base::UserError(fmt::format("{} [{}]", name, printed));
  }
}

}  // namespace

Response doHTTPreq(const Request& request, const Options& options) {
  const bool use_tls = !upstreamProxyUrl() && request.uri.scheme == "https:";
  return perform("doHTTPreq", use_tls ? httpsRequest : plainHTTPRequest, request, options);
}

Response doHTTPSreq(const Request& request, const Options& options) {
  return perform("doHTTPSreq", httpsRequest, request, options);
}

}  // namespace wayhouse::http
