#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>

#include "base/guarded.h"

namespace wayhouse::base {

/// Runs actions in the order in which their places were reserved, whatever the order in which they are handed in.
/// Nobody waits for an earlier place: whoever fills that runs the actions behind it too. A failing action is reported
/// on standard error. Safe to call from any thread, but not from an action.
class Sequencer {
 public:
  using Place = std::uint64_t;

  /// Every place has to be filled, or it holds up all later ones.
  Place reserve() { return reserved_++; }

  /// Only the first action for a place counts.
  void fill(Place place, std::function<void()> action);

  /// Whether every place has had its turn.
  bool idle() { return state_.lock()->next == reserved_; }

  /// Gives up the places that are still empty, and runs the actions behind them.
  void skip_empty_places();

 private:
  struct State {
    Place next = 0;
    std::map<Place, std::function<void()>> early;
  };

  std::atomic<Place> reserved_ = 0;
  Guarded<State> state_;
};

}  // namespace wayhouse::base
