/*
 * Reads one request from a browser, writes the answer and lets the connection run out. The head
 * lines are collected first, then parsed into a request, and only then is the body read, because
 * the headers tell how it is framed. System errors while reading become connection errors, while
 * one from the final flush is dropped. closeHTTPStream belongs after the response, since nothing
 * can be sent once it has run.
 */
#include "http/browser_side.h"

#include <array>
#include <system_error>

#include "base/notation_reader.h"
#include "http/framing.h"
#include "text/form.h"
#include "text/secrets.h"

namespace wayhouse::http {
namespace {

std::vector<std::string> readRequestHeadLines(ConnFunctionsBundle& browser) {
  for (std::size_t skipped = 0; skipped <= max_head_size;) {
    auto lines = readHeadLines(browser, Peer::browser);
    // A single non-empty line is not taken for a head and is skipped. An empty first line is
    // returned, and parseRequestHead reports it as a closed connection.
    if (lines.size() > 1 || lines.front().empty()) return lines;
    // Counting the skipped bytes ends the loop for a browser that sends nothing but such lines.
    skipped += lines.front().size();
  }
  throw ConnectionError::parse("the head is too large");
}

void readBody(ConnFunctionsBundle& browser, Request& request) {
  auto& headers = request.headers;
  // Transfer-Encoding goes before Content-Length, which is then not looked at. With neither, the
  // body stays empty.
  if (const auto encoding = base::lookup(headers, "Transfer-Encoding")) {
    if (base::to_lower(*encoding) != "chunked") throw ConnectionError::parse("receiveHTTP Unknown Transfer-Encoding");
    auto [body, gained] = readChunkedBody(browser, Peer::browser);
    request.body = std::move(body);
    headers.insert(headers.end(), gained.begin(), gained.end());
  } else if (const auto value = base::lookup(headers, "Content-Length")) {
    const auto length = base::read_leading_integer(*value);
    if (!length) throw ConnectionError::parse("unrecognized Content-Length value " + *value);
    request.body = readSizedBody(browser, Peer::browser, *length);
  }
  // The query still has its question mark, which is cut off here; substr(1) on an empty query
  // would throw.
  const auto query = std::string_view(request.uri.query).substr(request.uri.query.empty() ? 0 : 1);
  if (text::countFormFields(query) + text::countFormFields(request.body) > max_form_fields)
    throw ConnectionError::parse("the form has too many fields");
}

}  // namespace

Request receiveHTTP(ConnFunctionsBundle& browser) {
  try {
    auto request = parseRequestHead(readRequestHeadLines(browser));
    readBody(browser, request);
    return request;
  } catch (const std::system_error& error) {
    throw ConnectionError::misc(error.what());
  }
}

Request parseRequestHead(std::span<const std::string> lines) {
  if (lines.empty() || lines.front().empty()) throw ConnectionError::closed();
  const auto words = base::words(lines.front());
  // "GET /a HTTP/1.1" gives the method GET and the target /a; the words after them go to
  // addVersionHeader.
  auto uri = words.size() < 2 ? std::nullopt : text::parseUri(text::encodeBrackets(words[1]));
  if (!uri) {
    throw ConnectionError::parse("parseRequestHead Request command line parse failure: " +
                                 text::maskPasswords(lines.front()));
  }
  return {.uri = *std::move(uri),
          .method = std::string(words[0]),
          .headers = addVersionHeader(std::span(words).subspan(2), parseHeaders(lines.subspan(1)))};
}

void sendHTTPResponse(ConnFunctionsBundle& browser, const Response& response) {
  const auto version = base::lookup(response.headers, version_header).value_or("HTTP/1.1");
  browser.connPut(
      headText(fmt::format("{} {} {}", version, response.status.text(), response.reason), response.headers));
  browser.connPut(response.body);
  try {
    browser.connFlush();
  } catch (const std::system_error&) {  // NOLINT(bugprone-empty-catch): the player has moved on to another page
  }
}

void closeHTTPStream(PlainConnection& browser, platform::Timeout limit) {
  using Clock = std::chrono::steady_clock;
  // The deadline is fixed once, so a browser that keeps sending cannot prolong the wait. With a
  // limit of 2 seconds and input after 1.5, the next receive gets at most half a second.
  const auto deadline = Clock::now() + limit;
  browser.socket().finish_sending();
  try {
    std::array<char, 4096> discarded;
    while (limit.count() > 0 && browser.socket().receive(discarded, limit) > 0) {
      limit = std::chrono::floor<platform::Timeout>(deadline - Clock::now());
    }
  } catch (const std::system_error&) {  // NOLINT(bugprone-empty-catch): there is nothing more to do for this browser
  }
}

}  // namespace wayhouse::http
