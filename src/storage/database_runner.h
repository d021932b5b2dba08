#pragma once

#include <atomic>
#include <functional>
#include <span>
#include <thread>

#include "base/channel.h"
#include "storage/database.h"

namespace wayhouse::storage {

using DatabaseAction = std::function<void(Database&)>;

enum class Commits {
  /// Actions make their own transactions.
  per_action,

  /// All that is queued goes into one transaction, which is what keeps up with a stream of pages. While another
  /// program holds the file's lock, the actions wait for it, however long. When a transaction fails as a whole they
  /// run again, one by one, so they must have no effect outside the database.
  per_batch,
};

/// Runs actions on one SQLite file, one at a time, in the order in which they were queued.
/// Safe to call from any thread. Destruction finishes what is queued.
class DatabaseRunner {
 public:
  DatabaseRunner(Database database, Commits commits);
  ~DatabaseRunner() { finish(); }

  /// Returns at once. A failing action is reported on the console and the next one runs.
  /// Throws once finish() has been called.
  void post(DatabaseAction action);

  /// Whether every action that was posted has run and been committed.
  bool idle() const { return unfinished_ == 0; }

  /// Returns when all that is queued has run. Only the runner's owner calls it.
  void finish();

 private:
  void runQueue();
  void runEach(std::span<const DatabaseAction> actions);
  void runBatch(std::span<const DatabaseAction> actions);
  bool awaitWriteLock();
  void run(const DatabaseAction& action);

  Database database_;
  Commits commits_;
  base::Channel<DatabaseAction> queue_;
  std::atomic<std::size_t> unfinished_ = 0;
  std::jthread thread_;
};

}  // namespace wayhouse::storage
