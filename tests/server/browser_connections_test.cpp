#include "server/browser_connections.h"

#include <gmock/gmock.h>

namespace wayhouse::server {
namespace {

TEST(IdleToClose, LeavesAQuarterOfTheDescriptorsToTheRestOldestIdleFirst) {
  const struct {
    const char* play;
    std::size_t open, idle;
    std::uint64_t limit;
    std::size_t expected;
  } cases[]{
      {"far from the limit", 10, 10, 1024, 0},
      {"at three quarters", 768, 768, 1024, 0},
      {"one past them", 769, 768, 1024, 1},
      {"a flood that came at once", 900, 899, 1024, 132},
      {"fewer idle than it takes", 900, 50, 1024, 50},
      {"none idle, all being served", 900, 0, 1024, 0},
      {"a limit that could not be lower", 1, 0, 1, 0},
      {"a limit as high as the system allows", 1'000'000, 999'999, 1ULL << 62, 0},
  };
  for (const auto& [play, open, idle, limit, expected] : cases) {
    EXPECT_EQ(idle_to_close(open, idle, limit), expected) << play;
  }
}

}  // namespace
}  // namespace wayhouse::server
