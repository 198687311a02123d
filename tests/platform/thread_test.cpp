#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/debug.h"
#include "platform/exception.h"
#include "platform/messages.h"
#include "platform/thread.h"

using namespace platform;

namespace {

// Runs a function as the body.
class TFuncThread : public TThread {
 public:
  explicit TFuncThread(std::function<void(TFuncThread&)> body) : FBody(std::move(body)) {}
  ~TFuncThread() override {
    if (Started() && !FreeOnTerminate() && !Finished()) {
      Terminate();
      WaitFor();
    }
  }
  using TThread::Terminated;

 protected:
  void Execute() override { FBody(*this); }

 private:
  std::function<void(TFuncThread&)> FBody;
};

// A descendant whose constructor sets state after the base constructor ran.
class TLateThread : public TThread {
 public:
  TLateThread() { FValue = 42; }
  ~TLateThread() override {
    if (Started()) WaitFor();
  }
  int Seen = 0;

 protected:
  void Execute() override { Seen = FValue; }

 private:
  int FValue = 0;
};

std::atomic<int> gAlive{0};
TEvent* gAllGone = nullptr;

class TSelfFreeing : public TThread {
 public:
  TSelfFreeing() {
    ++gAlive;
    SetFreeOnTerminate(true);
  }
  ~TSelfFreeing() override {
    DestroyedOnOwnThread = GetCurrentThreadId() == ThreadID();
    if (!DestroyedOnOwnThread) ++gWrongThread;
    if (--gAlive == 0 && gAllGone) gAllGone->Set();
  }
  static std::atomic<int> gWrongThread;
  bool DestroyedOnOwnThread = false;
  std::vector<char> Payload = std::vector<char>(4096, 'x');  // a leak would show under LeakSanitizer

 protected:
  void Execute() override { Payload[0] = 'y'; }
};
std::atomic<int> TSelfFreeing::gWrongThread{0};

}  // namespace

TEST(Thread, BodyStartsOnlyAfterTheWholeConstructorChain) {
  TLateThread t;
  EXPECT_NE(t.ThreadID(), 0u);  // known while suspended
  EXPECT_NE(t.ThreadID(), GetCurrentThreadId());
  EXPECT_FALSE(t.Finished());
  t.Start();
  t.WaitFor();
  EXPECT_EQ(t.Seen, 42);
}

TEST(Thread, NeverStartedThreadIsDestroyedWithoutRunning) {
  std::atomic<bool> ran{false};
  {
    TFuncThread t([&](TFuncThread&) { ran = true; });
  }
  EXPECT_FALSE(ran.load());
}

TEST(Thread, TerminateEndsALoopAndWaitForReturnsTheValue) {
  TEvent running(true, false);
  TFuncThread t([&](TFuncThread& self) {
    running.Set();
    while (!self.Terminated()) Sleep(1);
    self.SetReturnValue(7);
  });
  t.Start();
  ASSERT_EQ(WaitForSingleObject(running, 30000), WAIT_OBJECT_0);
  EXPECT_FALSE(t.Finished());
  t.Terminate();
  EXPECT_EQ(t.WaitFor(), 7);
  EXPECT_TRUE(t.Finished());
  EXPECT_EQ(WaitForSingleObject(t.Handle(), 0), WAIT_OBJECT_0);
}

TEST(Thread, WaitForRefusesWhatWouldHang) {
  TFuncThread notStarted([](TFuncThread&) {});
  EXPECT_THROW(notStarted.WaitFor(), Exception);
  auto gate = std::make_shared<TEvent>(true, false);  // outlives the test for the self-freeing thread
  auto* selfFreeing = new TFuncThread([gate](TFuncThread&) { WaitForSingleObject(*gate, 30000); });
  selfFreeing->SetFreeOnTerminate(true);
  selfFreeing->Start();
  EXPECT_THROW(selfFreeing->WaitFor(), Exception);
  gate->Set();
}

TEST(Thread, ExceptionInExecuteIsKept) {
  TFuncThread t([](TFuncThread&) { throw std::runtime_error("boom"); });
  t.Start();
  t.WaitFor();
  ASSERT_TRUE(t.FatalException());
  EXPECT_THROW(std::rethrow_exception(t.FatalException()), std::runtime_error);
}

TEST(Thread, FreeOnTerminateThreadsDeleteThemselvesOnTheirOwnThread) {
  TEvent allGone(true, false);
  gAllGone = &allGone;
  TSelfFreeing::gWrongThread = 0;
  std::vector<TSelfFreeing*> threads;
  for (int i = 0; i < 16; ++i) threads.push_back(new TSelfFreeing);  // all alive before any runs
  for (auto* t : threads) t->Start();
  EXPECT_EQ(WaitForSingleObject(allGone, 30000), WAIT_OBJECT_0);
  EXPECT_EQ(gAlive.load(), 0);
  EXPECT_EQ(TSelfFreeing::gWrongThread.load(), 0);
  gAllGone = nullptr;
}

TEST(Thread, OnTerminateRunsOnTheMainThreadDuringWaitFor) {
  ASSERT_EQ(GetCurrentThreadId(), MainThreadID());
  uint32_t ranOn = 0;
  TFuncThread t([](TFuncThread&) {});
  t.OnTerminate = [&](TThread* sender) {
    EXPECT_EQ(sender, &t);
    ranOn = GetCurrentThreadId();
  };
  t.Start();
  t.WaitFor();  // serves the Synchronize of OnTerminate
  EXPECT_EQ(ranOn, MainThreadID());
}

TEST(Thread, OnTerminateOfASelfFreeingThreadRunsWhenTheMainThreadPumps) {
  TEvent done(true, false);
  uint32_t ranOn = 0;
  auto* t = new TFuncThread([](TFuncThread&) {});
  t->SetFreeOnTerminate(true);
  t->OnTerminate = [&](TThread*) {
    ranOn = GetCurrentThreadId();
    done.Set();
  };
  t->Start();
  TDeadline limit(30000);
  while (!done.IsSet() && !limit.Expired()) HandleMessage();
  EXPECT_EQ(ranOn, MainThreadID());
}

TEST(Thread, SynchronizeRaisesTheMainThreadsExceptionInTheCaller) {
  std::string caught;
  TFuncThread t([&](TFuncThread&) {
    try {
      TThread::Synchronize([] { throw Exception("from main"); });
    } catch (const Exception& e) {
      caught = e.Message();
    }
  });
  t.Start();
  t.WaitFor();
  EXPECT_EQ(caught, "from main");
}

TEST(Thread, SynchronizeWhileTheMainThreadIsSendingToTheCaller) {
  // The main thread sends to the worker's window; the worker's handler
  // synchronizes with the main thread, which must serve it inside its send.
  std::atomic<HWND> wnd{0};
  TEvent ready(true, false);
  TFuncThread t([&](TFuncThread& self) {
    wnd = AllocateHWnd([](TMessage& m) {
      if (m.Msg == WM_USER) {
        int v = 0;
        TThread::Synchronize([&] { v = int(GetCurrentThreadId() == MainThreadID()); });
        m.Result = 100 + v;
      }
    });
    ready.Set();
    MSG msg;
    while (!self.Terminated() && GetMessage(&msg, 0, 0, 0) > 0) DispatchMessage(&msg);
    DeallocateHWnd(wnd);
  });
  t.Start();
  ASSERT_EQ(WaitForSingleObject(ready, 30000), WAIT_OBJECT_0);
  LRESULT r = 0;
  EXPECT_NE(SendMessageTimeout(wnd, WM_USER, 0, 0, SMTO_NORMAL, 30000, &r), 0);
  EXPECT_EQ(r, 101);
  t.Terminate();
  PostThreadMessage(t.ThreadID(), WM_QUIT, 0, 0);
  t.WaitFor();
}

TEST(Thread, NamesGoToTheKernelCutAndToTheDebugOutputWhole) {
  std::vector<std::string> lines;
  std::mutex m;
  TDebugSink old = SetDebugSink([&](std::string_view s) {
    std::lock_guard g(m);
    lines.emplace_back(s);
  });
  std::string name = ThreadDebugName("TConnectionSerial", "TConnection");
  EXPECT_EQ(name, "TConnectionSerial : TConnection");
  std::string comm;
  TFuncThread t([&](TFuncThread&) {});
  SetThreadName(name, t.ThreadID());  // named from another thread, as the constructors do
  std::ifstream("/proc/self/task/" + std::to_string(t.ThreadID()) + "/comm") >> comm;
  t.Start();
  t.WaitFor();
  TFuncThread self([&](TFuncThread&) { SetThreadName("TScan : TProtocol"); });
  self.Start();
  self.WaitFor();
  SetDebugSink(old);
  EXPECT_EQ(comm, "TConnectionSeri");  // 15 characters
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], name);
  EXPECT_EQ(lines[1], "TScan : TProtocol");
}

TEST(Thread, HandleMixesWithEventsInAWait) {
  TEvent gate(true, false);
  TEvent never(true, false);
  TFuncThread t([&](TFuncThread&) { WaitForSingleObject(gate, 30000); });
  t.Start();
  TWaitable* list[] = {&never, &t.Handle()};
  EXPECT_EQ(WaitForMultipleObjects(2, list, false, 0), WAIT_TIMEOUT);
  gate.Set();
  EXPECT_EQ(WaitForMultipleObjects(2, list, false, 30000), WAIT_OBJECT_0 + 1);
  t.WaitFor();
}
