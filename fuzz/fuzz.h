#pragma once

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

namespace wayhouse::fuzz {

/// Each target defines it. Refusing the input with a std::runtime_error is fine; anything else is a finding.
void feed(std::string_view input);

inline void check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace wayhouse::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    wayhouse::fuzz::feed({reinterpret_cast<const char*>(data), size});
  } catch (const std::runtime_error&) {
  }
  return 0;
}
