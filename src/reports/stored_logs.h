#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/numbers.h"

namespace wayhouse::reports {

inline constexpr std::string_view compressed_extension = ".bz2";

/// A log in the log directory, or its compressed copy.
struct LogEntry {
  std::string character;
  base::WholeNumber ascension;
  bool compressed;
};

/// None for any other file.
std::optional<LogEntry> parse_log_file_name(std::string_view file_name);

/// By character, and for each the latest ascension first. A log whose file is empty is left out: the file is made
/// before its first row is written, and gets its table only with it.
std::vector<LogEntry> stored_logs();

}  // namespace wayhouse::reports
