#include "storage/databases.h"

#include "base/console.h"
#include "storage/pageloads.h"

namespace wayhouse::storage {
namespace {

/// A lock is no reason to lose a row: the runner outwaits it.
bool createTableUnlessLocked(Database& log) {
  try {
    runDbCommand(log, create_pageloads_sql);
    return true;
  } catch (const DatabaseError& error) {
    if (!error.locked()) throw;
    return false;
  }
}

}  // namespace

void Databases::run_on_log_db(const std::string& file_name, DatabaseAction action) {
  const auto runners = log_db_runners_.lock();
  if (!runners->contains(file_name)) {
    base::console_line("opening log db: {}", file_name);
    auto database = openDatabase(DirectoryKind::sqlite3_log, file_name, lock_wait_);
    const bool ready = createTableUnlessLocked(database);
    auto& runner = runners->try_emplace(file_name, std::move(database), Commits::per_batch).first->second;
    if (!ready) runner.post([](Database& log) { runDbCommand(log, create_pageloads_sql); });
  }
  runners->at(file_name).post(std::move(action));
}

void Databases::run_on_state_db(const std::string& file_name, DatabaseAction action) {
  const auto runners = state_db_runners_.lock();
  if (!runners->contains(file_name)) {
    base::console_line("opening state db: {}", file_name);
    runners->try_emplace(file_name, openDatabase(DirectoryKind::state, file_name, lock_wait_), Commits::per_action);
  }
  runners->at(file_name).post(std::move(action));
}

bool Databases::close_log_db(const std::string& file_name) {
  const auto runners = log_db_runners_.lock();
  if (runners->contains(file_name) && !runners->at(file_name).idle()) return false;
  runners->erase(file_name);
  return true;
}

void Databases::finish() {
  for (auto* runners : {&state_db_runners_, &log_db_runners_}) {
    const auto locked = runners->lock();
    for (auto& [file_name, runner] : *locked) runner.finish();
  }
}

}  // namespace wayhouse::storage
