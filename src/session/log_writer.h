#pragma once

#include <string>
#include <thread>

#include "base/channel.h"

namespace wayhouse::session {

/// The text logs in the working directory.
enum class LogFile { timing, lua, http, downloads };

/// Appends lines to the text logs on a thread of its own, in the order in which they were queued.
/// Safe to call from any thread. Destruction finishes what is queued.
class LogWriter {
 public:
  LogWriter();
  ~LogWriter() { finish(); }

  /// Returns at once. A file that cannot be written is reported on the console.
  void append(LogFile file, std::string line) { queue_.push({file, std::move(line)}); }

  /// Returns when all that is queued has been written; later lines are dropped. Only the writer's owner calls it.
  void finish();

 private:
  struct Entry {
    LogFile file;
    std::string line;
  };

  void log_writer_thread();

  base::Channel<Entry> queue_;
  std::jthread thread_;
};

}  // namespace wayhouse::session
