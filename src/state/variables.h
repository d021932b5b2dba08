#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "state/tables.h"

// The player's state variables. Reads come from the session's loaded copy. A write changes that copy at once and
// queues its table write. Safe to call from any thread; everything throws unless the request's state is readable.
// While the session owes a takeover (copy_ledger.h), no change moves the change marker, so that the copy wins; but the
// last change of each variable that the copy carries is kept as owed, with its turn count, in the state database.
namespace wayhouse::state {

/// Day variables whose names begin with this belong to the current fight.
inline constexpr std::string_view fight_prefix = "fight.";

/// The character variable that holds the turn count at the last change. Changes write it to the table only.
inline constexpr const char* change_marker = "turnsplayed last state change";

std::optional<std::string> getState(const session::RequestContext& context, StateSet set, const std::string& name);

/// A change of a character, ascension or day variable, fight variables excepted, also waits for the copy on the game
/// server to be refreshed. If that fails, the failure is thrown and the change stands. The request set has no table,
/// so its change is refused with InternalError "Invalid state table type: request" and made nowhere.
void setState(const session::RequestContext& context, StateSet set, const std::string& name, const std::string& value);
void unsetState(const session::RequestContext& context, StateSet set, const std::string& name);

/// Removes all fight variables.
void resetFightState(const session::RequestContext& context);

/// Puts these sets in place of the loaded ones, then rewrites the character, ascension and day tables from memory and
/// waits for it. The tables change all together or not at all. If they cannot now, that is thrown, and the
/// rewrite is kept like any other write.
void storeLoadedSettings(const session::RequestContext& context, const std::map<StateSet, base::TextMap>& replaced);

/// The same, for a caller that holds the write lock, and with a write that is made in the same transaction, after
/// the rewrite.
void storeLoadedSettings(const session::RequestContext& context, const session::StateCell::Writing& writing,
                         const std::map<StateSet, base::TextMap>& replaced, const storage::DatabaseAction& also);

}  // namespace wayhouse::state
