#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <functional>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/messages.h"
#include "platform/sockets.h"
#include "platform/thread.h"
#include "platform/turn_client.h"
#include "quillon/core/kv_blockdevice.h"
#include "quillon/core/kv_connector.h"
#include "quillon/core/kv_debug.h"
#include "quillon/core/kv_manager.h"
#include "quillon/core/kv_messages.h"
#include "quillon/core/kv_settings.h"
#include "quillon/core/kv_thread.h"
#include "sim/echo.h"
#include "sim/netserver.h"
#include "sim/peers.h"
#include "sim/pty.h"
#include "sim/turnfake.h"
#include "temp_folder.h"

namespace quillon {
namespace {

using Bytes = std::vector<uint8_t>;

// Runs the loading thread's message loop until cond holds (false after a
// generous real-time limit).
bool PumpUntil(const std::function<bool()>& cond, int limitMs = 10000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (std::chrono::steady_clock::now() < end) {
    platform::ProcessMessages();
    if (cond()) return true;
    platform::MsgWaitForMultipleObjects(0, nullptr, false, 10, platform::QS_ALLINPUT);
  }
  platform::ProcessMessages();
  return cond();
}

// What a manager tells the instance, recorded on the loading thread.
struct TRecorder {
  std::vector<Bytes> Blocks;
  std::vector<platform::UINT> Posts;
  std::vector<uint32_t> Threads;
  int PortClosed = 0;
  int Disconnects = 0;
  std::vector<int32_t> Errors;
  std::vector<uint32_t> NoticeThreads;

  void Hook(TKvManagerThread& m) {
    m.OnTriggerAvail = [this](TKvManagerThread&, TKvPacket* p) {
      Blocks.emplace_back(p->Memory(), p->Memory() + p->Size());
      Threads.push_back(platform::GetCurrentThreadId());
    };
    m.OnPostMessage = [this](platform::UINT msg, platform::WPARAM, platform::LPARAM) { Posts.push_back(msg); };
    m.OnPortClosed = [this](TKvManagerThread&) { ++PortClosed; };
    m.OnDisconnect = [this](TKvManagerThread&) {
      ++Disconnects;
      NoticeThreads.push_back(platform::GetCurrentThreadId());
    };
    m.OnErrorOccured = [this](TKvManagerThread&, int32_t code) {
      Errors.push_back(code);
      NoticeThreads.push_back(platform::GetCurrentThreadId());
    };
  }
  Bytes All() const {
    Bytes all;
    for (const auto& b : Blocks) all.insert(all.end(), b.begin(), b.end());
    return all;
  }
  int Count(platform::UINT msg) const { return int(std::count(Posts.begin(), Posts.end(), msg)); }
};

class Transport : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::EnsureMessageQueue();
    CreateSynchronizerWindow();
  }
  void TearDown() override {
    platform::SetTimeScale(1);
    DestroySynchronizerWindow();
  }
};

void SerialParams(TKvConnectParams& p, int com) {
  p.ConnectType = TKvConnectType::ctSerial;
  p.SerialPort = com;
  p.BaudRate = 19200;
}

void SocketParams(TKvConnectParams& p, uint16_t port, TKvConnectType type = TKvConnectType::ctSocket) {
  p.ConnectType = type;
  p.IPAddress = "127.0.0.1";
  p.IPPort = port;
  p.UseTurnServer = false;
}

TEST(MessageNames, TableAndFallback) {
  EXPECT_EQ(MessageName(1490), "Message = WM_USER + 466");
  EXPECT_EQ(MessageName(1424), "WM_HalvardInputContainerChange");
  EXPECT_EQ(MessageName(WM_PanelIncomingByteSignal), "WM_PanelIncomingByteSignal");
  EXPECT_EQ(WM_PanelIncomingByteSignal, 1428u);
  EXPECT_EQ(WM_PanelOutcomingByteSignal, 1429u);
  EXPECT_EQ(WM_Quillon_Msg, 1463u);
  EXPECT_EQ(WM_TransferRecordsCompleted, 1654u);
  EXPECT_EQ(MessageName(1662), "WM_IPModuleEventsBufferTimeout");
  // Posted, but without a table name.
  EXPECT_EQ(WM_IPCallBackAccepted, 1659u);
  EXPECT_EQ(MessageName(WM_IPCallBackAccepted), "Message = WM_USER + 635");
  EXPECT_EQ(MessageName(1000), "Message = WM_USER + -24");
  EXPECT_EQ(MessageNameCount(), 92);
}

TEST(BlockDevice, WithoutMedium) {
  TKvConnectParams p;
  p.ConnectType = TKvConnectType::ctInvalid;
  TKvBlockDevice d(&p);
  EXPECT_EQ(d.Serial(), nullptr);
  EXPECT_EQ(d.Socket(), nullptr);
  EXPECT_EQ(d.BroadSocket(), nullptr);
  uint8_t b[4] = {1, 2, 3, 4};
  EXPECT_EQ(d.Read(b, 4, 10), 0);
  EXPECT_EQ(d.WaitingData(), 0);
  EXPECT_FALSE(d.IsActive());
  EXPECT_EQ(d.GetTimeout(), 1000);
  EXPECT_EQ(d.SendBuffer(b, 4), -1);
  EXPECT_TRUE(d.IsSocketConnected());
  EXPECT_FALSE(d.IsCancelled());
  d.Disconnect(true);  // returns at once
}

TEST(BlockDevice, MediumByConnectType) {
  struct Case {
    TKvConnectType type;
    bool serial, socket, udp;
  };
  for (const Case c : {Case{TKvConnectType::ctModem, true, false, false}, Case{TKvConnectType::ctSerial, true, false, false},
                       Case{TKvConnectType::ctSocket, false, true, false},
                       Case{TKvConnectType::ctUDPSocket, false, false, true}}) {
    TKvConnectParams p;
    p.ConnectType = c.type;
    TKvBlockDevice d(&p);
    EXPECT_EQ(d.Serial() != nullptr, c.serial);
    EXPECT_EQ(d.Socket() != nullptr, c.socket);
    EXPECT_EQ(d.TurnControlSocket() != nullptr, c.socket);
    EXPECT_EQ(d.BroadSocket() != nullptr, c.udp);
    EXPECT_EQ(d.IsSocket(), c.socket || c.udp);
  }
  TKvBlockDevice none(nullptr);
  EXPECT_NE(none.Serial(), nullptr);
  try {
    none.Connect();
    ADD_FAILURE();
  } catch (const platform::Exception& e) {
    EXPECT_STREQ(e.what(), "Connection Parameter Not Initialized");
  }
}

TEST(BlockDevice, ConnectToAFullBacklogEndsAfterItsSlices) {
  platform::SetTimeScale(20);
  sim::TUnansweredListener silent;
  TKvConnectParams p;
  SocketParams(p, silent.Port());
  TKvBlockDevice d(&p);
  d.SetTimeout(2000);
  const uint64_t start = platform::GetTickCount64();
  d.Connect();
  const uint64_t took = platform::GetTickCount64() - start;
  EXPECT_EQ(d.Socket()->Attempts(), 21);  // 2000 div 100 + 1
  EXPECT_FALSE(d.IsActive());
  EXPECT_FALSE(d.IsSocketConnected());
  EXPECT_FALSE(d.IsCancelled());
  EXPECT_GE(took, 2100u + 500u - 50u);  // the slices and the closing message wait
  platform::SetTimeScale(1);
}

TEST(BlockDevice, RefusedConnectIsNotConnected) {
  TKvConnectParams p;
  SocketParams(p, sim::ClosedLoopbackPort());
  TKvBlockDevice d(&p);
  d.Connect();
  EXPECT_FALSE(d.IsSocketConnected());
  EXPECT_FALSE(d.IsActive());
}

TEST(BlockDevice, SocketErrorsAfterConnect) {
  sim::TTcpServer server(sim::TTcpServer::Echo);
  TKvConnectParams p;
  SocketParams(p, server.Port());
  TKvBlockDevice d(&p);
  std::vector<int32_t> errors;
  int disconnects = 0;
  d.OnError = [&](TKvBlockDevice&, int32_t code) { errors.push_back(code); };
  d.OnDisconnect = [&](TKvBlockDevice&) { ++disconnects; };
  d.Connect();
  ASSERT_TRUE(d.IsActive());
  const uint8_t frame[] = {0x72, 0x00, 0x72};
  EXPECT_EQ(d.SendBuffer(frame, 3), 3);  // the real count
  for (int32_t code : {platform::WSAEWOULDBLOCK, platform::WSAEINPROGRESS, platform::WSAETIMEDOUT})
    d.OnProcessStatus(TKvBlockDevice::StatusSocketError, "", code);
  EXPECT_TRUE(d.IsActive());
  EXPECT_TRUE(errors.empty());
  d.OnProcessStatus(TKvBlockDevice::StatusSocketError, "10054", platform::WSAECONNRESET);
  EXPECT_EQ(errors, (std::vector<int32_t>{platform::WSAECONNRESET}));
  EXPECT_EQ(disconnects, 1);
  EXPECT_FALSE(d.IsActive());
  d.Disconnect(true);
}

TEST(Padding, OnlyWholeIPModuleFramesOfPadding) {
  struct Case {
    Bytes bytes;
    bool socket, padding;
  };
  const Case cases[] = {
      {{}, true, true},
      {{}, false, true},
      {Bytes(16, 0xEE), true, true},
      {Bytes(48, 0xEE), true, true},
      {Bytes(37, 0xEE), true, false},
      {Bytes(1, 0xEE), true, false},
      {Bytes(16, 0xEE), false, false},
      {Bytes(1, 0xEE), false, false},
      {{0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0x00}, true, false},
  };
  for (const auto& c : cases) {
    TKvPacket p;
    if (!c.bytes.empty()) p.WriteBuffer(c.bytes.data(), int32_t(c.bytes.size()));
    EXPECT_EQ(IsPaddingBlock(p, c.socket), c.padding) << c.bytes.size() << " " << c.socket;
  }
}

TEST_F(Transport, PtyEchoAt19200) {
  sim::TPtyPort pty(41);
  sim::TEchoPeer echo(pty);
  TRecorder r;
  TKvManagerThread m;
  r.Hook(m);
  SerialParams(m.Parameters(), 41);
  m.SetActive(true);
  ASSERT_TRUE(m.Active());
  ASSERT_NE(m.ReceiverThread(), nullptr);
  const sim::TLineSettings line = pty.Line();
  EXPECT_EQ(line.Baud, 19200);
  EXPECT_EQ(line.DataBits, 8);
  EXPECT_EQ(line.Parity, 'N');
  EXPECT_EQ(line.StopBits, 1);
  EXPECT_FALSE(line.RtsCts);
  EXPECT_FALSE(line.XonXoff);
  EXPECT_EQ(m.BlockDevice()->GetTimeout(), 1000);  // the port's own, whatever was set before

  const Bytes frame = {0x72, 0x01, 0x02, 0xEE, 0x75};
  m.SendBytes(frame.data(), int32_t(frame.size()), 2000);
  ASSERT_TRUE(PumpUntil([&] { return r.All().size() >= frame.size(); }));
  EXPECT_EQ(r.All(), frame);
  EXPECT_EQ(echo.Received(), frame);
  for (uint32_t t : r.Threads) EXPECT_EQ(t, platform::GetCurrentThreadId());
  EXPECT_EQ(r.Count(WM_PanelOutcomingByteSignal), 1);
  EXPECT_GE(r.Count(WM_PanelIncomingByteSignal), 1);
  EXPECT_EQ(r.Count(WM_PanelIncomingByteSignal), int(r.Blocks.size()));

  // A lone 0xEE panel byte on a serial line is a real byte.
  const uint8_t lone = 0xEE;
  m.SendBytes(&lone, 1, 2000);
  ASSERT_TRUE(PumpUntil([&] { return r.All().size() >= frame.size() + 1; }));
  EXPECT_EQ(r.All().back(), 0xEE);

  m.SetBaudRate(9600);
  EXPECT_EQ(pty.Line().Baud, 9600);
  m.SetActive(false);
  EXPECT_FALSE(m.Active());
  EXPECT_EQ(m.ReceiverThread(), nullptr);
  EXPECT_EQ(r.PortClosed, 1);
}

// The receiver reads the serial descriptor until it has ended: when the
// port is closed (at deactivation and when the manager goes) the receiver has
// been woken, joined and let go, so a number the system hands to the next
// open is never read by it.
TEST_F(Transport, TheSerialReceiverHasEndedBeforeThePortCloses) {
  for (const bool destroy : {false, true}) {
    SCOPED_TRACE(destroy ? "destroyed" : "deactivated");
    sim::TPtyPort pty(43);
    sim::TEchoPeer echo(pty);
    auto m = std::make_unique<TKvManagerThread>();
    SerialParams(m->Parameters(), 43);
    m->SetActive(true);
    ASSERT_TRUE(m->Active());
    ASSERT_NE(m->ReceiverThread(), nullptr);
    platform::TBlockSerial* port = m->BlockDevice()->Serial();
    ASSERT_NE(port, nullptr);
    int closes = 0;
    bool receiverHeld = false;
    TKvManagerThread* manager = m.get();
    platform::THookSerialStatus own = port->OnStatus;
    port->OnStatus = [&, own](platform::TBlockSerial& sender, platform::THookSerialReason reason, const std::string& value) {
      if (reason == platform::THookSerialReason::HR_SerialClose) {
        ++closes;
        // Joined and let go before the close, not merely told to stop.
        receiverHeld = receiverHeld || manager->ReceiverThread() != nullptr;
      }
      if (own) own(sender, reason, value);
    };
    if (destroy)
      m.reset();
    else
      m->SetActive(false);
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(receiverHeld);
  }
}

TEST_F(Transport, TcpEchoWritesInOrderAndDropsPadding) {
  sim::TTcpServer server(sim::TTcpServer::Echo);
  TRecorder r;
  TKvManagerThread m;
  r.Hook(m);
  SocketParams(m.Parameters(), server.Port());
  m.SetActive(true);
  ASSERT_TRUE(m.Active());
  EXPECT_FALSE(m.ExecFailed());
  EXPECT_FALSE(m.Cancelled());

  const Bytes a = {1, 2, 3}, b = {4, 5};
  m.SendBytes(a.data(), 3, 1000);
  m.SendBytes(b.data(), 2, 1000);
  ASSERT_TRUE(PumpUntil([&] { return r.All().size() >= 5; }));
  EXPECT_EQ(r.All(), (Bytes{1, 2, 3, 4, 5}));
  EXPECT_EQ(r.Count(WM_PanelOutcomingByteSignal), 2);

  // Padding of the module frame is dropped without a notification; a lone
  // 0xEE is a panel byte.
  const size_t posts = r.Posts.size();
  const size_t blocks = r.Blocks.size();
  auto block = [](const Bytes& b) {
    auto p = std::make_unique<TKvPacket>();
    p->WriteBuffer(b.data(), int32_t(b.size()));
    return p;
  };
  m.ReceiveQueue().Push(block(Bytes(32, 0xEE)));
  m.ReceiveQueue().Push(block(Bytes(16, 0xEE)));
  m.ReceiveQueue().Push(block({0xEE}));
  ASSERT_TRUE(PumpUntil([&] { return r.Blocks.size() > blocks && m.ReceiveQueue().IsEmpty(); }));
  EXPECT_EQ(r.Blocks.size(), blocks + 1);
  EXPECT_EQ(r.Blocks.back(), (Bytes{0xEE}));
  EXPECT_EQ(r.Posts.size(), posts + 1);
  EXPECT_EQ(r.Posts.back(), WM_PanelIncomingByteSignal);

  m.SetActive(false);
  EXPECT_EQ(r.PortClosed, 1);
}

TEST_F(Transport, WritingWhileNotActiveQueuesNothing) {
  TKvManagerThread m;
  const uint8_t b = 1;
  m.SendBytes(&b, 1, 1000);
  m.SendCommand(std::make_unique<TKvPacket>());
  EXPECT_TRUE(m.WriteQueue().IsEmpty());
  EXPECT_FALSE(m.Active());
}

TEST_F(Transport, UdpEcho) {
  sim::TUdpServer server;
  TRecorder r;
  TKvManagerThread m;
  r.Hook(m);
  SocketParams(m.Parameters(), server.Port(), TKvConnectType::ctUDPSocket);
  m.SetActive(true);
  ASSERT_TRUE(m.Active());
  const Bytes d = {9, 8, 7, 6};
  m.SendBytes(d.data(), 4, 1000);
  ASSERT_TRUE(PumpUntil([&] { return !r.Blocks.empty(); }));
  EXPECT_EQ(r.Blocks[0], d);
  EXPECT_EQ(server.Received(), 1);
  m.SetActive(false);
}

TEST_F(Transport, ManagerConnectToAFullBacklogFails) {
  platform::SetTimeScale(100);
  sim::TUnansweredListener silent;
  TRecorder r;
  TKvManagerThread m;
  r.Hook(m);
  SocketParams(m.Parameters(), silent.Port());
  m.SetActive(true);
  EXPECT_FALSE(m.Active());
  EXPECT_TRUE(m.ExecFailed());
  EXPECT_FALSE(m.Cancelled());
  ASSERT_NE(m.BlockDevice(), nullptr);
  EXPECT_EQ(m.BlockDevice()->Socket()->Attempts(), 201);  // 20000 div 100 + 1
  EXPECT_EQ(m.ReceiverThread(), nullptr);
  EXPECT_EQ(r.PortClosed, 0);
}

TEST_F(Transport, DeactivatingDuringTheConnectCancelsIt) {
  sim::TUnansweredListener silent;
  TRecorder r;
  TKvManagerThread m;
  r.Hook(m);
  SocketParams(m.Parameters(), silent.Port());
  // Once the connect runs on the manager thread, the host deactivates.
  const platform::UINT kPoke = platform::WM_USER + 77;
  platform::HWND wnd = 0;
  wnd = platform::AllocateHWnd([&](platform::TMessage& msg) {
    if (msg.Msg != kPoke) return;
    TKvBlockDevice* d = m.BlockDevice();
    if (d != nullptr && d->Socket() != nullptr && d->Socket()->Connecting && d->Socket()->Attempts() > 0)
      m.SetActive(false);
    else
      platform::PostMessage(wnd, kPoke, 0, 0);
  });
  platform::PostMessage(wnd, kPoke, 0, 0);
  const auto start = std::chrono::steady_clock::now();
  m.SetActive(true);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(m.Active());
  EXPECT_TRUE(m.Cancelled());
  EXPECT_EQ(r.PortClosed, 1);
  ASSERT_NE(m.BlockDevice(), nullptr);
  EXPECT_LE(m.BlockDevice()->Socket()->Attempts(), 5);
  EXPECT_LT(took, std::chrono::seconds(8));  // far from the 20 s of the time-out
  platform::DeallocateHWnd(wnd);
}

TEST_F(Transport, DisconnectingFromAnotherThread) {
  sim::TTcpServer server(sim::TTcpServer::Echo);
  TRecorder r;
  TKvManagerThread m;
  r.Hook(m);
  SocketParams(m.Parameters(), server.Port());
  m.SetActive(true);
  ASSERT_TRUE(m.Active());
  std::thread([&] { m.SetDisconnecting(true); }).join();
  ASSERT_TRUE(PumpUntil([&] { return !m.Active(); }));
  EXPECT_FALSE(m.Disconnecting());
  EXPECT_EQ(r.PortClosed, 1);
  EXPECT_EQ(m.BlockDevice(), nullptr);
}

TEST_F(Transport, PeerCloseReportsTheDisconnect) {
  sim::TTcpServer server([](sim::TSocketLink& link) { link.Close(); });
  TRecorder r;
  TKvManagerThread m;
  r.Hook(m);
  SocketParams(m.Parameters(), server.Port());
  m.SetActive(true);
  ASSERT_TRUE(PumpUntil([&] { return r.Disconnects > 0; }));
  EXPECT_FALSE(r.Errors.empty());
  for (uint32_t t : r.NoticeThreads) EXPECT_EQ(t, platform::GetCurrentThreadId());  // the loading thread's
  EXPECT_FALSE(m.Active());
  m.SetActive(false);
}

// The serial device vanishes (the pty's far end closed): the error and the
// disconnect reach the loading thread once each, and the receiver waits for
// its stop instead of polling the dead port.
TEST_F(Transport, HungUpSerialLineReportsErrorAndDisconnectOnce) {
  auto pty = std::make_unique<sim::TPtyPort>(42);
  TRecorder r;
  TKvManagerThread m;
  r.Hook(m);
  SerialParams(m.Parameters(), 42);
  m.SetActive(true);
  ASSERT_TRUE(m.Active());
  pty->Close();
  ASSERT_TRUE(PumpUntil([&] { return r.Disconnects > 0; }));
  PumpUntil([] { return false; }, 300);
  ASSERT_EQ(r.Errors.size(), 1u);
  EXPECT_NE(r.Errors[0], 0);
  EXPECT_EQ(r.Disconnects, 1);
  for (uint32_t t : r.NoticeThreads) EXPECT_EQ(t, platform::GetCurrentThreadId());
  m.SetActive(false);
  EXPECT_FALSE(m.Active());
}

TEST_F(Transport, ListenAcceptsAndTheSocketIsAdopted) {
  TRecorder r;
  TKvManagerThread m;
  r.Hook(m);
  TKvListenSettings ls;
  ls.BindAddress = "127.0.0.1";
  ls.ExpectedPeer = "127.0.0.1";
  ls.TimeoutMs = 10000;
  TKvListenConnectThread listen(ls);
  ASSERT_TRUE(listen.Listening());
  std::atomic<int> waiting{0};
  std::atomic<int> accepted{0};
  listen.OnWaiting = [&](TKvListenConnectThread&) { ++waiting; };
  listen.OnAccept = [&](TKvListenConnectThread& t, int fd, int, const std::string& peer) {
    EXPECT_EQ(peer, "127.0.0.1");
    m.CallbackSocket = fd;
    ++accepted;
    t.TKvCustomThread::Terminate();
  };
  listen.Start();
  platform::TTCPBlockSocket module;
  ASSERT_TRUE(module.Connect("127.0.0.1", std::to_string(listen.LocalPort())));
  ASSERT_TRUE(PumpUntil([&] { return accepted.load() == 1; }));
  EXPECT_EQ(waiting.load(), 1);

  // The module's address is not used: the accepted socket is.
  SocketParams(m.Parameters(), sim::ClosedLoopbackPort());
  m.SetActive(true);
  ASSERT_TRUE(m.Active());
  EXPECT_EQ(m.BlockDevice()->Socket()->Attempts(), 0);
  EXPECT_EQ(m.CallbackSocket.load(), -1);
  const char hello[] = "\x72\x00\x72";
  module.SendBuffer(hello, 3);
  ASSERT_TRUE(PumpUntil([&] { return r.All().size() >= 3; }));
  EXPECT_EQ(r.All(), (Bytes{0x72, 0x00, 0x72}));
  const Bytes answer = {0x5F, 0x01};
  m.SendBytes(answer.data(), 2, 1000);
  ASSERT_TRUE(PumpUntil([&] { return r.Count(WM_PanelOutcomingByteSignal) == 1; }));
  uint8_t got[2] = {};
  EXPECT_EQ(module.RecvBufferEx(got, 2, 5000), 2);
  EXPECT_EQ(got[0], 0x5F);
  m.SetActive(false);
}

TEST_F(Transport, ListenRefusesAnotherPeerAndEnds) {
  TKvListenSettings ls;
  ls.BindAddress = "127.0.0.1";
  ls.ExpectedPeer = "127.0.0.2";
  ls.TimeoutMs = 400;
  TKvListenConnectThread listen(ls);
  ASSERT_TRUE(listen.Listening());
  std::atomic<int> accepted{0}, timeouts{0};
  listen.OnAccept = [&](TKvListenConnectThread&, int, int, const std::string&) { ++accepted; };
  listen.OnTimeout = [&](TKvListenConnectThread&) { ++timeouts; };
  listen.Start();
  platform::TTCPBlockSocket stranger;
  ASSERT_TRUE(stranger.Connect("127.0.0.1", std::to_string(listen.LocalPort())));
  uint8_t b;
  EXPECT_EQ(stranger.RecvBufferEx(&b, 1, 5000), 0);  // closed on it
  listen.WaitFor();
  EXPECT_EQ(accepted.load(), 0);
  EXPECT_EQ(timeouts.load(), 1);
}

TEST(ListenThread, NeedsAnAddressToListenOn) {
  TKvListenSettings ls;
  TKvListenConnectThread listen(ls);
  EXPECT_FALSE(listen.Listening());
  listen.Start();
  listen.WaitFor();  // ends at once
}

TEST_F(Transport, MissingSerialPortStaysInactive) {
  TRecorder r;
  TKvManagerThread m;
  r.Hook(m);
  m.Parameters().ConnectType = TKvConnectType::ctSerial;
  m.Parameters().SerialPort = 250;  // not mapped
  m.SetActive(true);
  EXPECT_FALSE(m.Active());
  EXPECT_EQ(m.ReceiverThread(), nullptr);
  ASSERT_NE(m.BlockDevice(), nullptr);
  EXPECT_NE(m.BlockDevice()->LastError(), 0);
  m.SetActive(false);  // nothing to take down
}

// The transport's lines in the communication log.
class TransportLog : public Transport {
 protected:
  void SetUp() override {
    Transport::SetUp();
    KvDebugLoad(FTmp.Path() + "COM_LOG");
    ASSERT_TRUE(EnableCommunicationLog(true, nullptr));
  }
  void TearDown() override {
    KvDebugUnload();
    Transport::TearDown();
  }
  std::string Text() {
    std::ifstream f(KvDebugManager()->FileName(), std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  quillon_test::TTempFolder FTmp;
};

TEST_F(TransportLog, NotActiveAndCancelWarnings) {
  TKvManagerThread m;
  const uint8_t b = 1;
  m.SendBytes(&b, 1, 1000);
  m.SendCommand(std::make_unique<TKvPacket>());
  sim::TUnansweredListener silent;
  TKvConnectParams p;
  SocketParams(p, silent.Port());
  TKvBlockDevice d(&p);
  std::thread cancel([&] {
    while (!(d.Socket()->Connecting && d.Socket()->Attempts() > 0)) std::this_thread::yield();
    d.Socket()->CloseSocket();
  });
  d.Connect();
  cancel.join();
  EXPECT_TRUE(d.IsCancelled());
  EXPECT_FALSE(d.IsSocketConnected());
  EXPECT_LE(d.Socket()->Attempts(), 2);
  const std::string text = Text();
  for (const char* expected : {"WARNING: TKvManagerThread.SendCommand: NOT ACTIVE!", "WARNING: Connection cacelled by user",
                               "TKvBlockSocket.Connect: FConnectTimeout = 5000", "TKvBlockSocket.Connect: End at ",
                               "TKvManagerThread.Execute: Thread Started"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected;
}

// ---- TURN relay ----
std::string Hex(const std::vector<uint8_t>& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string text;
  for (uint8_t b : bytes) {
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

void TurnParams(TKvConnectParams& p, uint16_t turnPort, uint16_t peerPort) {
  SocketParams(p, 1);
  p.UseTurnServer = true;
  p.TurnServerAddr = "127.0.0.1";
  p.TurnServerPort = turnPort;
  p.TurnXORAddress = Hex(platform::StunXorAddress(0x7F000001, peerPort));
}

TEST(TurnAddress, HexPairsOddDigitIgnored) {
  EXPECT_EQ(TurnXorAddressBytes("0A0B"), (Bytes{0x0A, 0x0B}));
  EXPECT_EQ(TurnXorAddressBytes("0A0B1"), (Bytes{0x0A, 0x0B}));
  EXPECT_EQ(TurnXorAddressBytes("ff"), (Bytes{0xFF}));
  EXPECT_TRUE(TurnXorAddressBytes("").empty());
}

TEST_F(Transport, ThroughCoturnToALoopbackPeer) {
  if (!sim::TCoturn::Available()) GTEST_SKIP() << "coturn not installed";
  sim::TCoturn turn(sim::TCoturn::TOptions{});
  ASSERT_TRUE(turn.Running()) << turn.Log();
  sim::TTcpServer peer(sim::TTcpServer::Echo);
  TRecorder r;
  TKvManagerThread m;
  r.Hook(m);
  TurnParams(m.Parameters(), turn.Port(), peer.Port());
  m.SetActive(true);
  ASSERT_TRUE(m.Active()) << turn.Log();
  TKvBlockDevice* d = m.BlockDevice();
  EXPECT_EQ(d->TurnResult(), platform::S_OK);
  EXPECT_GT(d->TurnLifetime(), 0u);
  EXPECT_TRUE(d->TurnControlSocket()->Connected);
  const Bytes frame = {0x72, 0x10, 0x20, 0xA2};
  m.SendBytes(frame.data(), int32_t(frame.size()), 1000);
  ASSERT_TRUE(PumpUntil([&] { return r.All().size() >= frame.size(); }));
  EXPECT_EQ(r.All(), frame);
  EXPECT_EQ(peer.Accepted(), 1);
  m.SetActive(false);
  EXPECT_EQ(r.PortClosed, 1);
}

// Against coturn with long-term credentials and a short allocation
// lifetime: the credentials come from the settings, the allocation is
// refreshed, and the relayed connection still carries bytes afterwards.
TEST_F(Transport, CoturnAllocationIsRefreshedWithTheSettingsCredentials) {
  if (!sim::TCoturn::Available()) GTEST_SKIP() << "coturn not installed";
  sim::TCoturn::TOptions o;
  o.LongTermCredentials = true;
  o.MaxLifetime = 3;
  sim::TCoturn turn(o);
  ASSERT_TRUE(turn.Running()) << turn.Log();
  sim::TTcpServer peer(sim::TTcpServer::Echo);
  TKvBuiltInSettings settings = DefaultKvSettings();
  settings.TurnUserName = o.User;
  settings.TurnPassword = o.Password;
  SetKvSettings(settings);
  TRecorder r;
  TKvManagerThread m;
  r.Hook(m);
  TurnParams(m.Parameters(), turn.Port(), peer.Port());
  m.SetActive(true);
  SetKvSettings(DefaultKvSettings());
  ASSERT_TRUE(m.Active()) << turn.Log();
  ASSERT_TRUE(PumpUntil([&] { return m.BlockDevice()->TurnRefreshes() >= 2; }, 8000)) << turn.Log();
  const Bytes frame = {0x72, 0x10, 0x20, 0xA2};
  m.SendBytes(frame.data(), int32_t(frame.size()), 1000);
  ASSERT_TRUE(PumpUntil([&] { return r.All().size() >= frame.size(); }));
  EXPECT_EQ(r.All(), frame);
  m.SetActive(false);
}

TEST_F(Transport, CoturnConnectToAnAbsentPeerFails) {
  if (!sim::TCoturn::Available()) GTEST_SKIP() << "coturn not installed";
  sim::TCoturn turn(sim::TCoturn::TOptions{});
  ASSERT_TRUE(turn.Running()) << turn.Log();
  TKvManagerThread m;
  TurnParams(m.Parameters(), turn.Port(), sim::ClosedLoopbackPort());
  m.SetActive(true);
  EXPECT_FALSE(m.Active());
  ASSERT_NE(m.BlockDevice(), nullptr);
  EXPECT_EQ(m.BlockDevice()->TurnResult(), platform::E_FAIL);
  EXPECT_EQ(m.BlockDevice()->TurnFailedStep(), 5);
}

TEST_F(Transport, AFailedBindIsAFailedConnect) {
  sim::TFakeTurnServer turn(true);
  TRecorder r;
  TKvManagerThread m;
  r.Hook(m);
  TurnParams(m.Parameters(), turn.Port(), 10000);
  m.SetActive(true);
  EXPECT_EQ(turn.Binds(), 1);
  EXPECT_FALSE(m.Active());
  EXPECT_TRUE(m.ExecFailed());
  EXPECT_EQ(m.ReceiverThread(), nullptr);
  ASSERT_NE(m.BlockDevice(), nullptr);
  EXPECT_EQ(m.BlockDevice()->TurnResult(), platform::E_FAIL);
  EXPECT_EQ(m.BlockDevice()->TurnFailedStep(), 8);
  EXPECT_FALSE(m.BlockDevice()->ConnectedEvent().IsSet());
  // The same server binding: the device becomes active only then.
  sim::TFakeTurnServer good(false);
  TurnParams(m.Parameters(), good.Port(), 10000);
  m.SetActive(true);
  EXPECT_TRUE(m.Active());
  EXPECT_EQ(m.BlockDevice()->TurnResult(), platform::S_OK);
  m.SetActive(false);
}

// The relay's allocation is refreshed before each granted lifetime runs out,
// with the long-term credentials of the library's settings (the server asks
// for them).
TEST_F(Transport, RelayedConnectionRefreshesItsAllocationWithTheSettingsCredentials) {
  sim::TFakeTurnServer::TOptions o;
  o.Lifetime = 2;  // a refresh is due after a second
  o.ChallengeAllocates = 1;
  o.User = "bench7";
  o.Password = "relay-secret";
  sim::TFakeTurnServer turn(o);
  TKvBuiltInSettings settings = DefaultKvSettings();
  settings.TurnUserName = "bench7";
  settings.TurnPassword = "relay-secret";
  SetKvSettings(settings);
  TKvManagerThread m;
  TurnParams(m.Parameters(), turn.Port(), 10000);
  m.SetActive(true);
  const bool active = m.Active();
  // The server counts a refresh when it arrives, the connection when its
  // answer has been taken: wait for both.
  if (active)
    PumpUntil([&] {
      return turn.Count(platform::stun::Refresh) >= 2 && m.BlockDevice() && m.BlockDevice()->TurnRefreshes() >= 2;
    }, 8000);
  const int32_t refreshes = m.BlockDevice() ? m.BlockDevice()->TurnRefreshes() : 0;
  m.SetActive(false);
  SetKvSettings(DefaultKvSettings());
  ASSERT_TRUE(active);
  EXPECT_GE(turn.Count(platform::stun::Refresh), 2);
  EXPECT_GE(refreshes, 2);
  EXPECT_TRUE(turn.Signed(platform::stun::Refresh));
  // Disconnected: no refresh follows.
  const int before = turn.Count(platform::stun::Refresh);
  PumpUntil([] { return false; }, 1500);
  EXPECT_EQ(turn.Count(platform::stun::Refresh), before);
}

// ---- connector base ----
struct TOwner : TKvConnectorOwner {
  TCommunicationSteps Step = TCommunicationSteps::Idle_1;
  bool Waiting = false;
  bool Main = false;
  TCommunicationSteps GetCommunicationStep() override { return Step; }
  void SetCommunicationStep(TCommunicationSteps s) override { Step = s; }
  void SetWaitingForPanelBytes(bool v) override { Waiting = v; }
  bool HasMainApplication() override { return Main; }
};

TEST(Connector, StateAndNotifications) {
  TOwner owner;
  TKvCustomConnector c(&owner, nullptr);
  EXPECT_EQ(c.ConnectorState, TKvConnectorState::conDisconnected);
  EXPECT_FALSE(c.Connected());
  EXPECT_FALSE(c.Connect());
  EXPECT_FALSE(c.Disconnect());
  int disconnected = 0;
  std::vector<int32_t> errors;
  c.OnDisconnected = [&](TKvCustomConnector&) { ++disconnected; };
  c.OnError = [&](TKvCustomConnector&, int32_t code) { errors.push_back(code); };
  c.SetConnected(false);
  EXPECT_FALSE(c.Connected());
  EXPECT_EQ(disconnected, 0);
  c.DoDisconnected();  // not connected: still fires
  EXPECT_EQ(disconnected, 1);
  c.SetConnected(true);
  c.LastResult = 5;
  c.WaitingForData = true;
  c.ConnectorState = TKvConnectorState::conIdle;
  c.DoError(17);
  EXPECT_EQ(errors, (std::vector<int32_t>{17}));
  c.ResetState();
  EXPECT_FALSE(c.Connected());
  EXPECT_EQ(c.LastResult, 0);
  EXPECT_FALSE(c.WaitingForData);
  EXPECT_EQ(c.ConnectorState, TKvConnectorState::conDisconnected);
  EXPECT_EQ(c.CommunicationStep(), TCommunicationSteps::Idle_1);
  c.SetCommunicationStep(TCommunicationSteps::Connected_1);
  EXPECT_EQ(owner.Step, TCommunicationSteps::Connected_1);
  c.SetWaitingForPanelBytes(true);
  EXPECT_TRUE(owner.Waiting);
  EXPECT_EQ(int(TKvConnectorState::conIdle), 6);
}

TEST(Connector, ProcessMessagesOnlyWithAMainApplication) {
  platform::EnsureMessageQueue();
  int handled = 0;
  platform::HWND wnd = platform::AllocateHWnd([&](platform::TMessage& m) {
    if (m.Msg == platform::WM_USER + 3) ++handled;
  });
  TKvCustomConnector orphan(nullptr, nullptr);
  TOwner owner;
  TKvCustomConnector c(&owner, nullptr);
  platform::PostMessage(wnd, platform::WM_USER + 3, 0, 0);
  orphan.ProcessMessages();
  c.ProcessMessages();
  EXPECT_EQ(handled, 0);
  owner.Main = true;
  c.ProcessMessages();
  EXPECT_EQ(handled, 1);
  EXPECT_EQ(orphan.CommunicationStep(), TCommunicationSteps::NotInitialized);
  platform::DeallocateHWnd(wnd);
}

}  // namespace
}  // namespace quillon
