#pragma once

#include <span>
#include <string>

#include "http/connection.h"
#include "http/message.h"

// The browser's end. A connection carries one request and its answer.
namespace wayhouse::http {

/// Reads a whole request. Every failure is a ConnectionError.
Request receiveHTTP(ConnFunctionsBundle& browser);

/// The request that these head lines describe, still without its body.
Request parseRequestHead(std::span<const std::string> lines);

/// Writes the response as it is, adding no header. A browser that has gone away is no failure.
void sendHTTPResponse(ConnFunctionsBundle& browser, const Response& response);

/// Ends our side and waits, for at most `limit`, for the browser to end its own: closing a socket that has unread
/// input would reset the connection and could cost the browser the end of the answer. Never fails.
void closeHTTPStream(PlainConnection& browser, platform::Timeout limit);

}  // namespace wayhouse::http
