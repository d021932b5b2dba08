/*
 * Parses a response in two steps: `readResponseHead` takes the status line and the headers, then
 * `switchResponse` skips interim heads and reads the body. `readBody` decides from the headers and
 * the kind of exchange how the body ends. The two must be called in that order, since both consume
 * the same stream.
 */
#include "http/response_reader.h"

#include <algorithm>

#include "base/console.h"
#include "base/notation_reader.h"
#include "http/framing.h"

namespace wayhouse::http {
namespace {

constexpr int max_interim_responses = 20;

ConnectionError unrecognisedCode(std::string_view code) {
  return ConnectionError::parse(fmt::format("Invalid response: Response code {} not recognised", code));
}

StatusCode parseStatusCode(std::string_view word) {
  StatusCode code(0);
  if (word.size() != code.digits.size()) throw unrecognisedCode(word);
  std::ranges::transform(word, code.digits.begin(), [&](char c) {
    if (const auto digit = base::digit_value(c, 16)) return *digit;
    throw unrecognisedCode(word);
  });
  // Three digits are not enough: "099" and "600" fail here on their first digit.
  if (code.digits[0] < 1 || code.digits[0] > 5) throw unrecognisedCode(word);
  return code;
}

// 101 is final: after it the connection speaks another protocol, and no further head follows.
bool isInterim(StatusCode status) { return status.digits[0] == 1 && status != 101; }

// The answers ruled out here end with their head, even if it has a Content-Length, so reading on
// could wait for bytes that never come.
bool hasBody(StatusCode status, const Request& request) {
  return request.method != "HEAD" && status != 101 && status != 204 && status != 205 && status != 304 && status != 305;
}

bool meansChunked(std::string_view transfer_encoding, Exchange exchange) {
  auto name = base::to_lower(transfer_encoding);
  // Punctuation and spaces are dropped, so "Chunked;" passes, while "gzip, chunked" becomes
  // "gzipchunked" and is refused.
  if (exchange == Exchange::standard) std::erase_if(name, [](char c) { return !base::is_alphanumeric(c); });
  return name == "chunked";
}

void readBody(ConnFunctionsBundle& connection, Response& response, Exchange exchange) {
  auto& headers = response.headers;
  // Looked up first, so chunking wins over a Content-Length in the same head.
  if (const auto encoding = base::lookup(headers, "Transfer-Encoding")) {
    if (!meansChunked(*encoding, exchange)) throw ConnectionError::parse("switchResponse Unknown Transfer-Encoding");
    auto [body, gained] = readChunkedBody(connection, Peer::server);
    response.body = std::move(body);
    if (exchange == Exchange::plain_one_shot) headers.insert(headers.end(), gained.begin(), gained.end());
  } else if (const auto value = base::lookup(headers, "Content-Length")) {
    const auto length = base::maybeRead<std::int64_t>(*value);
    if (!length) throw ConnectionError::parse("unrecognized content-length value " + *value);
    response.body = readSizedBody(connection, Peer::server, *length);
  } else {
    if (exchange == Exchange::standard) base::console_line("WARNING! No content-length header!");
    // Reads until the peer closes. On an `SslConn` this throws instead.
    response.body = connection.connGetContents();
  }
}

}  // namespace

Response readResponseHead(ConnFunctionsBundle& connection) {
  const auto lines = readHeadLines(connection, Peer::server);
  const auto words = base::words(lines.front());
  if (words.size() < 2) {
    throw ConnectionError::parse("parseResponseHead Response status line parse failure: " + lines.front());
  }
  Response head{parseStatusCode(words[1])};
  for (const auto word : std::span(words).subspan(2)) head.reason.append(word).append(" ");
  head.headers = addVersionHeader(words, parseHeaders(std::span(lines).subspan(1)));
  return head;
}

Response switchResponse(ConnFunctionsBundle& connection, Response head, const Request& request, Exchange exchange) {
  for (int count = 0; isInterim(head.status); ++count) {
    // Twenty interim heads are passed over and the twenty-first throws, so a server cannot keep
    // this loop going for ever.
    if (count == max_interim_responses) throw ConnectionError::parse("too many interim responses");
    head = readResponseHead(connection);
  }
  if (hasBody(head.status, request)) readBody(connection, head, exchange);
  return head;
}

}  // namespace wayhouse::http
