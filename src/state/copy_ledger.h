#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "session/context.h"

namespace wayhouse::state {

/// A change of a variable that the copy carries, made while a takeover was owed.
struct OwedChange {
  std::string table;
  std::string name;
  std::optional<std::string> value;  ///< None where the variable was removed.
  std::optional<std::int64_t> turn;  ///< The turn count at which it was made. None where an older version kept it.

  bool operator==(const OwedChange&) const = default;
};

/// What the state database knows of the copy on the game server.
struct CopyMarks {
  bool ahead = false;               ///< The tables may hold changes that the copy lacks.
  bool copyNewer = false;           ///< A stop gave up writes that an upload had carried to the copy already.
  std::optional<std::string> note;  ///< The text of the note beside the file, which copyNewer comes from.
  std::vector<OwedChange> owed;     ///< In the order in which they were made.
};

/// What a session and this computer owe the copy of the state on the game server, and the copy them:
/// - A session owes a takeover of the copy (takeover.h) from its first use in this run and from each login, since its
///   state may then be older than the copy, or empty. Until a takeover has looked at the copy, nothing is uploaded.
/// - This computer is ahead of the copy from the start of an upload until one arrives, and across a restart too: the
///   mark is kept in the state database.
/// - An upload goes out once the writes queued before it are in the file. Where a lock or a full disk keeps them out,
///   a note beside the file says that the copy is newer, until a write queued after the upload, or the rewrite of a
///   takeover that read the note, is made: so a stop that gives those writes up lets the copy win at the next takeover.
///   An upload that fails before its request to store goes out takes its note back; one whose request went out may
///   have landed, so it keeps its note even where the answer fails.
/// Debts and marks change only under the upload lock, which is held for a whole upload or takeover, so that an older
/// copy never overwrites a newer one. Safe to call from any thread.
class CopyLedger {
 public:
  static constexpr auto retry_pause = std::chrono::seconds(5);

  /// The session's own, which owes a takeover when this run first asks for it.
  static CopyLedger& of(const session::RequestContext& context);

  /// Proof that this ledger's upload lock is held. Each method that takes one throws InternalError for another's.
  class Lock {
   public:
    explicit Lock(CopyLedger& ledger) : ledger_(ledger), lock_(ledger.mutex_) {}

   private:
    friend CopyLedger;
    const CopyLedger& ledger_;
    std::scoped_lock<std::mutex> lock_;
  };

  /// Without the lock: the answer holds until the next login.
  bool owesTakeover() const { return owes_; }

  /// At a login.
  void incurTakeover(const Lock& lock);

  /// Whether a takeover that is owed may be tried now: not within `retry_pause` of a try that failed.
  bool mayRetry(const Lock& lock, base::UtcTime now) const;
  void failedTry(const Lock& lock, base::UtcTime now);

  /// The write that keeps a change as owed, in place of one owed before for the same variable. It is queued with the
  /// change, in the same action.
  static void oweChange(storage::Database& database, const OwedChange& change);

  /// Waits for the writes before it; throws their failure.
  CopyMarks marks(const session::RequestContext& context, const Lock& lock) const;

  /// A takeover has decided, and no change made from now on is owed. Returns the write that goes with the rewrite of
  /// the tables, in its transaction: it forgets the owed changes, marks this computer ahead or not, and ends the
  /// `note` that the decision has read, so that the note no longer counts once the rewrite is in the file.
  storage::DatabaseAction settle(const Lock& lock, bool ahead, const std::optional<std::string>& note);

  /// The takeover's rewrite is in the file: a note that the copy is newer has served.
  void forgetNewerCopy(const session::RequestContext& context, const Lock& lock);

  /// Runs `make`, which returns the store's new text with our state in it, and then `send`, which stores it. Returns
  /// that text. A failure of `send` is thrown as one of an upload that may have landed. Throws UserError, and sends
  /// nothing, while a takeover is owed.
  std::string upload(const session::RequestContext& context, const Lock& lock, const std::function<std::string()>& make,
                     const std::function<void(const std::string&)>& send);

 private:
  void check(const Lock& lock) const;

  std::mutex mutex_;
  std::atomic<bool> owes_ = true;
  std::optional<base::UtcTime> failed_try_;
};

}  // namespace wayhouse::state
