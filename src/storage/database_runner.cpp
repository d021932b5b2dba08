#include "storage/database_runner.h"

#include "base/console.h"
#include "base/errors.h"
#include "base/threads.h"
#include "platform/process.h"

namespace wayhouse::storage {

DatabaseRunner::DatabaseRunner(Database database, Commits commits)
    : database_(std::move(database)), commits_(commits), thread_(base::start_thread([this] { runQueue(); })) {}

void DatabaseRunner::post(DatabaseAction action) {
  ++unfinished_;
  if (!queue_.push(std::move(action))) throw base::InternalError("The database has been closed");
}

void DatabaseRunner::finish() {
  queue_.close();
  if (thread_.joinable()) thread_.join();
}

void DatabaseRunner::runQueue() {
  platform::run_thread_in_background();
  for (;;) {
    const auto actions = queue_.take_all();
    if (actions.empty()) return;
    if (commits_ == Commits::per_batch) {
      runBatch(actions);
    } else {
      runEach(actions);
    }
    unfinished_ -= actions.size();
  }
}

void DatabaseRunner::runEach(std::span<const DatabaseAction> actions) {
  for (const auto& action : actions) run(action);
}

void DatabaseRunner::runBatch(std::span<const DatabaseAction> actions) {
  try {
    if (!awaitWriteLock()) {
      base::console_line("db action failed: gave up {} writes to a database that is still locked", actions.size());
      return;
    }
    for (const auto& action : actions) {
      // SQLite answers some failures, a full disk for one, by ending the whole transaction. The commit then fails.
      if (database_.inTransaction()) run(action);
    }
    Statement(database_, "COMMIT").step();
  } catch (const DatabaseError&) {
    // Alone, each action succeeds or reports its own failure.
    database_.rollBack();
    runEach(actions);
  }
}

/// Begins a transaction that no reader can hold up. Returns false if the lock is not to be had while finishing.
bool DatabaseRunner::awaitWriteLock() {
  constexpr std::string_view begin = "BEGIN EXCLUSIVE";
  for (;;) {
    const bool last_try = queue_.closed();
    try {
      Statement(database_, begin).step();
      return true;
    } catch (const DatabaseError& error) {
      if (!error.locked()) throw;
      reportDbFailure(begin, error);
      if (last_try) return false;
    }
  }
}

void DatabaseRunner::run(const DatabaseAction& action) {
  try {
    action(database_);
  } catch (const std::exception& error) {
    base::console_line("db action failed: {}", error.what());
  }
}

}  // namespace wayhouse::storage
