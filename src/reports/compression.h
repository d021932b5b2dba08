#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/files.h"
#include "storage/databases.h"

namespace wayhouse::reports {

/// Replaces the logs of finished ascensions by bzip2 copies. Safe to call from any thread: passes take turns, also with
/// those of other processes.
class LogCompressor {
 public:
  /// `pause` is called after each chunk of compressed data, to leave the machine to the player, and answers whether to
  /// go on.
  LogCompressor(storage::Databases& databases, std::function<bool()> pause)
      : databases_(databases), pause_(std::move(pause)) {}

  /// Goes through the character's logs from before the current ascension, oldest first, and says on the console what it
  /// does. The pause or a failure ends the pass. Wherever it ends, nothing is lost: a copy gets its final name only
  /// once it has been checked and is on the disk, and only then is the log removed.
  void compress_old_logs(const std::string& character, std::int64_t current_ascension);

 private:
  /// These return false where the pause has ended the pass.
  bool compress_log(const std::string& character, std::int64_t ascension, platform::File& directory) const;
  bool write_copy(const std::string& log, const std::string& copy) const;
  /// None where the pause has ended the pass.
  std::optional<bool> copy_matches(const std::string& log, const std::string& copy) const;

  storage::Databases& databases_;
  const std::function<bool()> pause_;
};

}  // namespace wayhouse::reports
