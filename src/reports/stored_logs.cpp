/*
 * Recognizes logs by their file names and lists them in order. A name is taken apart from its end:
 * compressed extension, log extension, then the number after the last hyphen.
 */
#include "reports/stored_logs.h"

#include <algorithm>
#include <tuple>

#include "base/notation_reader.h"
#include "platform/files.h"
#include "storage/directories.h"
#include "text/regex.h"

namespace wayhouse::reports {

std::optional<LogEntry> parse_log_file_name(std::string_view file_name) {
  // The first group is greedy, so "Hero-2-3" is ascension 3 of "Hero-2".
  static const text::Regex stem("^(.+)-([0-9]+)$");
  const bool compressed = file_name.ends_with(compressed_extension);
  if (compressed) file_name.remove_suffix(compressed_extension.size());
  if (!file_name.ends_with(storage::log_extension)) return std::nullopt;
  file_name.remove_suffix(storage::log_extension.size());
  const auto match = text::onlyMatch(stem, file_name);
  if (!match) return std::nullopt;
  return LogEntry{match->at(0), base::maybeRead<base::WholeNumber>(match->at(1)).value(), compressed};
}

std::vector<LogEntry> stored_logs() {
  std::vector<LogEntry> logs;
  const auto directory = getDirectoryPath(storage::DirectoryKind::sqlite3_log);
  for (const auto& name : platform::list_directory(directory)) {
    auto entry = parse_log_file_name(name);
    if (entry && (entry->compressed || platform::file_size(directory + name).value_or(0) > 0)) {
      logs.push_back(*std::move(entry));
    }
  }
  // Comparing the length before the digits puts "9" below "10" without converting either.
  const auto magnitude = [](const LogEntry& log) {
    return std::pair(log.ascension.decimal.size(), log.ascension.decimal);
  };
  std::ranges::sort(logs, [&](const LogEntry& a, const LogEntry& b) {
    // The magnitudes are swapped to sort ascensions downwards; a plain log comes before its
    // compressed copy.
    return std::tuple(a.character, magnitude(b), a.compressed) < std::tuple(b.character, magnitude(a), b.compressed);
  });
  return logs;
}

}  // namespace wayhouse::reports
