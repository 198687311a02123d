// The communicator base and its command cycle, and the instance's serial
// session road against the panel simulator on a pseudo terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>
#include <vector>

#include "minimal_communicator.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "quillon/core/kv_messages.h"
#include "quillon/core/kv_thread.h"
#include "quillon/core/quillon_instance.h"
#include "quillon/core/kv_debug.h"
#include "platform/hresult.h"
#include "sim/echo.h"
#include "sim/hayes_modem.h"
#include "sim/netserver.h"
#include "sim/panel.h"
#include "sim/pty.h"
#include "temp_folder.h"

using namespace quillon;
using quillon::test::TMinimalCommunicator;
using S = TCommunicationSteps;

namespace {

// Pumps this thread's messages until cond holds or limitMs has passed, and tells whether it held.
// Conditions here depend on window messages as well as on state changed by simulator threads, so
// the loop must both dispatch and look again by itself.
bool PumpUntil(const std::function<bool()>& cond, int limitMs = 20000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (std::chrono::steady_clock::now() < end) {
    platform::ProcessMessages();
    if (cond()) return true;
    // Waits on no handles: queued input ends the wait at once, otherwise 10 ms do, so a change
    // that posts no message to this thread is still noticed soon.
    platform::MsgWaitForMultipleObjects(0, nullptr, false, 10, platform::QS_ALLINPUT);
  }
  // One more pump and check after the deadline, so a condition that came true during the last wait
  // still counts.
  platform::ProcessMessages();
  return cond();
}

// One message as the owner window received it, kept in order of arrival.
struct TPost {
  platform::UINT Msg;
  platform::WPARAM W;
  platform::LPARAM L;
};

// Fixture for the session tests. It makes the minimal communicator the one created for the KLX
// family, prepares an account for the simulated panel, and opens an owner window that records the
// instance's notices in Posts. A test has to put FOwner into the instance's OwnerHandle, directly,
// through Serial or as the ReferenceHandle line, or Posts stays empty.
class Session : public ::testing::Test {
 protected:
  void SetUp() override {
    // The registration outlives the test, which is why TearDown takes it back with nullptr.
    RegisterCommunicatorFamily(TCommunicatorFamily::KLX, [](TQuillon* owner, TKvManagerThread* port) {
      return std::make_unique<TMinimalCommunicator>(owner, port);
    });
    FAccount.SetShortString(TAccountRecord::NameOffset, 50, "Site 7");
    // The panel ID is stored as four characters; the tests later expect the found account to
    // report it as the number 0x1234.
    FAccount.SetShortString(TAccountRecord::PanelIDTextOffset, 4, "1234");
    FAccount.SetShortString(TAccountRecord::PCPasswordTextOffset, 4, "5678");
    FAccount.SetInt(TAccountRecord::AccountNoOffset, 7);
    platform::EnsureMessageQueue();
    CreateSynchronizerWindow();
    // The window must exist before a test copies FOwner into an instance; the lambda captures the
    // fixture, so TearDown destroys the window while Posts is still alive.
    FOwner = platform::CreateWindow("QuillonSessionOwner", "", [this](platform::HWND w, platform::UINT m,
                                                                      platform::WPARAM wp, platform::LPARAM lp) {
      // Messages below WM_USER + 400 are left out of Posts, but they still go on to DefWindowProc
      // like the others.
      if (m >= platform::WM_USER + 400) Posts.push_back({m, wp, lp});
      return platform::DefWindowProc(w, m, wp, lp);
    });
  }
  // Undoes the state that would reach the next test: the registered family, the window, the time
  // scale a test may have raised, and the synchronizer window.
  void TearDown() override {
    RegisterCommunicatorFamily(TCommunicatorFamily::KLX, nullptr);
    platform::DestroyWindow(FOwner);
    platform::SetTimeScale(1);
    DestroySynchronizerWindow();
  }
  // Counts one message with one wParam, which in these tests carries a task number, a problem code
  // or a connection status.
  int Count(platform::UINT m, platform::WPARAM w) const {
    return int(std::count_if(Posts.begin(), Posts.end(), [&](const TPost& p) { return p.Msg == m && p.W == w; }));
  }
  int Count(platform::UINT m) const {
    return int(std::count_if(Posts.begin(), Posts.end(), [&](const TPost& p) { return p.Msg == m; }));
  }
  // Points the instance at a simulated serial port: com has to be the number the test gave its
  // TPtyPort.
  void Serial(TQuillon& q, int com, int baud) {
    TKvConnectParams& p = *q.Params();
    p.ConnectType = TKvConnectType::ctSerial;
    p.SerialPort = com;
    p.BaudRate = baud;
    q.OwnerHandle = FOwner;
  }
  // Filled by the window procedure while a test pumps or while the instance sends to the window,
  // so counts can grow during either.
  platform::HWND FOwner = 0;
  std::vector<TPost> Posts;
  // Instances are handed the address of this record and the tests compare that address, so it must
  // outlive the instance, as a fixture member does.
  TAccountRecord FAccount;
};

// Adds the first 36 bytes modulo 256, the checksum that a 37-byte panel frame carries in byte 36;
// b must hold at least 36 bytes. For 0x5F, 0x20 and 34 zeros the result is 0x7F.
uint8_t Sum36(const sim::Bytes& b) {
  uint8_t s = 0;
  for (size_t i = 0; i < 36; ++i) s = uint8_t(s + b[i]);
  return s;
}

}  // namespace

// Sends three-byte frames straight through the communicator, with no port opened, and checks that
// the first byte alone picks the next step: bytes 1 and 2 are the same in each case.
TEST_F(Session, FirstByteSetsTheStep) {
  TQuillon q;
  q.OwnerHandle = FOwner;
  // Values unlike each other and easy to recognize, so the checks below can tell that the time-out
  // interval and the attempt limit were taken from the parameters.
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
    // Goes back to idle so that the step left by the previous case can't pass for the result of
    // this one; the confirmation timer is switched off for the same reason.
    q.SetCommunicationStep(S::Idle_1);
    c->ConfirmationTimer.SetEnabled(false);
    // A stale byte in the input buffer; it must be zero after the send, which shows that a new
    // command starts with an emptied buffer.
    c->InputBuffer[3] = 9;
    platform::TMemoryStream s;
    const uint8_t frame[3] = {k.First, 1, 2};
    s.WriteBuffer(frame, 3);
    c->SendStringToPanel(s);
    EXPECT_EQ(q.CommunicationStep(), k.Expected);
    // Of the bytes tried, 0x0F is the one that must start the confirmation timer; the others must
    // leave it off.
    EXPECT_EQ(c->ConfirmationTimer.Enabled(), k.First == 0x0F);
    EXPECT_EQ(c->LastCommandByte(), k.First);
    EXPECT_EQ(c->LocalNbBytesReceived(), 0);
    EXPECT_EQ(c->InputBuffer[3], 0);
    // Each frame sent, whatever its first byte, must start the wait for an answer.
    EXPECT_TRUE(c->TimeOutTimer.Enabled());
    EXPECT_EQ(c->TimeOutTimer.Interval(), 4321u);
    EXPECT_EQ(c->CommandList()->MaxAttempts(), 5);
    EXPECT_TRUE(q.WaitingForPanelBytes);
  }
}

// Calls the timer's handler directly instead of waiting for it, so each guard is tested at a known
// moment. SendCurrentCommandCalls tells whether the handler got as far as sending.
TEST_F(Session, CommandCycleGuards) {
  TQuillon q;
  auto* c = q.CreateCommunicator<TMinimalCommunicator>();
  q.SetCommunicationStep(S::Idle_1);

  // Paused: nothing sent, the timer left as it was.
  c->SetCommunicationIsPaused(true);
  // Switched on by hand so that the check after the call can tell a timer left alone from one that
  // the handler stopped.
  c->CommandListTimer.SetEnabled(true);
  c->ProcessCommandListTimer();
  EXPECT_EQ(c->SendCurrentCommandCalls, 1);  // only the pause frame itself
  EXPECT_TRUE(c->CommandListTimer.Enabled());
  c->SetCommunicationIsPaused(false);
  EXPECT_EQ(q.CommunicationStep(), S::HangingUpLevel1_1);  // the pause frame's step
  q.SetCommunicationStep(S::Idle_1);
  // Baseline for the checks below, because the pause frame has already raised the counter.
  const int before = c->SendCurrentCommandCalls;

  // A GPRS module still waiting for panel bytes: nothing sent, but the
  // cycle keeps looking.
  q.Params()->ModuleType = TKvModuleType::mtVRG730;
  q.WaitingForPanelBytes = true;
  // Off before the call, so finding it on afterwards proves that the handler itself started it
  // again.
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

  // The module type stays as in the previous block, so it is the return to idle that lets exactly
  // one send through.
  q.SetCommunicationStep(S::Idle_1);
  c->ProcessCommandListTimer();
  EXPECT_EQ(c->SendCurrentCommandCalls, before + 1);
}

// Compares the ID from the file with the ID the module reports. A mismatch is refused with message
// 105, except for an accepted incoming call or in the end-user version.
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
  // Read without pumping in between, so the notice has to reach the window during ValidPanelID
  // itself.
  EXPECT_EQ(Count(WM_Quillon_Msg, 105), 1);
  c->IncomingCallAccepted = true;
  EXPECT_TRUE(c->ValidPanelID());
  c->IncomingCallAccepted = false;
  q.Params()->EndUserVersion = true;  // compared and logged, not refused
  EXPECT_TRUE(c->ValidPanelID());
  // Still 1: neither of the two tolerated mismatches may report 105 again.
  EXPECT_EQ(Count(WM_Quillon_Msg, 105), 1);
}

// Pausing must fail the waiting work once per task and not once per command: three commands are
// queued, but task 11 owns two of them, so two failure notices are expected.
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
  // The result is not checked here because the exact counts below decide; waiting for two or more
  // also lets a duplicate notice show up there.
  PumpUntil([&] { return Count(WM_EndUserOperationFailed) >= 2; }, 5000);
  EXPECT_EQ(Count(WM_EndUserOperationFailed, 11), 1);
  EXPECT_EQ(Count(WM_EndUserOperationFailed, 12), 1);
  // The failed task must also be closed with a transfer-completed notice, again once for its two
  // commands.
  EXPECT_EQ(Count(WM_TransferRecordsCompleted, 11), 1);
  EXPECT_FALSE(c->CommandListTimer.Enabled());
}

// Follows one whole serial session: the dial with its wake-up and first frame, the identification
// of the panel, one command through the cycle, and a hang-up with a command still queued.
TEST_F(Session, SerialDialCommandAndHangUp) {
  sim::TPtyPort pty(44);
  sim::TPanelSim panel(pty, false);
  TQuillon q;
  Serial(q, 44, 19200);
  // A long wait for answers, so that a slow machine doesn't bring a repeated frame among those
  // examined below.
  q.Params()->PanelFailedCmdDelay = 20000;
  // Taken before the dial, so that the pause can also be measured from this side of the line.
  const uint32_t start = platform::GetTickCount();
  ASSERT_TRUE(q.ConfigureModemAndDial(&FAccount, nullptr, nullptr, false, "secret", nullptr, false, false));
  // On a serial line there is nothing to dial, so the step is already Connected_1 on return,
  // before the panel has answered.
  EXPECT_EQ(q.CommunicationStep(), S::Connected_1);
  ASSERT_TRUE(PumpUntil([&] { return !panel.Frames().empty(); }));
  const sim::TPanelFrame f = panel.Frames()[0];
  // The simulator counts the wake-up apart from the frame: 37 bytes of wake-up, then 37 bytes of
  // data whose last one is the checksum.
  EXPECT_EQ(f.WakeUpBytes, 37);
  EXPECT_EQ(f.Data[0], 0x5F);
  EXPECT_EQ(f.Data[1], 0x20);
  EXPECT_TRUE(std::all_of(f.Data.begin() + 2, f.Data.begin() + 36, [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(f.Data[36], Sum36(f.Data));
  // The panel's thread stamps the wake-up when it has read it: a late wake-up
  // of that thread (a loaded machine, a sanitizer build) shortens the gap it
  // measures, so the floor allows for that; no pause at all gives a gap near 0.
  EXPECT_GE(platform::TickDiff(f.Tick, f.WakeUpTick), 1000u - 200u);
  // This gap needs no allowance: a late simulator thread stamps the frame later, which can only
  // make it longer.
  EXPECT_GE(platform::TickDiff(f.Tick, start), 1000u);
  EXPECT_EQ(f.Baud, 19200);

  // The communicator appears once the panel's init answer has been recognized, so none of the
  // checks that use it may come before this wait.
  ASSERT_TRUE(PumpUntil([&] { return q.Communicator() != nullptr; }));
  const sim::Bytes init = sim::TPanelSim::InitString();
  EXPECT_TRUE(std::equal(init.begin(), init.end(), q.PanelInitString().begin()));
  EXPECT_EQ(q.ProductType, TProductType::Halvard_KLX_538);
  EXPECT_EQ(q.Communicator()->InitAnswer, std::vector<uint8_t>(init.begin(), init.end()));
  EXPECT_EQ(q.Communicator()->FoundAccount().PanelID(), 0x1234);
  // Compares addresses: the communicator works on the caller's record and not on a copy.
  EXPECT_EQ(q.Communicator()->AccountRecord(), &FAccount);
  EXPECT_FALSE(q.ConfigureModemAndDial(&FAccount, nullptr, nullptr, false, "", nullptr, false, false));  // refused while connected
  EXPECT_EQ(q.CommunicationStep(), S::Connected_1);
  EXPECT_EQ(q.Communicator(), q.Communicator());

  // One command through the cycle: sent, answered, task completed.
  auto* c = static_cast<TMinimalCommunicator*>(q.Communicator());
  auto cmd = std::make_unique<TKvCommand>();
  cmd->Command = cmdUpload;
  // Starts with 0x5A instead of the 0x5F tested before, and still has to lead to the general
  // upload step.
  cmd->StartByte = 0x5A;
  cmd->ClientTaskID = 21;
  c->CommandList()->Add(std::move(cmd));
  // The command goes out when this timer fires, so it is switched on after the command is in the
  // list.
  c->CommandListTimer.SetEnabled(true);
  ASSERT_TRUE(PumpUntil([&] { return Count(WM_EndUserOperationCompleted, 21) == 1; }));
  EXPECT_EQ(panel.Frames().back().Data[0], 0x5A);
  EXPECT_EQ(q.CommunicationStep(), S::UploadingGeneral_1);

  // A queued task is failed on hang-up; the terminate frame goes out.
  auto queued = std::make_unique<TKvCommand>();
  // Nothing is pumped between queueing and HangUp, so the timer gets no chance to send this
  // command; it must end as failed and never as completed.
  queued->Command = cmdUpload;
  queued->StartByte = 0x5B;
  queued->ClientTaskID = 22;
  c->CommandList()->Add(std::move(queued));
  ASSERT_TRUE(q.HangUp());
  EXPECT_EQ(q.CommunicationStep(), S::HangingUpLevel1_1);
  ASSERT_TRUE(PumpUntil([&] { return q.CommunicationStep() == S::OffLine_1; }));
  EXPECT_EQ(Count(WM_PanelHangUpReceived), 1);
  // Waited for separately, because the simulator reads the line on its own thread and may see the
  // frame after the instance has gone off line.
  ASSERT_TRUE(PumpUntil([&] { return panel.Frames().back().Data[0] == 0x70; }));
  EXPECT_EQ(panel.Frames().back().Data[36], Sum36(panel.Frames().back().Data));
  EXPECT_EQ(Count(WM_EndUserOperationFailed, 22), 1);
  EXPECT_EQ(Count(WM_TransferRecordsCompleted, 22), 1);
  EXPECT_EQ(Count(WM_EndUserOperationCompleted, 22), 0);
  EXPECT_TRUE(c->HangUpCompleted());
  // The close of the port may still be running or may already be finished at this point, and both
  // are accepted.
  EXPECT_TRUE(q.QuillonPort()->Disconnecting() || !q.QuillonPort()->Active());
}

// The last hang-up phase has asked the manager thread to close the port,
// and the instance closes it itself (or goes) before that request is
// served: the request is served inside that disconnect's wait for the
// receiver thread, and it waits for that disconnect instead of closing the
// port under the running receiver (a sanitizer build sees the receiver's
// reads of the freed port otherwise).
TEST_F(Session, ADisconnectServedInsideAnotherWaitsForIt) {
  // Runs the same race twice, each time with a new port, panel and instance: first the instance
  // closes the channel, then it is destroyed.
  for (const bool destroy : {false, true}) {
    SCOPED_TRACE(destroy ? "instance destroyed" : "port closed by the instance");
    sim::TPtyPort pty(46);
    sim::TPanelSim panel(pty, false);
    auto q = std::make_unique<TQuillon>();
    Serial(*q, 46, 19200);
    q->Params()->PanelFailedCmdDelay = 20000;
    ASSERT_TRUE(q->ConfigureModemAndDial(&FAccount, nullptr, nullptr, false, "", nullptr, false, false));
    ASSERT_TRUE(PumpUntil([&] { return q->Communicator() != nullptr; }));
    // Without a running receiver the disconnect would have no thread to wait for, and the nested
    // request would not be served inside it.
    ASSERT_NE(q->QuillonPort()->ReceiverThread(), nullptr);
    // Goes straight to the last phase, with no terminate frame sent first, to get the close
    // request under way.
    q->HangUpPhase3();
    // The manager thread's request waits for this thread.
    ASSERT_EQ(platform::MsgWaitForMultipleObjects(0, nullptr, false, 10000, platform::QS_SENDMESSAGE),
              platform::WAIT_OBJECT_0);
    // The wait above only reports that a sent message is pending and doesn't dispatch it, so the
    // request is still unserved when the close or the destructor starts.
    if (destroy) {
      q.reset();
    } else {
      // Returns only when the port is inactive and its receiver thread is gone, even though the
      // request is served on the way.
      EXPECT_EQ(q->EXChannelClose(), platform::S_OK);
      EXPECT_FALSE(q->QuillonPort()->Active());
      EXPECT_EQ(q->QuillonPort()->ReceiverThread(), nullptr);
      // Served by now or later, the request finds nothing more to close; a
      // new connection on the same port follows.
      PumpUntil([&] { return !q->QuillonPort()->Disconnecting(); }, 5000);
      EXPECT_FALSE(q->QuillonPort()->Disconnecting());
      // Opening again shows that the late request didn't leave the port in a state that blocks a
      // new connection.
      EXPECT_EQ(q->EXChannelOpen(), platform::S_OK);
      EXPECT_TRUE(q->QuillonPort()->Active());
    }
  }
}

// A panel that hears but doesn't answer: the instance must try three baud rates, one frame at
// each, and then report the problem once.
TEST_F(Session, SilentPanelGetsThreeRates) {
  platform::SetTimeScale(10);
  sim::TPtyPort pty(45);
  sim::TPanelSim panel(pty, true);
  TQuillon q;
  Serial(q, 45, 9600);
  q.Params()->PanelFailedCmdDelay = 3000;
  // The number of tries counts only together with the flag on the next line, so the test sets
  // both.
  q.Params()->DirectConnectNbTries = 3;
  q.Params()->UseDirectConnectNbTries = true;
  ASSERT_TRUE(q.ConfigureModemAndDial(&FAccount, nullptr, nullptr, false, "", nullptr, false, false));
  ASSERT_TRUE(PumpUntil([&] { return Count(WM_SerialConnectorProblem) > 0; }, 30000));
  EXPECT_EQ(Count(WM_SerialConnectorProblem, 0), 1);
  EXPECT_EQ(Count(WM_Quillon_Msg, 113), 1);
  // The problem notice comes after the last try, so the list is complete when it is read here.
  const auto frames = panel.Frames();
  ASSERT_EQ(frames.size(), 3u);
  // Starts at the configured rate and doubles with each try.
  const int rates[] = {9600, 19200, 38400};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(frames[i].Data[0], 0x5F);
    EXPECT_EQ(frames[i].WakeUpBytes, 37);
    EXPECT_EQ(frames[i].Baud, rates[i]);
  }
  // One notice per change of rate, not per try: 9600 to 19200 and 19200 to 38400 make two.
  EXPECT_EQ(Count(WM_ConnectionParamsChanged, 1), 2);
}

namespace {

// A modem connector for the road's tests: dials with ATDT and the account's
// number, and takes CONNECT as the line being up, as a Hayes modem answers.
class TDialingModem : public TKvModemConnectorBase {
 public:
  // Keeps the instance as well as handing it to the base, because Disconnect has to call back into
  // it.
  TDialingModem(TQuillon* owner) : TKvModemConnectorBase(owner, owner->QuillonPort()), FInstance(owner) {}
  // Notes how it was called and returns ConfigureResult, so a test can make the configuration fail
  // without a modem on the line.
  bool ConfigureModem(bool already) override {
    ++Configures;
    AlreadyConfigured = already;
    return ConfigureResult;
  }
  void SetAccountRecord(const TAccountRecord* record) override { Account = record; }
  // Refuses unless the instance is off line and an account was set before. With the number 5551234
  // it sends ATDT5551234 and a carriage return; the connection itself is reported later by
  // GetATCommandsResult.
  bool Connect() override {
    if (CommunicationStep() != S::OffLine_1 || !Account) return false;
    const std::string dial = "ATDT" + Account->PhoneNumber() + "\r";
    ComPort()->SendBytes(reinterpret_cast<const uint8_t*>(dial.data()), int32_t(dial.size()), 2000);
    SetCommunicationStep(S::Dialing_1);
    return true;
  }
  // Ends the hang-up by running the instance's last phase, which takes the session off line.
  bool Disconnect() override {
    ++Disconnects;
    FInstance->HangUpPhase3();
    return true;
  }
  // Text without CONNECT is left in ModemAnswerString for a later look. Once CONNECT is found the
  // text is cleared, so that the same answer can't be taken twice.
  void GetATCommandsResult(int32_t) override {
    if (ModemAnswerString.find("CONNECT") == std::string::npos) return;
    ModemAnswerString.clear();
    SetConnected(true);
    SetCommunicationStep(S::Connected_1);
    SetWaitingForPanelBytes(true);
  }
  // Borrowed from the caller and never freed here; the test compares the address.
  const TAccountRecord* Account = nullptr;
  bool ConfigureResult = true, AlreadyConfigured = false;
  int Configures = 0, Disconnects = 0;

 private:
  TQuillon* FInstance;
};

// An IP-module connector whose module takes the log-on at once.
class TAcceptingModule : public TKvIPModuleConnectorBase {
 public:
  using TKvIPModuleConnectorBase::TKvIPModuleConnectorBase;
  // This setter and the two after it only record the value, so the test can see which parameters
  // reach the connector.
  void SetIPPassword(const std::string& p) override { Password = p; }
  void SetCommandTimeout(int32_t ms) override { CommandTimeout = ms; }
  void SetKeepAliveDelay(int32_t ms) override { KeepAlive = ms; }
  // Succeeds inside the call and exchanges nothing with the peer. The connected state is set
  // before OnConnected runs, so the handler already finds the connector connected; an empty
  // handler is skipped.
  bool Connect() override {
    ++Connects;
    SetConnected(true);
    if (OnConnected) OnConnected(*this);
    return true;
  }
  // DoDisconnected is what tells the instance that the module is gone, so the session can finish
  // its hang-up.
  bool Disconnect() override {
    ++Disconnects;
    DoDisconnected();
    return true;
  }
  std::string Password;
  int32_t CommandTimeout = 0, KeepAlive = 0;
  int Connects = 0, Disconnects = 0;
};

}  // namespace

// The road over a modem: the connector dials, the simulator answers CONNECT, and the panel then
// identifies itself without being asked.
TEST_F(Session, ModemRoadDialsAndIdentifies) {
  sim::TPtyPort pty(49);
  sim::THayesModem modem(pty);
  // Two 0xFF bytes go ahead of the init string, so the instance has to find the string behind
  // them.
  sim::Bytes greeting{0xFF, 0xFF};
  const sim::Bytes init = sim::TPanelSim::InitString(5, 0x1234, true);
  greeting.insert(greeting.end(), init.begin(), init.end());
  uint8_t setup[ModemSetupRecordSize] = {};
  // The setup record stays the caller's memory; the instance writes the baud rate into it, which
  // is checked below.
  TQuillon q(3, setup);
  q.Params()->ConnectType = TKvConnectType::ctModem;
  q.Params()->SerialPort = 49;
  q.Params()->BaudRate = 57600;
  q.OwnerHandle = FOwner;
  // The instance takes ownership, so the pointer fetched next is valid only while this connector
  // stays installed.
  q.SetModemConnector(std::make_unique<TDialingModem>(&q));
  auto* m = static_cast<TDialingModem*>(q.ModemConnector());
  FAccount.SetShortString(TAccountRecord::PhoneNumberOffset, 32, "5551234");
  TKvDateTimeRecord clock;
  uint8_t counters[16] = {};
  ASSERT_TRUE(q.ConfigureModemAndDial(&FAccount, nullptr, &clock, false, "", counters, false, true));
  EXPECT_EQ(m->Configures, 1);
  EXPECT_TRUE(m->AlreadyConfigured);
  EXPECT_EQ(m->Account, &FAccount);
  EXPECT_EQ(q.LocalChangeBlockCounters(), counters);
  EXPECT_EQ(q.CommunicationStep(), S::Dialing_1);
  // The rate is stored low byte first: 57600 is 0xE100, so the two bytes are 0x00 and 0xE1.
  EXPECT_EQ(setup[ModemSetupBaudRateOffset] | setup[ModemSetupBaudRateOffset + 1] << 8, 57600 & 0xFFFF);
  // On CONNECT the session waits for the panel, which speaks first.
  ASSERT_TRUE(PumpUntil([&] { return q.CommunicationStep() == S::Connected_1; }));
  EXPECT_TRUE(q.WaitingForPanelBytes);
  EXPECT_EQ(modem.Commands().at(0), "ATDT5551234");
  ASSERT_TRUE(pty.Write(greeting));
  ASSERT_TRUE(PumpUntil([&] { return q.Communicator() != nullptr; }));
  EXPECT_EQ(q.ProductType, TProductType::Halvard_KLX_538);
  EXPECT_EQ(q.Communicator()->PravikDateTime(), &clock);
  EXPECT_EQ(q.Communicator()->FoundAccount().PanelID(), 0x1234);

  // The hang-up on a modem line ends through the modem connector.
  ASSERT_TRUE(q.HangUp());
  ASSERT_TRUE(PumpUntil([&] { return m->Disconnects == 1; }));
  EXPECT_EQ(q.CommunicationStep(), S::OffLine_1);
}

// When the connector can't be configured the dial must fail as a whole: the port, if it was opened
// for it, is closed again and the step is off line. No modem simulator is attached, as nothing
// gets as far as dialing.
TEST_F(Session, ModemConfigurationFailureEndsTheRoad) {
  sim::TPtyPort pty(50);
  TQuillon q;
  q.Params()->ConnectType = TKvConnectType::ctModem;
  q.Params()->SerialPort = 50;
  q.OwnerHandle = FOwner;
  q.SetModemConnector(std::make_unique<TDialingModem>(&q));
  static_cast<TDialingModem*>(q.ModemConnector())->ConfigureResult = false;
  EXPECT_FALSE(q.ConfigureModemAndDial(&FAccount, nullptr, nullptr, false, "", nullptr, false, false));
  EXPECT_FALSE(q.QuillonPort()->Active());
  EXPECT_EQ(q.CommunicationStep(), S::OffLine_1);
}

// The road over an IP module: parameters arrive as text lines, the connector accepts at once, and
// the first panel frame goes out without a wake-up.
TEST_F(Session, IPModuleRoadLogsOnWithoutWakeUp) {
  std::promise<void> done;
  std::shared_future<void> end = done.get_future().share();
  std::mutex lock;
  sim::TPanelSim* panel = nullptr;
  // The panel simulator lives on the stack of the server's handler. The test reaches it through
  // the panel pointer under the lock, and the handler clears the pointer before its simulator goes
  // out of scope.
  sim::TTcpServer server([&](sim::TSocketLink& link) {
    sim::TPanelSim sim(link, false);
    {
      std::lock_guard<std::mutex> g(lock);
      panel = &sim;
    }
    // Keeps the simulator and its link alive until the test has finished with them.
    end.wait();
    std::lock_guard<std::mutex> g(lock);
    panel = nullptr;
  });
  TQuillon q;
  q.SetIPModuleConnector(std::make_unique<TAcceptingModule>(&q, q.QuillonPort()));
  auto* module = static_cast<TAcceptingModule*>(q.IPModuleConnector());
  platform::TStringList lines;
  lines.Add("ConnectType=2");
  lines.Add("IPAddress=127.0.0.1");
  lines.Add("IPPort=" + server.PortText());
  lines.Add("IPCmdTimeOut=4321");
  lines.Add("KeepAliveDelay=1234");
  lines.Add("IPPassword=modpw77");
  // The window handle travels as decimal text and must come back unchanged in OwnerHandle.
  lines.Add("ReferenceHandle=" + std::to_string(int64_t(FOwner)));
  q.SetConnectionParams(lines);
  EXPECT_EQ(q.OwnerHandle, FOwner);
  // The command time-out has to be with the connector as soon as the lines are set, before
  // Connect.
  EXPECT_EQ(module->CommandTimeout, 4321);
  q.SetAccountRecord(&FAccount, nullptr);
  ASSERT_TRUE(q.Connect());
  EXPECT_EQ(module->Connects, 1);
  EXPECT_EQ(module->Password, "modpw77");
  ASSERT_TRUE(PumpUntil([&] { return q.Communicator() != nullptr; }));
  EXPECT_EQ(module->KeepAlive, 1234);
  EXPECT_GT(Count(WM_ConnectionStatus, 2), 0);
  // Statuses 3 and 4 must each come exactly once, while status 2 may be repeated.
  EXPECT_EQ(Count(WM_ConnectionStatus, 3), 1);
  EXPECT_EQ(Count(WM_ConnectionStatus, 4), 1);
  {
    std::lock_guard<std::mutex> g(lock);
    ASSERT_NE(panel, nullptr);
    const auto frames = panel->Frames();
    // A single frame means that the panel's first answer was accepted without a retry.
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].WakeUpBytes, 0);
    EXPECT_EQ(frames[0].Data[0], 0x5F);
  }
  EXPECT_EQ(q.Communicator()->AccountRecord(), &FAccount);

  ASSERT_TRUE(q.HangUp());
  ASSERT_TRUE(PumpUntil([&] { return module->Disconnects == 1; }));
  EXPECT_EQ(q.CommunicationStep(), S::OffLine_1);
  // Lets the server's handler return, which drops the simulator and its link.
  done.set_value();
}

// With the manual sequence the instance stops once the module is connected: status 3 comes, status
// 4 doesn't, and the step doesn't reach Connected_1.
TEST_F(Session, ManualSequenceStopsAfterTheModule) {
  sim::TTcpServer server([](sim::TSocketLink& link) { sim::TTcpServer::Echo(link); });
  TQuillon q;
  q.OwnerHandle = FOwner;
  q.SetIPModuleConnector(std::make_unique<TAcceptingModule>(&q, q.QuillonPort()));
  TKvConnectParams& p = *q.Params();
  p.ConnectType = TKvConnectType::ctSocket;
  p.IPAddress = "127.0.0.1";
  p.IPPort = server.Port();
  p.UseTurnServer = false;
  p.ManualConnectionSequence = true;
  ASSERT_TRUE(q.Connect());
  // The wait may end without success; the exact count on the next line decides.
  PumpUntil([&] { return Count(WM_ConnectionStatus, 3) == 1; }, 5000);
  EXPECT_EQ(Count(WM_ConnectionStatus, 3), 1);
  EXPECT_EQ(Count(WM_ConnectionStatus, 4), 0);
  EXPECT_NE(q.CommunicationStep(), S::Connected_1);
  // The module going away does not run the last phase.
  q.IPModuleConnector()->DoDisconnected();
  EXPECT_EQ(q.CommunicationStep(), S::OffLine_1);
  // The loss of the module alone takes the session off line but must not ask for the port to be
  // closed.
  EXPECT_FALSE(q.QuillonPort()->Disconnecting());
}

// The account and clock addresses in the text lines must be ignored: only the pointers given
// through the setters are used.
TEST_F(Session, ConnectTakesNoAddressFromTheLines) {
  sim::TPtyPort pty(51);
  sim::TPanelSim panel(pty, false);
  TQuillon q;
  platform::TStringList lines;
  lines.Add("ConnectType=1");
  lines.Add("SerialPort=51");
  lines.Add("BaudRate=19200");
  // Numbers that are not the address of any object here; an instance that followed them would read
  // foreign memory or fail the address checks below.
  lines.Add("AccountRecordPtr=4096");
  lines.Add("PravikDateTimePtr=8192");
  lines.Add("ReferenceHandle=" + std::to_string(int64_t(FOwner)));
  q.SetConnectionParams(lines);
  TKvDateTimeRecord clock;
  q.SetAccountRecord(&FAccount, nullptr);
  q.SetPravikDateTime(&clock);
  ASSERT_TRUE(q.Connect());
  EXPECT_FALSE(q.Connect());  // already connected
  ASSERT_TRUE(PumpUntil([&] { return q.Communicator() != nullptr; }));
  EXPECT_EQ(q.AccountRecord(), &FAccount);
  EXPECT_EQ(q.Communicator()->AccountRecord(), &FAccount);
  EXPECT_EQ(q.Communicator()->PravikDateTime(), &clock);
  EXPECT_EQ(q.Communicator()->FoundAccount().AccountName(), "Site 7");
  // The lines still carry the numbers as they came.
  platform::TStringList back;
  q.GetConnectionParams(back);
  EXPECT_EQ(back.Values("AccountRecordPtr"), "4096");
  q.HangUp();
  PumpUntil([&] { return q.CommunicationStep() == S::OffLine_1; });
}

// Runs a session with the log switched on, passing secrets both as text lines and as the dial's
// password argument, then searches the finished log file for them.
TEST_F(Session, SecretsNeverReachTheLog) {
  quillon_test::TTempFolder tmp;
  KvDebugLoad(tmp.Path() + "COM_LOG");
  ASSERT_TRUE(EnableCommunicationLog(true, nullptr));
  sim::TPtyPort pty(52);
  sim::TPanelSim panel(pty, true);
  {
    // The instance lives in its own block so that what it logs while being destroyed is in the
    // file before the log is unloaded.
    TQuillon q;
    platform::TStringList lines;
    lines.Add("ConnectType=1");
    lines.Add("SerialPort=52");
    lines.Add("IPPassword=ipSecret1");
    lines.Add("DNSPassword=dnsSecret2");
    lines.Add("UserPassword=userSecret3");
    lines.Add("TurnServerAddr=turn.example.test");
    lines.Add("TurnXORAddress=10.9.8.7");
    lines.Add("PanelFailedCmdDelay=60000");
    q.SetConnectionParams(lines);
    ASSERT_TRUE(q.ConfigureModemAndDial(&FAccount, nullptr, nullptr, false, "dialSecret4", nullptr, false, false));
    q.HangUp();
  }
  // The name is fetched while the debug manager is still loaded.
  const std::string file = KvDebugManager()->FileName();
  KvDebugUnload();
  std::ifstream f(file, std::ios::binary);
  std::stringstream text;
  text << f.rdbuf();
  const std::string all = text.str();
  // These finds prove that the lines were logged with masks; without them an empty file would pass
  // the search for secrets below.
  EXPECT_NE(all.find("TQuillon.Dial, EndUserVersion = False, UserPassword = ****"), std::string::npos);
  EXPECT_NE(all.find("IPPassword=****"), std::string::npos);
  EXPECT_NE(all.find("TurnServerAddr=****"), std::string::npos);
  // An ordinary parameter has to stay readable, so masking everything would fail too.
  EXPECT_NE(all.find("SerialPort=52"), std::string::npos);
  for (const char* secret :
       {"ipSecret1", "dnsSecret2", "userSecret3", "dialSecret4", "turn.example.test", "10.9.8.7"})
    EXPECT_EQ(all.find(secret), std::string::npos) << secret;
  ClearLogSecrets();
}

TEST_F(Session, AnsweringMachineTimeCountsFromTheDial) {
  sim::TPtyPort pty(53);
  TQuillon q;
  q.Params()->ConnectType = TKvConnectType::ctModem;
  q.Params()->SerialPort = 53;
  q.OwnerHandle = FOwner;
  q.SetModemConnector(std::make_unique<TDialingModem>(&q));
  FAccount.SetShortString(TAccountRecord::PhoneNumberOffset, 32, "123");
  ASSERT_TRUE(q.ConfigureModemAndDial(&FAccount, nullptr, nullptr, false, "", nullptr, false, false));
  // 90 s later on the tick count (the clock moved, not the waits).
  const uint32_t now = platform::GetTickCount();
  // Moves the tick count 90 s ahead without waiting, so the time since the dial appears to be at
  // least that long.
  platform::SetTickCountBase(now + 90000);
  const int32_t seconds = q.GetManualAnsweringMachineOverrideTime();
  // Reads the moved clock and takes the 90 s off again, which keeps the real time that passed in
  // between.
  platform::SetTickCountBase(platform::GetTickCount() - 90000);
  EXPECT_GE(seconds, 90);
  // Two seconds of room for the real time between the dial and the reading.
  EXPECT_LE(seconds, 92);
  uint8_t info[12];
  // Filled with 0xAA first, so the zeros found in bytes 0 and 4 must have been written by the
  // call.
  std::fill(std::begin(info), std::end(info), 0xAA);
  q.ChecksumErrorCount = 3;
  q.GetCommunicationInfo(info);
  EXPECT_EQ(info[0] | info[4], 0);
  EXPECT_EQ(info[8], 3);
}

// The pass-through channel: bytes go out unchanged, the echo peer returns them, and the read
// procedure gets them with the number the instance was created with, here 4.
TEST_F(Session, PassThroughSendIsAnsweredToTheReadProcedure) {
  sim::TPtyPort pty(54);
  sim::TEchoPeer echo(pty);
  TQuillon q(4);
  Serial(q, 54, 19200);
  EXPECT_EQ(q.EXChannelSend(nullptr, 0, 0), platform::E_FAIL);  // port closed
  ASSERT_EQ(q.EXChannelOpen(), platform::S_OK);
  std::vector<std::vector<uint8_t>> answers;
  int32_t from = 0;
  // Copies the bytes out during the call, so the test doesn't depend on the packet afterwards.
  q.EXChannelSetReadProc([&](int32_t no, TKvPacket* p) {
    from = no;
    const uint8_t* b = static_cast<const uint8_t*>(p->Memory());
    answers.emplace_back(b, b + p->Size());
  });
  platform::TMemoryStream s;
  const uint8_t bytes[4] = {0x10, 0x20, 0x30, 0x40};
  s.WriteBuffer(bytes, 4);
  ASSERT_EQ(q.EXChannelSend(&s, 0, 0), platform::S_OK);
  EXPECT_EQ(s.Size(), 4);
  EXPECT_EQ(static_cast<const uint8_t*>(s.Memory())[0], 0);  // the caller's copy is wiped
  // Waits for the first packet only; the comparison below then requires all four bytes to be in
  // it.
  ASSERT_TRUE(PumpUntil([&] { return !answers.empty(); }));
  EXPECT_EQ(from, 4);
  EXPECT_EQ(answers[0], std::vector<uint8_t>(bytes, bytes + 4));
  // Once logged on to the panel the channel refuses.
  q.EXPanelLogon(false);
  // The port is still open here, so this refusal comes from the log-on and has its own code,
  // unlike the E_FAIL of a closed port.
  EXPECT_EQ(q.EXChannelSend(&s, 0, 0), platform::E_ACCESSDENIED);
  EXPECT_EQ(q.EXChannelClose(), platform::S_OK);
  EXPECT_EQ(q.CommunicationStep(), S::OffLine_1);
  // The call-back listener only on sockets.
  EXPECT_EQ(q.EXEnableIPCallback(false), platform::E_FAIL);
  q.Params()->ConnectType = TKvConnectType::ctSocket;
  EXPECT_EQ(q.EXEnableIPCallback(false), platform::S_OK);
}

// Reads the settings from a raw 284-byte record and checks that the addresses in it are not taken
// over.
TEST_F(Session, PassThroughConfigurationRecord) {
  TQuillon q;
  uint8_t record[284] = {};
  record[4] = 1;
  // A length byte followed by the characters: 3, then a, b and c give the password abc.
  record[5] = 3;
  record[6] = 'a';
  record[7] = 'b';
  record[8] = 'c';
  record[261] = 1;
  // Filled with nonzero bytes, so an address taken from here would show up as a non-null pointer
  // below.
  std::fill(record + 264, record + 284, 0x11);  // addresses: never read
  EXPECT_EQ(q.EXConfigureQuillon(record), 0);
  EXPECT_TRUE(q.EndUserVersion());
  EXPECT_EQ(q.UserPassword, "abc");
  EXPECT_TRUE(q.AutomaticMode());
  EXPECT_EQ(q.AccountRecord(), nullptr);
  EXPECT_EQ(q.PravikDateTime(), nullptr);
  // Module services without a module connector.
  EXPECT_EQ(q.EXInetReset("x"), platform::E_FAIL);
  EXPECT_EQ(q.EXInetBootLoader(nullptr), platform::E_FAIL);
  EXPECT_EQ(q.AnswerWebPageRequest(3), 0);
}
