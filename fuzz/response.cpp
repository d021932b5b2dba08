/*
 * Reads responses from arbitrary bytes, one after another, and tries the cookie and redirect
 * functions on them.
 */
#include "fuzz.h"
#include "http/redirects.h"
#include "http/response_reader.h"
#include "support/wire.h"

void wayhouse::fuzz::feed(std::string_view input) {
  Wire wire{std::string(input)};
  const auto exchange = input.size() % 2 == 0 ? http::Exchange::standard : http::Exchange::plain_one_shot;
  // Has no exit of its own: it ends when a read throws, which the fuzzer's entry point accepts.
  for (;;) {
    const auto response = switchResponse(wire, http::readResponseHead(wire), {.uri = {}, .method = "GET"}, exchange);
    check(response.body.size() < input.size());
    http::firstSetCookieOr("", response.headers, std::nullopt);
    if (response.status.isRedirect())
      http::sharesCookies(http::redirectTarget(response.headers, 1), text::mkUri("//www.game.example"));
  }
}
