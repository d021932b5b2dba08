/*
 * Turns head lines into an ordered list of names and values and back into text, and words the
 * errors for a bad status or a broken message. Parsing unfolds continued lines first, then splits
 * each at its colon and respells well-known names. The version travels in the same list as a
 * pseudo-header, which is left out when a head is written.
 */
#include "http/message.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "base/errors.h"
#include "base/notation.h"

namespace wayhouse::http {
namespace {

// Adjacent literals are joined as they stand, so each line but the last needs its trailing space
// to keep two names apart.
constexpr std::string_view standard_names =
    "Accept Accept-Charset Accept-Encoding Accept-Language Age Allow Authorization Cache-Control Connection "
    "Content-Base Content-Encoding Content-Language Content-Length Content-Location Content-MD5 Content-Range "
    "Content-Transfer-Encoding Content-Type Cookie Date ETag Expect Expires From Host If-Match If-Modified-Since "
    "If-None-Match If-Range If-Unmodified-Since Last-Modified Location Max-Forwards Pragma Proxy-Authenticate "
    "Proxy-Authorization Public Range Referer Retry-After Server Set-Cookie TE Trailer Transfer-Encoding Upgrade "
    "User-Agent Vary Via WWW-Authenticate Warning";

// Ignores case: "content-length" becomes "Content-Length". An unknown name comes back as the
// caller's own view, so its text must outlive the result.
std::string_view standardSpelling(std::string_view name) {
  static const auto by_lower_case = [] {
    std::unordered_map<std::string, std::string_view> names;
    for (const auto standard : base::words(standard_names)) names.emplace(base::to_lower(standard), standard);
    return names;
  }();
  const auto found = by_lower_case.find(base::to_lower(name));
  return found == by_lower_case.end() ? name : found->second;
}

std::vector<std::string> joinContinuations(std::span<const std::string> lines) {
  // The empty first entry gives a continuation on the very first line something to join. Left
  // empty, it has no colon and parseHeaders drops it.
  std::vector<std::string> joined(1);
  for (const auto& line : lines) {
    if (line.starts_with(' ') || line.starts_with('\t')) {
      joined.back() += line;
    } else {
      joined.push_back(line);
    }
  }
  return joined;
}

}  // namespace

std::string StatusCode::text() const { return fmt::format("{:x}", fmt::join(digits, "")); }

void requireSuccess(StatusCode status, std::string_view answered) {
  if (!status.isSuccess()) throw base::UserError(fmt::format("{} with status {}", answered, status.text()));
}

ConnectionError ConnectionError::closed() { return ConnectionError("ErrorClosed"); }

ConnectionError ConnectionError::parse(std::string_view message) {
  return ConnectionError("ErrorParse " + base::show(message));
}

ConnectionError ConnectionError::misc(std::string_view message) {
  return ConnectionError("ErrorMisc " + base::show(message));
}

Headers parseHeaders(std::span<const std::string> lines) {
  Headers headers;
  for (auto& line : joinContinuations(lines)) {
    // Lines arrive with their line ends, and a joined one has them inside too: "A: b\r\n" and "
    // c\r\n" give the value "b   c".
    std::ranges::replace_if(line, [](char c) { return c == '\t' || c == '\r' || c == '\n'; }, ' ');
    const std::string_view text = line;
    // Only the first colon splits, so "Host: a:80" keeps "a:80". A line without one, such as the
    // blank line that ends a head, is skipped.
    if (const auto colon = text.find(':'); colon != std::string_view::npos) {
      headers.emplace_back(standardSpelling(text.substr(0, colon)), base::trim(text.substr(colon + 1)));
    }
  }
  return headers;
}

Headers addVersionHeader(std::span<const std::string_view> version_words, Headers headers) {
  // HTTP/1.1 and a missing version both add nothing, so later code can't tell them apart.
  if (!version_words.empty() && version_words.front() != "HTTP/1.1") {
    headers.emplace(headers.begin(), version_header, version_words.front());
  }
  return headers;
}

std::string headText(std::string first_line, const Headers& headers) {
  auto head = std::move(first_line.append("\r\n"));
  for (const auto& [name, value] : headers) {
    if (name != version_header) head.append(name).append(": ").append(value).append("\r\n");
  }
  return head + "\r\n";
}

}  // namespace wayhouse::http
