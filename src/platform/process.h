#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

namespace wayhouse::platform {

/// Runs the program's main action with the process prepared for networking.
void with_network_init(const std::function<void()>& action);

/// Opens the proxy's address in the player's browser and returns at once. Throws when nothing could be started.
void open_browser(std::uint16_t port);

/// Marks the calling thread as one that nobody waits for: waking it no longer pushes aside the thread that woke it.
/// It keeps its full share of the processor.
void run_thread_in_background();

/// While it lives, the first SIGINT or SIGTERM calls `on_stop` on a thread of its own, and a second one ends the
/// process at once. Make it before any other thread is started.
class StopSignals {
 public:
  explicit StopSignals(std::function<void()> on_stop);
  ~StopSignals();

 private:
  std::atomic<bool> leaving_ = false;
  std::jthread watcher_;
};

}  // namespace wayhouse::platform
