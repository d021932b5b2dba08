#pragma once

#include "server/browser_request.h"

namespace wayhouse::server {

/// Whether the request bypasses the queue of main requests: chat, and the icon that browsers ask for.
bool is_chat_path(const text::Uri& uri);

/// Serves such a request, without state and without a page-load row. A chat script that fails is reported on the
/// console and chat goes on without it.
http::Response chat_handler(BrowserRequest request);

}  // namespace wayhouse::server
