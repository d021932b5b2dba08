#include "base/errors.h"

#include <fmt/core.h>

#include "base/notation.h"

namespace wayhouse::base {

UserError::UserError(std::string_view message) : std::runtime_error(fmt::format("user error ({})", message)) {}

InternalError::InternalError(std::string_view message) : std::runtime_error("InternalError " + show(message)) {}

std::string describe(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    return error.what();
  }
}

}  // namespace wayhouse::base
