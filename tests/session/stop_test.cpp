#include "session/stop.h"

#include <gmock/gmock.h>

#include "base/errors.h"

namespace wayhouse::session {
namespace {

using namespace std::chrono_literals;

/// Each look at the work under way takes a tenth of a second, on a clock of the test's own. Pages that progress do so
/// for the first 200 looks, and then await no rows.
TEST(StopState, TheGraceIsCountedAnewWhilePagesProgressAndShortenedForAScriptThatKeepsTrying) {
  constexpr int progress_looks = 200;
  const struct {
    const char* play;
    bool script_refused;
    bool rows_awaited;
    bool pages_progress;
    int expected_looks;
  } cases[]{
      {"nothing awaited", false, false, false, 50},
      {"rows awaited without progress", false, true, false, 50},
      {"rows awaited while pages progress", false, true, true, progress_looks + 50},
      {"a script keeps trying after the stop", true, false, false, 10},
      {"a script keeps trying while pages progress", true, true, true, progress_looks + 10},
  };
  for (const auto& [play, script_refused, rows_awaited, pages_progress, expected_looks] : cases) {
    auto now = std::chrono::steady_clock::time_point();
    StopState stop([&] { return now; });
    stop.begin();
    int looks = 0;
    const auto progressing = [&] { return pages_progress && looks < progress_looks; };
    const auto idle = [&, &stop = stop] {
      now += 100ms;
      if (script_refused) {
        EXPECT_THROW(stop.admit_script_page(), base::UserError);
      }
      if (progressing()) stop.count_page_progress();
      return ++looks == 1'000;
    };
    stop.await_work_under_way(5s, idle, [&] { return rows_awaited && (!pages_progress || progressing()); });
    EXPECT_NEAR(looks, expected_looks, 1) << play;
  }
}

}  // namespace
}  // namespace wayhouse::session
