#pragma once

#include <mutex>

#include "base/clock.h"
#include "http/limits.h"

namespace wayhouse::gamedata {

/// Keeps the cache files current. Safe to call from any thread: while one call runs, another returns at once.
class DataFileUpdater {
 public:
  explicit DataFileUpdater(const http::Options& options) : options_(options) {}

  /// False when an update would do nothing. It reads a small file or two, which costs less than waking a thread to ask.
  static bool may_be_due(base::UtcTime now);

  void update_data_files() { update_data_files_at(base::now()); }

  /// Downloads everything anew if the last update is a day old and the last attempt two hours; otherwise it only reads
  /// a stamp file or two. A failed update is reported on the console, and the files that it did not reach stay as they
  /// were. Throws only when the stamp files cannot be read or written.
  void update_data_files_at(base::UtcTime now);

 private:
  const http::Options options_;
  std::mutex running_;
};

}  // namespace wayhouse::gamedata
