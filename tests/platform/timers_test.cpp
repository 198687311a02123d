#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/messages.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "platform/wintimer.h"

using namespace platform;

namespace {

void DrainMainQueue() {
  MSG m;
  while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
  }
}

// Pumps the calling thread's messages until `done` or the (generous) limit.
template <class Pred>
bool PumpUntil(Pred done, uint32_t limitMs = 30000) {
  TDeadline limit(limitMs);
  while (!done()) {
    if (limit.Expired()) return false;
    ProcessMessages();
    MsgWaitForMultipleObjects(0, nullptr, false, 10, QS_ALLINPUT);
  }
  return true;
}

std::atomic<int> gProcCalls{0};
void CountingProc(HWND, UINT msg, UINT_PTR, uint32_t) {
  if (msg == WM_TIMER) ++gProcCalls;
}

}  // namespace

TEST(WindowTimers, FireOnTheOwningThreadUntilKilled) {
  TTimeScaleGuard fast(10);
  std::atomic<int> fired{0};
  std::atomic<bool> wrongThread{false};
  std::atomic<UINT_PTR> lastId{0};
  std::atomic<int> afterKill{-1};
  std::thread t([&] {
    uint32_t me = GetCurrentThreadId();
    HWND w = CreateWindow("T", "", [&](HWND, UINT msg, WPARAM wp, LPARAM) -> LRESULT {
      if (msg == WM_TIMER) {
        if (GetCurrentThreadId() != me) wrongThread = true;
        lastId = wp;
        ++fired;
      }
      return 0;
    });
    EXPECT_EQ(SetTimer(w, 7, 50), 7u);
    PumpUntil([&] { return fired.load() >= 3; });
    EXPECT_TRUE(KillTimer(w, 7));
    EXPECT_FALSE(KillTimer(w, 7));
    int before = fired.load();
    uint32_t start = GetTickCount();
    PumpUntil([&] { return TicksElapsed(start, 300); });
    afterKill = fired.load() - before;
    DestroyWindow(w);
  });
  t.join();
  EXPECT_GE(fired.load(), 3);
  EXPECT_FALSE(wrongThread.load());
  EXPECT_EQ(lastId.load(), 7u);
  EXPECT_EQ(afterKill.load(), 0);
}

TEST(WindowTimers, RefusesAWindowOfAnotherThread) {
  DrainMainQueue();
  HWND w = CreateWindow("T", "", nullptr);
  UINT_PTR id = 1;
  std::thread([&] { id = SetTimer(w, 1, 100); }).join();
  EXPECT_EQ(id, 0u);
  EXPECT_EQ(SetTimer(12345678, 1, 100), 0u);  // not a window
  DestroyWindow(w);
}

TEST(WindowTimers, ThreadTimerCallsItsProcThroughDispatch) {
  TTimeScaleGuard fast(10);
  DrainMainQueue();
  gProcCalls = 0;
  UINT_PTR id = SetTimer(0, 0, 20, &CountingProc);
  ASSERT_NE(id, 0u);
  UINT_PTR other = SetTimer(0, 0, 20, &CountingProc);
  EXPECT_NE(other, id);
  KillTimer(0, other);
  EXPECT_GT(NextTimerDelayMs(), -1);
  EXPECT_TRUE(PumpUntil([] { return gProcCalls.load() >= 2; }));
  EXPECT_TRUE(KillTimer(0, id));
  EXPECT_EQ(NextTimerDelayMs(), -1);
}

TEST(WindowTimers, DestroyingTheWindowStopsItsTimers) {
  DrainMainQueue();
  HWND w = CreateWindow("T", "", nullptr);
  ASSERT_NE(SetTimer(w, 3, 1000), 0u);
  EXPECT_NE(NextTimerDelayMs(), -1);
  DestroyWindow(w);
  EXPECT_EQ(NextTimerDelayMs(), -1);
  EXPECT_FALSE(KillTimer(w, 3));
}

TEST(TTimerTest, FiresOnTheCreatingThreadAndStopsWhenDisabled) {
  TTimeScaleGuard fast(10);
  std::atomic<int> fired{0};
  std::atomic<bool> wrongThread{false};
  std::atomic<int> whileDisabled{-1};
  std::thread t([&] {
    uint32_t me = GetCurrentThreadId();
    TTimer timer;
    EXPECT_TRUE(timer.Enabled());
    EXPECT_EQ(timer.Interval(), 1000u);
    timer.SetInterval(50);
    timer.OnTimer = [&](TTimer* sender) {
      EXPECT_EQ(sender, &timer);
      if (GetCurrentThreadId() != me) wrongThread = true;
      ++fired;
    };
    PumpUntil([&] { return fired.load() >= 2; });
    timer.SetEnabled(false);
    int before = fired.load();
    uint32_t start = GetTickCount();
    PumpUntil([&] { return TicksElapsed(start, 300); });
    whileDisabled = fired.load() - before;
  });
  t.join();
  EXPECT_GE(fired.load(), 2);
  EXPECT_FALSE(wrongThread.load());
  EXPECT_EQ(whileDisabled.load(), 0);
}

TEST(TTimerTest, ReenablingRestartsTheInterval) {
  TTimeScaleGuard fast(10);
  DrainMainQueue();
  constexpr uint32_t kInterval = 1000;
  TTimer timer;
  std::vector<uint32_t> fireTicks;
  timer.OnTimer = [&](TTimer*) { fireTicks.push_back(GetTickCount()); };
  timer.SetInterval(kInterval);  // restarts the count now
  uint32_t t0 = GetTickCount();
  ASSERT_TRUE(PumpUntil([&] { return TicksElapsed(t0, kInterval * 6 / 10); }));
  ASSERT_TRUE(fireTicks.empty());
  timer.SetEnabled(false);
  uint32_t reenabled = GetTickCount();
  timer.SetEnabled(true);
  ASSERT_TRUE(PumpUntil([&] { return !fireTicks.empty(); }));
  // Without the restart it would fire at t0 + interval, 0.4 intervals after re-enabling.
  EXPECT_GE(TickDiff(fireTicks[0], reenabled), kInterval);
  timer.SetEnabled(false);
}

TEST(TTimerTest, HandlerThatPumpsFiresNestedSafely) {
  TTimeScaleGuard fast(10);
  DrainMainQueue();
  TTimer timer;
  timer.SetInterval(20);
  int depth = 0, maxDepth = 0, calls = 0;
  timer.OnTimer = [&](TTimer* t) {
    ++calls;
    ++depth;
    maxDepth = std::max(maxDepth, depth);
    if (depth == 1) PumpUntil([&] { return maxDepth >= 2; });  // fires again inside
    if (depth == 2) t->SetEnabled(false);  // changing the timer while nested
    --depth;
  };
  ASSERT_TRUE(PumpUntil([&] { return calls >= 2 && depth == 0; }));
  EXPECT_EQ(maxDepth, 2);
  EXPECT_FALSE(timer.Enabled());
}

TEST(TTimerTest, HandlerMayDeleteItsTimer) {
  TTimeScaleGuard fast(10);
  DrainMainQueue();
  auto* timer = new TTimer;
  timer->SetInterval(20);
  bool deleted = false;
  timer->OnTimer = [&](TTimer* t) {
    delete t;  // the handler copy keeps running safely
    deleted = true;
  };
  EXPECT_TRUE(PumpUntil([&] { return deleted; }));
  uint32_t start = GetTickCount();
  PumpUntil([&] { return TicksElapsed(start, 100); });  // nothing fires on the freed timer
}
