#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "base/errors.h"
#include "base/guarded.h"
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

/// A session's loaded state, and the lock under which it is replaced. Whoever replaces it holds the lock from reading
/// the state that the new one is made of until the table writes that go with it are queued, so that the tables change
/// in the order of memory. Safe to call from any thread.
///
/// The locks that are held across a wait are taken in this order, outermost first: the turn of a large form; the turn
/// of main requests; a cached script instance (intercept or automate before process); the session's upload lock
/// (state/copy_ledger.h); this write lock; a status box; a wait for a database runner's writes, which takes none.
class StateCell {
 public:
  /// Null until the state has been loaded. Takes no lock that a writer holds.
  std::shared_ptr<const LoadedState> current() { return cell_.copy(); }

  /// Proof that the write lock is held. Each method that takes one throws InternalError for another cell's.
  class Writing {
   public:
    explicit Writing(StateCell& cell) : cell_(cell), lock_(cell.write_mutex_) {}

   private:
    friend StateCell;
    const StateCell& cell_;
    std::scoped_lock<std::mutex> lock_;
  };

  /// The only way to replace the loaded state.
  void replace(const Writing& writing, std::shared_ptr<const LoadedState> state) {
    if (&writing.cell_ != this) throw base::InternalError("The write lock of another state is held");
    cell_.exchange(std::move(state));
  }

 private:
  base::Guarded<std::shared_ptr<const LoadedState>> cell_;
  std::mutex write_mutex_;
};

}  // namespace wayhouse::session
