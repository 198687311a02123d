// The IP-module connector: its frame, the log-on sequence against the IP-module
// simulator over a loopback socket, frame reassembly, and the module requests.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <functional>
#include <memory>
#include <vector>

#include "platform/clock.h"
#include "platform/messages.h"
#include "quillon/core/kv_debug.h"
#include "quillon/core/kv_ipmodule.h"
#include "quillon/core/kv_manager.h"
#include "quillon/core/kv_settings.h"
#include "quillon/core/kv_thread.h"
#include "sim/ip_module.h"
#include "sim/panel.h"
#include "temp_folder.h"

using namespace quillon;
using R = TIPModuleResults;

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

sim::Bytes Identify(uint8_t product, uint8_t mode, bool goodSum = true) {
  sim::Bytes a(37, 0);
  a[0] = 0x72;
  a[6] = product;
  a[8] = mode;
  uint8_t sum = 0;
  for (int i = 0; i < 36; ++i) sum = uint8_t(sum + a[size_t(i)]);
  a[36] = goodSum ? sum : uint8_t(sum + 1);
  return a;
}

std::vector<uint8_t> Bytes(TKvStream& s) {
  const uint8_t* p = static_cast<const uint8_t*>(s.Memory());
  return std::vector<uint8_t>(p, p + s.Size());
}

// A frame as the module sends it, plain.
sim::Bytes PlainFrame(uint8_t command, const sim::Bytes& payload) {
  sim::Bytes f{0xAA, uint8_t(payload.size()), uint8_t(payload.size() >> 8), 3, 0x00, command, 0, 10};
  f.resize(16, 0xEE);
  f.insert(f.end(), payload.begin(), payload.end());
  return f;
}

class IPModule : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::EnsureMessageQueue();
    CreateSynchronizerWindow();
    platform::SetTimeScale(10);
    Module.Password = "modpw77";
    Module.Panel = [this](const sim::Bytes& request, int) -> sim::Bytes {
      if (request.size() == 37 && request[0] == 0x72) return PanelIdentify;
      if (request.size() == 37 && request[0] == 0x5F) return sim::TPanelSim::InitString(5, 0x1234, false);
      return {0x42, 0x43};
    };
    Module.Start();
    Port = std::make_unique<TKvManagerThread>();
    TKvConnectParams& p = Port->Parameters();
    p.ConnectType = TKvConnectType::ctSocket;
    p.IPAddress = "127.0.0.1";
    p.IPPort = Module.Port();
    p.UseTurnServer = false;
  }
  void TearDown() override {
    Connector.reset();
    Port.reset();
    Module.Stop();
    platform::SetTimeScale(1);
    DestroySynchronizerWindow();
  }
  TIPModuleConnector& Open() {
    Port->SetActive(true);
    EXPECT_TRUE(Port->Active());
    Connector = std::make_unique<TIPModuleConnector>(nullptr, Port.get());
    Connector->SetIPPassword("modpw77");
    Connector->CommandTimeOut = 30000;
    Connector->OnError = [this](TKvCustomConnector&, int32_t code) { Errors.push_back(code); };
    Connector->OnConnected = [this](TKvCustomConnector&) { ++ConnectedEvents; };
    return *Connector;
  }
  std::vector<uint8_t> Commands() {
    std::vector<uint8_t> c;
    for (const sim::TModuleFrame& f : Module.Frames()) c.push_back(f.Command());
    return c;
  }

  sim::TIPModuleSim Module;
  sim::Bytes PanelIdentify = Identify(0xA1, 1);
  std::unique_ptr<TKvManagerThread> Port;
  std::unique_ptr<TIPModuleConnector> Connector;
  std::vector<int32_t> Errors;
  int ConnectedEvents = 0;
};

}  // namespace

TEST_F(IPModule, WrapsPanelFramesIntoTheModuleFrame) {
  TKvConnectParams& p = Port->Parameters();
  p.IPEncrypted = false;
  TIPModuleConnector c(nullptr, Port.get());
  struct Row {
    int Size;
    bool EndUser;
    size_t Framed;
    uint8_t Flags;
  } rows[] = {{5, false, 32, 0x08}, {5, true, 32, 0x00}, {16, true, 32, 0x00}, {17, true, 48, 0x00}, {0, true, 16, 0}};
  for (const Row& row : rows) {
    p.EndUserVersion = row.EndUser;
    TKvPacket packet;
    for (int i = 0; i < row.Size; ++i) {
      const uint8_t b = uint8_t(i + 1);
      packet.WriteBuffer(&b, 1);
    }
    packet.SetPosition(0);
    c.DoWrap(&packet);
    const std::vector<uint8_t> w = Bytes(packet);
    ASSERT_EQ(w.size(), row.Framed) << row.Size;
    const std::vector<uint8_t> head{0xAA, uint8_t(row.Size), 0x00, 0x04, row.Flags, 0x00, 0x00, 0x0A};
    EXPECT_EQ(std::vector<uint8_t>(w.begin(), w.begin() + 8), head) << row.Size;
    for (size_t i = 8; i < 16; ++i) EXPECT_EQ(w[i], 0xEE);
    for (int i = 0; i < row.Size; ++i) EXPECT_EQ(w[size_t(16 + i)], uint8_t(i + 1));
    for (size_t i = size_t(16 + row.Size); i < w.size(); ++i) EXPECT_EQ(w[i], 0xEE);
    EXPECT_TRUE(packet.Wrapped);
    // Never wrapped twice.
    c.DoWrap(&packet);
    c.OnTriggerOutput(&packet);
    EXPECT_EQ(Bytes(packet), w);
  }
}

TEST_F(IPModule, StayAliveCommandIsAWrappedKeepAlive) {
  Port->Parameters().IPEncrypted = false;
  TIPModuleConnector c(nullptr, Port.get());
  platform::TMemoryStream stream;
  c.PrepareStayAliveCommand(stream);
  ASSERT_EQ(stream.Size(), 16);
  const uint8_t* b = static_cast<const uint8_t*>(stream.Memory());
  EXPECT_EQ(std::vector<uint8_t>(b, b + 16), (std::vector<uint8_t>{0xAA, 0, 0, 3, 0x00, 0xF2, 0, 0x0A, 0xEE, 0xEE, 0xEE,
                                                                    0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));
}

TEST_F(IPModule, LiveEventsOnSerialMedia) {
  Port->Parameters().ConnectType = TKvConnectType::ctSerial;
  TIPModuleConnector c(nullptr, Port.get());
  TKvPacketQueue queue;
  // A live-event frame: 0xE_, 0xFF, then bytes ending in the 8-bit sum.
  const auto block = [&](uint8_t first, size_t n, uint8_t second = 0xFF, bool goodSum = true) {
    auto p = std::make_unique<TKvPacket>();
    std::vector<uint8_t> b(n, 0x01);
    if (n) b[0] = first;
    if (n > 1) b[1] = second;
    if (n >= 37) {
      uint8_t sum = 0;
      for (size_t i = 0; i < 36; ++i) sum = uint8_t(sum + b[i]);
      b[36] = uint8_t(goodSum ? sum : sum + 1);
    }
    p->WriteBuffer(b.data(), int64_t(n));
    p->SetPosition(0);
    c.OnTriggerPeekData(p.get(), queue);
    return std::make_pair(p->LiveEvent, p->Handled);
  };
  EXPECT_EQ(block(0xE3, 37), std::make_pair(true, true));    // a whole event
  EXPECT_EQ(block(0x01, 37), std::make_pair(false, false));  // panel data
  EXPECT_EQ(block(0xE1, 20), std::make_pair(true, false));   // an event's start...
  EXPECT_EQ(block(0x01, 17), std::make_pair(true, true));    // ...and its end
  EXPECT_EQ(block(0x01, 5), std::make_pair(false, false));
  EXPECT_EQ(block(0xE1, 40), std::make_pair(false, false));  // too long for one
  // Panel answers that begin with 0xE_ are no events.
  EXPECT_EQ(block(0xE3, 37, 0x05), std::make_pair(false, false));
  EXPECT_EQ(block(0xE3, 20, 0x05), std::make_pair(false, false));
  EXPECT_EQ(block(0xE3, 37, 0xFF, false), std::make_pair(false, false));
  EXPECT_EQ(block(0x01, 17), std::make_pair(false, false));
  EXPECT_TRUE(queue.IsEmpty());
}

TEST_F(IPModule, EnciphersEveryPayloadBlockAsTheModuleDoes) {
  TIPModuleConnector c(nullptr, Port.get());
  c.SetIPPassword("abc");
  auto request = c.NewRequest(IPC_UserLabel, 0, 0);
  const std::string label = "a label of twenty";
  request->WriteBuffer(label.data(), int64_t(label.size()));
  request->SetPosition(0);
  c.DoWrap(request.get());
  std::vector<uint8_t> w = Bytes(*request);
  ASSERT_EQ(w.size(), 48u);
  EXPECT_EQ(w[3], 3);     // a request to the module itself
  EXPECT_EQ(w[4], 0x01);  // enciphered, end-user version
  EXPECT_EQ(w[5], IPC_UserLabel);
  EXPECT_EQ(request->DelayAfter, 100);
  // The simulator's own cipher reads it back (the key before log-on is 0xEE fill).
  const std::array<uint8_t, 16> fill = sim::ModulePasswordKey("");
  for (size_t at = 16; at < w.size(); at += 16) sim::ModuleDecipherBlock(fill, w.data() + at);
  EXPECT_EQ(std::string(w.begin() + 16, w.begin() + 16 + long(label.size())), label);
  EXPECT_EQ(w[47], 0xEE);
}

TEST_F(IPModule, LogsOnDetectsThePanelAndArmsItsKeepAlive) {
  TIPModuleConnector& c = Open();
  ASSERT_TRUE(c.Connect());
  EXPECT_TRUE(c.Connected());
  EXPECT_EQ(ConnectedEvents, 1);
  EXPECT_TRUE(c.Locked());
  EXPECT_TRUE(Errors.empty());
  EXPECT_EQ(Commands(), (std::vector<uint8_t>{IPC_Connect, IPC_KeepAlive, IPC_Acquire, 0x00, IPC_EnableKeepAlive}));
  const std::vector<sim::TModuleFrame> frames = Module.Frames();
  // The connect request carries the password, enciphered under it.
  EXPECT_EQ(std::string(frames[0].Payload.begin(), frames[0].Payload.end()), "modpw77");
  EXPECT_EQ(frames[0].Wire[4] & 0x01, 0x01);
  // The keep-alive request: a header alone.
  EXPECT_EQ(frames[1].Wire, (sim::Bytes{0xAA, 0, 0, 3, 0x01, 0xF2, 0, 0x0A, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE,
                                        0xEE}));
  // The identification request and the KLX panel's keep-alive command behind the period.
  sim::Bytes detect(37, 0);
  detect[0] = detect[36] = 0x72;
  EXPECT_EQ(frames[3].Payload, detect);
  EXPECT_EQ(frames[4].Payload, (sim::Bytes{10, 0x50, 0x08, 0x00, 0x00, 0x01, 0x00, 0x00, 0x59}));
  EXPECT_EQ(frames[4].Plain[6], 0);  // enable
  EXPECT_EQ(Bytes(const_cast<TKvStream&>(c.DetectReply())), PanelIdentify);
  // Versions and serial from the connect answer; the key is not handed out.
  uint8_t info[24];
  std::fill(std::begin(info), std::end(info), 0x55);
  c.FillIPModuleInfo(info);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(info[i], 0);
  EXPECT_EQ(info[16] | info[17] << 8, 0x0304);
  EXPECT_EQ(info[18] | info[19] << 8, 0x0506);
  EXPECT_EQ(std::vector<uint8_t>(info + 20, info + 24), (std::vector<uint8_t>{0x30, 0x01, 0x02, 0x03}));
  // Later frames use the session key: the simulator deciphers a keep-alive under it.
  EXPECT_EQ(c.SendKeepAlive(), R::ipOK);
  EXPECT_EQ(Module.Frames().back().Command(), IPC_KeepAlive);
}

TEST_F(IPModule, WrongPasswordGivesError16) {
  Module.Password = "other";
  TIPModuleConnector& c = Open();
  EXPECT_FALSE(c.Connect());
  EXPECT_FALSE(c.Connected());
  EXPECT_EQ(c.LastResult, int32_t(R::ipBadPassword));
  EXPECT_EQ(Errors, std::vector<int32_t>{16});
  EXPECT_EQ(ConnectedEvents, 0);
  EXPECT_EQ(Commands(), std::vector<uint8_t>{IPC_Connect});
}

TEST_F(IPModule, SilentModuleGivesError19) {
  Module.Silent = true;
  TIPModuleConnector& c = Open();
  c.CommandTimeOut = 500;
  EXPECT_FALSE(c.Connect());
  EXPECT_EQ(c.LastResult, int32_t(R::ipTimeOut));
  EXPECT_EQ(Errors, std::vector<int32_t>{19});
}

TEST_F(IPModule, ShortLogOnModuleIsConnectedAfterTheConnectAnswer) {
  Module.Serial = {0x7A, 0x01, 0x02, 0x03};
  TIPModuleConnector& c = Open();
  ASSERT_TRUE(c.Connect());
  EXPECT_TRUE(c.ShortLogOn());
  EXPECT_EQ(Commands(), std::vector<uint8_t>{IPC_Connect});
}

TEST_F(IPModule, ModuleHeldByAnotherClientNamesIt) {
  Module.AcquireStatus = 0;
  Module.BusyLabel = "Bench 2";
  TIPModuleConnector& c = Open();
  int busy = 0;
  c.OnModuleBusy = [&](TKvCustomConnector&) { ++busy; };
  EXPECT_FALSE(c.Connect());
  EXPECT_EQ(busy, 1);
  EXPECT_EQ(c.BusyLabel, "Bench 2");
  EXPECT_EQ(c.LastResult, int32_t(R::ipTessaryUsing));
  EXPECT_FALSE(c.Locked());
}

TEST_F(IPModule, PanelIdentificationWithABadSumFailsTheLogOn) {
  PanelIdentify = Identify(0xA1, 1, false);
  TIPModuleConnector& c = Open();
  c.CommandTimeOut = 10000;  // 1 s of real time for each answer
  EXPECT_FALSE(c.Connect());
  EXPECT_EQ(Errors, std::vector<int32_t>{0});
  EXPECT_FALSE(c.DetectPending());
  // PollPanel 2 takes the module without a panel: connected is announced.
  Errors.clear();
  Port->Parameters().PollPanel = 2;
  ConnectedEvents = 0;
  Port->SetActive(false);
  Port->SetActive(true);
  EXPECT_FALSE(c.Connect());
  EXPECT_EQ(ConnectedEvents, 1);
  EXPECT_TRUE(Errors.empty());
}

TEST_F(IPModule, KeepAliveBuffersByPanel) {
  struct Row {
    uint8_t B0, B1, Product, Mode;
    bool Result;
    size_t Size;
  } rows[] = {{0x72, 0, 0xA1, 1, true, 8},  {0x72, 0, 0xA1, 0, false, 0}, {0x72, 0, 0xA4, 0, true, 37},
              {0x72, 0, 0xA5, 0, true, 37}, {0x72, 0, 0xAB, 0, true, 37},  {0x72, 0, 0xAE, 0, true, 37},
              {0x00, 0x10, 0x33, 0, true, 37}, {0x00, 0x13, 0x33, 0, true, 37}, {0x72, 0, 0x33, 0, false, 0}};
  for (const Row& row : rows) {
    sim::Bytes a(37, 0);
    a[0] = row.B0;
    a[1] = row.B1;
    a[6] = row.Product;
    a[8] = row.Mode;
    TKvStream command;
    EXPECT_EQ(TIPModuleConnector::DoPrepareKeepAliveBuffer(a.data(), 37, command), row.Result) << int(row.Product);
    EXPECT_EQ(size_t(command.Size()), row.Size) << int(row.Product);
    if (row.Size == 37) {
      const std::vector<uint8_t> b = Bytes(command);
      EXPECT_EQ(b[0], 0x50);
      EXPECT_EQ(b[2], 0x80);
      EXPECT_EQ(b[36], 0xD0);
    }
  }
  TKvStream command;
  EXPECT_FALSE(TIPModuleConnector::DoPrepareKeepAliveBuffer(Identify(0xA1, 1).data(), 36, command));
}

TEST_F(IPModule, ReassemblesSplitFramesAndSeparatesCoalescedOnes) {
  TIPModuleConnector c(nullptr, Port.get());
  TKvPacketQueue queue;
  const sim::Bytes one = PlainFrame(0x00, {0x01, 0x02, 0x03, 0x04, 0x05});
  const sim::Bytes two = PlainFrame(0x00, {0x11, 0x12});
  sim::Bytes wire = one;
  wire.insert(wire.end(), two.begin(), two.end());
  const auto feed = [&](size_t from, size_t to) {
    auto p = std::make_unique<TKvPacket>();
    p->WriteBuffer(wire.data() + from, int64_t(to - from));
    p->SetPosition(0);
    c.OnTriggerPeekData(p.get(), queue);
    return p;
  };
  // Cuts inside the header, inside the payload, and one read that ends
  // frame one and starts frame two.
  EXPECT_EQ(feed(0, 7)->Size(), 0);
  EXPECT_EQ(feed(7, 18)->Size(), 0);
  std::unique_ptr<TKvPacket> first = feed(18, 25);
  EXPECT_EQ(Bytes(*first), (std::vector<uint8_t>{0x01, 0x02, 0x03, 0x04, 0x05}));
  EXPECT_FALSE(first->Handled);
  ASSERT_EQ(queue.Count(), 1);  // the start of frame two, next in line
  std::unique_ptr<TKvPacket> rest = queue.Pop();
  c.OnTriggerPeekData(rest.get(), queue);
  EXPECT_EQ(rest->Size(), 0);
  EXPECT_GT(c.ReassemblyBytes(), 0);
  std::unique_ptr<TKvPacket> second = feed(25, wire.size());
  EXPECT_EQ(Bytes(*second), (std::vector<uint8_t>{0x11, 0x12}));
  EXPECT_EQ(c.ReassemblyBytes(), 0);

  // Two whole frames in one read: the second goes to the front of the queue.
  queue.Clear();
  std::unique_ptr<TKvPacket> both = feed(0, wire.size());
  EXPECT_EQ(Bytes(*both), (std::vector<uint8_t>{0x01, 0x02, 0x03, 0x04, 0x05}));
  ASSERT_EQ(queue.Count(), 1);
  std::unique_ptr<TKvPacket> next = queue.Pop();
  c.OnTriggerPeekData(next.get(), queue);
  EXPECT_EQ(Bytes(*next), (std::vector<uint8_t>{0x11, 0x12}));

  // A plain frame's fill up to the block boundary is dropped with it.
  queue.Clear();
  sim::Bytes padded = one;
  padded.resize(32, 0xEE);
  padded.insert(padded.end(), two.begin(), two.end());
  auto p = std::make_unique<TKvPacket>();
  p->WriteBuffer(padded.data(), int64_t(padded.size()));
  p->SetPosition(0);
  c.OnTriggerPeekData(p.get(), queue);
  EXPECT_EQ(Bytes(*p), (std::vector<uint8_t>{0x01, 0x02, 0x03, 0x04, 0x05}));
  ASSERT_EQ(queue.Count(), 1);
  next = queue.Pop();
  c.OnTriggerPeekData(next.get(), queue);
  EXPECT_EQ(Bytes(*next), (std::vector<uint8_t>{0x11, 0x12}));

  // Malformed frames pass unchanged.
  for (const sim::Bytes& bad : {sim::Bytes{0x41, 0x42, 0x43}, PlainFrame(0xF9, {1}), PlainFrame(0x7E, {1})}) {
    auto p = std::make_unique<TKvPacket>();
    p->WriteBuffer(bad.data(), int64_t(bad.size()));
    p->SetPosition(0);
    c.OnTriggerPeekData(p.get(), queue);
    EXPECT_EQ(Bytes(*p), bad);
    EXPECT_FALSE(p->Handled);
  }
  sim::Bytes wrongDestination = PlainFrame(0x00, {1});
  wrongDestination[3] = 0xFE;
  EXPECT_FALSE(IPFrameHeaderValid(wrongDestination.data(), int64_t(wrongDestination.size()), false, true));
}

TEST_F(IPModule, LogsOnOverSplitAndCoalescedAnswers) {
  // The connect answer one byte a write, then a status report and the
  // keep-alive answer in one write.
  Module.QueueFault(sim::TModuleFault::Split);
  Module.QueueFault(sim::TModuleFault::StatusFirst);
  TIPModuleConnector& c = Open();
  ASSERT_TRUE(c.Connect());
  EXPECT_TRUE(Errors.empty());
}

TEST_F(IPModule, ModuleRequests) {
  TIPModuleConnector& c = Open();
  ASSERT_TRUE(c.Connect());
  std::vector<std::pair<int32_t, int32_t>> acks;
  c.OnAcknowledge = [&](TKvCustomConnector&, int32_t command, int32_t result) { acks.emplace_back(command, result); };
  // A period of 0 is sent as 5; disabling sends no payload.
  TKvStream keep;
  const uint8_t cmd[3] = {1, 2, 3};
  keep.WriteBuffer(cmd, 3);
  EXPECT_EQ(c.RequestEnableKeep(true, 0, &keep), R::ipOK);
  EXPECT_EQ(Module.Frames().back().Payload, (sim::Bytes{5, 1, 2, 3}));
  EXPECT_EQ(c.RequestEnableKeep(true, 7, nullptr), R::ipBadResult);
  EXPECT_EQ(c.RequestEnableKeep(false, 7, &keep), R::ipOK);
  EXPECT_TRUE(Module.Frames().back().Payload.empty());
  EXPECT_EQ(Module.Frames().back().Plain[6], 1);
  // Baud rate and user label.
  EXPECT_EQ(c.RequestSetBaudRate(0), R::ipOK);
  EXPECT_EQ(Module.PanelBaudIndex.load(), 0);
  Port->Parameters().CurrentUserLabel = "Desk 4";
  EXPECT_EQ(c.SendUserLabel(), R::ipOK);
  EXPECT_EQ(Module.UserLabel(), "Desk 4");
  // Boot loader: the module's first answer byte.
  Module.BootLoaderAnswer = 0x06;
  TKvStream boot;
  boot.WriteBuffer(cmd, 3);
  EXPECT_TRUE(c.SendBootLoader(boot));
  EXPECT_EQ(c.BootLoaderResult, 6);
  // A web-page request from the module carries the access code.
  int webCode = -1;
  c.OnWebConnect = [&](TKvCustomConnector&, int32_t code) { webCode = code; };
  ASSERT_TRUE(Module.Push(IPC_WebPageConnect, {0x0A, 0xBC, 0x12}, true));
  ASSERT_TRUE(PumpUntil([&] { return webCode == 1; }));
  EXPECT_EQ(c.WebAccessCode, "0ABC12");
  // Log-off: the lock goes first, then the key ends the session.
  int down = 0;
  c.OnDisconnected = [&](TKvCustomConnector&) { ++down; };
  EXPECT_TRUE(c.Disconnect());
  ASSERT_TRUE(PumpUntil([&] { return !acks.empty() && acks.back().first == IPC_Release; }));
  EXPECT_FALSE(c.Locked());
  EXPECT_EQ(c.RequestDisconnect(), R::ipOK);
  ASSERT_TRUE(PumpUntil([&] { return down == 1; }));
  EXPECT_FALSE(c.Connected());
  EXPECT_EQ(c.ConnectorState, TKvConnectorState::conDisconnected);
  const sim::TModuleFrame last = Module.Frames().back();
  EXPECT_EQ(last.Command(), IPC_Disconnect);
  EXPECT_EQ(last.Payload, sim::Bytes(Module.SessionKey.begin(), Module.SessionKey.end()));
  EXPECT_EQ(c.SendKeepAlive(), R::ipBadResult);  // refused when not connected
}

TEST_F(IPModule, BootModeFrameReachesTheInstance) {
  TIPModuleConnector& c = Open();
  ASSERT_TRUE(c.Connect());
  TKvPacketQueue queue;
  auto p = std::make_unique<TKvPacket>();
  const sim::Bytes frame = PlainFrame(IPC_InBootMode, {0x01});
  p->WriteBuffer(frame.data(), int64_t(frame.size()));
  p->SetPosition(0);
  int acked = 0;
  c.OnAcknowledge = [&](TKvCustomConnector&, int32_t command, int32_t result) {
    if (command == 254 && result == 7) ++acked;
  };
  c.OnTriggerPeekData(p.get(), queue);
  EXPECT_FALSE(p->Handled);
  EXPECT_EQ(acked, 1);
  EXPECT_EQ(c.ModuleAnswering(), 0);
  EXPECT_EQ(Errors, std::vector<int32_t>{22});
}

TEST_F(IPModule, NoPasswordOrKeyInTheLog) {
  quillon_test::TTempFolder tmp;
  KvDebugLoad(tmp.Path() + "COM_LOG");
  ASSERT_TRUE(EnableCommunicationLog(true, nullptr));
  {
    TIPModuleConnector& c = Open();
    ASSERT_TRUE(c.Connect());
    c.RequestDisconnect();
    PumpUntil([&] { return !c.Connected(); }, 5000);
  }
  const std::string file = KvDebugManager()->FileName();
  KvDebugUnload();
  std::ifstream f(file, std::ios::binary);
  std::stringstream text;
  text << f.rdbuf();
  const std::string all = text.str();
  ASSERT_NE(all.find("ENCRYPTING"), std::string::npos);
  EXPECT_EQ(all.find("KEY"), std::string::npos);
  EXPECT_EQ(all.find("modpw77"), std::string::npos);
  EXPECT_EQ(all.find("6D 6F 64 70 77 37 37"), std::string::npos);  // the password's bytes
  EXPECT_EQ(all.find("10 21 32 43 54 65 76 87"), std::string::npos);  // the session key's
  ClearLogSecrets();
}

TEST_F(IPModule, ClearFramesOnlyWhenAllowedForThePassword) {
  Port->Parameters().IPEncrypted = false;
  TIPModuleConnector& c = Open();
  ASSERT_TRUE(c.Connect());
  std::vector<sim::TModuleFrame> frames = Module.Frames();
  EXPECT_EQ(frames[0].Wire[4] & 0x01, 0x01);  // the connect request stays enciphered
  EXPECT_EQ(frames[1].Wire[4] & 0x01, 0x00);  // the rest follow the parameter
  c.Disconnect();
  Module.Stop();

  TKvBuiltInSettings s = KvSettings();
  s.AllowClearIPPassword = true;
  SetKvSettings(s);
  sim::TIPModuleSim clear;
  clear.Password = "modpw77";
  clear.Panel = Module.Panel;
  clear.Start();
  Port->SetActive(false);
  Port->Parameters().IPPort = clear.Port();
  Port->SetActive(true);
  ASSERT_TRUE(c.Connect());
  EXPECT_EQ(clear.Frames()[0].Wire[4] & 0x01, 0x00);
  SetKvSettings(DefaultKvSettings());
  c.Disconnect();
}
