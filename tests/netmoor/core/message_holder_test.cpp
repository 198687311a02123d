#include "netmoor/core/message_holder.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "netmoor/core/debug_log.h"
#include "platform/clock.h"

using namespace netmoor;
using platform::WAIT_OBJECT_0;
using platform::WAIT_TIMEOUT;

namespace {

struct DebugCapture {
  std::vector<std::pair<uint32_t, std::string>> lines;
  TDebugHook old;
  DebugCapture() {
    old = SetDebugHook([this](uint32_t level, std::string_view t) { lines.emplace_back(level, std::string(t)); });
  }
  ~DebugCapture() { SetDebugHook(std::move(old)); }
};

// Polls without consuming until the timer fired; bounded.
bool WaitFired(TKvWaitableTimer& t, uint32_t ms) {
  const uint32_t start = platform::GetTickCount();
  while (!t.IsSignaled()) {
    if (platform::TicksElapsed(start, ms)) return false;
    platform::Sleep(1);
  }
  return true;
}

// ---- Waitable timer -------------------------------------------------------------------

TEST(WaitableTimer, StartsInactiveWithDefaults) {
  TKvWaitableTimer t;
  EXPECT_EQ(t.Interval, 1000u);
  EXPECT_FALSE(t.Periodic);
  EXPECT_FALSE(t.Active());
  EXPECT_TRUE(t.Name.empty());
  EXPECT_FALSE(t.IsSignaled());
}

TEST(WaitableTimer, FiresOnceAndIsSignaledDoesNotConsume) {
  platform::TTimeScaleGuard fast(100);
  TKvWaitableTimer t;
  int starts = 0, stops = 0;
  t.OnStart = [&](TKvWaitableTimer&) { ++starts; };
  t.OnStop = [&](TKvWaitableTimer&) { ++stops; };
  ASSERT_TRUE(t.Start(50));
  EXPECT_TRUE(t.Active());
  EXPECT_EQ(t.Interval, 50u);
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(stops, 1);  // Start stops first
  ASSERT_TRUE(WaitFired(t, 60000));
  EXPECT_TRUE(t.IsSignaled());  // still there
  EXPECT_EQ(platform::WaitForSingleObject(t.Handle(), 0), WAIT_OBJECT_0);
  EXPECT_FALSE(t.IsSignaled());  // the wait consumed it
  EXPECT_EQ(platform::WaitForSingleObject(t.Handle(), 500), WAIT_TIMEOUT);  // once only
  EXPECT_TRUE(t.Stop());
  EXPECT_FALSE(t.Active());
}

TEST(WaitableTimer, PeriodicFiresUntilStopped) {
  platform::TTimeScaleGuard fast(100);
  TKvWaitableTimer t;
  t.Periodic = true;
  ASSERT_TRUE(t.Start(100));
  for (int i = 0; i < 3; ++i) ASSERT_EQ(platform::WaitForSingleObject(t.Handle(), 60000), WAIT_OBJECT_0);
  ASSERT_TRUE(t.Stop());
  platform::WaitForSingleObject(t.Handle(), 0);  // a tick that came before the stop
  EXPECT_EQ(platform::WaitForSingleObject(t.Handle(), 1000), WAIT_TIMEOUT);
}

TEST(WaitableTimer, StopBeforeDueTimeKeepsItSilent) {
  platform::TTimeScaleGuard fast(100);
  TKvWaitableTimer t;
  ASSERT_TRUE(t.Start(5000));
  ASSERT_TRUE(t.Stop());
  EXPECT_EQ(platform::WaitForSingleObject(t.Handle(), 10000), WAIT_TIMEOUT);
}

TEST(WaitableTimer, ResetRestartsWithIntervalAndLogs) {
  DebugCapture cap;
  TKvWaitableTimer t;
  t.Name = "T1";
  t.Interval = 250;
  ASSERT_TRUE(t.Reset());
  EXPECT_TRUE(t.Active());
  ASSERT_EQ(cap.lines.size(), 1u);
  EXPECT_EQ(cap.lines[0].first, 0x00010008u);
  EXPECT_EQ(cap.lines[0].second, "TKvWaitableTimer.Reset: Timer T1 reseted to 250 ms");
  t.Stop();
}

// ---- Message holder -----------------------------------------------------------------------

TEST(MessageHolder, CreatedWithDefaultsAndNamedTimer) {
  TKvCustomMessage m;
  TKvMessageHolder h(&m);
  EXPECT_EQ(h.Timer().Name, "fWaitTimer For Msg " + std::to_string(m.MsgNumber()));
  EXPECT_EQ(h.Message(), &m);
  EXPECT_EQ(h.Request().Size(), 0);
  EXPECT_FALSE(h.WaitingForAck);
  EXPECT_FALSE(h.WaitingForSyncPush);
  EXPECT_FALSE(h.WaitingForEndOfSequence);
  EXPECT_NEAR(h.LastRetryTime(), platform::Now(), 1.0 / 86400);
  TKvMessageHolder empty;
  EXPECT_EQ(empty.Timer().Name.rfind("fWaitTimer For Holder ", 0), 0u);
  EXPECT_FALSE(HolderHasMessage(&empty));
  EXPECT_FALSE(HolderHasMessage(nullptr));
  EXPECT_EQ(GetHolderMessage(nullptr), nullptr);
  EXPECT_EQ(GetHolderBatchOrMessage(nullptr), nullptr);
}

TEST(MessageHolder, BatchGivesItsFirstItemOrItself) {
  TKvBatchMessage batch;
  TKvMessageHolder h(&batch);
  EXPECT_EQ(h.Message(), &batch);  // IN is empty
  EXPECT_EQ(h.BatchMessage(), &batch);
  auto item = std::make_unique<TKvCustomMessage>();
  item->SetRetryTimeout(4321);
  item->SetWaitPushTimeout(2222);
  TKvCustomMessage* first = item.get();
  batch.InList().Add(std::move(item));
  batch.InList().Add(std::make_unique<TKvCustomMessage>());
  EXPECT_EQ(h.MsgOrItem(), first);
  EXPECT_EQ(batch.RetryTimeout(), 1000u);  // MsgOrItem has no side effect
  EXPECT_EQ(h.Message(), first);
  EXPECT_EQ(batch.RetryTimeout(), 4321u);
  EXPECT_EQ(batch.WaitPushTimeout(), 2222u);
  EXPECT_EQ(GetHolderBatchOrMessage(&h), &batch);
  EXPECT_EQ(GetHolderMessage(&h), first);
  // Items match the holder of their batch.
  EXPECT_TRUE(h.MatchesMessage(first));
  EXPECT_TRUE(h.MatchesGUID(batch.MsgGUID()));
  TKvCustomMessage other;
  EXPECT_FALSE(h.MatchesMessage(&other));
  EXPECT_FALSE(h.MatchesMessage(nullptr));
}

struct PushTimerCase {
  uint32_t waitPush;
  uint32_t armed;
};

class StartPushTimer : public ::testing::TestWithParam<PushTimerCase> {};

TEST_P(StartPushTimer, ArmsWithWaitPushTimeoutOr10000) {
  TKvCustomMessage m;
  m.SetWaitPushTimeout(GetParam().waitPush);
  TKvMessageHolder h(&m);
  h.StartPushTimer();
  EXPECT_TRUE(h.Timer().Active());
  EXPECT_EQ(h.Timer().Interval, GetParam().armed);
  h.StopPushTimer();
  EXPECT_FALSE(h.Timer().Active());
}

INSTANTIATE_TEST_SUITE_P(PushTimeouts, StartPushTimer,
                         ::testing::Values(PushTimerCase{500, 10000}, PushTimerCase{0, 10000},
                                           PushTimerCase{999, 10000}, PushTimerCase{1000, 1000},
                                           PushTimerCase{2500, 2500}));

TEST(MessageHolder, WithoutMessageTheBookkeepingDoesNothing) {
  TKvMessageHolder h;
  h.WaitingForAck = true;
  h.Received_ACK();
  h.StartPushTimer();
  EXPECT_TRUE(h.WaitingForAck);
  EXPECT_FALSE(h.Timer().Active());
  EXPECT_FALSE(h.CanRetry());
  EXPECT_FALSE(h.IsAssync());
}

TEST(MessageHolder, SyncAckThenEndOfSequence) {
  DebugCapture cap;
  TKvCustomMessage m;
  m.SetWaitPushTimeout(3000);
  TKvMessageHolder h(&m);
  h.WaitingForAck = true;
  h.Received_ACK();
  EXPECT_FALSE(h.WaitingForAck);
  EXPECT_TRUE(h.WaitingForEndOfSequence);
  EXPECT_TRUE(h.WaitingForSyncPush);
  EXPECT_TRUE(h.Timer().Active());
  EXPECT_EQ(h.Timer().Interval, 3000u);
  h.Received_EOF();
  EXPECT_FALSE(h.WaitingForSyncPush);
  EXPECT_FALSE(h.Timer().Active());
  ASSERT_EQ(cap.lines.size(), 2u);
  EXPECT_EQ(cap.lines[0], std::make_pair(0x02010001u, std::string("TKvMessageHolder.Received_ACK - WaitingForSyncPush := True;")));
  EXPECT_EQ(cap.lines[1], std::make_pair(0x02010001u, std::string("TKvMessageHolder.Received_EOF - WaitingForSyncPush := False;")));
  h.ClearPushWait();
  EXPECT_FALSE(h.WaitingForEndOfSequence);
}

TEST(MessageHolder, AsyncBatchNotAllSentSendsNextItemAtOnce) {
  platform::TTimeScaleGuard fast(100);
  TKvBatchMessage batch;
  batch.SetState(batch.State() | TKvCustomMessage::msAssync);
  batch.InList().Add(std::make_unique<TKvCustomMessage>());
  batch.InList().Add(std::make_unique<TKvCustomMessage>());
  TKvMessageHolder h(&batch);
  ASSERT_TRUE(h.IsAssync());
  ASSERT_FALSE(h.AllSentAndAcknowledged());
  h.Timer().Start(100000);
  h.Received_ACK();  // async and not all sent: the timer stops
  EXPECT_FALSE(h.Timer().Active());
  EXPECT_FALSE(h.WaitingForSyncPush);
  h.Received_EOF();  // armed for 1 ms
  EXPECT_TRUE(h.Timer().Active());
  EXPECT_EQ(h.Timer().Interval, 1u);
  EXPECT_EQ(platform::WaitForSingleObject(h.Timer().Handle(), 60000), WAIT_OBJECT_0);
}

TEST(MessageHolder, CanRetryFollowsTheCurrentItem) {
  TKvCustomMessage m;
  TKvMessageHolder h(&m);
  EXPECT_TRUE(h.CanRetry());  // 0 of 3
  m.SetRetryCount(3);
  EXPECT_FALSE(h.CanRetry());
  m.SetRetryCount(0);
  m.SetRetryCountMax(0);
  EXPECT_FALSE(h.CanRetry());
}

TEST(MessageHolder, AssignCopiesTimeMessageAndRequestOnly) {
  TKvCustomMessage m;
  TKvMessageHolder a(&m), b;
  a.SetLastRetryTime(1234.5);
  a.Request().WriteByte(0x42);
  a.WaitingForAck = true;
  b.Assign(a);
  EXPECT_EQ(b.HeldMessage(), &m);
  EXPECT_EQ(b.LastRetryTime(), 1234.5);
  ASSERT_EQ(b.Request().Size(), 1);
  EXPECT_EQ(b.Request().GetByteAt(0), 0x42);
  EXPECT_FALSE(b.WaitingForAck);
  EXPECT_NE(&b.Timer(), &a.Timer());
}

// ---- Holder queue ------------------------------------------------------------------------

TEST(HolderQueue, PushingTwiceKeepsOneEntryAndWarns) {
  DebugCapture cap;
  TKvCustomMessage m;
  TKvMessageHolder h(&m);
  TKvHolderQueue q;
  EXPECT_EQ(q.Push(&h), &h);
  EXPECT_EQ(q.Push(&h), &h);
  EXPECT_EQ(q.Count(), 1);
  ASSERT_EQ(cap.lines.size(), 1u);
  EXPECT_EQ(cap.lines[0].first, 0x00010001u);
  EXPECT_NE(cap.lines[0].second.find("WARNING: TKvHolderQueue.Push: Holder = "), std::string::npos);
  EXPECT_NE(cap.lines[0].second.find(", MsgNo = " + std::to_string(m.MsgNumber()) + " already in queue"),
            std::string::npos);
  EXPECT_EQ(q.Pop(), &h);
}

TEST(HolderQueue, FindsByMessageAndClassOfTheHeldMessage) {
  TKvCustomMessage m1;
  TKvStreamMessage m2;
  TKvMessageHolder h1(&m1), h2(&m2), empty;
  TKvHolderQueue q;
  q.Push(&empty);
  q.Push(&h1);
  q.Push(&h2);
  EXPECT_EQ(q.FindByMessage(&m1), &h1);
  EXPECT_EQ(q.FindByMessage(&m2), &h2);
  TKvCustomMessage stranger;
  EXPECT_EQ(q.FindByMessage(&stranger), nullptr);
  EXPECT_EQ(q.FindByMessage(nullptr), nullptr);
  EXPECT_EQ(q.IndexOfClass(TKvStreamMessage::StaticClass()), 0);
  EXPECT_EQ(q.IndexOfClass(TKvBatchMessage::StaticClass()), -1);
  EXPECT_EQ(q.Peek(), &empty);
  q.Clear(false);
}

}  // namespace
