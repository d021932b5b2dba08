#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "base/guarded.h"
#include "session/loaded_state.h"
#include "storage/databases.h"

namespace wayhouse::session {

/// When the rows of the pages are queued on their logs. A report needs each log's turns in order, but a row is ready
/// only once its page has been processed and both its statuses are known, and pages overtake each other. So:
/// - A session's rows are queued in the order in which its pages were requested. The page function takes a place
///   right before its request goes out, and main requests, whose scripts make all page requests, go one at a time.
/// - Nothing else waits for them: a late row holds up only those behind it in its own session.
/// - Until a row has been queued or given up, the character's logs of the ascension in which its page was requested,
///   and of later ones, are claimed (storage::Databases::claim_logs), since the row may still go to one of them. So no
///   such log is compressed while a row may come for it, however long that page takes: a restart forgets the claim,
///   and the next login after it compresses the log. A page requested before its session's state has ever been read
///   names no character, and claims nothing.
/// Safe to call from any thread.
class PageRows {
 public:
  class Place;

  explicit PageRows(storage::Databases& databases) : databases_(databases) {}

  /// The place of a page of this session that is requested now. Without a state, which names its character and
  /// ascension, it claims no log.
  Place reserve(const std::string& session_id, const std::shared_ptr<const LoadedState>& state);

  /// Whether every place has had its turn.
  bool idle();

  /// Gives up the places that are still empty, and queues the rows behind them. For the stop.
  void skip_empty_places();

 private:
  struct Sequence {
    std::uint64_t reserved = 0;
    std::uint64_t next = 0;  ///< The place whose turn it is.
    std::map<std::uint64_t, std::function<void()>> early;
  };

  static void fill(base::Guarded<Sequence>& sequence, std::uint64_t place, std::function<void()> action);

  storage::Databases& databases_;
  base::Guarded<std::map<std::string, base::Guarded<Sequence>>> sequences_;  ///< By session id. Entries stay.
};

/// One page's turn. Destroying it gives the turn up, unless a row has been queued, so that the rows behind it go on.
class PageRows::Place {
 public:
  Place(const Place&) = delete;
  Place& operator=(const Place&) = delete;
  ~Place();

  /// Queues the row when its turn comes: at once on this thread, or later on the thread that ends the turn before it.
  /// Only the first call counts. The action must not call this object's PageRows.
  void queue(std::function<void()> write_row);

 private:
  friend PageRows;
  Place(base::Guarded<Sequence>* sequence, std::uint64_t number, storage::Databases::RowClaim claim)
      : sequence_(sequence), number_(number), claim_(std::move(claim)) {}

  base::Guarded<Sequence>* const sequence_;
  const std::uint64_t number_;
  storage::Databases::RowClaim claim_;
};

}  // namespace wayhouse::session
