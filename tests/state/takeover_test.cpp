#include "state/takeover.h"

#include <gmock/gmock.h>

namespace wayhouse::state {
namespace {

TEST(DecideTakeover, TheNewerStateWinsAndTheCopyGetsWhatItLacks) {
  const TakeoverPlan take{.takeCopy = true, .upload = false};
  const TakeoverPlan take_and_upload{.takeCopy = true, .upload = true};
  const TakeoverPlan keep_and_upload{.takeCopy = false, .upload = true};
  const TakeoverPlan keep{.takeCopy = false, .upload = false};
  const std::optional<std::int64_t> none;

  const struct {
    const char* play;
    TakeoverFacts facts;
    TakeoverPlan expected;
  } cases[]{
      {"no copy and nothing new", {.hasCopy = false}, keep},
      {"no copy, and ours did not reach it", {.hasCopy = false, .ahead = true}, keep_and_upload},
      {"no copy, and changes are owed", {.hasCopy = false, .owesChanges = true}, keep_and_upload},
      {"no copy, whatever a stop gave up", {.hasCopy = false, .copyNewer = true}, keep},
      {"a copy and no marker of ours", {.hasCopy = true, .copyTurn = 5, .marker = none}, take},
      {"a copy of a later turn", {.hasCopy = true, .copyTurn = 6, .marker = 5}, take},
      {"a copy of a later turn while we are ahead", {.hasCopy = true, .copyTurn = 6, .marker = 5, .ahead = true}, take},
      {"a copy of our turn", {.hasCopy = true, .copyTurn = 5, .marker = 5}, take},
      {"a copy of our turn while we are ahead",
       {.hasCopy = true, .copyTurn = 5, .marker = 5, .ahead = true},
       keep_and_upload},
      {"a copy of an earlier turn", {.hasCopy = true, .copyTurn = 4, .marker = 5}, keep_and_upload},
      {"a copy without a turn", {.hasCopy = true, .copyTurn = none, .marker = 5}, keep_and_upload},
      {"a copy without a turn, and no marker", {.hasCopy = true, .copyTurn = none, .marker = none}, keep_and_upload},
      {"a copy that has what a stop gave up",
       {.hasCopy = true, .copyTurn = 4, .marker = 5, .ahead = true, .copyNewer = true},
       take},
      {"a copy of a later turn, and changes are owed",
       {.hasCopy = true, .copyTurn = 6, .marker = 5, .owesChanges = true},
       take_and_upload},
      {"a copy of an earlier turn, and changes are owed",
       {.hasCopy = true, .copyTurn = 4, .marker = 5, .owesChanges = true},
       keep_and_upload},
      {"a copy that has what a stop gave up, and changes are owed",
       {.hasCopy = true, .copyTurn = 4, .marker = 5, .copyNewer = true, .owesChanges = true},
       take_and_upload},
  };
  for (const auto& [play, facts, expected] : cases) {
    const auto plan = decideTakeover(facts);
    EXPECT_EQ(plan.takeCopy, expected.takeCopy) << play;
    EXPECT_EQ(plan.upload, expected.upload) << play;
  }
}

}  // namespace
}  // namespace wayhouse::state
