/*
 * Reads arbitrary bytes as a browser's request, then checks that its form and address can be
 * written and read again and that the forwarded request stays whole.
 */
#include "http/request.h"

#include "fuzz.h"
#include "http/browser_side.h"
#include "support/wire.h"

void wayhouse::fuzz::feed(std::string_view input) {
  Wire wire{std::string(input)};
  const auto request = http::receiveHTTP(wire);
  const auto form = text::decodeForm(request.body);
  check(text::decodeForm(text::encodeForm(form)) == form);
  check(text::parseUri(fmt::format("{}", request.uri)).has_value());

  // Whatever the browser sent, what we send on is one request.
  const auto uri = text::resolveUri(request.uri, text::mkUri("http://game/a/b"));
  const auto forwarded =
      requestText(http::mkHTTPRequest("", base::lookup(request.headers, "Cookie"), uri, std::nullopt));
  // The first blank line must also be the end.
  check(forwarded.find("\r\n\r\n") == forwarded.size() - 4);
}
