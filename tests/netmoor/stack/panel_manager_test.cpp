// The panel manager against a scripted stack and channel: priorities, sends,
// retries and time-outs, answers, cancel, refused requests, and an idle wait
// that costs no processor time.
#include "netmoor/stack/panel_manager.h"
#include "netmoor/stack/stack_kinds.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "netmoor/core/config_messages.h"
#include "netmoor/core/result_codes.h"
#include "platform/clock.h"
#include "platform/hresult.h"
#include "netmoor/stack/manager_fakes.h"

using namespace netmoor;
using namespace netmoor::test;

namespace {

constexpr uint32_t kWait = 10000;

struct TNote {
  uint32_t msg;
  int32_t value;
};

class PanelManager : public ::testing::Test {
 protected:
  void SetUp() override {
    pm = std::make_unique<TKvPanelManager>();
    pm->OnPostThreadMessage = [this](TKvPanelManager&, uint32_t msg, int32_t value) {
      std::lock_guard g(lock);
      notes.push_back({msg, value});
    };
    auto s = std::make_unique<TScriptedStack>(&pm->Config());
    stack = s.get();
    pm->SetStack(std::move(s));
    auto c = TKvChannel::Make<TScriptedChannel>();
    channel = c.get();
    pm->SetChannel(std::move(c));
  }
  void TearDown() override { pm.reset(); }

  // A request of the priority that expects an answer.
  TKvCustomMessage* Request(uint8_t priority, uint32_t retries = 3, uint32_t timeout = 200) {
    auto* m = new TKvCustomMessage();
    m->SetPriority(priority);
    m->SetFlowOptions(FlowOpt(moExpectAck));
    m->SetRetryCountMax(retries);
    m->SetRetryTimeout(timeout);
    return m;
  }
  // The next reply (owned by the caller), or nil after kWait.
  std::unique_ptr<TKvCustomMessage> Reply() {
    if (platform::WaitForSingleObject(pm->QueueReplies().Handle(), kWait) != platform::WAIT_OBJECT_0) return nullptr;
    return std::unique_ptr<TKvCustomMessage>(dynamic_cast<TKvCustomMessage*>(pm->QueueReplies().Pop()));
  }
  int Count(uint32_t msg) {
    std::lock_guard g(lock);
    return static_cast<int>(std::count_if(notes.begin(), notes.end(), [&](const TNote& n) { return n.msg == msg; }));
  }
  static std::vector<Bytes> Answer(uint32_t number) {
    std::vector<Bytes> v;
    v.push_back(Packet(number, 0));
    return v;
  }

  std::unique_ptr<TKvPanelManager> pm;
  TScriptedStack* stack = nullptr;
  TScriptedChannel* channel = nullptr;
  std::mutex lock;
  std::vector<TNote> notes;
};

TEST_F(PanelManager, AnsweredRequestComesBackWithTheStacksResult) {
  channel->SetScript([](uint32_t number, int) { return Answer(number); });
  TKvCustomMessage* m = Request(2);
  const uint32_t number = m->MsgNumber();
  ASSERT_EQ(pm->Push(m), 0u);
  auto reply = Reply();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->MsgNumber(), number);
  EXPECT_EQ(static_cast<uint32_t>(reply->ResultCode()), 0x02000042u);
  EXPECT_GT(reply->CompletedTime(), 0.0);
  EXPECT_EQ(channel->Sent(), std::vector<uint32_t>{number});
  EXPECT_EQ(Count(WM_CN_MANAGER_MSG_STARTED), 1);
  EXPECT_EQ(Count(WM_CN_MANAGER_MSG_RETRY), 0);
}

TEST_F(PanelManager, NormalRequestsGoBeforeLowOnesUpToTheRatio) {
  // A high request holds the manager until it is answered, so the rest queue up.
  std::atomic<bool> release{false};
  TKvCustomMessage* blocker = Request(3, 100, 50);
  const uint32_t blockerNo = blocker->MsgNumber();
  channel->SetScript([&](uint32_t number, int) {
    if (number == blockerNo && !release) return std::vector<Bytes>{};
    return Answer(number);
  });
  ASSERT_EQ(pm->Push(blocker), 0u);
  std::vector<uint32_t> expected;
  std::vector<TKvCustomMessage*> normal, low;
  for (int i = 0; i < 5; ++i) normal.push_back(Request(2));
  for (int i = 0; i < 2; ++i) low.push_back(Request(1));
  for (auto* m : low) ASSERT_EQ(pm->Push(m), 0u);
  for (auto* m : normal) ASSERT_EQ(pm->Push(m), 0u);
  for (auto* m : normal) expected.push_back(m->MsgNumber());
  for (auto* m : low) expected.push_back(m->MsgNumber());
  release = true;
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(Reply()) << i;
  std::vector<uint32_t> order;
  for (uint32_t n : channel->Sent())
    if (n != blockerNo) order.push_back(n);
  EXPECT_EQ(order, expected);
}

TEST_F(PanelManager, UnansweredRequestIsSentOncePlusItsRetriesThenFails) {
  const struct {
    uint32_t retries;
    int sends;
  } rows[] = {{3, 4}, {0, 1}};
  for (const auto& row : rows) {
    TKvCustomMessage* m = Request(2, row.retries, 100);
    const uint32_t number = m->MsgNumber();
    const int retriesBefore = Count(WM_CN_MANAGER_MSG_RETRY);
    ASSERT_EQ(pm->Push(m), 0u);
    auto reply = Reply();
    ASSERT_TRUE(reply) << row.retries;
    EXPECT_EQ(static_cast<uint32_t>(reply->ResultCode()), E_CN_MSG_TOO_MANY_RETRIES) << row.retries;
    const auto sent = channel->Sent();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), number), row.sends) << row.retries;
    EXPECT_EQ(Count(WM_CN_MANAGER_MSG_RETRY) - retriesBefore, static_cast<int>(row.retries));
  }
  EXPECT_FALSE(pm->BusyProcessingMessage());
}

TEST_F(PanelManager, AnswerToSomethingElseKeepsTheRequestWaiting) {
  channel->SetScript([](uint32_t number, int) {
    std::vector<Bytes> v;
    v.push_back(Packet(number, 1));  // unexpected command first
    v.push_back(Packet(number, 0));
    return v;
  });
  TKvCustomMessage* m = Request(2, 3, 5000);
  ASSERT_EQ(pm->Push(m), 0u);
  auto reply = Reply();
  ASSERT_TRUE(reply);
  EXPECT_EQ(static_cast<uint32_t>(reply->ResultCode()), 0x02000042u);
  EXPECT_EQ(channel->Sent().size(), 1u);  // no re-send
}

TEST_F(PanelManager, RequestExpectingNoReplyCompletesAtOnce) {
  auto* m = new TKvCustomMessage();
  m->SetFlowOptions(0);
  ASSERT_EQ(pm->Push(m), 0u);
  auto reply = Reply();
  ASSERT_TRUE(reply);
  EXPECT_EQ(static_cast<uint32_t>(reply->ResultCode()), S_CN_STACK_EXPECT_NO_ANSWER);
  // Finished once queued for the channel, which writes it meanwhile.
  const platform::TDeadline deadline(kWait);
  while (channel->Sent().empty() && !deadline.Expired()) platform::Sleep(5);
  EXPECT_EQ(channel->Sent().size(), 1u);
}

TEST_F(PanelManager, RefusedRequestsComeBackInsteadOfBeingDropped) {
  EXPECT_EQ(pm->Push(nullptr), E_CN_INVALID_MESSAGE);
  TKvCustomMessage* m = Request(4);
  const uint32_t number = m->MsgNumber();
  ASSERT_EQ(pm->Push(m), 0u);
  auto reply = Reply();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->MsgNumber(), number);
  EXPECT_EQ(static_cast<uint32_t>(reply->ResultCode()), static_cast<uint32_t>(platform::E_INVALIDARG));
  EXPECT_TRUE(channel->Sent().empty());
}

TEST_F(PanelManager, CancelAllFinishesTheAwaitedRequestAndClearsBusy) {
  TKvCustomMessage* waiting = Request(2, 3, 60000);
  const uint32_t waitingNo = waiting->MsgNumber();
  ASSERT_EQ(pm->Push(waiting), 0u);
  const platform::TDeadline deadline(kWait);
  while (channel->Sent().empty() && !deadline.Expired()) platform::Sleep(5);
  ASSERT_TRUE(pm->BusyProcessingMessage());
  TKvCustomMessage* queued = Request(1);
  const uint32_t queuedNo = queued->MsgNumber();
  ASSERT_EQ(pm->Push(queued), 0u);
  auto* cancel = new TKvCancelAllMessage();
  const uint32_t cancelNo = cancel->MsgNumber();
  ASSERT_EQ(pm->Push(cancel), 0u);
  std::map<uint32_t, uint32_t> codes;
  for (int i = 0; i < 3; ++i) {
    auto r = Reply();
    ASSERT_TRUE(r) << i;
    codes[r->MsgNumber()] = static_cast<uint32_t>(r->ResultCode());
  }
  EXPECT_EQ(codes[waitingNo], E_CN_MSG_CANCELLED);
  EXPECT_EQ(codes[queuedNo], E_CN_MSG_CANCELLED);
  EXPECT_EQ(codes[cancelNo], 0u);
  EXPECT_FALSE(pm->BusyProcessingMessage());
  EXPECT_GE(stack->cancels.load(), 2);
}

TEST_F(PanelManager, CancelOneQueuedRequestByItsGUID) {
  TKvCustomMessage* waiting = Request(3, 3, 60000);
  ASSERT_EQ(pm->Push(waiting), 0u);
  const platform::TDeadline deadline(kWait);
  while (channel->Sent().empty() && !deadline.Expired()) platform::Sleep(5);
  TKvCustomMessage* target = Request(2);
  const uint32_t targetNo = target->MsgNumber();
  auto* cancel = new TKvCancelMsgMessage();
  const uint32_t cancelNo = cancel->MsgNumber();
  cancel->SetTargetGUID(target->MsgGUID());
  ASSERT_EQ(pm->Push(target), 0u);
  ASSERT_EQ(pm->Push(cancel), 0u);
  std::map<uint32_t, uint32_t> codes;
  for (int i = 0; i < 2; ++i) {
    auto r = Reply();
    ASSERT_TRUE(r) << i;
    codes[r->MsgNumber()] = static_cast<uint32_t>(r->ResultCode());
  }
  EXPECT_EQ(codes[targetNo], E_CN_MSG_CANCELLED);
  EXPECT_EQ(codes[cancelNo], 0u);
  // The request being answered was not touched.
  EXPECT_TRUE(pm->BusyProcessingMessage());
}

TEST_F(PanelManager, WaitingForAnAnswerCostsNoProcessorTime) {
  TKvCustomMessage* waiting = Request(2, 3, 60000);
  ASSERT_EQ(pm->Push(waiting), 0u);
  const platform::TDeadline deadline(kWait);
  while (channel->Sent().empty() && !deadline.Expired()) platform::Sleep(5);
  const std::clock_t before = std::clock();
  platform::Sleep(1000);
  const double cpuMs = 1000.0 * double(std::clock() - before) / CLOCKS_PER_SEC;
  // A spinning loop would use about the whole second.
  EXPECT_LT(cpuMs, 300.0);
  EXPECT_TRUE(pm->BusyProcessingMessage());
}

TEST_F(PanelManager, TasksPendingRecordNamesEachRequestInProcess) {
  pm->HeartBeatTimeout = 100;
  pm->RestartTimers();
  TKvCustomMessage* waiting = Request(2, 3, 60000);
  waiting->SetWaitPushAttempts(7);
  const uint32_t number = waiting->MsgNumber();
  ASSERT_EQ(pm->Push(waiting), 0u);
  ASSERT_EQ(platform::WaitForSingleObject(pm->QueueEvents().Handle(), kWait), platform::WAIT_OBJECT_0);
  std::unique_ptr<TKvPersistent> event(pm->QueueEvents().Pop());
  auto* note = dynamic_cast<TKvNotifyTasksPendingMessage*>(event.get());
  ASSERT_TRUE(note);
  ASSERT_EQ(note->TaskList().Size(), 8);
  const uint8_t* p = static_cast<const uint8_t*>(note->TaskList().Memory());
  EXPECT_EQ(p[0], 8);
  EXPECT_EQ(NumberOf(p + 1), number);
  EXPECT_EQ(p[5], 7);
  EXPECT_EQ(p[6], 0);
  EXPECT_EQ(p[7], 0);
}

TEST_F(PanelManager, BatchItemsGoOneAfterAnotherAndTheBatchComesBackOnce) {
  const struct {
    bool silentSecond;
    uint32_t result;
    int out;
    int in;
  } rows[] = {{false, 0x02000042u, 3, 0}, {true, E_CN_MSG_TOO_MANY_RETRIES, 1, 2}};
  for (const auto& row : rows) {
    auto* batch = new TKvBatchMessage();
    std::vector<uint32_t> items;
    for (int i = 0; i < 3; ++i) {
      auto item = std::make_unique<TKvCustomMessage>();
      item->SetFlowOptions(FlowOpt(moExpectAck));
      item->SetRetryCountMax(0);
      item->SetRetryTimeout(100);
      items.push_back(item->MsgNumber());
      batch->InList().Add(std::move(item));
    }
    channel->SetScript([&, silent = row.silentSecond](uint32_t number, int) {
      if (silent && number == items[1]) return std::vector<Bytes>{};
      return Answer(number);
    });
    const uint32_t batchNo = batch->MsgNumber();
    const int startedBefore = Count(WM_CN_MANAGER_MSG_STARTED);
    ASSERT_EQ(pm->Push(batch), 0u);
    auto reply = Reply();
    ASSERT_TRUE(reply) << row.silentSecond;
    EXPECT_EQ(reply->MsgNumber(), batchNo);
    auto* back = dynamic_cast<TKvBatchMessage*>(reply.get());
    ASSERT_TRUE(back);
    EXPECT_EQ(static_cast<uint32_t>(back->ResultCode()), row.result) << row.silentSecond;
    EXPECT_EQ(back->OutList().Count(), row.out) << row.silentSecond;
    EXPECT_EQ(back->InList().Count(), row.in) << row.silentSecond;
    EXPECT_EQ(Count(WM_CN_MANAGER_MSG_STARTED) - startedBefore, 1);  // the batch, once
    // Nothing else comes back for it.
    EXPECT_EQ(platform::WaitForSingleObject(pm->QueueReplies().Handle(), 300), platform::WAIT_TIMEOUT);
    const auto sent = channel->Sent();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), items[0]), 1);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), items[2]), row.silentSecond ? 0 : 1);
  }
  EXPECT_FALSE(pm->BusyProcessingMessage());
}

// ---- Requests for stack kinds -----------------------------------------------------------

// Stand-ins named as the classes of the families that bring them (the
// manager knows those by name).
class TKvPID0004_ConfigureConnectionParams : public TKvCustomMessage {
  KV_DECLARE_CLASS(TKvPID0004_ConfigureConnectionParams)
};
KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0004_ConfigureConnectionParams, TKvCustomMessage)
class TKvPID0004_InitiateAutoDetectModemConnectionMessage : public TKvCustomMessage {
  KV_DECLARE_CLASS(TKvPID0004_InitiateAutoDetectModemConnectionMessage)
};
KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0004_InitiateAutoDetectModemConnectionMessage, TKvCustomMessage)
class TKvNK730_DisconnectMessage : public TKvCustomMessage {
  KV_DECLARE_CLASS(TKvNK730_DisconnectMessage)
 public:
  explicit TKvNK730_DisconnectMessage(bool silent = false) : FSilentMode(silent) {}
  bool FSilentMode;
};
KV_IMPLEMENT_CLASS(TKvNK730_DisconnectMessage, TKvCustomMessage)
std::span<const TKvPropInfo> TKvNK730_DisconnectMessage::OwnProperties() {
  using M = TKvNK730_DisconnectMessage;
  static constexpr TKvPropInfo props[] = {KvProp<&M::FSilentMode>("SilentMode", 0)};
  return props;
}

template <class Kind>
class TKindStack : public TScriptedStack, public Kind {
 public:
  using TScriptedStack::TScriptedStack;
  uint32_t Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) override {
    ++prepares;
    return TScriptedStack::Prepare(stream, message);
  }
  void ResetIdentity() override { ++resets; }
  std::atomic<int> prepares{0};
  std::atomic<int> resets{0};
};

TEST_F(PanelManager, ConfigurationRequestsGoToTheStackKindsThatTakeThem) {
  channel->SetScript([](uint32_t number, int) { return Answer(number); });
  struct TRow {
    int kind;  // 0 plain, 1 connection parameters, 2 modem detection
    bool autoDetect;
    uint32_t code;
    int prepares;
  };
  for (const TRow row : {TRow{0, false, E_CN_INVALID_MESSAGE, 0}, TRow{0, true, E_CN_INVALID_MESSAGE, 0},
                         TRow{1, false, 0, 1}, TRow{1, true, E_CN_INVALID_MESSAGE, 0}, TRow{2, true, 0, 1}}) {
    std::atomic<int>* prepares = nullptr;
    if (row.kind == 1) {
      auto s = std::make_unique<TKindStack<IKvConnectionParamsStack>>(&pm->Config());
      prepares = &s->prepares;
      pm->SetStack(std::move(s));
    } else if (row.kind == 2) {
      auto s = std::make_unique<TKindStack<IKvAutoDetectModemStack>>(&pm->Config());
      prepares = &s->prepares;
      pm->SetStack(std::move(s));
    } else {
      pm->SetStack(std::make_unique<TScriptedStack>(&pm->Config()));
    }
    TKvCustomMessage* m = row.autoDetect ? static_cast<TKvCustomMessage*>(new TKvPID0004_InitiateAutoDetectModemConnectionMessage())
                                         : new TKvPID0004_ConfigureConnectionParams();
    ASSERT_EQ(pm->Push(m), 0u);
    auto back = Reply();
    ASSERT_TRUE(back);
    EXPECT_EQ(static_cast<uint32_t>(back->ResultCode()), row.code) << row.kind << row.autoDetect;
    if (prepares) {
      EXPECT_EQ(prepares->load(), row.prepares) << row.kind << row.autoDetect;
    }
  }
  // The stack took the parameters: nothing was sent.
  EXPECT_TRUE(channel->Sent().empty());

  // The module disconnect: silent resets the stack's identity, otherwise it is sent.
  auto s = std::make_unique<TKindStack<IKvConnectionParamsStack>>(&pm->Config());
  auto* kind = s.get();
  pm->SetStack(std::move(s));
  ASSERT_EQ(pm->Push(new TKvNK730_DisconnectMessage(true)), 0u);
  auto back = Reply();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->ResultCode(), 0);
  EXPECT_EQ(kind->resets.load(), 1);
  EXPECT_TRUE(channel->Sent().empty());
  auto* spoken = new TKvNK730_DisconnectMessage(false);
  const uint32_t number = spoken->MsgNumber();
  ASSERT_EQ(pm->Push(spoken), 0u);
  back = Reply();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->ResultCode(), 0x02000042);  // the scripted answer
  EXPECT_EQ(channel->Sent(), std::vector<uint32_t>{number});

  // Without a stack nothing takes the parameters; the module is not connected.
  pm->SetStack(nullptr);
  ASSERT_EQ(pm->Push(new TKvPID0004_ConfigureConnectionParams()), 0u);
  back = Reply();
  ASSERT_TRUE(back);
  EXPECT_EQ(static_cast<uint32_t>(back->ResultCode()), E_CN_INVALID_MESSAGE);
  ASSERT_EQ(pm->Push(new TKvNK730_DisconnectMessage(true)), 0u);
  back = Reply();
  ASSERT_TRUE(back);
  EXPECT_EQ(static_cast<uint32_t>(back->ResultCode()), E_CN_NK730_NOT_CONNECTED);
}

}  // namespace
