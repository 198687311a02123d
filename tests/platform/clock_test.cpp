#include <gtest/gtest.h>

#include <chrono>

#include "platform/clock.h"
#include "platform/exception.h"
#include "platform/sync.h"

using namespace platform;
using SteadyClock = std::chrono::steady_clock;

namespace {
int64_t RealMsSince(SteadyClock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - t).count();
}
}  // namespace

TEST(Clock, TickDiffIsWrapSafe) {
  struct Case {
    uint32_t later, earlier, diff;
  };
  const Case cases[] = {
      {100, 40, 60},
      {5, 0xFFFFFFFBu, 10},
      {0, 0xFFFFFFFFu, 1},
      {0x80000000u, 0x7FFFFFFFu, 1},
      {7, 7, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(TickDiff(c.later, c.earlier), c.diff) << c.later << " - " << c.earlier;
}

TEST(Clock, TicksSinceAcrossTheWrap) {
  TTimeScaleGuard fast(1000);
  // The start is the counter's value when the base is set, so it lies 16 ms before the wrap
  // however long the thread waits afterwards.
  const uint32_t start = 0xFFFFFFF0u;
  SetTickCountBase(start);
  Sleep(40);
  uint32_t now = GetTickCount();
  EXPECT_LT(now, start);  // the counter wrapped
  EXPECT_GE(TicksSince(start), 40u);
  EXPECT_TRUE(TicksElapsed(start, 40));
  EXPECT_FALSE(TicksElapsed(start, 0x7FFFFFFFu));
}

TEST(Clock, ScaleShortensATwentySecondWait) {
  TTimeScaleGuard fast(1000);
  auto realStart = SteadyClock::now();
  uint32_t tickStart = GetTickCount();
  Sleep(20000);
  EXPECT_GE(TicksSince(tickStart), 20000u);
  TEvent never(true, false);
  uint32_t waitStart = GetTickCount();
  EXPECT_EQ(WaitForSingleObject(never, 20000), WAIT_TIMEOUT);
  EXPECT_GE(TicksSince(waitStart), 20000u);
  EXPECT_LT(RealMsSince(realStart), 5000);  // 40 s of virtual time in milliseconds
}

TEST(Clock, TickCountStaysMonotonicWhenTheScaleChanges) {
  uint32_t a = GetTickCount();
  {
    TTimeScaleGuard fast(1000);
    Sleep(5000);
    uint32_t b = GetTickCount();
    EXPECT_GE(TickDiff(b, a), 5000u);
    a = b;
  }
  EXPECT_EQ(GetTimeScale(), 1u);
  EXPECT_LT(TickDiff(GetTickCount(), a), 0x80000000u);  // did not step backwards
}

TEST(Clock, RealSleepAtScaleOne) {
  auto realStart = SteadyClock::now();
  uint32_t t = GetTickCount();
  Sleep(30);
  EXPECT_GE(RealMsSince(realStart), 29);
  EXPECT_GE(TicksSince(t), 29u);
  Sleep(0);  // yields, returns
}

TEST(Clock, ZeroScaleIsRefused) {
  EXPECT_THROW(SetTimeScale(0), Exception);
  EXPECT_EQ(GetTimeScale(), 1u);
}

TEST(Clock, DeadlineRemainingShrinksAndExpires) {
  TTimeScaleGuard fast(100);
  TDeadline d(1000);  // 10 ms real
  EXPECT_FALSE(d.Infinite());
  EXPECT_LE(d.RemainingRealNs(), 10'000'000);
  Sleep(1000);
  EXPECT_TRUE(d.Expired());
  EXPECT_EQ(d.RemainingRealNs(), 0);
  EXPECT_EQ(TDeadline::Never().RemainingRealNs(), -1);
}
