#pragma once

#include "session/context.h"

// Forwarding the login form: exactly as the browser filled it in, and without the browser's cookie. Of the game's
// headers only "Location" and "Set-Cookie" are returned.
namespace wayhouse::zal {

/// Posts to the game server's own URL and follows its redirects.
http::FetchResult postLogin(const text::Uri& uri, const base::TextPairs& form, const session::RequestContext& context);

/// Posts over TLS and follows no redirect.
http::FetchResult postHttpsLogin(const text::Uri& uri, const base::TextPairs& form,
                                 const session::RequestContext& context);

}  // namespace wayhouse::zal
