#pragma once

#include <condition_variable>
#include <deque>

#include "base/guarded.h"

namespace wayhouse::base {

/// A mutex that is granted first come, first served.
class FairMutex {
 public:
  void lock() {
    std::condition_variable my_turn;
    auto queue = queue_.lock();
    if (!std::exchange(queue->held, true)) return;
    queue->waiting.push_back(&my_turn);
    queue.wait(my_turn, [&] { return queue->granted == &my_turn; });
    queue->granted = nullptr;
  }

  void unlock() {
    const auto queue = queue_.lock();
    if (queue->waiting.empty()) {
      queue->held = false;
      return;
    }
    queue->granted = queue->waiting.front();
    queue->waiting.pop_front();
    queue->granted->notify_one();
  }

 private:
  struct Queue {
    bool held = false;
    std::deque<std::condition_variable*> waiting;
    std::condition_variable* granted = nullptr;  ///< The waiter that holds the mutex and has yet to wake up.
  };

  Guarded<Queue> queue_;
};

}  // namespace wayhouse::base
