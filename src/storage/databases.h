#pragma once

#include <chrono>
#include <map>
#include <string>

#include "base/guarded.h"
#include "storage/database_runner.h"

namespace wayhouse::storage {

/// The runners of all page-load logs and state databases. A file is opened by the first action for it, on the
/// caller's thread, and stays open; if it cannot be, that call throws and the next one tries again.
/// Safe to call from any thread. Destruction finishes what is queued.
class Databases {
 public:
  explicit Databases(std::chrono::milliseconds lock_wait = default_lock_wait) : lock_wait_(lock_wait) {}

  /// Queues the action and returns. The log has its `pageloads` table; see Commits::per_batch.
  void run_on_log_db(const std::string& file_name, DatabaseAction action);

  /// Queues the action and returns.
  void run_on_state_db(const std::string& file_name, DatabaseAction action);

  /// Closes the log if it is open, unless rows are still waiting for it. Returns whether it is closed.
  bool close_log_db(const std::string& file_name);

  /// Returns when all that is queued has run.
  void finish();

 private:
  using Runners = base::Guarded<std::map<std::string, DatabaseRunner>>;

  std::chrono::milliseconds lock_wait_;
  Runners log_db_runners_;
  Runners state_db_runners_;
};

}  // namespace wayhouse::storage
