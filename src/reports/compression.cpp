/*
 * Compresses a character's finished logs one at a time, under a lock on the log directory that
 * lasts for the whole pass. Each log is first closed and made whole, then written to a temporary
 * copy, which is decompressed again and compared with the log; only a match leads to the rename
 * and the removal. The answer of the pause travels up through the return values and stops the
 * pass, whereas a log that has to be skipped does not.
 */
#include "reports/compression.h"

#include <ranges>

#include "base/console.h"
#include "base/notation.h"
#include "base/notation_reader.h"
#include "reports/bzip2.h"
#include "reports/stored_logs.h"

namespace wayhouse::reports {
namespace {

using storage::DirectoryKind;

/// Tries to make the log's own file hold all of it, and returns whether it does.
bool make_whole(const std::string& log) {
  // SQLite keeps changes in these files beside the database, and a copy of the main file alone
  // would lack them.
  const auto whole = [&] { return !platform::file_exists(log + "-journal") && !platform::file_exists(log + "-wal"); };
  if (whole()) return true;
  try {
    storage::Database database(log);
    database.consolidate();
    if (platform::file_exists(log + "-journal")) database.clearUnusedJournal();
  } catch (const storage::DatabaseError& error) {
    if (!error.locked()) throw;
  }
  return whole();
}

}  // namespace

void LogCompressor::compress_old_logs(const std::string& character, std::int64_t current_ascension) {
  auto directory = platform::File::open(getDirectoryPath(DirectoryKind::sqlite3_log));
  directory.lock();
  // Listed only once the lock is held, so a pass that had to wait sees what the one before it did.
  const auto logs = stored_logs();
  for (const auto& entry : logs | std::views::reverse) {
    // An ascension that is not a number becomes 0 and is skipped. With a current ascension of 12,
    // the logs of 1 to 11 qualify.
    const auto ascension = base::maybeRead<std::int64_t>(entry.ascension.decimal).value_or(0);
    if (entry.compressed || entry.character != character || ascension < 1 || ascension >= current_ascension) continue;
    if (!compress_log(character, ascension, directory)) {
      base::console_line("compression will go on after the next login");
      return;
    }
  }
}

bool LogCompressor::compress_log(const std::string& character, std::int64_t ascension,
                                 platform::File& directory) const {
  const auto log = getFilePath(DirectoryKind::sqlite3_log, storage::logFileName(character, ascension));
  if (!platform::file_exists(log)) return true;
  const auto copy = log + std::string(compressed_extension);
  // The rename below would replace an existing copy, so both files are left alone.
  if (platform::file_exists(copy)) {
    base::console_line("Error: {} already exists.", base::show(copy));
    return true;
  }
  if (!databases_.close_log_db(character, ascension) || !make_whole(log)) {
    base::console_line("{} is in use; it will be compressed after a later login.", log);
    return true;
  }
  // A pass that is killed leaves this file behind, and the next one writes over it.
  const auto unchecked_copy = copy + ".tmp";
  // Needs no keep(): after the rename nothing has this name any more, and the failed removal is
  // ignored.
  const platform::UnfinishedFile unless_renamed(unchecked_copy);
  base::console_line("compressing {}", log);
  if (!write_copy(log, unchecked_copy)) return false;
  base::console_line("compressed {}", log);
  const auto same = copy_matches(log, unchecked_copy);
  // None means that the pause ended the check, which says nothing about the copy; false means that
  // the contents differ.
  if (!same) return false;
  if (!*same) {
    base::console_line("Error: compressed file is different from the original.");
    return true;
  }
  platform::rename_file(unchecked_copy, copy);
  // Puts the new name on the disk before the log goes. Otherwise a power cut could keep the
  // removal and lose the rename.
  directory.flush_to_disk();
  base::console_line("compression ok, removing file {}", log);
  platform::remove_file(log);
  return true;
}

bool LogCompressor::write_copy(const std::string& log, const std::string& copy) const {
  auto input = platform::File::open(log);
  auto output = platform::File::create(copy);
  bool go_on = true;
  const bool whole =
      bzip2_compress([&](std::span<char> buffer) { return go_on ? std::optional(input.read(buffer)) : std::nullopt; },
                     [&](std::string_view chunk) {
                       output.write(chunk);
                       // A sink cannot stop the work itself, so it leaves the answer here for the
                       // next read, which then returns none.
                       go_on = go_on && pause_();
                     });
  // The pause can also refuse during the last chunks, when nothing is read any more and the
  // compression still reports success.
  if (!whole || !go_on) return false;
  output.flush_to_disk();
  output.close();
  return true;
}

std::optional<bool> LogCompressor::copy_matches(const std::string& log, const std::string& copy) const {
  auto original = platform::File::open(log);
  auto compressed = platform::File::open(copy);
  const auto next_of_original = [&](std::size_t count) {
    std::string bytes(count, '\0');
    bytes.resize(original.read(bytes));
    return bytes;
  };
  bool same = true;
  const bool whole = bzip2_decompress(
      [&](std::span<char> buffer) -> std::optional<std::size_t> {
        const auto count = compressed.read(buffer);
        if (count > 0 && !pause_()) return std::nullopt;
        return count;
      },
      [&](std::string_view bytes) { same = same && bytes == next_of_original(bytes.size()); });
  if (!whole) return std::nullopt;
  // The chunks only show that the log begins with the copy's contents. If the copy held 262,144
  // bytes of a log of 300,000, they would all match, and the extra byte found here gives it away.
  return same && next_of_original(1).empty();
}

}  // namespace wayhouse::reports
