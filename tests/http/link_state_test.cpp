#include "http/link_state.h"

#include <gmock/gmock.h>

namespace wayhouse::http {
namespace {

TEST(LinkState, TakesMoreWhileItHasRoomAndIsSoundAndNothingIsOwedWhereRequestsGoOneAtATime) {
  LinkState link;
  EXPECT_TRUE(link.takesMore(5, true));
  EXPECT_TRUE(link.takesMore(0, false));
  EXPECT_FALSE(link.takesMore(1, false));
  for (int n = 1; n < LinkState::max_requests; ++n) link.wrote();
  EXPECT_TRUE(link.takesMore(0, true));
  link.wrote();
  EXPECT_FALSE(link.takesMore(0, true));

  LinkState stale;
  stale.goStale();
  LinkState broken;
  broken.hear(Heard::failure);
  for (const auto& link : {stale, broken}) EXPECT_FALSE(link.takesMore(0, true));
}

TEST(LinkState, TheFateOfTheOldestRequestFollowsFromWhatWasReadAndHowTheLinkAnsweredBefore) {
  using enum Read;
  constexpr auto never = Answered::never;
  constexpr auto alone = Answered::alone;
  constexpr auto with_more = Answered::with_more;
  const Fate deliver{Fate::deliver};
  const Fate deliver_and_end{Fate::deliver_and_end};
  const Fate resend{Fate::resend};
  const Fate fail_written{Fate::fail_written};
  const Fate resend_one_at_a_time{Fate::resend, true};
  const Fate fail_one_at_a_time{Fate::deliver_and_end, true};

  const struct {
    const char* play;
    Situation situation;
    Fate expected;
  } cases[]{
      {"an answer", {answer, never, false}, deliver},
      {"an answer after an answer", {answer, alone, false}, deliver},
      {"an answer that ends the link", {last_answer, with_more, false}, deliver_and_end},
      {"silence", {silence, alone, false}, fail_written},
      {"silence, for a status", {silence, alone, true}, fail_written},
      {"nonsense", {failure, alone, true}, deliver_and_end},
      {"an answer cut short by the end", {failure, alone, false}, deliver_and_end},
      {"the first request on a link that resets", {reset, never, false}, deliver_and_end},
      {"a status first on a link that resets", {reset, never, true}, resend},
      {"a status first on a link that ends", {end, never, true}, resend},
      {"a status that has gone out again, first on a link that resets", {reset, never, false}, deliver_and_end},
      {"the end on a link that has never answered", {end, never, false}, deliver_and_end},
      {"the end after an answer with nothing behind it", {end, alone, false}, resend},
      {"the end after an answer with more behind it", {end, with_more, false}, resend_one_at_a_time},
      {"a reset after an answer", {reset, alone, false}, resend},
      {"a reset after an answer with more behind it", {reset, with_more, false}, resend_one_at_a_time},
      {"a status at a reset after an answer", {reset, alone, true}, resend},
      {"a status at a reset after an answer with more behind it", {reset, with_more, true}, resend_one_at_a_time},
      {"a status at the end after an answer with more behind it", {end, with_more, true}, resend_one_at_a_time},
      {"a reset within the answer, first on its link", {reset_within, never, false}, deliver_and_end},
      {"a reset within the answer, after an answer", {reset_within, alone, false}, deliver_and_end},
      {"a reset within the answer, after an answer with more behind it",
       {reset_within, with_more, false},
       fail_one_at_a_time},
      {"a status at a reset within its answer", {reset_within, alone, true}, resend},
  };
  for (const auto& [play, situation, expected] : cases) {
    const auto fate = fateOf(situation);
    EXPECT_EQ(fate.action, expected.action) << play;
    EXPECT_EQ(fate.stop_pipelining, expected.stop_pipelining) << play;
  }
}

}  // namespace
}  // namespace wayhouse::http
