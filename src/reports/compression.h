#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/files.h"
#include "storage/databases.h"

namespace wayhouse::reports {

/// Replaces the logs of finished ascensions by bzip2 copies. Safe to call from any thread: passes take turns, also with
/// those of other processes.
class LogCompressor {
 public:
  /// `pause` is called after each chunk of compressed data, to leave the machine to the player. It may throw to end the
  /// pass.
  LogCompressor(storage::Databases& databases, std::function<void()> pause)
      : databases_(databases), pause_(std::move(pause)) {}

  /// Goes through the character's logs from before the current ascension, oldest first, and says on the console what it
  /// does. A failure ends the pass. Wherever it ends, nothing is lost: a copy gets its final name only once it has been
  /// checked and is on the disk, and only then is the log removed.
  void compress_old_logs(const std::string& character, std::int64_t current_ascension);

 private:
  void compress_log(const std::string& character, std::int64_t ascension, platform::File& directory) const;
  void write_copy(const std::string& log, const std::string& copy) const;
  bool copy_matches(const std::string& log, const std::string& copy) const;

  storage::Databases& databases_;
  const std::function<void()> pause_;
};

}  // namespace wayhouse::reports
