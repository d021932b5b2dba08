#pragma once

#include "server/browser_request.h"
#include "server/services.h"

namespace wayhouse::server {

/// Forwards the request's form to the game, over TLS unless its password field is empty. If the game sets a cookie, it
/// loads the state of the session that the browser sends next (the last PHPSESSID set, else the browser's own), starts
/// compressing the character's old logs and redirects the browser into the game. Otherwise it shows the game's answer.
http::Response handle_login(Services& services, const BrowserRequest& request, const base::TextPairs& form);

}  // namespace wayhouse::server
