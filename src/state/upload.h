#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "session/context.h"
#include "state/copy_ledger.h"
#include "text/json.h"

// The copy of the character, ascension and day sets that follows the player from one computer to the next. It is a
// member of the JSON object in which the game stores the player's action bar.
namespace wayhouse::state {

inline constexpr std::string_view state_member = "wayhouse state";

/// The store's text as the game holds it now.
base::SharedText fetchActionBar(const session::RequestContext& context);

inline constexpr std::string_view malformed_store = "the game's action bar store is not a JSON object";

/// "12-3" on day 3 of ascension 12.
std::string ascensionDay(std::int64_t ascension, std::int64_t day);

/// The copy, made from the loaded state. It names the ascension and the day for which that was loaded, even if the
/// game has moved on.
text::JsonValue makeStateJSON(const session::RequestContext& context);

/// Puts the copy into the store, as its last member, and returns the store's new text. The game's own members go back
/// exactly as they came. The uploads of one session run one at a time, and fail while it owes a takeover
/// (copy_ledger.h). One whose request to store went out may have landed, even where its answer failed.
std::string uploadStateJSON(const session::RequestContext& context);

/// The same, for a caller that holds the upload lock.
std::string uploadStateJSON(const session::RequestContext& context, const CopyLedger::Lock& lock);

}  // namespace wayhouse::state
