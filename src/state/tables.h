#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "session/context.h"

// The state database of a character: one table of names and values per state set, made when it is first used.
namespace wayhouse::state {

using session::StateSet;

/// Throws InternalError for any other name than the five.
StateSet parseStateSet(std::string_view name);

/// The table that holds this set for the character's current ascension and day. The request set has none.
std::string stateTableName(const session::RequestContext& context, const session::ApiInfo& character, StateSet set);

/// Queues the write on this character's state database and returns.
void withStateDb(const session::RequestContext& context, const session::ApiInfo& character,
                 storage::DatabaseAction write);

/// Runs the action there, behind all earlier writes, and waits for it. Its failure, or theirs, is thrown.
void askStateDb(const session::RequestContext& context, const session::ApiInfo& character,
                const storage::DatabaseAction& action);

/// Tries once, waiting a moment at most for a lock, to make the writes queued on this character's state database. Where
/// a lock is known to be held (storage::DatabaseRunner), it neither tries nor waits. Returns whether all are made;
/// those that are not are kept, as they would be without it.
bool makeStateWrites(const session::RequestContext& context, const session::ApiInfo& character);

bool tableExists(storage::Database& database, const std::string& table);

/// None if the table has not been made yet. Reading makes nothing, so that neither a lock nor a full disk can keep the
/// state from being read.
std::optional<base::TextMap> loadStateTable(storage::Database& database, const std::string& table);

/// Makes the table of names and values, empty, if it does not exist.
void createStateTable(storage::Database& database, const std::string& table);

/// Without a value it removes the variable.
void writeVariable(storage::Database& database, const std::string& table, const std::string& name,
                   const std::optional<std::string>& value);

void replaceTable(storage::Database& database, const std::string& table, const base::TextMap& variables);

}  // namespace wayhouse::state
