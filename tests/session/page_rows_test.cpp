#include "session/page_rows.h"

#include <gmock/gmock.h>

namespace wayhouse::session {
namespace {

using testing::ElementsAre;

TEST(PageRows, RowsWaitForTheEarlierPagesOfTheirOwnSessionOnly) {
  storage::Databases databases;
  PageRows rows(databases);
  std::vector<std::string> queued;
  const auto row = [&](std::string name) { return [&queued, name] { queued.push_back(name); }; };
  // Until its state has been read, a session's pages still keep their order.
  auto first = rows.reserve("a", nullptr);
  auto second = rows.reserve("a", nullptr);
  auto other = rows.reserve("b", nullptr);
  second.queue(row("a2"));
  other.queue(row("b1"));
  EXPECT_THAT(queued, ElementsAre("b1"));
  EXPECT_FALSE(rows.idle());
  first.queue(row("a1"));
  EXPECT_THAT(queued, ElementsAre("b1", "a1", "a2"));
  EXPECT_TRUE(rows.idle());
  {
    const auto given_up = rows.reserve("a", nullptr);
  }
  rows.reserve("a", nullptr).queue(row("a4"));
  EXPECT_THAT(queued, ElementsAre("b1", "a1", "a2", "a4"));
}

TEST(PageRows, ARowBehindAStuckPageWithoutStateKeepsItsLogFromCompressionUntilItIsQueued) {
  storage::Databases databases;
  PageRows rows(databases);
  bool queued = false;
  auto stuck = rows.reserve("a", nullptr);  // It went out before the state could be read, and names no log.
  rows.reserve("a", std::make_shared<LoadedState>(LoadedState{.stateKey = {"Hero", 1, 1, "a"}, .stateMaps = {}}))
      .queue([&] { queued = true; });
  EXPECT_FALSE(databases.close_log_db("Hero", 1));
  stuck.queue([] {});
  EXPECT_TRUE(queued);
  EXPECT_TRUE(databases.close_log_db("Hero", 1));
}

}  // namespace
}  // namespace wayhouse::session
