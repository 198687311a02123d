// The communicator base and its command cycle, and the instance's serial
// session road against the panel simulator on a pseudo terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "minimal_communicator.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "quillon/core/kv_messages.h"
#include "quillon/core/kv_thread.h"
#include "quillon/core/quillon_instance.h"
#include "sim/panel.h"
#include "sim/pty.h"

using namespace quillon;
using quillon::test::TMinimalCommunicator;
using S = TCommunicationSteps;

namespace {

bool PumpUntil(const std::function<bool()>& cond, int limitMs = 20000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (std::chrono::steady_clock::now() < end) {
    platform::ProcessMessages();
    if (cond()) return true;
    platform::MsgWaitForMultipleObjects(0, nullptr, false, 10, platform::QS_ALLINPUT);
  }
  platform::ProcessMessages();
  return cond();
}

struct TPost {
  platform::UINT Msg;
  platform::WPARAM W;
  platform::LPARAM L;
};

class Session : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::EnsureMessageQueue();
    CreateSynchronizerWindow();
    FOwner = platform::CreateWindow("QuillonSessionOwner", "", [this](platform::HWND w, platform::UINT m,
                                                                      platform::WPARAM wp, platform::LPARAM lp) {
      if (m >= platform::WM_USER + 400) Posts.push_back({m, wp, lp});
      return platform::DefWindowProc(w, m, wp, lp);
    });
  }
  void TearDown() override {
    platform::DestroyWindow(FOwner);
    platform::SetTimeScale(1);
    DestroySynchronizerWindow();
  }
  int Count(platform::UINT m, platform::WPARAM w) const {
    return int(std::count_if(Posts.begin(), Posts.end(), [&](const TPost& p) { return p.Msg == m && p.W == w; }));
  }
  int Count(platform::UINT m) const {
    return int(std::count_if(Posts.begin(), Posts.end(), [&](const TPost& p) { return p.Msg == m; }));
  }
  void Serial(TQuillon& q, int com, int baud) {
    TKvConnectParams& p = *q.Params();
    p.ConnectType = TKvConnectType::ctSerial;
    p.SerialPort = com;
    p.BaudRate = baud;
    q.OwnerHandle = FOwner;
  }
  platform::HWND FOwner = 0;
  std::vector<TPost> Posts;
};

uint8_t Sum36(const sim::Bytes& b) {
  uint8_t s = 0;
  for (size_t i = 0; i < 36; ++i) s = uint8_t(s + b[i]);
  return s;
}

}  // namespace

TEST_F(Session, FirstByteSetsTheStep) {
  TQuillon q;
  q.OwnerHandle = FOwner;
  q.Params()->PanelFailedCmdDelay = 4321;
  q.Params()->PanelNbRetries = 5;
  auto* c = q.CreateCommunicator<TMinimalCommunicator>();
  struct Case {
    uint8_t First;
    S Expected;
  };
  for (const Case k : {Case{0x5F, S::UploadingGeneral_1}, Case{0x70, S::HangingUpLevel1_1}, Case{0x1F, S::Idle_1},
                       Case{0x9F, S::Idle_1}, Case{0x0F, S::WaitingForPanelConfirmation_1},
                       Case{0x2A, S::ModemSpeedOptimization_1}, Case{0x4A, S::ReceivePanelArm_1},
                       Case{0x6A, S::DownloadingGeneral_1}, Case{0xE0, S::UploadingEvents_1}}) {
    SCOPED_TRACE(int(k.First));
    q.SetCommunicationStep(S::Idle_1);
    c->ConfirmationTimer.SetEnabled(false);
    c->InputBuffer[3] = 9;
    platform::TMemoryStream s;
    const uint8_t frame[3] = {k.First, 1, 2};
    s.WriteBuffer(frame, 3);
    c->SendStringToPanel(s);
    EXPECT_EQ(q.CommunicationStep(), k.Expected);
    EXPECT_EQ(c->ConfirmationTimer.Enabled(), k.First == 0x0F);
    EXPECT_EQ(c->LastCommandByte(), k.First);
    EXPECT_EQ(c->LocalNbBytesReceived(), 0);
    EXPECT_EQ(c->InputBuffer[3], 0);
    EXPECT_TRUE(c->TimeOutTimer.Enabled());
    EXPECT_EQ(c->TimeOutTimer.Interval(), 4321u);
    EXPECT_EQ(c->CommandList()->MaxAttempts(), 5);
    EXPECT_TRUE(q.WaitingForPanelBytes);
  }
}

TEST_F(Session, CommandCycleGuards) {
  TQuillon q;
  auto* c = q.CreateCommunicator<TMinimalCommunicator>();
  q.SetCommunicationStep(S::Idle_1);

  // Paused: nothing sent, the timer left as it was.
  c->SetCommunicationIsPaused(true);
  c->CommandListTimer.SetEnabled(true);
  c->ProcessCommandListTimer();
  EXPECT_EQ(c->SendCurrentCommandCalls, 1);  // only the pause frame itself
  EXPECT_TRUE(c->CommandListTimer.Enabled());
  c->SetCommunicationIsPaused(false);
  EXPECT_EQ(q.CommunicationStep(), S::HangingUpLevel1_1);  // the pause frame's step
  q.SetCommunicationStep(S::Idle_1);
  const int before = c->SendCurrentCommandCalls;

  // A GPRS module still waiting for panel bytes: nothing sent, but the
  // cycle keeps looking.
  q.Params()->ModuleType = TKvModuleType::mtVRG730;
  q.WaitingForPanelBytes = true;
  c->CommandListTimer.SetEnabled(false);
  c->ProcessCommandListTimer();
  EXPECT_EQ(c->SendCurrentCommandCalls, before);
  EXPECT_TRUE(c->CommandListTimer.Enabled());

  // Hanging up: the cycle stops.
  q.Params()->ModuleType = TKvModuleType::mtNK730;
  q.SetCommunicationStep(S::HangingUpLevel1_1);
  c->ProcessCommandListTimer();
  EXPECT_EQ(c->SendCurrentCommandCalls, before);
  EXPECT_FALSE(c->CommandListTimer.Enabled());

  q.SetCommunicationStep(S::Idle_1);
  c->ProcessCommandListTimer();
  EXPECT_EQ(c->SendCurrentCommandCalls, before + 1);
}

TEST_F(Session, PanelIdCheck) {
  TQuillon q;
  q.OwnerHandle = FOwner;
  auto* c = q.CreateCommunicator<TMinimalCommunicator>();
  c->FilePanelID = 0x1234;
  c->ModulePanelID = 0x1234;
  q.Params()->EndUserVersion = false;
  EXPECT_TRUE(c->ValidPanelID());
  c->ModulePanelID = 0x4321;
  EXPECT_FALSE(c->ValidPanelID());
  EXPECT_EQ(Count(WM_Quillon_Msg, 105), 1);
  c->IncomingCallAccepted = true;
  EXPECT_TRUE(c->ValidPanelID());
  c->IncomingCallAccepted = false;
  q.Params()->EndUserVersion = true;  // compared and logged, not refused
  EXPECT_TRUE(c->ValidPanelID());
  EXPECT_EQ(Count(WM_Quillon_Msg, 105), 1);
}

TEST_F(Session, PauseFailsQueuedTasks) {
  TQuillon q;
  q.OwnerHandle = FOwner;
  auto* c = q.CreateCommunicator<TMinimalCommunicator>();
  for (int task : {11, 11, 12}) {
    auto cmd = std::make_unique<TKvCommand>();
    cmd->Command = cmdUpload;
    cmd->ClientTaskID = task;
    c->CommandList()->Add(std::move(cmd));
  }
  c->SetCommunicationIsPaused(true);
  PumpUntil([&] { return Count(WM_EndUserOperationFailed) >= 2; }, 5000);
  EXPECT_EQ(Count(WM_EndUserOperationFailed, 11), 1);
  EXPECT_EQ(Count(WM_EndUserOperationFailed, 12), 1);
  EXPECT_EQ(Count(WM_TransferRecordsCompleted, 11), 1);
  EXPECT_FALSE(c->CommandListTimer.Enabled());
}

TEST_F(Session, SerialDialCommandAndHangUp) {
  sim::TPtyPort pty(44);
  sim::TPanelSim panel(pty, false);
  TQuillon q;
  Serial(q, 44, 19200);
  q.Params()->PanelFailedCmdDelay = 20000;
  std::vector<uint8_t> init;
  q.OnInitString = [&](TQuillon& sender, const std::vector<uint8_t>& s) {
    init = s;
    auto* c = sender.CreateCommunicator<TMinimalCommunicator>();
    c->Initialize(s, sender.QuillonPort(), true, false);
  };
  const uint32_t start = platform::GetTickCount();
  ASSERT_TRUE(q.ConfigureModemAndDial(false, "secret", false));
  EXPECT_EQ(q.CommunicationStep(), S::Connected_1);
  ASSERT_TRUE(PumpUntil([&] { return !panel.Frames().empty(); }));
  const sim::TPanelFrame f = panel.Frames()[0];
  EXPECT_EQ(f.WakeUpBytes, 37);
  EXPECT_EQ(f.Data[0], 0x5F);
  EXPECT_EQ(f.Data[1], 0x20);
  EXPECT_TRUE(std::all_of(f.Data.begin() + 2, f.Data.begin() + 36, [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(f.Data[36], Sum36(f.Data));
  EXPECT_GE(platform::TickDiff(f.Tick, f.WakeUpTick), 1000u - 20u);
  EXPECT_GE(platform::TickDiff(f.Tick, start), 1000u);
  EXPECT_EQ(f.Baud, 19200);

  ASSERT_TRUE(PumpUntil([&] { return q.Communicator() != nullptr; }));
  EXPECT_EQ(init, sim::TPanelSim::InitString());
  EXPECT_FALSE(q.ConfigureModemAndDial(false, "", false));  // refused while connected
  EXPECT_EQ(q.CommunicationStep(), S::Connected_1);
  EXPECT_EQ(q.Communicator(), q.Communicator());

  // One command through the cycle: sent, answered, task completed.
  auto* c = static_cast<TMinimalCommunicator*>(q.Communicator());
  auto cmd = std::make_unique<TKvCommand>();
  cmd->Command = cmdUpload;
  cmd->StartByte = 0x5A;
  cmd->ClientTaskID = 21;
  c->CommandList()->Add(std::move(cmd));
  c->CommandListTimer.SetEnabled(true);
  ASSERT_TRUE(PumpUntil([&] { return Count(WM_EndUserOperationCompleted, 21) == 1; }));
  EXPECT_EQ(panel.Frames().back().Data[0], 0x5A);
  EXPECT_EQ(q.CommunicationStep(), S::UploadingGeneral_1);

  // A queued task is failed on hang-up; the terminate frame goes out.
  auto queued = std::make_unique<TKvCommand>();
  queued->Command = cmdUpload;
  queued->StartByte = 0x5B;
  queued->ClientTaskID = 22;
  c->CommandList()->Add(std::move(queued));
  ASSERT_TRUE(q.HangUp());
  EXPECT_EQ(q.CommunicationStep(), S::HangingUpLevel1_1);
  ASSERT_TRUE(PumpUntil([&] { return q.CommunicationStep() == S::OffLine_1; }));
  EXPECT_EQ(Count(WM_PanelHangUpReceived), 1);
  ASSERT_TRUE(PumpUntil([&] { return panel.Frames().back().Data[0] == 0x70; }));
  EXPECT_EQ(panel.Frames().back().Data[36], Sum36(panel.Frames().back().Data));
  EXPECT_EQ(Count(WM_EndUserOperationFailed, 22), 1);
  EXPECT_EQ(Count(WM_TransferRecordsCompleted, 22), 1);
  EXPECT_EQ(Count(WM_EndUserOperationCompleted, 22), 0);
  EXPECT_TRUE(c->HangUpCompleted());
  EXPECT_TRUE(q.QuillonPort()->Disconnecting() || !q.QuillonPort()->Active());
}

TEST_F(Session, SilentPanelGetsThreeRates) {
  platform::SetTimeScale(10);
  sim::TPtyPort pty(45);
  sim::TPanelSim panel(pty, true);
  TQuillon q;
  Serial(q, 45, 9600);
  q.Params()->PanelFailedCmdDelay = 3000;
  q.Params()->DirectConnectNbTries = 3;
  q.Params()->UseDirectConnectNbTries = true;
  ASSERT_TRUE(q.ConfigureModemAndDial(false, "", false));
  ASSERT_TRUE(PumpUntil([&] { return Count(WM_SerialConnectorProblem) > 0; }, 30000));
  EXPECT_EQ(Count(WM_SerialConnectorProblem, 0), 1);
  EXPECT_EQ(Count(WM_Quillon_Msg, 113), 1);
  const auto frames = panel.Frames();
  ASSERT_EQ(frames.size(), 3u);
  const int rates[] = {9600, 19200, 38400};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(frames[i].Data[0], 0x5F);
    EXPECT_EQ(frames[i].WakeUpBytes, 37);
    EXPECT_EQ(frames[i].Baud, rates[i]);
  }
  EXPECT_EQ(Count(WM_ConnectionParamsChanged, 1), 2);
}
