/*
 * Cuts heads and bodies out of the byte stream, and turns a body that stops short or grows too
 * large into a ConnectionError. Each body count is checked against the room left before its bytes
 * are read. A chunked body loops over size line and data until a size of zero; its trailer then
 * goes through the same line reader as a head.
 */
#include "http/framing.h"

#include <charconv>

namespace wayhouse::http {
namespace {

std::size_t bodyLimit(Peer peer) { return peer == Peer::browser ? max_browser_body_size : max_upstream_body_size; }

ConnectionError endedEarly() { return ConnectionError::misc("the connection was closed before the end of the body"); }

std::string readExactly(ConnFunctionsBundle& connection, std::uint64_t count, std::size_t limit) {
  if (count > limit) throw ConnectionError::parse("the body is too large");
  auto block = connection.connGetBlock(count);
  if (block.size() < count) throw endedEarly();
  return block;
}

std::uint64_t readChunkSize(ConnFunctionsBundle& connection) {
  const auto line = connection.connGetLineOrEnd();
  if (line.empty()) throw endedEarly();
  std::uint64_t size = 0;
  // Parsing stops at the first character that is no hex digit, so "1a;x=y" gives 26. A line
  // without leading digits, or a size beyond 64 bits, throws.
  if (std::from_chars(line.data(), line.data() + line.size(), size, 16).ec != std::errc()) {
    throw ConnectionError::parse("unrecognized chunk size");
  }
  return size;
}

}  // namespace

std::vector<std::string> readHeadLines(ConnFunctionsBundle& connection, Peer peer) {
  std::vector<std::string> lines;
  for (std::size_t size = 0;;) {
    const auto& line =
        lines.emplace_back(peer == Peer::browser ? connection.connGetLineOrEnd() : connection.connGetLine());
    size += line.size();
    if (size > max_head_size) throw ConnectionError::parse("the head is too large");
    if (line == "\r\n" || line == "\n" || (peer == Peer::browser && line.empty())) return lines;
  }
}

std::string readSizedBody(ConnFunctionsBundle& connection, Peer peer, std::int64_t length) {
  // Checked before the cast, which would turn -1 into a huge count.
  if (length < 0) throw ConnectionError::misc(fmt::format("connGetBlock: illegal operation (count {})", length));
  return readExactly(connection, static_cast<std::uint64_t>(length), bodyLimit(peer));
}

ChunkedBody readChunkedBody(ConnFunctionsBundle& connection, Peer peer) {
  std::string body;
  while (const auto size = readChunkSize(connection)) {
    // The limit holds for the whole body, so each chunk gets only what the earlier ones left.
    body += readExactly(connection, size, bodyLimit(peer) - body.size());
    // Takes the line end behind the data, which would otherwise be read as the next size and
    // throw.
    connection.connGetLineOrEnd();
  }
  auto headers = parseHeaders(readHeadLines(connection, peer));
  headers.emplace(headers.begin(), "Content-Length", std::to_string(body.size()));
  return {std::move(body), std::move(headers)};
}

}  // namespace wayhouse::http
