/*
 * Turns a URI and an `Identity` into a request, sends it on a connection of its own and, in
 * `requestFollowingRedirects`, goes on until an answer is no redirect. Each answer may change the
 * cookie, and the identity is handed on with it to the next hop. The host comparison in
 * `sharesCookies` decides at each hop whether the cookie goes along.
 */
#include "http/redirects.h"

#include <algorithm>

#include "base/console.h"
#include "base/errors.h"
#include "base/notation.h"
#include "http/one_shot.h"
#include "http/request.h"
#include "platform/socket.h"
#include "text/secrets.h"

namespace wayhouse::http {
namespace {

Request requestFor(const text::Uri& uri, const text::PostParams& params, const Identity& identity) {
  auto target = text::resolveUri(uri, identity.serverUri);
  // Judged anew for each request, once the URI is resolved. A redirect to a foreign host goes out
  // without the cookie, while the identity still holds it for a later hop back.
  const auto cookie = sharesCookies(target, identity.serverUri) ? identity.cookie : std::nullopt;
  return mkHTTPRequest(identity.userAgent, cookie, std::move(target), params);
}

std::string hostName(const text::Uri& uri) {
  auto host = base::to_lower(uri.authority ? uri.authority->host : "");
  if (host.ends_with('.')) host.pop_back();
  return host;
}

}  // namespace

FetchResult requestFollowingRedirects(const text::Uri& uri, const text::PostParams& params, Identity identity,
                                      const Options& options, int redirects_left) {
  const auto request = requestFor(uri, params, identity);
  auto response = doHTTPreq(request, options);
  // Comes before the redirect check, so a cookie is taken up and announced even from the last
  // answer.
  identity.cookie = firstSetCookieOr("set-cookie_single: ", response.headers, identity.cookie);
  if (!response.status.isRedirect()) {
    return {std::make_shared<std::string>(std::move(response.body)), request.uri, std::move(response.headers),
            response.status};
  }
  const auto target = redirectTarget(response.headers, redirects_left);
  // Each level puts its own cookies in front of the deeper result, so they end up in the order in
  // which they were set.
  return afterRedirect(
      headersNamed(response.headers, {"Set-Cookie"}),
      requestFollowingRedirects(target, std::nullopt, std::move(identity), options, redirects_left - 1));
}

FetchResult postHttpsForm(const text::Uri& uri, const text::PostParams& params, const Identity& identity,
                          const Options& options) {
  const auto request = requestFor(uri, params, identity);
  auto response = doHTTPSreq(request, options);
  return {std::make_shared<std::string>(std::move(response.body)), request.uri,
          headersNamed(response.headers, {"Set-Cookie"}), response.status};
}

Response fetchUrlText(std::string_view user_agent, std::string_view url, const Options& options) {
  return doHTTPreq(mkHTTPRequest(user_agent, std::nullopt, text::mkUri(url), std::nullopt), options);
}

std::optional<std::string> firstSetCookieOr(std::string_view label, const Headers& headers,
                                            const std::optional<std::string>& current) {
  const auto set_cookie = base::lookup(headers, "Set-Cookie");
  if (!set_cookie) return current;
  // Keeps "id=7" of "id=7; Path=/". Without a semicolon `find` gives `npos`, and the whole value
  // stays.
  auto cookie = set_cookie->substr(0, set_cookie->find(';'));
  base::console_line("{}{}", label, text::maskCookie(cookie));
  return cookie;
}

text::Uri redirectTarget(const Headers& headers, int redirects_left) {
  const auto location = base::lookup(headers, "Location");
  if (!location) throw base::InternalError("Error parsing redirect: No location header");
  // With 0 left, the redirect in hand is one too many: a start at 2 follows two and throws on the
  // third.
  if (redirects_left == 0) throw base::UserError(fmt::format("more than {} redirects", max_redirects));
  if (auto target = text::parseUri(*location)) return *std::move(target);
  base::console_line("parseuriref fail: {}", base::show(text::maskPasswords(*location)));
  return text::mkUri(base::replace_all(*location, " ", "+"));
}

bool sharesCookies(const text::Uri& target, const text::Uri& server) {
  const auto host = hostName(target);
  const auto game = hostName(server);
  if (host == game) return true;
  if (platform::is_ip_address(game) || platform::is_ip_address(host)) return false;
  // The parent of "game.example" would be a bare top-level domain, so such a host is its own domain.
  const auto dots = std::ranges::count(game, '.');
  const auto domain = dots >= 2 ? game.substr(game.find('.') + 1) : game;
  return dots >= 1 && (host == domain || host.ends_with('.' + domain));
}

bool onServer(const text::Uri& target, const text::Uri& server) {
  const auto port = [](const text::Uri& uri) -> std::string {
    // The stored port has a leading colon to cut off: ":8080" gives "8080", while "" and ":" fall
    // back to the scheme's default.
    if (uri.authority && uri.authority->port.size() > 1) return uri.authority->port.substr(1);
    return base::to_lower(uri.scheme) == "https:" ? "443" : "80";
  };
  return base::to_lower(target.scheme) == base::to_lower(server.scheme) && hostName(target) == hostName(server) &&
         port(target) == port(server);
}

Headers headersNamed(const Headers& headers, std::initializer_list<std::string_view> names) {
  Headers kept;
  // The match is exact, which suffices for standard names because parsed headers have the standard
  // spelling.
  std::ranges::copy_if(headers, std::back_inserter(kept),
                       [&](const auto& header) { return std::ranges::count(names, header.first) > 0; });
  return kept;
}

FetchResult afterRedirect(const Headers& kept, FetchResult follow_up) {
  follow_up.headers.insert(follow_up.headers.begin(), kept.begin(), kept.end());
  return follow_up;
}

}  // namespace wayhouse::http
