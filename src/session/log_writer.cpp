/*
 * Carries log lines from any thread to the text files through a queue that one background thread
 * empties. Each round takes all that is queued and appends it with one open and one write per
 * file.
 */
#include "session/log_writer.h"

#include <map>
#include <system_error>

#include "base/console.h"
#include "base/threads.h"
#include "platform/files.h"
#include "platform/process.h"

namespace wayhouse::session {
namespace {

const char* file_name(LogFile file) {
  switch (file) {
    case LogFile::timing: return "timing-log.txt";
    case LogFile::lua: return "lua-log.txt";
    case LogFile::http: return "http-log.txt";
    case LogFile::downloads: break;
  }
  return "files-downloaded.txt";
}

// The file is opened anew each time, so a player may move or delete a log while the proxy runs.
void append_lines(LogFile file, std::string_view lines) {
  // The error stops here so that the thread goes on with the next file; the failed lines are not
  // tried again.
  try {
    auto log = platform::File::append_to(file_name(file));
    log.write(lines);
    log.close();
  } catch (const std::system_error& error) {
    base::console_line("{}{}", file == LogFile::lua ? "lua_log_line error:" : "writelog error: ", error.what());
  }
}

}  // namespace

LogWriter::LogWriter() : thread_(base::start_thread([this] { log_writer_thread(); })) {}

void LogWriter::finish() {
  queue_.close();
  // The destructor calls finish again after an explicit call, and joining a thread twice would
  // throw.
  if (thread_.joinable()) thread_.join();
}

void LogWriter::log_writer_thread() {
  platform::run_thread_in_background();
  // An empty batch ends the loop, so take_all may give one only when the queue is closed and
  // drained.
  for (auto entries = queue_.take_all(); !entries.empty(); entries = queue_.take_all()) {
    std::map<LogFile, std::string> lines_by_file;
    // Timing "a", http "b", timing "c" become "a\nc\n" and "b\n": order is kept within a file, not
    // between files.
    for (const auto& [file, line] : entries) lines_by_file[file].append(line).append("\n");
    for (const auto& [file, lines] : lines_by_file) append_lines(file, lines);
  }
}

}  // namespace wayhouse::session
