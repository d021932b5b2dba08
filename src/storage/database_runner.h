#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <thread>

#include "base/channel.h"
#include "storage/database.h"

namespace wayhouse::storage {

using DatabaseAction = std::function<void(Database&)>;

/// Runs actions on one SQLite file, one at a time, in the order in which they were queued.
/// Another program's lock is waited for once. From a try that meets it until a try gets through, makePosted() does not
/// try; and once the lock has outlasted a whole lock wait, ask() does not wait for it either. The runner's own tries of
/// the writes that it keeps go on meanwhile, and find out when the lock has gone.
/// Safe to call from any thread. Destruction finishes what is queued.
class DatabaseRunner {
 public:
  using Opener = std::function<Database()>;

  /// What to do to the file opened in place of the one that was moved, replaced or deleted (`lost`), in the
  /// transaction of the first write into it.
  using Restore = std::function<void(Database& opened, Database& lost)>;

  /// Calls `open` now, and again whenever it finds that the file is no longer under its name: at a write, and at the
  /// end where there is a `restore`, so that a file that vanished is restored also where no write follows. A write that
  /// met the move is then tried again at once.
  explicit DatabaseRunner(Opener open, Restore restore = {}, std::chrono::milliseconds lock_wait = default_lock_wait);
  ~DatabaseRunner() { finish(); }

  /// Returns at once; throws after close(). The writes that are queued share one transaction, which is what keeps up
  /// with a stream of pages. One that meets a failure that may pass (DatabaseError::mayPass) is kept, with all behind
  /// it, and tried until it has been made: so it must have no effect outside the database. Any other failure is
  /// reported on the console and costs that write alone.
  void post(DatabaseAction write);

  /// Runs the action once, behind all earlier writes and in no transaction, and waits for it. Throws its failure, or
  /// that of an earlier write that cannot be made within the lock wait. Where a lock has outlasted one, neither waits.
  void ask(const DatabaseAction& action);

  /// Tries once, behind all earlier writes and waiting a slice of the lock wait at most, to make them. Returns whether
  /// all are made; those kept stay as they were. Where a try has met a lock since the last that got through, it
  /// returns false at once, without a try.
  bool makePosted();

  /// Whether every write that was posted has been committed or given up.
  bool idle() const { return unfinished_ == 0; }

  /// Takes no more actions. The writes that are left get one last try, which waits for a lock once.
  void close() { queue_.close(); }

  /// The same, and returns when that is over. Only the runner's owner calls it.
  void finish();

 private:
  void enqueue(std::function<void()> job);
  /// Runs the job on the thread, in its turn, and waits for it.
  void runInTurn(const std::function<void()>& job);
  void runQueue();
  std::chrono::milliseconds tryWrites(std::chrono::milliseconds lock_wait);
  /// Returns the failure that keeps the writes that are left, if any are.
  std::optional<DatabaseError> makeWrites(std::chrono::milliseconds lock_wait);
  std::optional<DatabaseError> tryEachWrite(std::chrono::milliseconds lock_wait);
  /// Waits `lock_wait` at most for a lock, also in a file that it opens anew.
  std::optional<DatabaseError> commitFirst(std::size_t count, std::chrono::milliseconds lock_wait);

  /// What the tries since the last that got through have found of another program's lock.
  enum class Lockout { none, met, outlasted };
  /// Takes in the outcome of a try that waited `lock_wait` at most.
  void learn(const DatabaseError* failure, std::chrono::milliseconds lock_wait);

  const Opener open_;
  const Restore restore_;
  const std::chrono::milliseconds lock_wait_;
  base::Channel<std::function<void()>> queue_;
  std::atomic<std::size_t> unfinished_ = 0;

  // These belong to the thread.
  Database database_ = open_();
  std::optional<Database> lost_;       ///< Until the file that took its place has been restored from it.
  std::deque<DatabaseAction> writes_;  ///< Taken from the queue and not made yet.
  int tries_locked_out_ = 0;
  std::atomic<Lockout> lockout_ = Lockout::none;  ///< Read by any thread.

  std::jthread thread_;
};

}  // namespace wayhouse::storage
