#pragma once

#include <future>

#include "session/context.h"

namespace wayhouse::server {

/// The page function of main requests. It sends the request and returns at once. The first thread to wait for the
/// outcome runs process-page.lua over the page and has it logged. A failure becomes an error page.
std::shared_future<session::PageOutcome> processpage(const session::RequestContext& context, const text::Uri& uri,
                                                     const text::PostParams& params);

/// The context with the page functions of main requests, and with the session's state loaded if it can be. If not, it
/// says why on the console, and the state is not readable.
session::RequestContext loadstate(session::RequestContext context);

/// Where an error page is said to come from when there is no page.
inline text::Uri error_uri() { return {.path = "/error"}; }

/// The page, or a placeholder for it, with the message in red.
session::PageOutcome error_page(std::string_view message, std::string_view page, text::Uri uri);

}  // namespace wayhouse::server
