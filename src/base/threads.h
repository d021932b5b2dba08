#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <list>
#include <memory>
#include <thread>
#include <vector>

#include "base/guarded.h"

// Background work. An exception that escapes from it is reported on standard error and never ends the process.
namespace wayhouse::base {

/// Runs the work on the calling thread, under the same rule.
void run_reporting_failure(const std::function<void()>& work);

/// Starts a thread that lives as long as its owner. Throws std::system_error when there is none to be had.
std::jthread start_thread(std::function<void()> work);

/// Runs tasks side by side. Tasks wait for each other, so none ever waits for a thread: the pool reuses an idle one
/// or starts another. Safe to call from any thread, tasks included. Destruction waits for all tasks.
class TaskPool {
 public:
  TaskPool() = default;
  ~TaskPool();

  /// Returns at once. Throws std::system_error when there is no thread to be had.
  void start(std::function<void()> task);

  /// The same for a task whose result, or failure, somebody may wait for.
  template <typename Task>
  auto start_with_result(Task task) {
    auto packaged = std::make_shared<std::packaged_task<decltype(task())()>>(std::move(task));
    auto result = packaged->get_future().share();
    start([packaged] { (*packaged)(); });
    return result;
  }

  /// Waits until no task is running.
  void wait_until_idle();

  /// The same, giving up after `limit`. Returns whether none is running.
  bool wait_until_idle(std::chrono::milliseconds limit);

 private:
  struct Worker {
    std::function<void()> task;
    std::condition_variable wake;
    std::jthread thread;
  };
  using Workers = std::list<Worker>;

  struct State {
    Workers workers;
    std::vector<Workers::iterator> idle;  ///< The one that worked last, whose stack is still warm, at the back.
    Workers retired;                      ///< Threads that are ending and have yet to be joined.
    bool closing = false;

    bool all_idle() const { return idle.size() == workers.size(); }
  };

  void work(Workers::iterator self);
  std::function<void()> next_task(Workers::iterator self);

  Guarded<State> state_;
  std::condition_variable became_idle_;
};

}  // namespace wayhouse::base
