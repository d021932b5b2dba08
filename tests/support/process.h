#pragma once

#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace wayhouse {

/// A child process that shares our environment, working directory and console. Destruction kills it and its children.
class Process {
 public:
  /// Standard error goes to a file.
  Process(std::vector<std::string> command, const std::string& error_file);
  Process(const Process&) = delete;
  ~Process();

  pid_t id() const { return id_; }
  void signal(int number) const;

  /// Whether all its threads are waiting for something.
  bool is_asleep() const;

  /// The exit status, or 128 plus the signal, once it has ended.
  std::optional<int> status();

  /// Waits for that; -1 if it does not end.
  int wait();

 private:
  pid_t id_ = 0;
  std::optional<int> status_;
};

}  // namespace wayhouse
