#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace wayhouse::base {

/// A whole number of any size that is only carried along, such as an id.
struct WholeNumber {
  std::string decimal;  ///< No leading zeros; "-" in front when negative.

  bool operator==(const WholeNumber&) const = default;
};

/// Throws std::overflow_error rather than wrapping around.
inline std::int64_t checked_add(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) throw std::overflow_error("number out of range");
  return sum;
}

/// Throws std::overflow_error rather than wrapping around.
inline std::int64_t checked_subtract(std::int64_t a, std::int64_t b) {
  std::int64_t difference = 0;
  if (__builtin_sub_overflow(a, b, &difference)) throw std::overflow_error("number out of range");
  return difference;
}

}  // namespace wayhouse::base
