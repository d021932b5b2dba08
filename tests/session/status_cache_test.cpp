/*
 * Checks which status a page may be given when other requests run alongside it, and how a
 * StatusBox obtains one. The futures are answered beforehand and the fetch functions are plain
 * lambdas, so no server or second thread takes part. Results are compared as shared pointers: the
 * very same object has to come back, not one of equal content. A null pointer means that no status
 * could be had, which is a different case from an answer in which the game says busy.
 */
#include "session/status_cache.h"

#include <gmock/gmock.h>

namespace wayhouse::session {
namespace {

SharedStatus status_of(const std::string& answer) { return ApiStatus::parse(std::make_shared<std::string>(answer)); }

// Day and turns are quoted in the answer while ascensions is a bare number. The doubled braces are
// fmt's escape for single ones.
SharedStatus character(const std::string& name, int ascensions, int day, int turns) {
  return status_of(fmt::format(R"({{"status":{{"name":"{}","ascensions":{},"daysthisrun":"{}","turnsplayed":"{}"}}}})",
                               name, ascensions, day, turns));
}

// When nobody overtakes the page, the status after the follow-up is taken as it is, even a null
// one. When overtaken, equal statuses around the follow-up mean that it changed nothing, so the
// page keeps its own: own turn 1 with 2 before and 2 after gives 1. If the follow-up did change
// something, its status counts within the same run (1, 2, 3 gives 3) and is dropped for another
// run or character.
TEST(StatusAfterRedirect, TakesOnlyWhatIsTrueForThePage) {
  const auto own = character("Hero", 0, 1, 1);  // The redirect itself has spent the turn.
  const auto turn_later = character("Hero", 0, 1, 2);
  const auto two_later = character("Hero", 0, 1, 3);
  const auto next_run = character("Hero", 1, 1, 1);
  const auto next_run_later = character("Hero", 1, 1, 2);
  const auto next_day = character("Hero", 0, 2, 1);
  const auto other = character("Other", 0, 1, 1);
  const auto busy = status_of(R"({"error":"busy"})");
  const SharedStatus unknown;

  const struct {
    const char* play;
    bool overtaken;
    SharedStatus own, before_follow_up, after_follow_up, expected;
  } cases[]{
      {"alone, the follow-up spends a turn", false, own, own, turn_later, turn_later},
      {"alone, its own status failed", false, unknown, unknown, turn_later, turn_later},
      {"alone, the follow-up's status failed", false, own, own, unknown, unknown},
      {"others change nothing, the follow-up spends a turn", true, own, own, turn_later, turn_later},
      {"others spend a turn", true, own, turn_later, turn_later, own},
      {"others begin the next run without a turn", true, own, next_run, next_run, own},
      {"others begin a new day", true, own, next_day, next_day, own},
      {"others are another character", true, own, other, other, own},
      {"others and the follow-up spend turns", true, own, turn_later, two_later, two_later},
      {"others begin the next run and the follow-up spends a turn", true, own, next_run, next_run_later, unknown},
      {"others spend a turn and the follow-up is another character's", true, own, turn_later, other, unknown},
      {"the redirect's own status failed", true, unknown, turn_later, turn_later, unknown},
      {"the game was busy behind the redirect", true, busy, turn_later, turn_later, unknown},
      {"the status before the follow-up failed", true, own, unknown, turn_later, own},
      {"the follow-up's status failed", true, own, own, unknown, unknown},
      {"the game was busy behind the follow-up", true, own, own, busy, unknown},
  };
  for (const auto& [play, overtaken, own, before, after, expected] : cases) {
    EXPECT_EQ(status_after_redirect({own, before, after, overtaken}), expected) << play;
  }
}

// The future is ready at once, so a box never blocks on it; null plays a request that failed.
std::shared_future<SharedStatus> requested(SharedStatus status) {
  std::promise<SharedStatus> answer;
  answer.set_value(std::move(status));
  return answer.get_future().share();
}

TEST(StatusBox, AStatusThatTheGameGivesBusyIsAskedThreeTimesInARow) {
  const auto busy = status_of(R"({"error":"busy"})");
  const auto hero = character("Hero", 0, 1, 1);
  const struct {
    const char* play;
    SharedStatus behind_the_page;
    int busy_answers;
    int expected_requests;
    SharedStatus expected;
  } cases[]{{"the one behind the page came", hero, 0, 0, hero},
            {"it failed, the next comes", nullptr, 0, 1, hero},
            {"it was busy, and so are two more", busy, 2, 3, hero},
            {"it was busy, and so are three more", busy, 3, 3, busy}};
  for (const auto& [play, behind_the_page, busy_answers, expected_requests, expected] : cases) {
    StatusBox box(requested(behind_the_page), nullptr);
    int asked = 0;
    // With two busy answers the third request brings hero. With three, the third is still busy and
    // is returned as it is instead of asking a fourth time. A null status behind the page costs
    // one request.
    EXPECT_EQ(box.get([&] { return ++asked > busy_answers ? hero : busy; }), expected) << play;
    EXPECT_EQ(asked, expected_requests) << play;
  }
}

TEST(StatusBox, AStatusFetchedIntoABoxThatHasClosedIsNoRowsStatus) {
  const auto hero = character("Hero", 0, 1, 1);
  const auto later = character("Hero", 0, 1, 2);
  StatusCache cache;
  const auto replace = [&](StatusEffect effect) {
    std::shared_ptr<StatusBox> after;
    // The callback is where the new box can be had. Its request has failed, so a status must be
    // fetched later.
    cache.replace(effect, requested(nullptr), [&](const StatusCache::Change& change) { after = change.after; });
    return after;
  };
  const auto page = replace(StatusEffect::any);
  const auto settings = replace(StatusEffect::settings);  // Changes nothing, so it shares the page's status.
  // Closes the box that page and settings share.
  replace(StatusEffect::any);
  ASSERT_TRUE(page->closed() && settings->closed());
  EXPECT_EQ(page->get([&] { return later; }), later);  // As a script may still ask for it.
  // The box can already give a status by now, but it was fetched after the closing and may show
  // what a later page did.
  EXPECT_EQ(page->get_exact([&] { return hero; }), nullptr);
  EXPECT_EQ(settings->get_exact([&] { return hero; }), nullptr);
}

}  // namespace
}  // namespace wayhouse::session
