#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "session/context.h"
#include "state/copy_ledger.h"
#include "text/json.h"

// Taking over the copy of the state that upload.h keeps on the game server, which a session owes (copy_ledger.h). A
// takeover decides by decideTakeover, makes the changes owed again on top of the sets that it keeps, and ends the
// mark that ours is ahead where it puts sets of the copy in place of ours. While its tries fail, it is tried again at
// most every CopyLedger::retry_pause, and at the next login.
namespace wayhouse::state {

/// What a takeover decides on.
struct TakeoverFacts {
  bool hasCopy = false;
  std::optional<std::int64_t> copyTurn;  ///< The turn count of the copy's upload, if it has one.
  std::optional<std::int64_t> marker;    ///< Our change marker, if it reads as a number.
  bool ahead = false;                    ///< As CopyMarks::ahead.
  bool copyNewer = false;                ///< As CopyMarks::copyNewer.
  /// The turn count of each change made while the takeover was owed, in their order; none where it is not known.
  std::vector<std::optional<std::int64_t>> owedTurns;
};

struct TakeoverPlan {
  bool takeCopy = false;       ///< Put the copy's sets in place of ours, as far as they still apply; else keep ours.
  std::vector<bool> makeOwed;  ///< For each owed change, whether it is made again on top of the sets kept.
  bool upload = false;         ///< Then upload the result.

  bool operator==(const TakeoverPlan&) const = default;
};

/// The higher turn count wins. The copy wins when it is from a later turn than our last change, or from its turn while
/// we are not ahead of it, or when it has no turn marker of ours to meet, or when a stop gave up writes that reached
/// it; a copy without a turn count wins only in that last case. An owed change is made again unless the copy wins and
/// is from a later turn than the change; a change whose turn is not known is made. Ours is uploaded where the copy may
/// lack something of it: when ours wins and the copy has a turn count or we are ahead of it, and whenever an owed
/// change is made again.
TakeoverPlan decideTakeover(const TakeoverFacts& facts);

/// Fetches the copy and takes it over, under the upload lock: loadStateJSON, or without a copy, upload ours where the
/// copy would lack something of it. None when the store holds no copy.
/// That settles the takeover that the session owes, unless the fetch fails or there is no state to put the copy in.
/// A failed upload is reported on the console only: this computer stays ahead of the copy.
std::optional<std::string> fetchStateJSON(const session::RequestContext& context);

/// The takeover of fetchStateJSON, if the session owes one, its state is readable, and no try has failed within
/// CopyLedger::retry_pause since the login. The outcome goes to the console only.
void retryOwedTakeover(const session::RequestContext& context);

/// Puts the copy's sets in place of ours as decideTakeover says, as far as they still belong to this character,
/// ascension and day; the fight variables stay ours. Then makes the changes owed again on top, in their order, as
/// decideTakeover says, and uploads. Returns the printed list of what it took of the copy. A malformed copy throws and
/// changes nothing.
std::string loadStateJSON(const session::RequestContext& context, const text::JsonValue& document,
                          const CopyLedger::Lock& lock);

}  // namespace wayhouse::state
