#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

// Every failure is a std::exception whose what() is the text that players and scripts see.
namespace wayhouse::base {

/// A refusal with a message. Prints as `user error (message)`.
class UserError : public std::runtime_error {
 public:
  explicit UserError(std::string_view message);
};

/// A failure of the program's own. Prints as `InternalError "message"`.
class InternalError : public std::runtime_error {
 public:
  explicit InternalError(std::string_view message);
};

/// The what() of a stored std::exception.
std::string describe(const std::exception_ptr& failure);

}  // namespace wayhouse::base
