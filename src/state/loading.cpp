#include "state/loading.h"

#include <map>
#include <vector>

#include "base/console.h"
#include "session/text_logs.h"
#include "state/tables.h"

namespace wayhouse::state {
namespace {

using session::ApiInfo;
using session::RequestContext;
using session::StateMaps;

session::StateKey currentStateKey(const RequestContext& context, const ApiInfo& character) {
  return {character.apiName(), character.apiAscension(), character.apiDaysThisRun(),
          context.connection().requiredSessionId()};
}

/// The facts go over the stored rows. Only rows that name a character stand as they are, and get those that they lack.
base::TextMap withSessionFacts(base::TextMap variables, const ApiInfo& character) {
  base::TextMap facts{{"character", character.apiName()},
                      {"pwd", character.apiPwd()},
                      {"ascension number", std::to_string(character.apiAscension())},
                      {"day", std::to_string(character.apiDaysThisRun())}};
  if (variables.contains("character")) {
    variables.merge(facts);
    return variables;
  }
  base::console_line("DB:Retrieving session data...\nDB:retrieved name={}", character.apiName());
  facts.merge(variables);
  return facts;
}

/// Reads these sets from their tables into `maps`. Held meanwhile, the write lock keeps a write from landing in a
/// table after it has been read but in memory before the new copy.
void readSets(const RequestContext& context, const ApiInfo& character, std::initializer_list<StateSet> sets,
              StateMaps& maps, const session::StateCell::Writing& /*no_writes*/) {
  std::map<StateSet, std::string> tables;
  for (const auto set : sets) tables.emplace(set, stateTableName(context, character, set));
  std::vector<std::string> missing;
  askStateDb(context, character, [&](auto& database) {
    for (const auto& [set, table] : tables) {
      auto stored = loadStateTable(database, table);
      if (!stored) missing.push_back(table);
      auto variables = std::move(stored).value_or(base::TextMap{});
      maps.replace(set, set == StateSet::session ? withSessionFacts(std::move(variables), character) : variables);
    }
  });
  // Like any other write, so that the state is read also while the file cannot be written.
  if (!missing.empty()) {
    withStateDb(context, character, [missing](auto& database) {
      for (const auto& table : missing) createStateTable(database, table);
    });
  }
}

StateMaps reload(const RequestContext& context, const ApiInfo& character, const session::StateKey& key) {
  const session::StateCell::Writing no_writes(context.sessionData().stateRef);
  StateMaps maps;
  readSets(context, character, {StateSet::session, StateSet::character, StateSet::ascension, StateSet::day}, maps,
           no_writes);
  context.sessionData().stateRef.replace(no_writes,
                                         std::make_shared<session::LoadedState>(session::LoadedState{key, maps}));
  return maps;
}

}  // namespace

StateMaps loadStateFromDB(const RequestContext& context) {
  const auto character = getApiInfo(context);
  const auto key = currentStateKey(context, character);
  if (const auto loaded = context.sessionData().stateRef.current(); loaded && loaded->stateKey == key) {
    return loaded->stateMaps;
  }
  return session::log_time_interval(context, "read state from db", [&] {
    base::console_line("loading state from DB...");
    auto maps = reload(context, character, key);
    context.sessionData().luaScriptCacheRef.exchange({});
    return maps;
  });
}

void forgetLoadedKey(const RequestContext& context) {
  auto& cell = context.sessionData().stateRef;
  const session::StateCell::Writing writing(cell);
  if (const auto loaded = cell.current()) {
    auto state = std::make_shared<session::LoadedState>(*loaded);
    state->stateKey.sessionId.clear();  // Which no session has.
    cell.replace(writing, std::move(state));
  }
}

void reloadStoredSets(const RequestContext& context) {
  loadStateFromDB(context);
  const auto character = getApiInfo(context);
  auto& cell = context.sessionData().stateRef;
  const session::StateCell::Writing no_writes(cell);
  auto state = std::make_shared<session::LoadedState>(*cell.current());
  readSets(context, character, {StateSet::character, StateSet::ascension, StateSet::day}, state->stateMaps, no_writes);
  cell.replace(no_writes, std::move(state));
}

}  // namespace wayhouse::state
