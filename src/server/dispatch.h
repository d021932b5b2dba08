#pragma once

#include "server/browser_request.h"
#include "server/services.h"

namespace wayhouse::server {

/// Serves a main request: loads the state, then hands the request to a custom page, the login or the page pipeline.
/// The caller holds the turn for main requests.
http::Response proxy_handler(Services& services, BrowserRequest request);

}  // namespace wayhouse::server
