/*
 * Tests the Windows-style message layer: windows, per-thread queues, posted and sent messages,
 * message waits and timers. Many cases use a LoopThread, which owns a window and dispatches to a
 * handler given by the test, while the test thread posts or sends to it. Others use the main
 * thread's own queue, which lasts from test to test and is therefore drained first. Values cross
 * threads through atomics, or in plain variables read after an event, a finished send or a join.
 * The event waits carry a limit, so a lost message fails the test instead of hanging it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/messages.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "platform/wintimer.h"

using namespace platform;

namespace {

// A thread with a message loop and one window whose procedure is given.
class LoopThread {
 public:
  // The window is created on the new thread because a window belongs to the thread that makes it.
  // Waiting for FReady ensures that the handle and thread id are stored before Wnd or Tid can be
  // called.
  explicit LoopThread(WNDPROC proc) {
    // Started in the body, not in the initializer list: FThread is declared before FReady, FWnd
    // and FTid, which the new thread uses at once and which must already be initialized.
    FThread = std::thread([this, proc = std::move(proc)] {
      FWnd = CreateWindow("TLoopWindow", "", proc);
      FTid = GetCurrentThreadId();
      FReady.Set();
      MSG m;
      // GetMessage gives 0 for WM_QUIT and -1 for an error; the test for > 0 ends the loop on
      // both.
      while (GetMessage(&m, 0, 0, 0) > 0) {
        TranslateMessage(&m);
        DispatchMessage(&m);
      }
      // Runs on the loop's own thread, since DestroyWindow is refused to other threads.
      DestroyWindow(FWnd);
    });
    EXPECT_EQ(WaitForSingleObject(FReady, 30000), WAIT_OBJECT_0);
  }
  // Joins the thread, so the locals a handler captures by reference must be declared before the
  // LoopThread. They are then destroyed after it.
  ~LoopThread() { Stop(); }
  void Stop() {
    // Lets the destructor follow an explicit Stop without posting or joining again.
    if (!FThread.joinable()) return;
    PostThreadMessage(FTid, WM_QUIT, 0, 0);
    FThread.join();
  }
  HWND Wnd() const { return FWnd; }
  uint32_t Tid() const { return FTid; }

 private:
  std::thread FThread;
  TEvent FReady{true, false};
  HWND FWnd = 0;
  uint32_t FTid = 0;
};

// Drains what earlier tests may have left on the main thread's queue.
void DrainMainQueue() {
  MSG m;
  while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
  }
  // A quit already taken by ProcessMessages is remembered outside the messages themselves, so it
  // is cleared separately.
  ClearQuit();
}

}  // namespace

TEST(Messages, PostIsFifoPerThread) {
  std::vector<int> seen;
  TEvent done(true, false);
  LoopThread loop([&](HWND, UINT msg, WPARAM wp, LPARAM) -> LRESULT {
    // The plain vector needs no lock: the loop thread alone writes it, and the test reads it only
    // after done is set by the message posted last.
    if (msg == WM_USER) seen.push_back(int(wp));
    if (msg == WM_USER + 1) done.Set();
    return 0;
  });
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(PostMessage(loop.Wnd(), WM_USER, WPARAM(i), 0));
  ASSERT_TRUE(PostMessage(loop.Wnd(), WM_USER + 1, 0, 0));
  ASSERT_EQ(WaitForSingleObject(done, 30000), WAIT_OBJECT_0);
  ASSERT_EQ(seen.size(), 200u);
  for (int i = 0; i < 200; ++i) ASSERT_EQ(seen[i], i) << "position " << i;
}

TEST(Messages, PointerSizedParametersArriveWhole) {
  std::atomic<WPARAM> w{0};
  std::atomic<LPARAM> l{0};
  TEvent done(true, false);
  LoopThread loop([&](HWND, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
    if (msg == WM_USER) {
      w = wp;
      l = lp;
      done.Set();
    }
    return 0;
  });
  // Both values need more than 32 bits, so a parameter cut to 32 bits on the way would not compare
  // equal.
  const WPARAM bigW = ~WPARAM(0) - 5;
  const LPARAM bigL = LPARAM(-1234567890123LL);
  ASSERT_TRUE(PostMessage(loop.Wnd(), WM_USER, bigW, bigL));
  ASSERT_EQ(WaitForSingleObject(done, 30000), WAIT_OBJECT_0);
  EXPECT_EQ(w.load(), bigW);
  EXPECT_EQ(l.load(), bigL);
  // Digits alone mean that the handle prints as a non-negative number; a minus sign would be
  // found.
  EXPECT_EQ(std::to_string(loop.Wnd()).find_first_not_of("0123456789"), std::string::npos);
}

TEST(Messages, CrossThreadSendRunsOnTheOwnerAndReturnsItsResult) {
  std::atomic<uint32_t> ranOn{0};
  LoopThread loop([&](HWND, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
    if (msg != WM_USER) return 0;
    ranOn = GetCurrentThreadId();
    return LRESULT(wp) * 10 + lp;
  });
  EXPECT_EQ(SendMessage(loop.Wnd(), WM_USER, 4, 2), 42);
  EXPECT_EQ(ranOn.load(), loop.Tid());
  LRESULT r = 0;
  // The return value tells only whether the send was completed; the handler's answer, 5 * 10 + 3 =
  // 53, comes through r.
  EXPECT_NE(SendMessageTimeout(loop.Wnd(), WM_USER, 5, 3, SMTO_NORMAL, 30000, &r), 0);
  EXPECT_EQ(r, 53);
}

TEST(Messages, SameThreadSendIsADirectCall) {
  DrainMainQueue();
  int depth = 0;
  HWND wnd = CreateWindow("T", "", [&](HWND, UINT msg, WPARAM, LPARAM) -> LRESULT {
    if (msg == WM_USER) return ++depth;
    return 0;
  });
  EXPECT_EQ(SendMessage(wnd, WM_USER, 0, 0), 1);
  EXPECT_EQ(depth, 1);
  MSG m;
  // The send ran the handler as a plain call, so the queue is as empty as the drain left it.
  EXPECT_FALSE(PeekMessage(&m, 0, 0, 0, PM_NOREMOVE));  // nothing was queued
  EXPECT_TRUE(DestroyWindow(wnd));
}

TEST(Messages, TimedOutSendIsWithdrawnAndNeverHandledLater) {
  // The owner is busy in a handler; the send times out, the sender frees
  // its data; when the owner comes back it must not see the message.
  TTimeScaleGuard fast(100);
  TEvent busy(true, false), release(true, false), drained(true, false);
  std::atomic<int> handled{0};
  std::atomic<int> valueSeen{0};
  LoopThread loop([&](HWND, UINT msg, WPARAM, LPARAM lp) -> LRESULT {
    if (msg == WM_USER) {  // keeps the owner busy
      busy.Set();
      WaitForSingleObject(release, 60000);
    } else if (msg == WM_USER + 1) {
      ++handled;
      valueSeen = *reinterpret_cast<int*>(lp);  // would read freed memory if handled late
    } else if (msg == WM_USER + 2) {
      drained.Set();
    }
    return 7;
  });
  ASSERT_TRUE(PostMessage(loop.Wnd(), WM_USER, 0, 0));
  // The owner must be inside its handler before the send starts; otherwise it could serve the send
  // within the time-out.
  ASSERT_EQ(WaitForSingleObject(busy, 30000), WAIT_OBJECT_0);
  auto data = std::make_unique<int>(99);
  // A value other than 0, to show that a timed-out send overwrites the result.
  LRESULT r = 123;
  uint32_t start = GetTickCount();
  EXPECT_EQ(SendMessageTimeout(loop.Wnd(), WM_USER + 1, 0, LPARAM(data.get()), SMTO_NORMAL, 200, &r), 0);
  // One tick less than the time-out, to allow for rounding of the tick count.
  EXPECT_GE(TicksSince(start), 199u);
  EXPECT_EQ(r, 0);
  data.reset();
  release.Set();
  ASSERT_TRUE(PostMessage(loop.Wnd(), WM_USER + 2, 0, 0));
  ASSERT_EQ(WaitForSingleObject(drained, 30000), WAIT_OBJECT_0);
  // A send after the posts is handled before them, so this is after everything.
  EXPECT_EQ(SendMessage(loop.Wnd(), WM_USER + 3, 0, 0), 7);
  EXPECT_EQ(handled.load(), 0);
  EXPECT_EQ(valueSeen.load(), 0);
}

TEST(Messages, SendWhoseHandlerStartedIsWaitedForPastTheTimeOut) {
  TTimeScaleGuard fast(10);
  TEvent started(true, false), release(true, false);
  std::atomic<int> valueSeen{0};
  LoopThread loop([&](HWND, UINT msg, WPARAM, LPARAM lp) -> LRESULT {
    if (msg != WM_USER) return 0;
    // From here the send can no longer be withdrawn, because the handler is going to use the
    // sender's data.
    started.Set();
    WaitForSingleObject(release, 60000);
    valueSeen = *reinterpret_cast<int*>(lp);  // the sender's data must still be there
    return 5;
  });
  std::thread opener([&] {
    WaitForSingleObject(started, 60000);
    Sleep(4000);  // well past the sender's time-out
    release.Set();
  });
  auto data = std::make_unique<int>(31);
  LRESULT r = 0;
  // The 3000 limit runs out while the handler waits for release, yet the call reports success and
  // returns 5. Only after that may the data be freed.
  EXPECT_NE(SendMessageTimeout(loop.Wnd(), WM_USER, 0, LPARAM(data.get()), SMTO_NORMAL, 3000, &r), 0);
  data.reset();
  opener.join();
  EXPECT_EQ(r, 5);
  EXPECT_EQ(valueSeen.load(), 31);
}

TEST(Messages, TwoThreadsSendingToEachOtherDoNotDeadlock) {
  // Each thread's handler answers; both send at the same moment and each
  // must serve the other's message while it waits for its own.
  for (int round = 0; round < 20; ++round) {
    std::atomic<HWND> wa{0}, wb{0};
    TEvent readyA(true, false), readyB(true, false);
    // Each thread adds to it twice: 2 means that both windows exist, 4 that both sends have
    // returned.
    std::atomic<int> arrived{0};
    LRESULT ra = 0, rb = 0;
    LRESULT oka = 0, okb = 0;
    auto body = [&](std::atomic<HWND>& mine, TEvent& ready, std::atomic<HWND>& other, LRESULT& res, LRESULT& ok,
                    LRESULT answer) {
      mine = CreateWindow("T", "", [answer](HWND, UINT msg, WPARAM, LPARAM) -> LRESULT {
        return msg == WM_USER ? answer : 0;
      });
      ready.Set();
      ++arrived;
      while (arrived.load() < 2 || other.load() == 0) Sleep(0);
      // Both threads may be waiting here at once. Each gets its answer only because the other runs
      // the incoming handler inside its own wait.
      ok = SendMessageTimeout(other, WM_USER, 0, 0, SMTO_NORMAL, 30000, &res);
      // Keep serving until the other side is done too.
      ++arrived;
      // Leaving now would destroy the window while the other thread's send may still be on its
      // way, and that send would then fail.
      while (arrived.load() < 4) {
        CheckSynchronize();
        Sleep(0);
      }
      DestroyWindow(mine);
    };
    std::thread a([&] { body(wa, readyA, wb, ra, oka, 1); });
    std::thread b([&] { body(wb, readyB, wa, rb, okb, 2); });
    a.join();
    b.join();
    ASSERT_NE(oka, 0) << "round " << round;
    ASSERT_NE(okb, 0) << "round " << round;
    // The answers cross: thread a is given 1 to answer with and receives b's 2, and the other way
    // round.
    EXPECT_EQ(ra, 2);
    EXPECT_EQ(rb, 1);
  }
}

TEST(Messages, NestedSendsBackToTheWaitingSender) {
  // The main thread sends to the loop thread, whose handler sends back to a
  // window of the main thread: served inside the main thread's send.
  DrainMainQueue();
  HWND mainWnd = CreateWindow("T", "", [](HWND, UINT msg, WPARAM wp, LPARAM) -> LRESULT {
    return msg == WM_USER ? LRESULT(wp) + 1 : 0;
  });
  LoopThread loop([&](HWND, UINT msg, WPARAM wp, LPARAM) -> LRESULT {
    if (msg != WM_USER) return 0;
    // With 20 sent, the main window gets 40 and answers 41, so the outer send returns 4100. The
    // main thread runs no loop; it serves this send while waiting for its own.
    return SendMessage(mainWnd, WM_USER, wp * 2, 0) * 100;
  });
  LRESULT r = 0;
  EXPECT_NE(SendMessageTimeout(loop.Wnd(), WM_USER, 20, 0, SMTO_NORMAL, 30000, &r), 0);
  EXPECT_EQ(r, 4100);
  // The loop's handler sends to mainWnd, so its thread is ended before that window is destroyed.
  loop.Stop();
  DestroyWindow(mainWnd);
}

TEST(Messages, PostThreadMessageNeedsTheQueue) {
  TEvent go(true, false), hasQueue(true, false);
  std::atomic<uint32_t> tid{0};
  // Written by the thread and read only after the join.
  MSG got;
  std::thread t([&] {
    tid = GetCurrentThreadId();
    WaitForSingleObject(go, 30000);
    MSG m;
    PeekMessage(&m, 0, 0, 0, PM_NOREMOVE);  // makes the queue
    hasQueue.Set();
    GetMessage(&got, 0, 0, 0);
  });
  while (tid.load() == 0) Sleep(0);
  EXPECT_FALSE(PostThreadMessage(tid, WM_USER, 1, 2));  // no queue yet
  go.Set();
  ASSERT_EQ(WaitForSingleObject(hasQueue, 30000), WAIT_OBJECT_0);
  EXPECT_TRUE(PostThreadMessage(tid, WM_USER + 5, 11, 22));
  t.join();
  EXPECT_EQ(got.hwnd, 0);
  // The first message received is the second post; the one refused earlier was not kept for the
  // new queue.
  EXPECT_EQ(got.message, WM_USER + 5);
  EXPECT_EQ(got.wParam, 11u);
  EXPECT_EQ(got.lParam, 22);
  EXPECT_FALSE(PostThreadMessage(tid, WM_USER, 0, 0));  // the thread has ended
}

TEST(Messages, WindowsDieWithTheirThreadAndPendingSendsReturn) {
  std::atomic<HWND> wnd{0};
  TEvent ready(true, false);
  std::thread t([&] {
    // The handler would answer 9, so the 0 checked below shows that the send was released by the
    // thread's end and not handled.
    wnd = CreateWindow("T", "dying", [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 9; });
    ready.Set();
    TDeadline limit(30000);
    while (!HasPendingMessages() && !limit.Expired()) Sleep(1);  // a send has arrived; end without serving it
  });
  ASSERT_EQ(WaitForSingleObject(ready, 30000), WAIT_OBJECT_0);
  EXPECT_EQ(SendMessage(wnd, WM_USER, 0, 0), 0);
  t.join();
  EXPECT_FALSE(IsWindow(wnd));
  EXPECT_FALSE(PostMessage(wnd, WM_USER, 0, 0));
  EXPECT_EQ(FindWindow("", "dying"), 0);
}

TEST(Messages, GetMessageFiltersAndQuit) {
  DrainMainQueue();
  HWND a = CreateWindow("T", "", nullptr);
  HWND b = CreateWindow("T", "", nullptr);
  PostMessage(a, WM_USER + 1, 1, 0);
  PostMessage(b, WM_USER + 2, 2, 0);
  PostMessage(0, WM_USER + 3, 3, 0);  // a thread message
  MSG m;
  struct Case {
    HWND filter;
    UINT lo, hi;
    WPARAM expected;
  };
  // A range of 0, 0 lets every message number through, and window -1 selects messages posted to no
  // window. The rows take the messages in the order 2, 3, 1, so each filter has to pass over an
  // older message or one that does not fit.
  const Case cases[] = {{b, 0, 0, 2}, {-1, 0, 0, 3}, {0, WM_USER + 1, WM_USER + 1, 1}};
  for (const auto& c : cases) {
    // The peek must leave the message in place, because GetMessage is expected to return the same
    // one.
    ASSERT_TRUE(PeekMessage(&m, c.filter, c.lo, c.hi, PM_NOREMOVE));
    EXPECT_EQ(m.wParam, c.expected);
    ASSERT_EQ(GetMessage(&m, c.filter, c.lo, c.hi), 1);
    EXPECT_EQ(m.wParam, c.expected);
  }
  EXPECT_FALSE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
  // The exit code travels in wParam, and GetMessage returns 0 for it.
  PostQuitMessage(3);
  EXPECT_EQ(GetMessage(&m, 0, 0, 0), 0);
  EXPECT_EQ(m.message, WM_QUIT);
  EXPECT_EQ(m.wParam, 3u);
  // An error is -1 and not 0, so a loop that tests only for nonzero would keep running.
  EXPECT_EQ(GetMessage(nullptr, 0, 0, 0), -1);
  DestroyWindow(a);
  DestroyWindow(b);
}

TEST(Messages, DestroyWindowAndDefWindowProc) {
  DrainMainQueue();
  std::vector<UINT> seen;
  // WM_CREATE arrives while CreateWindow is still running and w is not yet assigned, so the
  // handler passes on its own h.
  HWND w = CreateWindow("TMain", "Progress", [&](HWND h, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
    seen.push_back(msg);
    return DefWindowProc(h, msg, wp, lp);
  });
  EXPECT_EQ(FindWindow("", "Progress"), w);
  EXPECT_EQ(FindWindow("TMain", ""), w);
  EXPECT_EQ(FindWindow("TOther", "Progress"), 0);
  EXPECT_EQ(GetWindowThreadId(w), GetCurrentThreadId());
  // Starts true so that the refusal must come from the call. The temporary thread is joined in the
  // same statement, before w or this variable is used again.
  bool otherDestroyed = true;
  std::thread([&] { otherDestroyed = DestroyWindow(w); }).join();
  EXPECT_FALSE(otherDestroyed);  // only the owner may
  PostMessage(w, WM_USER, 0, 0);
  // Sent, not posted, so the window is already gone when the call returns and IsWindow can be
  // checked at once.
  SendMessage(w, WM_CLOSE, 0, 0);  // DefWindowProc destroys
  EXPECT_FALSE(IsWindow(w));
  EXPECT_EQ(FindWindow("", "Progress"), 0);
  EXPECT_EQ(seen, (std::vector<UINT>{WM_CREATE, WM_CLOSE, WM_DESTROY, WM_NCDESTROY}));
  ProcessMessages();  // the WM_USER queued before is dropped, not dispatched
  EXPECT_EQ(seen.size(), 4u);
  EXPECT_FALSE(DestroyWindow(w));
  EXPECT_FALSE(PostMessage(w, WM_USER, 0, 0));
  EXPECT_EQ(SendMessage(w, WM_USER, 0, 0), 0);
}

TEST(Messages, RegisterWindowMessageIsUniquePerName) {
  UINT a = RegisterWindowMessage("ProcessDescription");
  EXPECT_GE(a, 0xC000u);
  // Names are compared without regard to case, so both spellings share one number.
  EXPECT_EQ(RegisterWindowMessage("processdescription"), a);
  EXPECT_EQ(RegisterWindowMessage(""), 0u);
  std::vector<UINT> got(8);
  std::vector<std::thread> threads;
  // Each thread writes its own element of a vector sized beforehand, so no lock is needed. Eight
  // new names plus the first give 9 distinct numbers.
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] { got[i] = RegisterWindowMessage("Name" + std::to_string(i)); });
  for (auto& t : threads) t.join();
  std::set<UINT> unique(got.begin(), got.end());
  unique.insert(a);
  EXPECT_EQ(unique.size(), 9u);
}

TEST(Messages, MsgWaitSeesObjectsFirstThenMessages) {
  DrainMainQueue();
  TEvent e(true, false);
  TWaitable* list[] = {&e};
  EXPECT_EQ(MsgWaitForMultipleObjects(1, list, false, 0, QS_ALLINPUT), WAIT_TIMEOUT);
  PostMessage(0, WM_USER, 0, 0);
  // With one object in the list, WAIT_OBJECT_0 stands for that object and WAIT_OBJECT_0 + 1 for a
  // waiting message. The wait does not take the message out, so the next calls still find it
  // queued.
  EXPECT_EQ(MsgWaitForMultipleObjects(1, list, false, 0, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(MsgWaitForMultipleObjects(1, list, false, 0, QS_SENDMESSAGE), WAIT_TIMEOUT);  // masked out
  e.Set();
  // The event and the message are both ready here, and the object is reported first.
  EXPECT_EQ(MsgWaitForMultipleObjects(1, list, false, 0, QS_ALLINPUT), WAIT_OBJECT_0);
  e.Reset();
  DrainMainQueue();
  uint32_t tid = GetCurrentThreadId();
  std::thread poster([tid] { PostThreadMessage(tid, WM_USER, 0, 0); });
  EXPECT_EQ(MsgWaitForMultipleObjects(1, list, false, 30000, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
  poster.join();
  // Waiting for all objects is refused here, even with a list of one.
  EXPECT_EQ(MsgWaitForMultipleObjects(1, list, true, 0, QS_ALLINPUT), WAIT_FAILED);
  DrainMainQueue();
}

TEST(Messages, ProcessMessagesIsReentrantAndKeepsOrder) {
  DrainMainQueue();
  std::vector<int> order;
  HWND w = 0;
  w = CreateWindow("T", "", [&](HWND, UINT msg, WPARAM wp, LPARAM) -> LRESULT {
    if (msg != WM_USER) return 0;
    order.push_back(int(wp));
    // The handler for 0 records itself first, then the nested call dispatches 1 to 4 in order. The
    // outer call finds nothing left, so no message is handled twice.
    if (wp == 0) ProcessMessages();  // nested drain from inside a handler
    return 0;
  });
  for (int i = 0; i < 5; ++i) PostMessage(w, WM_USER, WPARAM(i), 0);
  ProcessMessages();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_FALSE(ProcessMessage());
  // ProcessMessages stops at the quit and keeps its code for QuitExitCode. ClearQuit then removes
  // it so that later tests do not see it.
  PostQuitMessage(4);
  ProcessMessages();
  EXPECT_TRUE(QuitReceived());
  EXPECT_EQ(QuitExitCode(), 4);
  ClearQuit();
  DestroyWindow(w);
}

TEST(Messages, HandleMessageWaitsForOne) {
  DrainMainQueue();
  std::atomic<int> got{0};
  HWND w = CreateWindow("T", "", [&](HWND, UINT msg, WPARAM wp, LPARAM) -> LRESULT {
    if (msg == WM_USER) got = int(wp);
    return 0;
  });
  std::thread poster([w] {
    // Gives the main thread time to start waiting in HandleMessage; the test also passes if the
    // post comes first.
    Sleep(20);
    PostMessage(w, WM_USER, 8, 0);
  });
  TDeadline limit(30000);
  while (got.load() == 0 && !limit.Expired()) HandleMessage();
  poster.join();
  EXPECT_EQ(got.load(), 8);
  DestroyWindow(w);
}

TEST(Messages, WakeCallbackTellsAnOutsideLoopThereIsWork) {
  std::atomic<int> wakes{0};
  // Only woken resets itself after a wait; the others stay set once they are signalled.
  TEvent woken(false, false), ready(true, false), check(true, false), done(true, false);
  std::atomic<uint32_t> tid{0};
  std::atomic<bool> pending{false};
  std::thread t([&] {
    SetMessageQueueWakeCallback([&] {
      ++wakes;
      woken.Set();
    });
    tid = GetCurrentThreadId();
    ready.Set();
    // Holds the thread back from its queue until the wake has been counted, so the posted message
    // is still there for HasPendingMessages.
    WaitForSingleObject(check, 30000);
    pending = HasPendingMessages();
    ProcessMessages();
    // The callback captures the test's locals by reference, so it is removed before the thread
    // reports that it is done.
    SetMessageQueueWakeCallback(nullptr);
    done.Set();
  });
  ASSERT_EQ(WaitForSingleObject(ready, 30000), WAIT_OBJECT_0);
  EXPECT_TRUE(PostThreadMessage(tid, WM_USER, 0, 0));
  EXPECT_EQ(WaitForSingleObject(woken, 30000), WAIT_OBJECT_0);
  EXPECT_EQ(wakes.load(), 1);
  check.Set();
  ASSERT_EQ(WaitForSingleObject(done, 30000), WAIT_OBJECT_0);
  t.join();
  EXPECT_TRUE(pending.load());
}

// An object destroyed after its thread's queue (a thread_local made before the queue) may still
// kill its timer: the call finds no queue instead of reading the torn-down one.
TEST(Messages, TimerKilledAfterTheThreadsQueueIsGoneFindsNoQueue) {
  // Both are static because a local class cannot use the automatic variables of the function
  // around it. The -1 tells a destructor that never ran from a KillTimer that returned false,
  // stored as 0.
  static std::atomic<int> killed{-1};
  static std::atomic<UINT_PTR> timer{0};
  struct TLateKiller {
    ~TLateKiller() { killed = platform::KillTimer(0, timer) ? 1 : 0; }
  };
  std::thread t([] {
    thread_local TLateKiller late;  // constructed first, so destroyed after the queue
    (void)late;
    timer = platform::SetTimer(0, 0, 1000);
  });
  // Destructors of thread_local objects have finished by the time join returns, so killed can be
  // read.
  t.join();
  EXPECT_NE(timer.load(), 0u);
  EXPECT_EQ(killed.load(), 0);
}
