/*
 * Maps each state set to a table in the character's SQLite database, and reads and writes those
 * tables. A caller gets a table's name from stateTableName and hands an action to withStateDb,
 * which queues it, or to askStateDb, which waits for it. Inside the action, the functions that
 * take a Database do the work on that table. Reading leaves a missing table missing, while writing
 * makes it first.
 */
#include "state/tables.h"

#include "base/errors.h"

namespace wayhouse::state {
namespace {

// The values are bound, so they may hold any text. OR REPLACE relies on the primary key on name: a
// second write of a name overwrites the first.
void insertVariable(storage::Database& database, const std::string& table, std::string_view name,
                    std::string_view value) {
  runDbCommand(database, "INSERT OR REPLACE INTO " + table + "(name, value) VALUES(?, ?);", {name, value});
}

base::InternalError invalidSet(std::string_view name) {
  return base::InternalError(fmt::format("Invalid state table type: {}", name));
}

// The file is chosen by the character's name alone, so ascensions and days share one database and
// are kept apart by their table names.
storage::DatabaseRunner& stateDb(const session::RequestContext& context, const session::ApiInfo& character) {
  // A missing state would be loaded as the newest, and then replace the copy on the game server too. So a file that
  // vanishes is put back whole, while one that takes its place counts as it is.
  return context.server().databases.state_db(storage::stateFileName(character.apiName()),
                                             [](auto& opened, auto& lost) { opened.fillIfEmpty(lost); });
}

}  // namespace

StateSet parseStateSet(std::string_view name) {
  if (name == "request") return StateSet::request;
  if (name == "session") return StateSet::session;
  if (name == "character") return StateSet::character;
  if (name == "ascension") return StateSet::ascension;
  if (name == "day") return StateSet::day;
  throw invalidSet(name);
}

// A new day or ascension leads to another table, without clearing the old one. Day 3 of ascension
// 12 is day_12_3, which cannot meet day_13_3 of the next ascension.
std::string stateTableName(const session::RequestContext& context, const session::ApiInfo& character, StateSet set) {
  switch (set) {
    case StateSet::character: return "character";
    case StateSet::ascension: return fmt::format("ascension_{}", character.apiAscension());
    case StateSet::day: return fmt::format("day_{}_{}", character.apiAscension(), character.apiDaysThisRun());
    case StateSet::session:
      return fmt::format("session_{}_{}_{}", character.apiAscension(), character.apiDaysThisRun(),
                         context.connection().requiredSessionId());
    case StateSet::request: break;
  }
  throw invalidSet("request");
}

// The action may run after the caller has returned, so it must own what it uses, not refer to the
// caller's locals.
void withStateDb(const session::RequestContext& context, const session::ApiInfo& character,
                 storage::DatabaseAction write) {
  stateDb(context, character).post(std::move(write));
}

void askStateDb(const session::RequestContext& context, const session::ApiInfo& character,
                const storage::DatabaseAction& action) {
  stateDb(context, character).ask(action);
}

bool makeStateWrites(const session::RequestContext& context, const session::ApiInfo& character) {
  return stateDb(context, character).makePosted();
}

bool tableExists(storage::Database& database, const std::string& table) {
  return !runDbQuery(database, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?;", {table}).empty();
}

std::optional<base::TextMap> loadStateTable(storage::Database& database, const std::string& table) {
  if (!tableExists(database, table)) return std::nullopt;
  base::TextMap variables;
  for (const auto& row : runDbQuery(database, "SELECT name, value FROM " + table + ";")) {
    // createStateTable declares both columns NOT NULL, so a null means a table of another make.
    // Throwing avoids returning part of a state as if it were whole.
    if (!row[0] || !row[1]) throw base::InternalError("Error loading state from database");
    variables[*row[0]] = *row[1];
  }
  return variables;
}

// Table names are made of numbers and a digest, never of text from outside, so they can stand in the SQL.
void createStateTable(storage::Database& database, const std::string& table) {
  runDbCommand(database,
               "CREATE TABLE IF NOT EXISTS " + table + "(name TEXT NOT NULL, value TEXT NOT NULL, PRIMARY KEY(name));");
}

// The table is made even for a removal, since DELETE fails on a missing table. Removing an absent
// name does nothing.
void writeVariable(storage::Database& database, const std::string& table, const std::string& name,
                   const std::optional<std::string>& value) {
  createStateTable(database, table);
  if (value) {
    insertVariable(database, table, name, *value);
  } else {
    runDbCommand(database, "DELETE FROM " + table + " WHERE name = ?;", {name});
  }
}

// Clearing first drops the names that the new map lacks. An empty map leaves an empty table, which
// loadStateTable reports as an empty map, not as none.
void replaceTable(storage::Database& database, const std::string& table, const base::TextMap& variables) {
  createStateTable(database, table);
  runDbCommand(database, "DELETE FROM " + table + ";");
  for (const auto& [name, value] : variables) insertVariable(database, table, name, value);
}

}  // namespace wayhouse::state
