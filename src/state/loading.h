#pragma once

#include "session/context.h"

namespace wayhouse::state {

/// Makes sure that the session's loaded state is that of the current character, ascension, day and session. Only when
/// one of them has changed does it read the database, and then it also empties the session's script cache.
/// A failure changes nothing.
session::StateMaps loadStateFromDB(const session::RequestContext& context);

/// At a login, which may come back into a session that this run has served before: the next loadStateFromDB reads the
/// tables whatever the key, since other sessions of this computer may have changed them. Until then, readers keep the
/// state loaded before.
void forgetLoadedKey(const session::RequestContext& context);

/// The same as loadStateFromDB, and then it reads the character, ascension and day sets anew from their tables,
/// whatever the key: only they hold the change marker. Prints nothing more, and leaves the script cache as it is.
void reloadStoredSets(const session::RequestContext& context);

}  // namespace wayhouse::state
