#pragma once

#include "http/connection.h"
#include "http/message.h"

// Reading a server's response. What is not a whole, well-formed response is a ConnectionError; failures of the
// connection pass through.
namespace wayhouse::http {

enum class Exchange {
  /// On a persistent or a TLS connection: a chunked body adds no headers, and a body without a length is warned of.
  standard,
  /// A plain request that asked for the connection to be closed: a chunked body adds its length and its trailer to the
  /// headers, and a body without a length is expected.
  plain_one_shot,
};

/// The status line and the headers.
Response readResponseHead(ConnFunctionsBundle& connection);

/// Reads what follows that head, passing over interim responses, and leaves the connection after the final one.
/// The request has been sent whole, so nothing is written.
Response switchResponse(ConnFunctionsBundle& connection, Response head, const Request& request, Exchange exchange);

}  // namespace wayhouse::http
