#pragma once

#include <array>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/strings.h"
#include "text/uri.h"

namespace wayhouse::http {

/// In the order of the head. A standard name has its standard spelling however the peer wrote it, so it can be looked
/// up exactly; any other name is as it came.
using Headers = base::TextPairs;

/// Carries a message's protocol version when that is not HTTP/1.1.
inline constexpr std::string_view version_header = "X-HTTP-Version";

struct Request {
  text::Uri uri;
  std::string method;
  Headers headers{};
  std::string body{};
};

struct StatusCode {
  std::array<int, 3> digits;

  constexpr StatusCode(int code) : digits{code / 100, code / 10 % 10, code % 10} {}

  bool operator==(const StatusCode&) const = default;
  bool isSuccess() const { return digits[0] == 2; }
  bool isRedirect() const { return digits[0] == 3; }
  std::string text() const;
};

struct Response {
  StatusCode status;
  std::string reason{};
  Headers headers{};
  std::string body{};
};

/// Throws a UserError, "<answered> with status <code>", unless the status is a success (200 to 299). Any other
/// answer, a redirect too, has not given what was asked for. `answered` names who answered what, in the caller's words.
void requireSuccess(StatusCode status, std::string_view answered);

/// The peer did not send a whole, well-formed message. Failures of the connection itself are std::system_error.
class ConnectionError : public std::runtime_error {
 public:
  static ConnectionError closed();
  static ConnectionError parse(std::string_view message);
  static ConnectionError misc(std::string_view message);

 private:
  using runtime_error::runtime_error;
};

/// Joins continuation lines, trims the values and drops the lines that have no colon.
Headers parseHeaders(std::span<const std::string> lines);

/// Puts the version header in front, unless the first of the words is "HTTP/1.1" or there is none.
Headers addVersionHeader(std::span<const std::string_view> version_words, Headers headers);

/// The first line, the headers and the empty line after them.
std::string headText(std::string first_line, const Headers& headers);

}  // namespace wayhouse::http
