#include "state/takeover.h"

#include <gmock/gmock.h>

namespace wayhouse::state {
namespace {

using namespace std::literals;

TEST(DecideTakeover, TheNewerStateWinsAndTheCopyGetsWhatItLacks) {
  const std::optional<std::int64_t> none;
  using Turns = std::vector<std::optional<std::int64_t>>;

  const struct {
    const char* play;
    bool has_copy;
    std::optional<std::int64_t> copy_turn, marker;
    bool ahead, copy_newer;
    Turns owed;
    bool take, upload;
    std::vector<bool> make_owed;
  } cases[]{
      {"no copy and nothing new", false, none, 5, false, false, {}, false, false, {}},
      {"no copy, and ours did not reach it", false, none, 5, true, false, {}, false, true, {}},
      {"no copy, and changes are owed", false, none, 5, false, false, {5}, false, true, {true}},
      {"no copy, whatever a stop gave up", false, none, 5, false, true, {}, false, false, {}},
      {"a copy and no marker of ours", true, 5, none, false, false, {}, true, false, {}},
      {"a copy and no marker of ours, while we are ahead", true, 5, none, true, false, {}, true, false, {}},
      {"a copy of a later turn", true, 6, 5, false, false, {}, true, false, {}},
      {"a copy of a later turn while we are ahead", true, 6, 5, true, false, {}, true, false, {}},
      {"a copy of our turn", true, 5, 5, false, false, {}, true, false, {}},
      {"a copy of our turn while we are ahead", true, 5, 5, true, false, {}, false, true, {}},
      {"a copy of an earlier turn", true, 4, 5, false, false, {}, false, true, {}},
      {"a copy without a turn", true, none, 5, false, false, {}, false, false, {}},
      {"a copy without a turn, and no marker", true, none, none, false, false, {}, false, false, {}},
      {"a copy without a turn while we are ahead", true, none, 5, true, false, {}, false, true, {}},
      {"a copy without a turn, and changes are owed", true, none, 5, false, false, {5}, false, true, {true}},
      {"a copy that has what a stop gave up", true, 4, 5, true, true, {}, true, false, {}},
      {"a copy of a later turn, and changes are owed", true, 6, 5, false, false, {6, 7}, true, true, {true, true}},
      {"a copy of a later turn than the changes owed", true, 9, 5, false, false, {8, 5}, true, false, {false, false}},
      {"a copy between the changes owed", true, 9, 5, false, false, {8, 9, 5}, true, true, {false, true, false}},
      {"a copy of a later turn, and changes owed by an older version",
       true,
       9,
       5,
       false,
       false,
       {none},
       true,
       true,
       {true}},
      {"a copy of an earlier turn, and changes are owed", true, 4, 5, false, false, {3}, false, true, {true}},
      {"a copy that has what a stop gave up, and changes are owed",
       true,
       4,
       5,
       false,
       true,
       {5, 3},
       true,
       true,
       {true, false}},
  };
  for (const auto& [play, has_copy, copy_turn, marker, ahead, copy_newer, owed, take, upload, make_owed] : cases) {
    const TakeoverPlan expected{.takeCopy = take, .makeOwed = make_owed, .upload = upload};
    EXPECT_EQ(decideTakeover({has_copy, copy_turn, marker, ahead, copy_newer, owed}), expected) << play;
  }
}

TEST(CopyLedger, AFailedTakeoverIsTriedAgainAfterThePauseOrAtOnceWhereTheClockWasSetBack) {
  CopyLedger ledger;
  const CopyLedger::Lock lock(ledger);
  const auto failed = base::now();
  EXPECT_TRUE(ledger.mayRetry(lock, failed));
  ledger.failedTry(lock, failed);
  const struct {
    const char* when;
    std::chrono::nanoseconds after;
    bool may_retry;
  } cases[]{
      {"at once", {}, false},
      {"just within the pause", CopyLedger::retry_pause - 1ns, false},
      {"after the pause", CopyLedger::retry_pause, true},
      // Waiting for the clock to pass the failed try would hold the takeover up for as long as it was set back.
      {"after the clock was set back by a day", -24h, true},
      {"after the clock was set back a moment", -1ns, true},
  };
  for (const auto& [when, after, may_retry] : cases)
    EXPECT_EQ(ledger.mayRetry(lock, failed + after), may_retry) << when;
}

}  // namespace
}  // namespace wayhouse::state
