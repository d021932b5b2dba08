#pragma once

#include <stdexcept>
#include <string_view>

#include <fmt/core.h>

#include "text/uri.h"

namespace wayhouse::zal {

/// A failure of talking to the game.
class ConnectionException : public std::runtime_error {
 protected:
  using runtime_error::runtime_error;
};

/// The game answered from another page than the one asked for.
class UrlMismatchException : public ConnectionException {
 public:
  UrlMismatchException(const text::Uri& requested, const text::Uri& received)
      : ConnectionException(fmt::format("Error loading URL: {}, received: {}", requested, received)) {}
};

class NotLoggedInException : public ConnectionException {
 public:
  NotLoggedInException() : ConnectionException("Not logged in") {}
};

/// The API answered with something other than JSON.
class ApiPageException : public ConnectionException {
 public:
  explicit ApiPageException(std::string_view page)
      : ConnectionException(fmt::format("Error loading API, page returned: {}", page)) {}
};

class HttpRequestException : public ConnectionException {
 public:
  HttpRequestException(const text::Uri& uri, std::string_view cause)
      : ConnectionException(fmt::format("Network connection error while loading {} (exception: {})", uri.path, cause)) {
  }
};

}  // namespace wayhouse::zal
