/*
 * Spawns a program in a process group of its own and follows it until it ends. status() reaps the
 * child without blocking and caches the result, wait() polls it, and the destructor uses both
 * around killing the group.
 */
#include "support/process.h"

#include <algorithm>
#include <csignal>
#include <fstream>
#include <system_error>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/sandbox.h"

namespace wayhouse {

Process::Process(std::vector<std::string> command, const std::string& error_file) {
  std::vector<char*> arguments;
  for (auto& argument : command) arguments.push_back(argument.data());
  arguments.push_back(nullptr);

  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, STDERR_FILENO, error_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_addclosefrom_np(&files, STDERR_FILENO + 1);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // As the attributes name no group, the child leads a new one whose id equals its own; kill(-id_)
  // in the destructor relies on that.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
  sigset_t all;  // The tests themselves may run under nohup.
  sigfillset(&all);
  posix_spawnattr_setsigdefault(&attributes, &all);
  const int error = posix_spawnp(&id_, arguments[0], &files, &attributes, arguments.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  if (error != 0) throw std::system_error(error, std::generic_category(), command[0]);
}

Process::~Process() {
  if (status()) return;
  ::kill(-id_, SIGKILL);
  wait();
}

void Process::signal(int number) const { ::kill(id_, number); }

bool Process::is_asleep() const {
  const auto threads = "/proc/" + std::to_string(id_) + "/task/";
  return std::ranges::all_of(files_in(threads), [&](const auto& thread) {
    std::string line;
    std::getline(std::ifstream(threads + thread + "/stat"), line);
    // In "7 (name) S 1" the state follows the parenthesis. A thread that ends before its file is
    // read leaves the line empty and counts as not asleep.
    return line.find(") S ") != std::string::npos;
  });
}

std::optional<int> Process::status() {
  if (int raw = 0; !status_ && ::waitpid(id_, &raw, WNOHANG) == id_) {
    // waitpid() yields the result only once, hence the cache. Exit code 3 gives 3, death by
    // SIGKILL (9) gives 137.
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  }
  return status_;
}

int Process::wait() {
  eventually([&] { return status().has_value(); });
  return status_.value_or(-1);
}

}  // namespace wayhouse
