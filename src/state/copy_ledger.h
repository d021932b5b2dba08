#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "session/context.h"

namespace wayhouse::state {

/// What a session and this computer owe the copy of the state on the game server, and the copy them. The whole rule:
/// - A session owes a takeover of the copy from its first use in this run and from each login, since its state may
///   then be older than the copy, or empty. Until a takeover has looked at the copy, nothing is uploaded and no change
///   moves the change marker, so that the copy wins.
/// - This computer is ahead of the copy from the start of an upload until one succeeds, and across a restart too: the
///   mark is kept in the state database. A takeover that puts sets of the copy in place of ours ends it.
/// - A takeover keeps our sets when there is no copy, when it is older than our last change, or from its turn while we
///   are ahead of it. It then uploads them, unless there is no copy and we are not ahead. It takes the copy at a later
///   turn whatever we hold.
/// Debts and marks change only under the upload lock, which is held for a whole upload or takeover, so that an older
/// copy never overwrites a newer one. Safe to call from any thread.
class CopyLedger {
 public:
  /// The session's own, which owes a takeover when this run first asks for it.
  static CopyLedger& of(const session::RequestContext& context);

  /// Proof that the upload lock is held.
  class Lock {
   public:
    explicit Lock(CopyLedger& ledger) : lock_(ledger.mutex_) {}

   private:
    std::scoped_lock<std::mutex> lock_;
  };

  /// Without the lock: the answer holds until the next login.
  bool owesTakeover() const { return owes_; }

  /// At a login.
  void incurTakeover(const Lock& /*lock*/) { owes_ = true; }

  /// Whether the tables hold changes that the copy may lack. Waits for the writes before it; throws their failure.
  bool isAhead(const session::RequestContext& context, const Lock& lock) const;

  /// A takeover has found the copy, or that there is none, or that it cannot be read and is to be replaced.
  void settle(const Lock& /*lock*/) { owes_ = false; }

  /// A takeover has put sets of the copy in place of ours.
  void tookCopy(const session::RequestContext& context, const Lock& lock);

  /// Runs `send`, which uploads our state and returns the store's new text. Throws UserError, and sends nothing,
  /// while a takeover is owed.
  std::string upload(const session::RequestContext& context, const Lock& lock,
                     const std::function<std::string()>& send);

 private:
  std::mutex mutex_;
  std::atomic<bool> owes_ = true;
};

}  // namespace wayhouse::state
