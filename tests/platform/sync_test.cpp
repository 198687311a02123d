/*
 * Exercises the critical section, events, timers and the waits that combine them with each other
 * and with plain descriptors. A waitable takes part through WaitFd, which gives a descriptor, and
 * TryAcquire, which takes the signal if it is there; auto-reset objects lose their signal when
 * taken, manual-reset ones keep it. Threads coordinate through events or atomics, and results are
 * read after a join or a successful wait. Several timing tests hold a TTimeScaleGuard, under which
 * long spans on the test clock pass quickly in real time.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/sync.h"

using namespace platform;

namespace {

// A socket end as a waitable: signalled while data can be read (a level object).
class TSocketEnd : public TWaitable {
 public:
  // Borrows the descriptor. Its owner must keep it open for as long as this object is waited on.
  explicit TSocketEnd(int fd) : FFd(fd) {}
  int WaitFd() const override { return FFd; }
  bool TryAcquire() override {
    pollfd p{FFd, POLLIN, 0};
    // Takes nothing from the socket, so it stays signalled until somebody reads. The POLLIN bit is
    // tested because poll also returns 1 for an error or hang-up alone.
    return poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
  }

 private:
  int FFd;
};

struct SocketPair {
  int fd[2] = {-1, -1};
  SocketPair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fd), 0); }
  ~SocketPair() {
    close(fd[0]);
    close(fd[1]);
  }
  // The tests leave this byte unread, which keeps the receiving end signalled across several
  // waits.
  void Send() { ASSERT_EQ(write(fd[1], "x", 1), 1); }
};

// The pointers are borrowed from the unique_ptrs, so the events vector must outlive the returned
// list.
std::vector<TWaitable*> Pointers(std::vector<std::unique_ptr<TEvent>>& events) {
  std::vector<TWaitable*> p;
  for (auto& e : events) p.push_back(e.get());
  return p;
}

}  // namespace

TEST(CriticalSection, IsReentrantAndExcludesOthers) {
  TCriticalSection cs;
  cs.Enter();
  cs.Enter();
  bool otherGot = true;
  // Tried from another thread because the owning one would simply enter again.
  std::thread([&] { otherGot = cs.TryEnter(); }).join();
  EXPECT_FALSE(otherGot);
  // Two enters need two leaves; the section becomes free for others after the second.
  cs.Leave();
  cs.Leave();
  std::thread([&] {
    otherGot = cs.TryEnter();
    if (otherGot) cs.Leave();
  }).join();
  EXPECT_TRUE(otherGot);
  std::lock_guard g(cs);  // usable as a standard lock
}

TEST(Event, ManualResetStaysSetUntilReset) {
  TEvent e(true, false);
  EXPECT_FALSE(e.IsSet());
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
  e.Set();
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
  // The first wait left the signal in place, unlike the auto-reset case in the next test.
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(e.IsSet());
  e.Reset();
  EXPECT_EQ(e.WaitFor(0), WAIT_TIMEOUT);
  TEvent initially(true, true);
  EXPECT_TRUE(initially.IsSet());
}

TEST(Event, AutoResetIsConsumedByOneWaitAndDoesNotCount) {
  TEvent e(false, false);
  e.Set();
  e.Set();  // a second Set on a set event adds nothing
  EXPECT_TRUE(e.IsSet());
  EXPECT_TRUE(e.IsSet());  // the test does not consume
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
  EXPECT_FALSE(e.IsSet());
}

TEST(Event, EachAutoResetSetReleasesExactlyOneOfManyWaiters) {
  constexpr int kWaiters = 4;
  TEvent e(false, false);
  std::atomic<int> released{0};
  // Makes the main thread wait for each release before setting again. Without it, two quick sets
  // could merge into one and leave a waiter behind.
  TEvent progress(false, false);
  std::vector<std::thread> threads;
  for (int i = 0; i < kWaiters; ++i)
    threads.emplace_back([&] {
      if (WaitForSingleObject(e, 30000) == WAIT_OBJECT_0) {
        // Counted before progress is set, so the main thread sees the new total as soon as its
        // wait returns.
        ++released;
        progress.Set();
      }
    });
  for (int i = 1; i <= kWaiters; ++i) {
    e.Set();
    ASSERT_EQ(WaitForSingleObject(progress, 30000), WAIT_OBJECT_0) << "lost wake-up at set " << i;
    EXPECT_EQ(released.load(), i);
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(released.load(), kWaiters);
  EXPECT_FALSE(e.IsSet());
}

TEST(Event, InfiniteWaitWakesOnSetFromAnotherThread) {
  TEvent e(false, false);
  TEvent waiting(true, false);
  std::thread setter([&] {
    WaitForSingleObject(waiting, INFINITE);
    e.Set();
  });
  waiting.Set();
  // The set may come before this wait begins. Nothing is lost then, because an auto-reset event
  // stays set until a wait takes it.
  EXPECT_EQ(WaitForSingleObject(e, INFINITE), WAIT_OBJECT_0);
  setter.join();
}

TEST(Wait, AnyReturnsTheLowestSignalledIndex) {
  struct Case {
    std::vector<int> set;
    uint32_t expected;
  };
  const Case cases[] = {
      {{2, 5}, 2}, {{0, 63}, 0}, {{63}, 63}, {{9, 3, 7}, 3}, {{1}, 1}, {{62, 61}, 61},
  };
  for (bool manual : {true, false}) {
    for (const auto& c : cases) {
      std::vector<std::unique_ptr<TEvent>> events;
      for (int i = 0; i < 64; ++i) events.push_back(std::make_unique<TEvent>(manual, false));
      // The set order varies on purpose: 9, 3, 7 must still give 3, since the index decides and
      // not the time of signalling.
      for (int i : c.set) events[i]->Set();
      auto list = Pointers(events);
      EXPECT_EQ(WaitForMultipleObjects(list, false, 0), WAIT_OBJECT_0 + c.expected);
      // Only the winner is consumed.
      for (int i : c.set) EXPECT_EQ(events[i]->IsSet(), manual || uint32_t(i) != c.expected) << i;
    }
  }
}

TEST(Wait, AnyWakesForTheObjectSignalledWhileWaiting) {
  std::vector<std::unique_ptr<TEvent>> events;
  for (int i = 0; i < 10; ++i) events.push_back(std::make_unique<TEvent>(false, false));
  auto list = Pointers(events);
  // The result is the same whether this runs before or during the wait, so the test needs no start
  // signal.
  std::thread setter([&] { events[6]->Set(); });
  EXPECT_EQ(WaitForMultipleObjects(list, false, 30000), WAIT_OBJECT_0 + 6);
  setter.join();
}

TEST(Wait, AnyMixesAnEventWithASocket) {
  SocketPair sp;
  TEvent e(true, false);
  TSocketEnd sock(sp.fd[0]);
  TWaitable* list[] = {&e, &sock};
  EXPECT_EQ(WaitForMultipleObjects(2, list, false, 0), WAIT_TIMEOUT);
  std::thread writer([&] { sp.Send(); });
  EXPECT_EQ(WaitForMultipleObjects(2, list, false, 30000), WAIT_OBJECT_0 + 1);
  writer.join();
  e.Set();
  EXPECT_EQ(WaitForMultipleObjects(2, list, false, 0), WAIT_OBJECT_0);  // both signalled: the lower index
  e.Reset();
  // The byte is still unread, so with the event reset the socket is the one that satisfies the
  // wait.
  EXPECT_EQ(WaitForMultipleObjects(2, list, false, 0), WAIT_OBJECT_0 + 1);
}

TEST(Wait, AllTakesEverythingAtOnceOrNothing) {
  TEvent manual(true, true);
  TEvent autoSet(false, true);
  TEvent autoUnset(false, false);
  TWaitable* three[] = {&manual, &autoSet, &autoUnset};
  EXPECT_EQ(WaitForMultipleObjects(3, three, true, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(autoSet.IsSet());  // not consumed by the failed wait
  std::thread setter([&] { autoUnset.Set(); });
  // Once the last event is set, all three are taken in one step and both auto-reset events are
  // cleared. The result is WAIT_OBJECT_0, with no index added.
  EXPECT_EQ(WaitForMultipleObjects(3, three, true, 30000), WAIT_OBJECT_0);
  setter.join();
  EXPECT_TRUE(manual.IsSet());
  EXPECT_FALSE(autoSet.IsSet());
  EXPECT_FALSE(autoUnset.IsSet());
}

TEST(Wait, BadArgumentsFail) {
  TEvent e(true, true);
  // The same event 65 times, one more than a wait accepts; the first 64 of these entries form a
  // valid any-wait further down.
  std::vector<TWaitable*> tooMany(65, &e);
  TWaitable* withNull[] = {&e, nullptr};
  TWaitable* twice[] = {&e, &e};
  TSocketEnd closed(-1);
  TWaitable* bad[] = {&closed};
  EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
  EXPECT_EQ(WaitForMultipleObjects(0, withNull, false, 0), WAIT_FAILED);
  EXPECT_EQ(WaitForMultipleObjects(65, tooMany.data(), false, 0), WAIT_FAILED);
  EXPECT_EQ(WaitForMultipleObjects(2, withNull, false, 0), WAIT_FAILED);
  // A repeated object is refused when all are required.
  EXPECT_EQ(WaitForMultipleObjects(2, twice, true, 0), WAIT_FAILED);
  EXPECT_EQ(WaitForMultipleObjects(2, twice, false, 0), WAIT_OBJECT_0);  // any-wait allows it
  EXPECT_EQ(WaitForMultipleObjects(1, bad, false, 0), WAIT_FAILED);
  EXPECT_EQ(WaitForMultipleObjects(64, tooMany.data(), false, 0), WAIT_OBJECT_0);
  EXPECT_FALSE(SetEvent(nullptr));
  EXPECT_FALSE(ResetEvent(nullptr));
}

TEST(WaitableTimer, PeriodicFiresRepeatedlyUntilCancelled) {
  TTimeScaleGuard fast(100);
  TWaitableTimer timer(false);
  // The due time is in units of 100 ns, negative meaning from now: 100 times 10000 units is 100
  // ms. The period is given in plain milliseconds.
  ASSERT_TRUE(timer.Set(-100 * 10000, 100));  // 100 ms, then every 100 ms
  uint32_t start = GetTickCount();
  for (int i = 0; i < 3; ++i) ASSERT_EQ(WaitForSingleObject(timer, 30000), WAIT_OBJECT_0) << i;
  // The third firing is due at 300 ms; one tick is allowed for rounding.
  EXPECT_GE(TicksSince(start), 300u - 1);
  ASSERT_TRUE(timer.Cancel());
  WaitForSingleObject(timer, 0);  // a period that ended before the cancel
  // Five periods of silence show that the cancel also stopped the repetition.
  EXPECT_EQ(WaitForSingleObject(timer, 500), WAIT_TIMEOUT);
}

TEST(WaitableTimer, OneShotFiresOnce) {
  TTimeScaleGuard fast(100);
  TWaitableTimer timer(false);
  ASSERT_TRUE(timer.SetMs(50));
  EXPECT_EQ(WaitForSingleObject(timer, 30000), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(timer, 300), WAIT_TIMEOUT);
}

TEST(WaitableTimer, SignalledTestDoesNotConsume) {
  struct Case {
    bool manual;
    uint32_t secondWait;
  };
  for (Case c : {Case{false, WAIT_TIMEOUT}, Case{true, WAIT_OBJECT_0}}) {
    TWaitableTimer timer(c.manual);
    EXPECT_FALSE(timer.IsSignalled());
    ASSERT_TRUE(timer.Set(0));  // due now
    // Even a timer due now may take a moment to signal, so the test polls for it with a limit.
    // Polling with IsSignalled leaves the signal for the waits below.
    TDeadline limit(30000);
    while (!timer.IsSignalled() && !limit.Expired()) Sleep(1);
    EXPECT_TRUE(timer.IsSignalled());
    EXPECT_TRUE(timer.IsSignalled());
    EXPECT_EQ(WaitForSingleObject(timer, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(timer, 0), c.secondWait) << "manual " << c.manual;
    EXPECT_EQ(timer.IsSignalled(), c.manual);
    // This matters for the manual timer, which is still signalled at this point.
    ASSERT_TRUE(timer.SetMs(100000));  // setting again clears the signal
    EXPECT_FALSE(timer.IsSignalled());
  }
}

TEST(WaitableTimer, ManualResetReleasesEveryWaiter) {
  TWaitableTimer timer(true);
  constexpr int kWaiters = 3;
  std::array<uint32_t, kWaiters> results{};
  std::atomic<int> started{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kWaiters; ++i)
    threads.emplace_back([&, i] {
      // Tells only that the thread is about to wait. A thread that arrives after the timer fired
      // still gets through, because a manual-reset timer stays signalled.
      ++started;
      results[i] = WaitForSingleObject(timer, 30000);
    });
  while (started.load() < kWaiters) Sleep(0);
  ASSERT_TRUE(timer.SetMs(20));
  for (auto& t : threads) t.join();
  for (uint32_t r : results) EXPECT_EQ(r, WAIT_OBJECT_0);
}

TEST(WaitableTimer, HundredNanosecondUnitsAndAbsoluteTimes) {
  TTimeScaleGuard fast(1000);
  TWaitableTimer relative(false);
  // 20000 ms times 10000 units each; at a scale of 1000 it takes about 20 ms of real time.
  ASSERT_TRUE(relative.Set(-20000LL * 10000));  // 20 s relative
  uint32_t start = GetTickCount();
  EXPECT_EQ(WaitForSingleObject(relative, 60000), WAIT_OBJECT_0);
  EXPECT_GE(TicksSince(start), 20000u - 1);
  TWaitableTimer past(false);
  ASSERT_TRUE(past.Set(1));  // an absolute time long gone: fires at once
  EXPECT_EQ(WaitForSingleObject(past, 30000), WAIT_OBJECT_0);
}

TEST(WaitableTimer, WaitAllGivesBackATimerItTookWhenAnotherObjectIsMissing) {
  TWaitableTimer timer(false);
  TEvent missing(false, false);
  ASSERT_TRUE(timer.Set(0));
  ASSERT_EQ(WaitForSingleObject(timer, 30000), WAIT_OBJECT_0);
  ASSERT_TRUE(timer.Set(0));
  TWaitable* both[] = {&timer, &missing};
  TDeadline limit(30000);
  while (!timer.IsSignalled() && !limit.Expired()) Sleep(1);
  // The timer is ready but the event is not, so an all-wait must time out and leave the timer
  // signalled.
  EXPECT_EQ(WaitForMultipleObjects(2, both, true, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(timer.IsSignalled());  // still there for the next waiter
  missing.Set();
  EXPECT_EQ(WaitForMultipleObjects(2, both, true, 0), WAIT_OBJECT_0);
  EXPECT_FALSE(timer.IsSignalled());
}

// ---- WaitReadable: one blocking wait on a descriptor, stop objects and a deadline ----

namespace {

struct TPipe {
  int fd[2] = {-1, -1};
  TPipe() { EXPECT_EQ(::pipe(fd), 0); }
  ~TPipe() {
    for (int f : fd)
      if (f >= 0) ::close(f);
  }
  void Put() { EXPECT_EQ(::write(fd[1], "x", 1), 1); }
  void CloseWriter() {
    ::close(fd[1]);
    // Marks the end as closed so that the destructor doesn't close the number again, which might
    // belong to another descriptor by then.
    fd[1] = -1;
  }
};

int64_t RealMsSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

TEST(WaitReadable, DataMidWaitEndsATwentySecondWait) {
  TPipe p;
  TEvent stop(true, false);
  std::thread writer([&] {
    Sleep(30);
    p.Put();
  });
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitReadable(p.fd[0], {&stop}, TDeadline(20000)), TWaitEnd::Readable);
  // Measured in real time, so that only the written byte, and not the 20 s deadline, can explain
  // the return.
  EXPECT_LT(RealMsSince(t0), 10000);  // long before the time-out
  writer.join();
}

TEST(WaitReadable, AStopEndsATwentySecondWaitAtOnce) {
  TPipe p;
  TStopFlag stopping;
  std::atomic<int64_t> setAtNs{0};
  std::thread stopper([&] {
    Sleep(30);
    // Taken before the flag is set, so the measured lag covers the whole way from setting the flag
    // to the return of the wait.
    setAtNs = std::chrono::steady_clock::now().time_since_epoch().count();
    stopping = 1;
  });
  EXPECT_EQ(WaitReadable(p.fd[0], {&stopping.Event()}, TDeadline(20000)), TWaitEnd::Stopped);
  const int64_t lagNs = std::chrono::steady_clock::now().time_since_epoch().count() - setAtNs.load();
  stopper.join();
  RecordProperty("stop_to_return_us", static_cast<int>(lagNs / 1000));
  EXPECT_LT(lagNs, 1'000'000'000);  // a few ms on an idle machine; generous under load
  EXPECT_TRUE(stopping.load());
}

TEST(WaitReadable, TheTestClockDrivesTheDeadline) {
  TTimeScaleGuard fast(1000);
  TPipe p;
  TEvent stop(true, false);
  const uint32_t start = GetTickCount();
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitReadable(p.fd[0], {&stop}, TDeadline(20000)), TWaitEnd::TimedOut);
  EXPECT_GE(TicksSince(start), 20000u);
  // 20 s of test time must pass in under 10 s of real time, which shows that the deadline follows
  // the scaled clock.
  EXPECT_LT(RealMsSince(t0), 10000);
  EXPECT_EQ(WaitStopOrDeadline({&stop}, TDeadline(5000)), TWaitEnd::TimedOut);
  // The second wait adds its 5000 ms to the 20000 already spent.
  EXPECT_GE(TicksSince(start), 25000u);
}

TEST(WaitReadable, AStopWinsOverDataAndAHangUpIsAFailure) {
  TPipe p;
  p.Put();
  TStopFlag stopping;
  // A null entry among the stop objects is skipped, and a deadline of 0 still notices data that is
  // already there.
  EXPECT_EQ(WaitReadable(p.fd[0], {nullptr, &stopping.Event()}, TDeadline(0)), TWaitEnd::Readable);
  stopping = 1;
  // Data and stop are both present, and the stop is reported. The unread byte stays in the pipe.
  EXPECT_EQ(WaitReadable(p.fd[0], {&stopping.Event()}, TDeadline(1000)), TWaitEnd::Stopped);
  // Assigning 0 also resets the flag's event, so the object can be used for another wait.
  stopping = 0;
  EXPECT_FALSE(stopping.Event().IsSet());
  char c;
  // The byte has to be removed first, so that the hang-up alone decides the next result.
  ASSERT_EQ(::read(p.fd[0], &c, 1), 1);
  p.CloseWriter();
  // A closed writer ends the wait as Failed rather than Readable, well before the 20 s are over.
  EXPECT_EQ(WaitReadable(p.fd[0], {&stopping.Event()}, TDeadline(20000)), TWaitEnd::Failed);
}

// A timed wait or sleep ends on its time: the thread's timer slack is cut from
// the kernel's default 50 us to 1 us the first time it waits so.
TEST(TimedWaits, SetAFineTimerSlackOnTheirThread) {
  const std::vector<std::function<void()>> waits = {
      [] { TEvent stop(true, false); WaitStopOrDeadline({&stop}, TDeadline(1)); },
      [] { TEvent e(true, false); WaitForSingleObject(e, 1); },
      [] { Sleep(1); },
  };
  for (size_t i = 0; i < waits.size(); ++i) {
    long after = 0;
    // Timer slack belongs to a thread, so each kind of wait gets a fresh one and the value is read
    // back on that same thread.
    std::thread t([&] {
      // Sets 50 us explicitly, so a fine value already set on the creating thread can't make the
      // check pass.
      prctl(PR_SET_TIMERSLACK, 50000UL, 0UL, 0UL, 0UL);  // a new thread inherits its creator's
      waits[i]();
      after = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
    });
    t.join();
    // The value is in nanoseconds: 1000 is the expected 1 us.
    EXPECT_EQ(after, 1000) << i;
  }
}
