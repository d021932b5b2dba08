#pragma once

#include "session/context.h"

namespace wayhouse::state {

/// Makes sure that the session's loaded state is that of the current character, ascension, day and session. Only when
/// one of them has changed does it read the database, and then it also empties the session's script cache.
/// A failure changes nothing.
session::StateMaps loadStateFromDB(const session::RequestContext& context);

/// The same, and then it reads the character, ascension and day sets anew from their tables, whatever the key: only
/// they hold the change marker. Prints nothing more, and leaves the script cache as it is.
void reloadStoredSets(const session::RequestContext& context);

}  // namespace wayhouse::state
