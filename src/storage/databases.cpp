/*
 * Keeps one DatabaseRunner for each file name, with state and log files in separate maps, and
 * opens a file when it is first asked for. Claims on a character's logs hold back close_log_db(),
 * which takes the runners' lock before that of the claims.
 */
#include "storage/databases.h"

#include <limits>

#include "base/console.h"
#include "storage/pageloads.h"

namespace wayhouse::storage {

void Databases::run_on_log_db(const std::string& file_name, DatabaseAction action) {
  // Held until the write is posted, so that close_log_db() cannot remove the runner in between.
  const auto runners = log_db_runners_.lock();
  runner(*runners, DirectoryKind::sqlite3_log, file_name).post([action = std::move(action)](Database& log) {
    runDbCommand(log, create_pageloads_sql);  // The file may be a new one at any time.
    action(log);
  });
}

DatabaseRunner& Databases::state_db(const std::string& file_name, const Restore& restore) {
  return runner(*state_db_runners_.lock(), DirectoryKind::state, file_name, restore);
}

Databases::RowClaim Databases::claim_logs(const std::string& character, std::int64_t ascension) {
  // Equal claims can coexist; each one erases its own entry through this iterator.
  const auto claim = claims_.lock()->emplace(character, ascension);
  return {nullptr, [this, claim](const void*) { claims_.lock()->erase(claim); }};
}

bool Databases::close_log_db(const std::string& character, std::int64_t ascension) {
  const auto file_name = logFileName(character, ascension);
  const auto runners = log_db_runners_.lock();
  if (runners->contains(file_name) && !runners->at(file_name).idle()) return false;
  {
    const auto claims = claims_.lock();
    // The character's claims are next to each other, the earliest ascension first.
    const auto first = claims->lower_bound({character, std::numeric_limits<std::int64_t>::min()});
    // With claims on ascensions 5 and 9, the log of 4 may close, but that of 7 may not.
    if (first != claims->end() && first->first == character && first->second <= ascension) return false;
  }
  runners->erase(file_name);
  return true;
}

void Databases::finish() {
  // Closing all runners before waiting for any lets their last tries run side by side.
  for (const auto step : {&DatabaseRunner::close, &DatabaseRunner::finish}) {
    for (auto* runners : {&state_db_runners_, &log_db_runners_}) {
      const auto locked = runners->lock();
      for (auto& [file_name, runner] : *locked) (runner.*step)();
    }
  }
}

DatabaseRunner& Databases::runner(Runners& runners, DirectoryKind kind, const std::string& file_name,
                                  const Restore& restore) const {
  const auto open = [kind, file_name] {
    base::console_line("opening {} db: {}", kind == DirectoryKind::state ? "state" : "log", file_name);
    return openDatabase(kind, file_name);
  };
  // A runner that already exists keeps the `restore` it was made with.
  return runners.try_emplace(file_name, open, restore, lock_wait_).first->second;
}

}  // namespace wayhouse::storage
