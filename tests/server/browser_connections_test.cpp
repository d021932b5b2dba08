/*
 * Checks how many idle browser connections are given up near the descriptor limit, and which ones.
 * The first test compares the bare count from idle_to_close with a table. The second holds real
 * sockets through BrowserConnections under a lowered limit, which applies to the whole process and
 * so is put back after the loop.
 */
#include "server/browser_connections.h"

#include <deque>

#include <gmock/gmock.h>
#include <sys/resource.h>

namespace wayhouse::server {
namespace {

TEST(IdleToClose, LeavesAQuarterOfTheDescriptorsToTheRestOldestIdleFirst) {
  const struct {
    const char* play;
    std::size_t open, idle;
    std::uint64_t limit;
    // With 900 open under a limit of 1024, 768 may stay, so 132 must go; with just 50 idle, the
    // count stops at 50.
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

TEST(BrowserConnections, ThoseThatArrivedFirstAreClosedFirstInWhateverOrderTheyWereOpened) {
  std::vector<platform::Socket> sockets;
  // Made before the limit drops, since fourteen sockets and the standard streams would not fit
  // into 16 descriptors.
  for (int i = 0; i < 14; ++i) sockets.push_back(platform::newTCPSocket());
  // Twelve browser connections may be open under this limit.
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  // Keeps the hard limit, so that the soft one can be raised again without privileges.
  const rlimit few{16, limit.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &few), 0);
  struct Held {
    Held(BrowserConnections& all, platform::Socket& socket, std::uint64_t arrival)
        : arrival(arrival), open(all.open(socket, arrival)) {}
    std::uint64_t arrival;
    BrowserConnections::Open open;
  };
  for (const auto& order : std::vector<std::vector<std::uint64_t>>{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
                                                                   {3, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12},
                                                                   {12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1},
                                                                   {4, 5, 6, 7, 8, 9, 10, 11, 12, 2, 1, 3}}) {
    BrowserConnections all;
    std::deque<Held> held;
    for (const auto arrival : order) held.emplace_back(all, sockets[arrival - 1], arrival);
    // Twelve fit, so the thirteenth pushes out arrival 1 and the fourteenth arrival 2.
    held.emplace_back(all, sockets[12], 13);
    held.emplace_back(all, sockets[13], 14);
    std::vector<std::uint64_t> closed;
    for (const auto& connection : held)
      if (connection.open.closed_for_room()) closed.push_back(connection.arrival);
    EXPECT_THAT(closed, testing::UnorderedElementsAre(1, 2)) << testing::PrintToString(order);
  }
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace
}  // namespace wayhouse::server
