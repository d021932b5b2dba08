#include "platform/process.h"

#include <array>
#include <csignal>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <system_error>

#include <fmt/core.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/threads.h"

namespace wayhouse::platform {
namespace {

sigset_t signal_set(std::initializer_list<int> signals) {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : signals) sigaddset(&set, signal);
  return set;
}

int wait_for_signal(const sigset_t& signals) {
  int signal = 0;
  ::sigwait(&signals, &signal);
  return signal;
}

/// Starts a program, without a shell, with nothing of ours but the environment and the three standard streams. It
/// gets a process group of its own, so that Ctrl-C on the proxy does not close the player's browser.
pid_t spawn(std::string program, std::string argument) {
  const auto none = signal_set({});
  const auto ignored_here = signal_set({SIGPIPE});
  posix_spawnattr_t attributes;
  ::posix_spawnattr_init(&attributes);
  ::posix_spawnattr_setsigmask(&attributes, &none);
  ::posix_spawnattr_setsigdefault(&attributes, &ignored_here);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  const std::array<char*, 3> arguments{program.data(), argument.data(), nullptr};
  pid_t child = 0;
  const int error = ::posix_spawnp(&child, program.c_str(), nullptr, &attributes, arguments.data(), environ);
  ::posix_spawnattr_destroy(&attributes);
  if (error != 0) throw std::system_error(error, std::generic_category(), "cannot start " + program);
  return child;
}

}  // namespace

void with_network_init(const std::function<void()>& action) {
  // Our sockets never raise it, but the console may be a pipe whose reader has gone.
  std::signal(SIGPIPE, SIG_IGN);
  action();
}

void open_browser(std::uint16_t port) {
  const pid_t child = spawn("xdg-open", fmt::format("http://localhost:{}/", port));
  // The child may live as long as the browser does; this thread only keeps it from lingering as a zombie.
  base::start_thread([child] { ::waitpid(child, nullptr, 0); }).detach();
}

void run_thread_in_background() {
  const sched_param no_priority{};
  ::pthread_setschedparam(::pthread_self(), SCHED_BATCH, &no_priority);
}

StopSignals::StopSignals(std::function<void()> on_stop) {
  const auto signals = signal_set({SIGINT, SIGTERM});
  ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  watcher_ = base::start_thread([this, signals, on_stop = std::move(on_stop)] {
    wait_for_signal(signals);
    if (leaving_) return;
    on_stop();
    const int second = wait_for_signal(signals);
    if (!leaving_) std::_Exit(128 + second);
  });
}

StopSignals::~StopSignals() {
  leaving_ = true;
  ::pthread_kill(watcher_.native_handle(), SIGINT);
}

}  // namespace wayhouse::platform
