#include "reports/compression.h"

#include <ranges>

#include "base/console.h"
#include "base/notation.h"
#include "base/notation_reader.h"
#include "platform/files.h"
#include "reports/bzip2.h"
#include "reports/stored_logs.h"
#include "storage/database.h"

namespace wayhouse::reports {
namespace {

using storage::DirectoryKind;

/// After a crash a log is whole only together with its journal. Reading it makes SQLite put the two together.
void recover_from_journal(const std::string& log) {
  if (!platform::file_exists(log + "-journal")) return;
  storage::Database database(log);
  runDbCommand(database, "SELECT count(*) FROM sqlite_master;");
}

}  // namespace

void LogCompressor::compress_old_logs(const std::string& character, std::int64_t current_ascension) {
  const std::scoped_lock one_at_a_time(pass_);
  const auto logs = stored_logs();
  for (const auto& entry : logs | std::views::reverse) {
    const auto ascension = base::maybeRead<std::int64_t>(entry.ascension.decimal).value_or(0);
    if (entry.compressed || entry.character != character || ascension < 1 || ascension >= current_ascension) continue;
    const auto log = getFilePath(DirectoryKind::sqlite3_log, storage::logFileName(character, ascension));
    if (platform::file_exists(log)) compress_log(log);
  }
}

void LogCompressor::compress_log(const std::string& log) const {
  const auto copy = log + std::string(compressed_extension);
  if (platform::file_exists(copy)) {
    base::console_line("Error: {} already exists.", base::show(copy));
    return;
  }
  // An interrupted pass leaves this file behind, and the next one writes over it.
  const auto unchecked_copy = copy + ".tmp";
  base::console_line("compressing {}", log);
  recover_from_journal(log);
  write_copy(log, unchecked_copy);
  base::console_line("compressed {}", log);
  if (!copy_matches(log, unchecked_copy)) {
    base::console_line("Error: compressed file is different from the original.");
    platform::remove_file(unchecked_copy);
    return;
  }
  platform::rename_file(unchecked_copy, copy);
  platform::File::open(getDirectoryPath(DirectoryKind::sqlite3_log)).flush_to_disk();
  base::console_line("compression ok, removing file {}", log);
  platform::remove_file(log);
}

void LogCompressor::write_copy(const std::string& log, const std::string& copy) const {
  auto input = platform::File::open(log);
  auto output = platform::File::create(copy);
  bzip2_compress([&](std::span<char> buffer) { return input.read(buffer); },
                 [&](std::string_view chunk) {
                   output.write(chunk);
                   pause_();
                 });
  output.flush_to_disk();
  output.close();
}

bool LogCompressor::copy_matches(const std::string& log, const std::string& copy) const {
  auto original = platform::File::open(log);
  auto compressed = platform::File::open(copy);
  const auto next_of_original = [&](std::size_t count) {
    std::string bytes(count, '\0');
    bytes.resize(original.read(bytes));
    return bytes;
  };
  bool same = true;
  bzip2_decompress(
      [&](std::span<char> buffer) {
        const auto count = compressed.read(buffer);
        if (count > 0) pause_();
        return count;
      },
      [&](std::string_view bytes) { same = same && bytes == next_of_original(bytes.size()); });
  return same && next_of_original(1).empty();
}

}  // namespace wayhouse::reports
