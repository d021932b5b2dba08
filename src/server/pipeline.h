#pragma once

#include <string_view>

#include "server/browser_request.h"

// The way of a game page: intercept.lua or the page function, then automate.lua, then printer.lua.
// The request's context is the one that load_request_state gave it.
namespace wayhouse::server {

/// Gives the request the context that loadstate makes, and makes up for a takeover that its login still owes. Timed
/// under `label`. Never fails.
void load_request_state(BrowserRequest& request, std::string_view label);

/// All of it. An error page leaves the pipeline at once and goes to the browser as it is.
http::Response handle_other_page(BrowserRequest request);

/// The last step, for any page: printer.lua and the response.
http::Response handlereq(const BrowserRequest& request, const session::Page& page, http::Headers extra_headers = {});

/// Whether the state is readable and the player has not switched intercept.lua and automate.lua off.
bool automation_enabled(const session::RequestContext& context);

/// The page that intercept.lua makes of the request, or its error over the placeholder.
session::PageOutcome intercepted_page(const BrowserRequest& request, std::string_view placeholder);

/// The requested page, through the page function.
session::PageOutcome fetch_processed_page(const BrowserRequest& request);

}  // namespace wayhouse::server
