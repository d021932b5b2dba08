#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "base/guarded.h"
#include "storage/database_runner.h"

namespace wayhouse::storage {

/// The runners of all page-load logs and state databases. A file is opened by the first action for it, on the
/// caller's thread, and stays open; if it cannot be, that call throws and the next one tries again.
/// Safe to call from any thread. Destruction finishes what is queued.
class Databases {
 public:
  explicit Databases(std::chrono::milliseconds lock_wait = default_lock_wait) : lock_wait_(lock_wait) {}

  /// DatabaseRunner::post. The action finds the log with its `pageloads` table.
  void run_on_log_db(const std::string& file_name, DatabaseAction action);

  /// What a runner does to the file that it has opened in place of one that vanished from under its name.
  using Restore = DatabaseRunner::Restore;

  /// It lasts as long as this object. The first call for a file makes its runner, with `restore`.
  DatabaseRunner& state_db(const std::string& file_name, const Restore& restore);

  /// Held for a row that may still come to the character's log of this ascension or of a later one. Dropping the last
  /// copy lets go of it.
  using RowClaim = std::shared_ptr<const void>;
  RowClaim claim_logs(const std::string& character, std::int64_t ascension);

  /// Closes the character's log of this ascension if it is open, unless rows are queued for it or claimed. Returns
  /// whether it is closed: only then may the file be replaced, since no row can come for it any more.
  bool close_log_db(const std::string& character, std::int64_t ascension);

  /// Returns when all that is queued has run. Files that are locked are waited for side by side.
  void finish();

 private:
  using Runners = std::map<std::string, DatabaseRunner>;

  DatabaseRunner& runner(Runners& runners, DirectoryKind kind, const std::string& file_name,
                         const Restore& restore = {}) const;

  std::chrono::milliseconds lock_wait_;
  base::Guarded<Runners> log_db_runners_;
  base::Guarded<Runners> state_db_runners_;
  base::Guarded<std::multiset<std::pair<std::string, std::int64_t>>> claims_;
};

}  // namespace wayhouse::storage
