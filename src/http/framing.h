#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "http/connection.h"
#include "http/message.h"

// Where heads and bodies end, for requests and responses alike. A line ends at a line feed, with or without a carriage
// return before it, and a head at the first empty line. A body that ends early and a message that is too large are a
// ConnectionError.
namespace wayhouse::http {

enum class Peer {
  browser,  ///< Its head also ends at the end of the stream.
  server,
};

/// The lines of a head or trailer, with their line ends, up to and including the one that ends it.
std::vector<std::string> readHeadLines(ConnFunctionsBundle& connection, Peer peer);

std::string readSizedBody(ConnFunctionsBundle& connection, Peer peer, std::int64_t length);

struct ChunkedBody {
  std::string body;
  Headers gained_headers;  ///< Its Content-Length, and the trailer.
};

ChunkedBody readChunkedBody(ConnFunctionsBundle& connection, Peer peer);

}  // namespace wayhouse::http
