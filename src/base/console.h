#pragma once

#include <cstdio>
#include <string>
#include <utility>

#include <fmt/core.h>

// The console. Each call comes out at once and in one piece, whatever other threads print, so lines that belong
// together go into one call. A console that cannot be written is ignored.
namespace wayhouse::base {

namespace detail {
void write_line(std::FILE* stream, std::string line);
}

/// Makes what scripts print come out line by line too. Call it before anything is printed.
void use_line_buffering();

/// Prints a line on standard output.
template <typename... Args>
void console_line(fmt::format_string<Args...> format, Args&&... args) {
  detail::write_line(stdout, fmt::format(format, std::forward<Args>(args)...));
}

/// Prints a line on standard error: for failures in the background that nobody is waiting to hear of.
template <typename... Args>
void error_line(fmt::format_string<Args...> format, Args&&... args) {
  detail::write_line(stderr, fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace wayhouse::base
