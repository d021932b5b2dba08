#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "base/strings.h"

// A session's copy of its state variables. A copy is never changed: a write makes a new one that shares the other
// sets, so whoever holds one keeps a consistent view.
namespace wayhouse::session {

enum class StateSet { request, session, character, ascension, day };

class StateMaps {
 public:
  const base::TextMap& operator[](StateSet set) const { return *sets_[static_cast<std::size_t>(set)]; }

  void replace(StateSet set, base::TextMap variables) {
    sets_[static_cast<std::size_t>(set)] = std::make_shared<base::TextMap>(std::move(variables));
  }

 private:
  using Sets = std::array<std::shared_ptr<const base::TextMap>, 5>;

  static Sets empty_sets() {
    Sets sets;
    sets.fill(std::make_shared<base::TextMap>());
    return sets;
  }

  Sets sets_ = empty_sets();
};

/// For whom and when a copy was loaded.
struct StateKey {
  std::string characterName;
  std::int64_t ascensionNumber;
  std::int64_t dayNumber;
  std::string sessionId;

  bool operator==(const StateKey&) const = default;
};

struct LoadedState {
  StateKey stateKey;
  StateMaps stateMaps;
};

}  // namespace wayhouse::session
