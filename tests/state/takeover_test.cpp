#include "state/takeover.h"

#include <gmock/gmock.h>

namespace wayhouse::state {
namespace {

using namespace std::literals;

TEST(DecideTakeover, TheNewerStateWinsAndTheCopyGetsWhatItLacks) {
  const TakeoverPlan take{.takeCopy = true, .upload = false};
  const TakeoverPlan take_and_upload{.takeCopy = true, .upload = true};
  const TakeoverPlan keep_and_upload{.takeCopy = false, .upload = true};
  const TakeoverPlan keep{.takeCopy = false, .upload = false};

  const std::optional<std::int64_t> no_marker;
  const std::optional<std::int64_t> no_turn;

  const struct {
    const char* play;
    bool has_copy;
    std::optional<std::int64_t> copy_turn, marker;
    bool ahead, copy_newer, owes_changes;
    TakeoverPlan expected;
  } cases[]{
      {"no copy and nothing new", false, no_turn, 5, false, false, false, keep},
      {"no copy, and ours did not reach it", false, no_turn, 5, true, false, false, keep_and_upload},
      {"no copy, and changes are owed", false, no_turn, 5, false, false, true, keep_and_upload},
      {"no copy, whatever a stop gave up", false, no_turn, 5, false, true, false, keep},
      {"a copy and no marker of ours", true, 5, no_marker, false, false, false, take},
      {"a copy and no marker of ours, while we are ahead", true, 5, no_marker, true, false, false, take},
      {"a copy of a later turn", true, 6, 5, false, false, false, take},
      {"a copy of a later turn while we are ahead", true, 6, 5, true, false, false, take},
      {"a copy of our turn", true, 5, 5, false, false, false, take},
      {"a copy of our turn while we are ahead", true, 5, 5, true, false, false, keep_and_upload},
      {"a copy of an earlier turn", true, 4, 5, false, false, false, keep_and_upload},
      {"a copy without a turn", true, no_turn, 5, false, false, false, keep_and_upload},
      {"a copy without a turn, and no marker", true, no_turn, no_marker, false, false, false, keep_and_upload},
      {"a copy that has what a stop gave up", true, 4, 5, true, true, false, take},
      {"a copy of a later turn, and changes are owed", true, 6, 5, false, false, true, take_and_upload},
      {"a copy of an earlier turn, and changes are owed", true, 4, 5, false, false, true, keep_and_upload},
      {"a copy that has what a stop gave up, and changes are owed", true, 4, 5, false, true, true, take_and_upload},
  };
  for (const auto& [play, has_copy, copy_turn, marker, ahead, copy_newer, owes_changes, expected] : cases) {
    EXPECT_EQ(decideTakeover({has_copy, copy_turn, marker, ahead, copy_newer, owes_changes}), expected) << play;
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
