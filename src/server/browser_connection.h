#pragma once

#include "platform/socket.h"
#include "server/services.h"

namespace wayhouse::server {

/// Reads one request from a browser, answers it and closes the connection, all on the calling thread. A main request
/// first waits for its turn; a chat request does not. Every failure ends as an answer or a console line. One whose
/// request has not all arrived may be closed to make room for others (BrowserConnections), by its `arrival`.
void handle_connection(Services& services, platform::Socket socket, std::uint64_t arrival);

}  // namespace wayhouse::server
