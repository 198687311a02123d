// The communication instance over its real IP-module connector: the road to a
// panel behind the module simulator, and the pass-through road of a module
// that calls back.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

#include "minimal_communicator.h"
#include "platform/clock.h"
#include "platform/hresult.h"
#include "platform/messages.h"
#include "quillon/core/kv_ipmodule.h"
#include "quillon/core/kv_messages.h"
#include "quillon/core/kv_settings.h"
#include "quillon/core/kv_thread.h"
#include "quillon/core/quillon_instance.h"
#include "sim/ip_module.h"
#include "sim/panel.h"
#include "sim/peers.h"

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

class IPSession : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterCommunicatorFamily(TCommunicatorFamily::KLX, [](TQuillon* owner, TKvManagerThread* port) {
      return std::make_unique<TMinimalCommunicator>(owner, port);
    });
    platform::EnsureMessageQueue();
    CreateSynchronizerWindow();
    platform::SetTimeScale(10);
    FOwner = platform::CreateWindow("QuillonIPOwner", "", [this](platform::HWND w, platform::UINT m,
                                                                 platform::WPARAM wp, platform::LPARAM lp) {
      if (m >= platform::WM_USER + 400) Posts.emplace_back(m, wp);
      return platform::DefWindowProc(w, m, wp, lp);
    });
    Module.Password = "modpw77";
    Module.Panel = [](const sim::Bytes& request, int) -> sim::Bytes {
      if (request.size() == 37 && request[0] == 0x72) return sim::TPanelSim::KlxIdentifyAnswer();
      if (request.size() == 37 && request[0] == 0x5F) return sim::TPanelSim::InitString(5, 0x1234, false);
      return {0x42, 0x43, 0x44};
    };
    Module.Start();
    FAccount.SetShortString(TAccountRecord::NameOffset, 50, "Site 7");
    FAccount.SetShortString(TAccountRecord::PanelIDTextOffset, 4, "1234");
    FAccount.SetShortString(TAccountRecord::PCPasswordTextOffset, 4, "5678");
    FAccount.SetInt(TAccountRecord::AccountNoOffset, 7);
  }
  void TearDown() override {
    Module.Stop();
    RegisterCommunicatorFamily(TCommunicatorFamily::KLX, nullptr);
    SetKvSettings(DefaultKvSettings());
    platform::DestroyWindow(FOwner);
    platform::SetTimeScale(1);
    DestroySynchronizerWindow();
  }
  int Count(platform::UINT m, platform::WPARAM w) const {
    return int(std::count(Posts.begin(), Posts.end(), std::make_pair(m, w)));
  }
  int Count(platform::UINT m) const {
    return int(std::count_if(Posts.begin(), Posts.end(), [&](const auto& p) { return p.first == m; }));
  }
  platform::TStringList Lines(const std::string& password = "modpw77") {
    platform::TStringList lines;
    lines.Add("ConnectType=2");
    lines.Add("IPAddress=127.0.0.1");
    lines.Add("IPPort=" + std::to_string(Module.Port()));
    lines.Add("IPPassword=" + password);
    lines.Add("IPCmdTimeOut=30000");
    lines.Add("ReferenceHandle=" + std::to_string(int64_t(FOwner)));
    return lines;
  }
  std::vector<uint8_t> Commands() {
    std::vector<uint8_t> c;
    for (const sim::TModuleFrame& f : Module.Frames()) c.push_back(f.Command());
    return c;
  }

  sim::TIPModuleSim Module;
  platform::HWND FOwner = 0;
  std::vector<std::pair<platform::UINT, platform::WPARAM>> Posts;
  TAccountRecord FAccount;
};

}  // namespace

TEST_F(IPSession, LogsOnToTheModuleThenThePanelAndLogsOff) {
  TQuillon q;
  ASSERT_NE(dynamic_cast<TIPModuleConnector*>(q.IPModuleConnector()), nullptr);
  q.SetConnectionParams(Lines());
  q.SetAccountRecord(&FAccount, nullptr);
  ASSERT_TRUE(q.Connect());
  ASSERT_TRUE(PumpUntil([&] { return q.Communicator() != nullptr; }));
  EXPECT_EQ(q.ProductType, TProductType::Halvard_KLX_538);
  EXPECT_EQ(Count(WM_ConnectionStatus, 2), 1);
  EXPECT_EQ(Count(WM_ConnectionStatus, 3), 1);
  EXPECT_EQ(Count(WM_ConnectionStatus, 4), 1);
  // The init command went through the module, without a wake-up.
  const std::vector<sim::TModuleFrame> frames = Module.Frames();
  ASSERT_GE(frames.size(), 6u);
  const std::vector<uint8_t> commands = Commands();
  EXPECT_EQ(std::vector<uint8_t>(commands.begin(), commands.begin() + 6),
            (std::vector<uint8_t>{IPC_Connect, IPC_KeepAlive, IPC_Acquire, 0x00, IPC_EnableKeepAlive, 0x00}));
  EXPECT_EQ(frames[5].Payload.size(), 37u);
  EXPECT_EQ(frames[5].Payload[0], 0x5F);

  // The module asks for its web page: the host hears of it and reads the code.
  ASSERT_TRUE(Module.Push(IPC_WebPageConnect, {0x1F, 0x2E, 0x3D}, true));
  ASSERT_TRUE(PumpUntil([&] { return Count(WM_IPModuleWebPageRequest, 1) == 1; }));
  std::string code;
  q.GetIPModuleWebUserCode(code, 4);
  EXPECT_EQ(code, "1F2E");
  const size_t heard = Module.Frames().size();
  EXPECT_EQ(q.AnswerWebPageRequest(1), 0);
  ASSERT_TRUE(PumpUntil([&] { return Module.Frames().size() > heard; }));
  EXPECT_EQ(Module.Frames().back().Command(), IPC_WebPageConnect);
  EXPECT_EQ(Module.Frames().back().Payload, sim::Bytes{1});

  // The log-off goes through the module: release, then the key.
  EXPECT_EQ(q.EXInetLogoff(), 0);
  ASSERT_TRUE(PumpUntil([&] { return Count(WM_IPModuleDisconnected, 0) == 1; }));
  const std::vector<uint8_t> all = Commands();
  const auto release = std::find(all.begin(), all.end(), IPC_Release);
  ASSERT_NE(release, all.end());
  EXPECT_NE(std::find(release, all.end(), IPC_Disconnect), all.end());
  EXPECT_FALSE(q.IPModuleConnector()->Connected());
  ASSERT_TRUE(PumpUntil([&] { return q.CommunicationStep() == S::OffLine_1; }));
  uint8_t info[24] = {};
  q.GetIPModuleInfo(info);
  EXPECT_EQ(info[20], 0x30);
  EXPECT_EQ(std::count(info, info + 16, 0), 16);
}

TEST_F(IPSession, LooksTheModuleUpBeforeTheConnection) {
  sim::THttpsServer service;
  if (!service.Running()) GTEST_SKIP() << "no python3/openssl";
  service.SetAnswer("/Main%20Office", "IpAdd: 127.0.0.1\r\nIpPort: " + std::to_string(Module.Port()) + "\r\n");
  TKvBuiltInSettings s = KvSettings();
  s.LookupCaFile = service.CaFile();
  SetKvSettings(s);
  TQuillon q;
  platform::TStringList lines = Lines();
  lines.SetValue("IPAddress", "");
  lines.SetValue("IPPort", "1");
  lines.Add("UseIPAddress=0");
  lines.Add("DNSServer=localhost");
  lines.Add("DNSPort=" + std::to_string(service.Port()));
  lines.Add("DNSUserName=Main Office");
  q.SetConnectionParams(lines);
  q.SetAccountRecord(&FAccount, nullptr);
  ASSERT_TRUE(q.Connect());
  EXPECT_EQ(Count(WM_ConnectionStatus, 0), 1);
  EXPECT_EQ(Count(WM_ConnectionStatus, 1), 1);
  EXPECT_EQ(q.Params()->IPPort, Module.Port());
  EXPECT_TRUE(q.IPModuleConnector()->Connected());
  EXPECT_EQ(Module.Frames().front().Command(), IPC_Connect);
  q.EXInetLogoff();
  PumpUntil([&] { return !q.IPModuleConnector()->Connected(); });
}

TEST_F(IPSession, BusyModuleNamesItsHolderToTheHost) {
  Module.AcquireStatus = 0;
  Module.BusyLabel = "Bench 2";
  TQuillon q;
  q.SetConnectionParams(Lines());
  EXPECT_FALSE(q.Connect());
  ASSERT_EQ(Count(WM_IPModuleAlreadyConnected), 1);
  const auto it = std::find_if(Posts.begin(), Posts.end(),
                               [](const auto& p) { return p.first == WM_IPModuleAlreadyConnected; });
  EXPECT_STREQ(reinterpret_cast<const char*>(it->second), "Bench 2");
}

TEST_F(IPSession, WrongPasswordReportsError16ToTheHost) {
  TQuillon q;
  q.SetConnectionParams(Lines("wrong"));
  EXPECT_FALSE(q.Connect());
  ASSERT_TRUE(PumpUntil([&] { return Count(WM_SerialConnectorProblem, 16) == 1; }, 5000));
  EXPECT_EQ(Commands(), std::vector<uint8_t>{IPC_Connect});
}

TEST_F(IPSession, CallBackOnlyFromTheExpectedModuleThenPassThrough) {
  TKvBuiltInSettings s = KvSettings();
  s.CallBackBindAddress = "127.0.0.1";
  SetKvSettings(s);
  const uint16_t port = sim::FreeLoopbackPort();
  TQuillon q(6);
  platform::TStringList lines = Lines();
  lines.Add("IPCallBack=1");
  lines.Add("IPCallBackPort=" + std::to_string(port));
  lines.Add("ManualConnectionSequence=1");
  q.SetConnectionParams(lines);
  std::vector<std::vector<uint8_t>> answers;
  q.EXChannelSetReadProc([&](int32_t, TKvPacket* p) {
    const uint8_t* b = static_cast<const uint8_t*>(p->Memory());
    answers.emplace_back(b, b + p->Size());
  });
  ASSERT_TRUE(q.Connect());  // listens for the call
  ASSERT_NE(q.CallBackListener(), nullptr);
  ASSERT_TRUE(PumpUntil([&] { return Count(WM_IPCallBackWaiting, 1) == 1; }));

  // A peer at another address is turned away before anything is said.
  ASSERT_TRUE(Module.CallBack(port, "127.0.0.2"));
  PumpUntil([] { return false; }, 300);
  EXPECT_EQ(Module.CallBackFrames(), 0);
  EXPECT_EQ(Count(WM_IPCallBackAccepted), 0);

  ASSERT_TRUE(Module.CallBack(port, "127.0.0.1"));
  ASSERT_TRUE(PumpUntil([&] { return Count(WM_IPCallBackAccepted) == 1; }));
  EXPECT_EQ(Count(WM_IPCallBackAccepted, 1), 1);
  EXPECT_EQ(q.RemoteIPAddress, "127.0.0.1");
  EXPECT_EQ(q.CallBackListener(), nullptr);
  EXPECT_TRUE(q.IPModuleConnector()->Connected());
  EXPECT_EQ(q.CommunicationStep(), S::OffLine_1);  // the panel is not logged on
  EXPECT_GT(Module.CallBackFrames(), 0);

  // A send is answered by one whole answer, though it comes a byte a write.
  Module.QueueFault(sim::TModuleFault::Split);
  platform::TMemoryStream out;
  const uint8_t request[3] = {0x33, 0x34, 0x35};
  out.WriteBuffer(request, 3);
  ASSERT_EQ(q.EXChannelSend(&out, 0, 0), platform::S_OK);
  ASSERT_TRUE(PumpUntil([&] { return !answers.empty(); }));
  EXPECT_EQ(answers[0], (std::vector<uint8_t>{0x42, 0x43, 0x44}));
  EXPECT_EQ(Module.Frames().back().Payload, sim::Bytes(request, request + 3));

  // With the raw-frame flag the caller's frame goes as it is and the answer
  // comes back as a whole frame, header included.
  sim::Bytes frame{0xAA, 1, 0, 4, 0x08, 0x00, 0x00, 0x0A};
  frame.resize(16, 0xEE);
  frame.push_back(0x51);
  platform::TMemoryStream raw;
  raw.WriteBuffer(frame.data(), int64_t(frame.size()));
  ASSERT_EQ(q.EXChannelSend(&raw, 0, 1), platform::S_OK);
  ASSERT_TRUE(PumpUntil([&] { return answers.size() == 2; }));
  ASSERT_EQ(answers[1].size(), 19u);
  EXPECT_EQ(answers[1][0], 0xAA);
  EXPECT_EQ(std::vector<uint8_t>(answers[1].begin() + 16, answers[1].end()), (std::vector<uint8_t>{0x42, 0x43, 0x44}));
  EXPECT_EQ(Module.Frames().back().Wire, frame);

  // Once logged on to the panel the channel refuses.
  q.EXPanelLogon(false);
  EXPECT_EQ(q.EXChannelSend(&out, 0, 0), platform::E_ACCESSDENIED);
  q.EXChannelClose();
}

TEST_F(IPSession, CallBackListenerNeedsAKnownModuleAndEndsInTime) {
  TKvBuiltInSettings s = KvSettings();
  s.CallBackBindAddress = "127.0.0.1";
  s.CallBackListenMs = 500;
  SetKvSettings(s);
  TQuillon q;
  q.OwnerHandle = FOwner;
  q.Params()->ConnectType = TKvConnectType::ctSocket;
  q.Params()->IPCallBackPort = sim::FreeLoopbackPort();
  q.Params()->IPAddress.clear();
  // No address given and none looked up: no module may call back.
  EXPECT_EQ(q.EXEnableIPCallback(true), platform::E_FAIL);
  q.Params()->IPAddress = "127.0.0.1";
  ASSERT_EQ(q.EXEnableIPCallback(true), platform::S_OK);
  ASSERT_TRUE(PumpUntil([&] { return Count(WM_IPCallBackAccepted, 0) == 1; }));
  EXPECT_EQ(q.CallBackListener(), nullptr);
  // Disabling without a listener still succeeds on a socket connection.
  EXPECT_EQ(q.EXEnableIPCallback(false), platform::S_OK);
}
