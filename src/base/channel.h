#pragma once

#include <chrono>
#include <condition_variable>
#include <utility>
#include <vector>

#include "base/guarded.h"

namespace wayhouse::base {

/// An unbounded FIFO queue with any number of writers and one reader.
template <typename T>
class Channel {
 public:
  /// Never blocks. Returns false, dropping the item, once the channel is closed.
  bool push(T item) {
    {
      const auto state = state_.lock();
      if (state->closed) return false;
      state->items.push_back(std::move(item));
    }
    changed_.notify_one();
    return true;
  }

  /// Waits for an item and takes all that are queued. Empty only when the channel is closed and drained.
  std::vector<T> take_all() {
    auto state = state_.lock();
    state.wait(changed_, [&] { return !state->items.empty() || state->closed; });
    return std::exchange(state->items, {});
  }

  /// The same, but also empty if nothing has come within `limit`.
  std::vector<T> take_all(std::chrono::milliseconds limit) {
    auto state = state_.lock();
    state.wait_for(changed_, limit, [&] { return !state->items.empty() || state->closed; });
    return std::exchange(state->items, {});
  }

  void close() {
    state_.lock()->closed = true;
    changed_.notify_one();
  }

  bool closed() { return state_.lock()->closed; }

 private:
  struct State {
    std::vector<T> items;
    bool closed = false;
  };

  Guarded<State> state_;
  std::condition_variable changed_;
};

}  // namespace wayhouse::base
