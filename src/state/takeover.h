#pragma once

#include <optional>
#include <string>

#include "session/context.h"
#include "state/copy_ledger.h"
#include "text/json.h"

// Taking over the copy of the state that upload.h keeps on the game server.
namespace wayhouse::state {

/// Fetches the copy and hands it to loadStateJSON, under the upload lock. None when the store holds no copy; then
/// local changes that did not reach it are uploaded.
/// That settles the takeover that the session owes, unless the fetch fails or there is no state to put the copy in.
std::optional<std::string> fetchStateJSON(const session::RequestContext& context);

/// fetchStateJSON, if the session owes a takeover and its state is readable. The outcome goes to the console only.
void retryOwedTakeover(const session::RequestContext& context);

/// Unless the copy is older than the last local change, or from its turn while this computer is ahead of it, puts its
/// sets in place of the local ones, as far as they still belong to this character, ascension and day; the fight
/// variables stay ours. Local sets that it keeps, it uploads. Returns the printed list of what it took. A
/// malformed copy throws and changes nothing.
std::string loadStateJSON(const session::RequestContext& context, const text::JsonValue& document,
                          const CopyLedger::Lock& lock);

}  // namespace wayhouse::state
