#include "base/threads.h"

#include <latch>

#include "base/fair_mutex.h"
#include "base/strings.h"
#include "platform/files.h"
#include "support/sandbox.h"

namespace wayhouse::base {
namespace {

TEST(TaskPool, GrowsForTasksThatWaitForEachOtherAndShrinksAfterwards) {
  std::latch all_running(100);
  TaskPool pool;
  for (int i = 0; i < 100; ++i) pool.start([&] { all_running.arrive_and_wait(); });
  EXPECT_TRUE(pool.wait_until_idle(30s));
  EXPECT_TRUE(eventually([] { return Footprint::of().threads < 25; }));
}

TEST(TaskPool, AFailingTaskIsReportedOrHandedToItsWaiter) {
  TaskPool pool;
  testing::internal::CaptureStderr();
  pool.start([] { throw std::runtime_error("unheard"); });
  const auto result = pool.start_with_result([]() -> int { throw std::runtime_error("awaited"); });
  EXPECT_TRUE(pool.wait_until_idle(30s));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "wayhouse: unheard\n");
  EXPECT_EQ(failure_of([&] { result.get(); }), "awaited");
}

TEST(FairMutex, AThreadThatAsksAgainAtOnceCannotOvertakeAWaiter) {
  FairMutex mutex;
  bool waiter_served = false;
  std::unique_lock holder(mutex);
  std::atomic<int> waiter_id = 0;
  const std::jthread waiter([&] {
    waiter_id = gettid();
    const std::scoped_lock turn(mutex);
    waiter_served = true;
  });
  ASSERT_TRUE(eventually([&] {
    return waiter_id != 0 &&
           contains(platform::read_file(fmt::format("/proc/self/task/{}/stat", waiter_id.load())), ") S ");
  }));
  holder.unlock();
  holder.lock();
  EXPECT_TRUE(waiter_served);
  holder.unlock();
}

}  // namespace
}  // namespace wayhouse::base
