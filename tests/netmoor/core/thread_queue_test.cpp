#include "netmoor/core/thread_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "netmoor/core/debug_log.h"
#include "netmoor/core/interfaced_thread.h"
#include "netmoor/core/messages.h"

using namespace netmoor;
using platform::WAIT_OBJECT_0;
using platform::WAIT_TIMEOUT;

namespace {

// Counts live instances.
struct TCounted : TKvCustomMessage {
  explicit TCounted(int* live) : FLive(live) { ++*FLive; }
  ~TCounted() override { --*FLive; }
  int* FLive;
};

bool Signalled(TKvQueueBase& q) { return platform::WaitForSingleObject(q.Handle(), 0) == WAIT_OBJECT_0; }

struct DebugCapture {
  std::vector<std::pair<uint32_t, std::string>> lines;
  TDebugHook old;
  DebugCapture() {
    old = SetDebugHook([this](uint32_t level, std::string_view t) { lines.emplace_back(level, std::string(t)); });
  }
  ~DebugCapture() { SetDebugHook(std::move(old)); }
};

TEST(ThreadQueue, PushPopKeepsArrivalOrderAndResetsSignalWhenEmpty) {
  TKvThreadQueue q;
  TKvCustomMessage a, b;
  EXPECT_TRUE(q.IsEmpty());
  EXPECT_FALSE(Signalled(q));
  EXPECT_EQ(q.Push(&a), &a);
  q.Push(&b);
  EXPECT_TRUE(Signalled(q));
  EXPECT_FALSE(q.IsEmpty());
  EXPECT_EQ(q.Peek(), &a);
  EXPECT_EQ(q.Pop(), &a);
  EXPECT_TRUE(Signalled(q));
  EXPECT_EQ(q.Pop(), &b);
  EXPECT_FALSE(Signalled(q));
  EXPECT_EQ(q.Pop(), nullptr);
  EXPECT_FALSE(Signalled(q));
  EXPECT_TRUE(q.IsEmpty());
}

TEST(ThreadQueue, PushNextJumpsTheQueueOnce) {
  TKvThreadQueue q;
  TKvCustomMessage a, b;
  q.Push(&a);
  q.PushNext(&b);
  q.PushNext(&b);
  EXPECT_EQ(q.Count(), 2);
  EXPECT_EQ(q.Pop(), &b);
  EXPECT_EQ(q.Pop(), &a);
  // Append adds even an object already queued.
  q.Append(&a);
  q.Append(&a);
  EXPECT_EQ(q.Count(), 2);
  q.Clear(false);
}

TEST(ThreadQueue, NilIsRefused) {
  TKvThreadQueue q;
  EXPECT_EQ(q.Push(static_cast<TKvPersistent*>(nullptr)), nullptr);
  EXPECT_EQ(q.PushNext(nullptr), nullptr);
  EXPECT_EQ(q.Append(nullptr), nullptr);
  EXPECT_EQ(q.Count(), 0);
  EXPECT_FALSE(Signalled(q));
}

TEST(ThreadQueue, CapacityExtractAndIndexes) {
  TKvThreadQueue q;
  TKvCustomMessage a, b;
  q.Push(&a);
  q.Push(&b);
  EXPECT_FALSE(q.IsFull());
  q.MaxCount = 2;
  EXPECT_TRUE(q.IsFull());
  EXPECT_EQ(q.Extract(5), nullptr);
  EXPECT_EQ(q.Extract(-1), nullptr);
  EXPECT_EQ(q.Count(), 2);
  EXPECT_EQ(q.IndexOf(&a), 1);
  EXPECT_EQ(q.GetItem(7), nullptr);
  q.SetItem(7, &a);  // ignored
  EXPECT_EQ(q.Extract(0), &b);
  EXPECT_TRUE(Signalled(q));
  EXPECT_EQ(q.Extract(0), &a);
  EXPECT_FALSE(Signalled(q));
}

TEST(ThreadQueue, DeleteRemoveAndPack) {
  TKvThreadQueue q;
  TKvCustomMessage a, b;
  q.Push(&a);
  q.Push(&b);
  q.SetItem(0, nullptr);
  q.Pack();
  EXPECT_EQ(q.Count(), 1);
  EXPECT_TRUE(Signalled(q));
  q.Remove(&b);  // not queued any more
  EXPECT_EQ(q.Count(), 1);
  q.Remove(&a);
  EXPECT_FALSE(Signalled(q));
  q.Push(&a);
  q.Delete(3);
  EXPECT_EQ(q.Count(), 1);
  q.Delete(0);
  EXPECT_EQ(q.Count(), 0);
  EXPECT_FALSE(Signalled(q));
}

TEST(ThreadQueue, ClearFreesOnlyWhenAsked) {
  int live = 0;
  TKvThreadQueue q;
  auto* a = new TCounted(&live);
  q.Push(a);
  q.Clear(false);
  EXPECT_EQ(live, 1);
  EXPECT_FALSE(Signalled(q));
  q.Push(a);
  q.Push(std::make_unique<TCounted>(&live));
  EXPECT_EQ(live, 2);
  q.Clear(true);
  EXPECT_EQ(live, 0);
  EXPECT_EQ(q.Count(), 0);
}

TEST(ThreadQueue, IndexOfClassFindsDescendants) {
  TKvThreadQueue q;
  TKvCustomMessage plain;
  TKvStreamMessage stream;
  q.Push(&stream);
  q.Push(&plain);
  EXPECT_EQ(q.IndexOfClass(TKvStreamMessage::StaticClass()), 1);
  EXPECT_EQ(q.IndexOfClass(TKvCustomMessage::StaticClass()), 0);
  EXPECT_EQ(q.IndexOfClass(TKvBatchMessage::StaticClass()), -1);
  EXPECT_EQ(q.IndexOfType<TKvStreamMessage>(), 1);
  q.Clear(false);
}

TEST(ThreadQueue, PacketQueueHoldsStreams) {
  TKvStreamQueue q;
  auto* s = new TKvMemoryStream();
  q.Push(s);
  EXPECT_EQ(q.IndexOfType<TKvMemoryStream>(), 0);
  EXPECT_EQ(q.IndexOfClass(TKvCustomMessage::StaticClass()), -1);
  q.PopOwned();
  EXPECT_EQ(q.Count(), 0);
}

TEST(ThreadQueue, WaitAnyOverTwoQueuesGivesTheLowestIndex) {
  TKvThreadQueue first, second;
  TKvCustomMessage a, b;
  platform::TWaitable* handles[] = {first.HandlePtr(), second.HandlePtr()};
  EXPECT_EQ(platform::WaitForMultipleObjects(2, handles, false, 0), WAIT_TIMEOUT);
  second.Push(&b);
  first.Push(&a);
  EXPECT_EQ(platform::WaitForMultipleObjects(2, handles, false, 0), WAIT_OBJECT_0);
  EXPECT_EQ(first.Pop(), &a);
  EXPECT_EQ(platform::WaitForMultipleObjects(2, handles, false, 0), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(second.Pop(), &b);
}

TEST(ThreadQueue, HandsObjectsBetweenThreadsInOrder) {
  TKvThreadQueue q;
  std::vector<std::unique_ptr<TKvCustomMessage>> sent;
  for (int i = 0; i < 200; ++i) sent.push_back(std::make_unique<TKvCustomMessage>());
  std::thread producer([&] {
    for (auto& m : sent) q.Push(m.get());
  });
  std::vector<TKvPersistent*> got;
  while (got.size() < sent.size()) {
    ASSERT_EQ(platform::WaitForSingleObject(q.Handle(), 10000), WAIT_OBJECT_0);
    if (TKvPersistent* p = q.Pop()) got.push_back(p);
  }
  producer.join();
  for (size_t i = 0; i < sent.size(); ++i) ASSERT_EQ(got[i], sent[i].get());
  EXPECT_FALSE(Signalled(q));
}

TEST(ThreadQueue, TracesSignalChangesWhenAsked) {
  DebugCapture cap;
  TKvThreadQueue q;
  TKvCustomMessage a;
  q.Push(&a);
  q.Pop();
  EXPECT_TRUE(cap.lines.empty());
  q.TraceSignals = true;
  q.Push(&a);
  q.Pop();
  q.Append(&a);
  q.Extract(0);
  q.Clear(false);
  ASSERT_EQ(cap.lines.size(), 5u);
  for (auto& l : cap.lines) EXPECT_EQ(l.first, 0x01030002u);
  EXPECT_EQ(cap.lines[0].second.rfind("TKvThreadQueue.Push SetEvent(fSignal) ", 0), 0u);
  EXPECT_GT(cap.lines[0].second.size(), std::string("TKvThreadQueue.Push SetEvent(fSignal) ").size());
  EXPECT_EQ(cap.lines[1].second.rfind("TKvThreadQueue.Pop ResetEvent(fSignal) ", 0), 0u);
  EXPECT_EQ(cap.lines[2].second, "TKvThreadQueue.Push SetEvent(fSignal)");
  EXPECT_EQ(cap.lines[3].second.rfind("TKvThreadQueue.Extract ReetEvent(fSignal) ", 0), 0u);
  EXPECT_EQ(cap.lines[4].second.rfind("TKvThreadQueue.Clear ResetEvent(fSignal) ", 0), 0u);
}

TEST(ThreadQueue, NeverSignalledEventStaysUnsignalled) {
  EXPECT_EQ(platform::WaitForSingleObject(NeverSignalledEvent(), 0), WAIT_TIMEOUT);
  TKvThreadQueue q;
  TKvCustomMessage a;
  q.Push(&a);
  platform::TWaitable* handles[] = {&NeverSignalledEvent(), q.HandlePtr()};
  EXPECT_EQ(platform::WaitForMultipleObjects(2, handles, false, 0), WAIT_OBJECT_0 + 1);
  q.Clear(false);
}

TEST(FreeObjectAndNil, FreesAndClears) {
  int live = 0;
  TCounted* p = new TCounted(&live);
  FreeObjectAndNil(p);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(live, 0);
  FreeObjectAndNil(p);  // nil: nothing
  EXPECT_EQ(p, nullptr);
}

// ---- Interfaced threads -------------------------------------------------------------

class TWorker : public TKvInterfacedThread {
 public:
  // An obedient worker leaves its loop when asked; another waits for Go.
  explicit TWorker(bool* destroyed, bool obeyStop = true) : FDestroyed(destroyed), FObey(obeyStop) {}
  ~TWorker() override {
    StopThread();
    if (FDestroyed) *FDestroyed = true;
  }
  platform::TEvent Go{true, false};

 protected:
  void Execute() override {
    SetThreadDebugName("TWorker : TKvInterfacedThread");
    platform::WaitForSingleObject(FObey ? static_cast<platform::TWaitable&>(FStopEvent) : Go, platform::INFINITE);
    FStoppedEvent.Set();
  }

 private:
  bool* FDestroyed;
  bool FObey;
};

TEST(InterfacedThread, StopsByTheStopRule) {
  bool destroyed = false;
  auto* w = new TWorker(&destroyed);
  w->Start();
  EXPECT_FALSE(w->IsStopRequested());
  EXPECT_TRUE(w->Stop());
  EXPECT_TRUE(w->IsStopRequested());
  EXPECT_TRUE(w->StoppedEvent().IsSet());
  w->Free();
  EXPECT_TRUE(destroyed);
}

TEST(InterfacedThread, StopOfAThreadThatIgnoresItTimesOut) {
  platform::TTimeScaleGuard fast(100);
  bool destroyed = false;
  auto* w = new TWorker(&destroyed, false);
  w->Start();
  EXPECT_FALSE(w->Stop(200));  // the body does not set the stopped event in time
  EXPECT_FALSE(w->StoppedEvent().IsSet());
  w->Go.Set();
  delete w;
  EXPECT_TRUE(destroyed);
}

// A worker that ends its loop on a request of its own, reports its end on
// the stopped event and then lingers before its body returns, as a thread
// that loses the processor there does.
class TLingeringWorker : public TKvInterfacedThread {
 public:
  ~TLingeringWorker() override {
    Linger.Set();
    StopThread();
  }
  platform::TEvent Quit{true, false};
  platform::TEvent Linger{true, false};

 protected:
  void Execute() override {
    platform::TWaitable* ends[] = {&Quit, &FStopEvent};
    platform::WaitForMultipleObjects(2, ends, false, platform::INFINITE);
    FStoppedEvent.Set();
    platform::WaitForSingleObject(Linger, platform::INFINITE);
  }
};

TEST(InterfacedThread, AStopAfterTheBodyReportedItsEndSeesItAtOnce) {
  // Were the report lost, the stop would wait out its limit (scaled down here).
  platform::TTimeScaleGuard fast(100);
  TLingeringWorker w;
  w.Start();
  w.Quit.Set();
  ASSERT_EQ(w.StoppedEvent().WaitFor(10000), platform::WAIT_OBJECT_0);
  // The body still runs (it lingers): the stop is seen from its report.
  EXPECT_TRUE(w.Stop());
  EXPECT_TRUE(w.StoppedEvent().IsSet());
  EXPECT_FALSE(w.Finished());
  w.Linger.Set();
}

TEST(InterfacedThread, LastReferenceFreesTheObject) {
  bool destroyed = false;
  auto* w = new TWorker(&destroyed);
  EXPECT_EQ(w->RefCount(), 0);
  {
    TKvThreadRef<TWorker> r1(w);
    w->Start();
    TKvThreadRef<TWorker> r2 = r1;
    EXPECT_EQ(w->RefCount(), 2);
    EXPECT_THROW(w->Free(), EInvalidPointer);
    r1.Reset();
    EXPECT_FALSE(destroyed);
  }
  EXPECT_TRUE(destroyed);
}

TEST(InterfacedThread, NeverStartedThreadStopsAtOnce) {
  bool destroyed = false;
  auto* w = new TWorker(&destroyed);
  EXPECT_TRUE(w->Stop());
  w->Free();
  EXPECT_TRUE(destroyed);
}

}  // namespace
