#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "base/strings.h"
#include "http/limits.h"
#include "http/message.h"
#include "text/form.h"

// Redirects and cookies, and the one-shot requests that deal in them.
namespace wayhouse::http {

/// Whom a request speaks for.
struct Identity {
  std::optional<std::string> cookie;  ///< The whole value of the Cookie header.
  std::string userAgent;
  text::Uri serverUri;  ///< The game server. Relative URIs and redirects are resolved against it.
};

struct FetchResult {
  base::SharedText body;
  text::Uri uri;  ///< Where the body came from, after any redirects.
  Headers headers;
  StatusCode status;
};

/// Sends the request and follows its redirects with GETs. The first cookie that an answer sets replaces the one before.
/// The result's headers are the "Set-Cookie" headers of the redirects, then all those of the last answer.
FetchResult requestFollowingRedirects(const text::Uri& uri, const text::PostParams& params, Identity identity,
                                      const Options& options, int redirects_left = max_redirects);

/// Posts the form over TLS and follows no redirect. The result's headers are only the "Set-Cookie" ones.
FetchResult postHttpsForm(const text::Uri& uri, const text::PostParams& params, const Identity& identity,
                          const Options& options);

/// A GET without a cookie that follows no redirect.
Response fetchUrlText(std::string_view user_agent, std::string_view url, const Options& options);

// The steps, for those who follow redirects on a persistent connection.

/// The cookie for the next request of a chain that the proxy makes itself: the first that these headers set, of any
/// name, announced on the console after `label`, or else the current one. It replaces the whole Cookie header. What the
/// browser keeps after a login follows another rule (`server/login.cpp`), since a browser keeps each cookie by name.
std::optional<std::string> firstSetCookieOr(std::string_view label, const Headers& headers,
                                            const std::optional<std::string>& current);

/// Where a redirect leads. Throws if it does not say, or if no more redirects are allowed.
text::Uri redirectTarget(const Headers& headers, int redirects_left);

/// Whether the game's cookie may be sent to `target`: it is the game server's host, or one under the same parent
/// domain.
bool sharesCookies(const text::Uri& target, const text::Uri& server);

/// Whether `target` is on the game server itself: the same scheme, host and port.
bool onServer(const text::Uri& target, const text::Uri& server);

Headers headersNamed(const Headers& headers, std::initializer_list<std::string_view> names);

/// The result of a redirect's follow-up, with headers of the redirect in front of its own.
FetchResult afterRedirect(const Headers& kept, FetchResult follow_up);

}  // namespace wayhouse::http
