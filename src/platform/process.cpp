#include "platform/process.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <fmt/core.h>
#include <malloc.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/threads.h"

namespace wayhouse::platform {
namespace {

// We neither block nor ignore any signal, since the programs that scripts start would inherit that.
void handle(int signal, void (*handler)(int)) {
  struct sigaction action{};
  action.sa_handler = handler;
  action.sa_flags = SA_RESTART;
  if (::sigaction(signal, &action, nullptr) != 0) throw_errno("sigaction");
}

bool is_ignored(int signal) {
  struct sigaction current{};
  return ::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

/// Otherwise a socket or a database would get the number of one that is closed, and with it the console's lines.
void occupy_standard_descriptors() {
  for (int number = STDIN_FILENO; number <= STDERR_FILENO; ++number) {
    if (::fcntl(number, F_GETFD) < 0 && ::open("/dev/null", O_RDWR) != number) throw_errno("/dev/null");
  }
}

/// Starts a program without a shell.
pid_t spawn(std::vector<std::string> command, short flags) {
  std::vector<char*> arguments(command.size() + 1);
  std::ranges::transform(command, arguments.begin(), [](std::string& word) { return word.data(); });
  posix_spawnattr_t attributes;
  ::posix_spawnattr_init(&attributes);
  ::posix_spawnattr_setflags(&attributes, flags);
  pid_t child = 0;
  const int error = ::posix_spawnp(&child, arguments[0], nullptr, &attributes, arguments.data(), environ);
  ::posix_spawnattr_destroy(&attributes);
  if (error != 0) throw std::system_error(error, std::generic_category(), "cannot start " + command[0]);
  return child;
}

/// Each browser connection takes one, and the common soft limit of 1,024 is soon reached.
void raise_descriptor_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace

void with_network_init(const std::function<void()>& action) {
  occupy_standard_descriptors();
  raise_descriptor_limit();
  // Otherwise the allocator learns from each large block freed to keep ever more memory for each thread, up to 64 MiB.
  ::mallopt(M_MMAP_THRESHOLD, 128 << 10);  // NOLINT(concurrency-mt-unsafe): no other thread runs yet
  // And it gives threads that allocate at once up to eight heaps for each processor, whose free tops it gives back only
  // when a large block is freed there, never when asked: a burst of requests on many threads would keep them all.
  ::mallopt(M_ARENA_MAX, 8);  // NOLINT(concurrency-mt-unsafe): no other thread runs yet
  // Our sockets never raise it, but the console may be a pipe whose reader has gone.
  handle(SIGPIPE, [](int) {});
  action();
}

void open_browser(std::uint16_t port) {
  // It gets a process group of its own, so that Ctrl-C on the proxy does not close the player's browser.
  const pid_t child = spawn({"xdg-open", fmt::format("http://localhost:{}/", port)}, POSIX_SPAWN_SETPGROUP);
  // The child may live as long as the browser does; this thread only keeps it from lingering as a zombie.
  base::start_thread([child] { ::waitpid(child, nullptr, 0); }).detach();
}

int run_shell_command(const std::string& command) {
  try {
    int status = 0;
    return ::waitpid(spawn({"/bin/sh", "-c", command}, 0), &status, 0) < 0 ? -1 : status;
  } catch (const std::system_error&) {
    return -1;
  }
}

std::uint64_t descriptor_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) throw_errno("getrlimit");
  return limit.rlim_cur;
}

void give_back_free_memory() { ::malloc_trim(0); }

void run_thread_in_background() {
  const sched_param no_priority{};
  ::pthread_setschedparam(::pthread_self(), SCHED_BATCH, &no_priority);
}

const Event& catch_stop_signals() {
  // Signals come to the process as a whole, so these cannot belong to any object.
  static Event stop;
  static std::atomic_flag signalled;
  const auto on_signal = [](int caught) {
    // A terminal that is closed may hang up twice.
    if (signalled.test_and_set() && caught != SIGHUP) std::_Exit(128 + caught);
    stop.set();
  };
  handle(SIGINT, on_signal);
  handle(SIGTERM, on_signal);
  if (!is_ignored(SIGHUP)) handle(SIGHUP, on_signal);
  return stop;
}

}  // namespace wayhouse::platform
