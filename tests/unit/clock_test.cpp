// The real clock's waits once the door has been asked to end.
#include <signal.h>
#include <time.h>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/termination.h"

namespace quelm::platform {
namespace {

int64_t Nanoseconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

class EndRequestedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallClock(nullptr);
    InstallTerminationHandlers();
    raise(SIGTERM);
    ASSERT_TRUE(TerminationRequested());
  }
  void TearDown() override { ResetTermination(); }
};

// Waits for events end at once, since the door is on its way out; the
// exit procedure's own pauses (the drain's checks, the log's retries) still
// take their time without keeping a processor busy.
TEST_F(EndRequestedTest, AWaitReturnsAtOnceAndADelayStillSleeps) {
  Clock& clock = TheClock();
  const int64_t before_wait = Nanoseconds(CLOCK_MONOTONIC);
  clock.WaitUntil(before_wait + 60'000'000'000LL, {});
  EXPECT_LT(Nanoseconds(CLOCK_MONOTONIC) - before_wait, 30'000'000'000LL);

  const int64_t start = Nanoseconds(CLOCK_MONOTONIC);
  const int64_t cpu_start = Nanoseconds(CLOCK_PROCESS_CPUTIME_ID);
  SleepMilliseconds(400);
  EXPECT_GE(Nanoseconds(CLOCK_MONOTONIC) - start, 400'000'000LL);
  // A delay that spun would have used about all of its 400 ms.
  EXPECT_LT(Nanoseconds(CLOCK_PROCESS_CPUTIME_ID) - cpu_start, 200'000'000LL);
}

}  // namespace
}  // namespace quelm::platform
