/*
 * Reads and changes the session's state variables, keeping memory, the tables and the server's
 * copy in step. A change queues its table write, then replaces the state in memory, and then
 * uploads if the server keeps that variable. Changes hold StateCell::Writing from reading the old
 * state to replacing it, so that none overwrites another. Readers work on the snapshot they hold.
 */
#include "state/variables.h"

#include "base/console.h"
#include "state/copy_ledger.h"
#include "state/upload.h"

namespace wayhouse::state {
namespace {

using session::ApiInfo;
using session::RequestContext;

// Changes a copy and swaps it in, so a reader that holds the old state sees it unchanged. Sets not
// named in the map stay as they are.
void replaceInMemory(const RequestContext& context, const session::StateCell::Writing& writing,
                     const std::map<StateSet, base::TextMap>& sets) {
  auto& cell = getStateRef(context);
  auto state = std::make_shared<session::LoadedState>(*cell.current());
  for (const auto& [set, variables] : sets) state->stateMaps.replace(set, variables);
  cell.replace(writing, std::move(state));
}

bool isKeptOnServer(StateSet set, std::string_view name) {
  return set == StateSet::character || set == StateSet::ascension ||
         (set == StateSet::day && !name.starts_with(fight_prefix));
}

// The table name and turn count are taken now, not when the write runs, so a change made just
// before a new day still reaches the old day's table. On turn 250 the marker becomes "250".
void queueWrite(const RequestContext& context, const ApiInfo& character, StateSet set, const std::string& name,
                const std::optional<std::string>& value) {
  // Read once, so that the change is either recorded as owed or marked, by one and the same
  // answer.
  const bool owed = CopyLedger::of(context).owesTakeover();
  withStateDb(context, character,
              [change = OwedChange{stateTableName(context, character, set), name, value, character.apiTurnsPlayed()},
               owed = owed && isKeptOnServer(set, name)](auto& database) {
                writeVariable(database, change.table, change.name, change.value);
                if (owed) CopyLedger::oweChange(database, change);
              });
  // Queued before the upload: if the upload fails, the next login must still see that ours is the newer state. While
  // a takeover is owed, the change is kept for it instead.
  if (!owed) {
    withStateDb(context, character, [turns = std::to_string(character.apiTurnsPlayed())](auto& database) {
      writeVariable(database, "character", change_marker, turns);
    });
  }
}

void changeVariable(const RequestContext& context, StateSet set, const std::string& name,
                    const std::optional<std::string>& value) {
  {
    // The block ends before the upload, so other changes need not wait for the network.
    const session::StateCell::Writing writing(getStateRef(context));
    auto variables = getLoadedState(context)->stateMaps[set];
    variables.erase(name);
    // The old entry was erased first because emplace leaves an existing one untouched.
    if (value) variables.emplace(name, *value);
    // What can fail comes first, so that a change that cannot reach its table is not made in memory either. The
    // request set has no table, so it is refused here.
    queueWrite(context, getApiInfo(context), set, name, value);
    replaceInMemory(context, writing, {{set, std::move(variables)}});
  }
  // The copy is made from memory, so this must follow the replacement. If it throws, the change
  // stays in memory and in the queue.
  if (isKeptOnServer(set, name)) uploadStateJSON(context);
}

}  // namespace

std::optional<std::string> getState(const RequestContext& context, StateSet set, const std::string& name) {
  const auto state = getLoadedState(context);
  const auto& variables = state->stateMaps[set];
  const auto found = variables.find(name);
  return found == variables.end() ? std::nullopt : std::optional(found->second);
}

void setState(const RequestContext& context, StateSet set, const std::string& name, const std::string& value) {
  changeVariable(context, set, name, value);
}

void unsetState(const RequestContext& context, StateSet set, const std::string& name) {
  changeVariable(context, set, name, std::nullopt);
}

void resetFightState(const RequestContext& context) {
  // Each unsetState puts a new state in the cell. This pointer keeps the old map alive, so the
  // loop and its name references stay valid.
  const auto state = getLoadedState(context);
  for (const auto& [name, value] : state->stateMaps[StateSet::day]) {
    if (name.starts_with(fight_prefix)) unsetState(context, StateSet::day, name);
  }
}

void storeLoadedSettings(const RequestContext& context, const std::map<StateSet, base::TextMap>& replaced) {
  storeLoadedSettings(context, session::StateCell::Writing(getStateRef(context)), replaced, {});
}

void storeLoadedSettings(const RequestContext& context, const session::StateCell::Writing& writing,
                         const std::map<StateSet, base::TextMap>& replaced, const storage::DatabaseAction& also) {
  const auto character = getApiInfo(context);
  replaceInMemory(context, writing, replaced);
  // Captures by value, since it may be queued and outlive this call. The state is taken after the
  // replacement in memory, so all three tables are rewritten from it, including sets that were not
  // replaced.
  const auto rewrite = [context, character, state = getStateRef(context).current(), also](storage::Database& database) {
    for (const auto set : {StateSet::character, StateSet::ascension, StateSet::day}) {
      replaceTable(database, stateTableName(context, character, set), state->stateMaps[set]);
    }
    if (also) also(database);
  };
  try {
    // In one transaction, so the three tables and the extra action take effect together or not at
    // all.
    askStateDb(context, character, [&](auto& database) { database.transaction([&] { rewrite(database); }); });
  } catch (const std::exception&) {
    withStateDb(context, character, rewrite);  // Memory has changed, so the tables must follow once they can.
    throw;
  }
  base::console_line("storing loaded settings.");
}

}  // namespace wayhouse::state
