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

base::TextMap loadStateTable(storage::Database& database, const std::string& table);

/// Without a value it removes the variable.
void writeVariable(storage::Database& database, const std::string& table, const std::string& name,
                   const std::optional<std::string>& value);

void replaceTable(storage::Database& database, const std::string& table, const base::TextMap& variables);

/// Queues the action behind the character's earlier writes. The future gives its result or its failure.
template <typename Action>
auto askStateDb(const session::RequestContext& context, const session::ApiInfo& character, Action action) {
  using Result = std::invoke_result_t<Action, storage::Database&>;
  const auto task = std::make_shared<std::packaged_task<Result(storage::Database&)>>(std::move(action));
  auto result = task->get_future();
  withStateDb(context, character, [task](storage::Database& database) { (*task)(database); });
  return result;
}

}  // namespace wayhouse::state
