#include "ostrel/firmware/serialconnection.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ostrel/firmware/hostwindow.h"
#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/messages.h"
#include "platform/serial.h"
#include "platform/sync.h"
#include "port_holder.h"
#include "serial_test_util.h"
#include "sim/pty.h"
#include "sim/scripted.h"

namespace ostrel {
namespace {

using namespace serialtest;
using test::TPortHolder;

constexpr int kCom = 41;

// 0xA5 (or 0xC9) frame: marker, total length (LE), command, data, 8-bit sum.
Bytes VariableFrame(uint8_t marker, uint8_t command, const Bytes& data) {
  const size_t total = 5 + data.size();
  Bytes f{marker, static_cast<uint8_t>(total), static_cast<uint8_t>(total >> 8), command};
  f.insert(f.end(), data.begin(), data.end());
  return WithSum(f);
}

// 0xA5 CRC frame: A5, two bytes, total length (LE), two bytes, command, data, CRC-16 (LE).
Bytes CrcFrame(uint8_t command, const Bytes& data) {
  const size_t total = 10 + data.size();
  Bytes f{0xA5, 0x01, 0x02, static_cast<uint8_t>(total), static_cast<uint8_t>(total >> 8), 0x03, 0x04, command};
  f.insert(f.end(), data.begin(), data.end());
  const uint16_t crc = Crc16(f.data(), static_cast<int32_t>(f.size()));
  f.push_back(static_cast<uint8_t>(crc));
  f.push_back(static_cast<uint8_t>(crc >> 8));
  return f;
}

// Collects the debug lines of one test.
class TDebugLines {
 public:
  TDebugLines() {
    FOld = platform::SetDebugSink([this](std::string_view line) {
      std::lock_guard<std::mutex> g(FLock);
      FLines.emplace_back(line);
    });
  }
  ~TDebugLines() { platform::SetDebugSink(FOld); }
  bool Has(const std::string& line) {
    std::lock_guard<std::mutex> g(FLock);
    for (const auto& l : FLines)
      if (l == line) return true;
    return false;
  }

 private:
  platform::TDebugSink FOld;
  std::mutex FLock;
  std::vector<std::string> FLines;
};

// A host window on the test thread that keeps the opening posts.
class THost {
 public:
  struct TPost {
    platform::WPARAM Record;
    int32_t State;
    int32_t Value;
  };
  THost() {
    FWnd = platform::AllocateHWnd([this](platform::TMessage& m) {
      if (m.Msg == WM_OPEN_SERIAL_PORT)
        FPosts.push_back({m.WParam, static_cast<int32_t>(m.LParam >> 16), static_cast<int32_t>(m.LParam & 0xFFFF)});
    });
    SetHostWindow(FWnd);
  }
  ~THost() {
    SetHostWindow(0);
    platform::DeallocateHWnd(FWnd);
  }
  const std::vector<TPost>& Posts() {
    platform::ProcessMessages();
    return FPosts;
  }

 private:
  platform::HWND FWnd = 0;
  std::vector<TPost> FPosts;
};


class SerialConnection : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterSerialConnection();
    FParams.Medium = mdSerial;
    FParams.Port = kCom;
    FParams.BaudRate = 57600;
    FParams.DataBits = 8;
    FParams.Parity = 'N';
    FParams.StopBits = 0;
    ASSERT_EQ(FManager.OpenConnection(FParams), resSuccess);
    FConn = dynamic_cast<TConnectionSerial*>(FManager.GetConnection());
    ASSERT_NE(FConn, nullptr);
  }
  void TearDown() override {
    FDevice.Stop();
    FManager.CloseConnection(true, 10000);
  }
  // Connect and configure at the parameters' rate.
  void Open() {
    ASSERT_EQ(FConn->Connect(), resSuccess);
    ASSERT_EQ(FConn->SetBaudRate(), resSuccess);
  }

  // The reply of a rule that answers with whatever the test set last.
  void SetReply(const Bytes& reply) {
    std::lock_guard<std::mutex> g(FReplyLock);
    FReply = reply;
  }
  Bytes Reply() {
    std::lock_guard<std::mutex> g(FReplyLock);
    return FReply;
  }
  void AnswerWithReply(const Bytes& request) {
    FDevice.On(request).Reply([this](const Bytes&) { return Reply(); });
  }

  std::mutex FReplyLock;
  Bytes FReply;
  sim::TPtyPort FPty{kCom};
  sim::TScriptedDevice FDevice;
  TComParameters FParams;
  TConnectionManager FManager;
  TConnectionSerial* FConn = nullptr;
};

// ---- preconditions ------------------------------------------------------------------

TEST_F(SerialConnection, IsMadeForMediaZeroAndSixAsASerialLink) {
  EXPECT_EQ(FConn->FConnectionType, ctSerial);
  EXPECT_FALSE(FConn->HasPort());
  TComParameters p = FParams;
  p.Medium = mdMultiSerial;
  ASSERT_EQ(FManager.OpenConnection(p), resSuccess);
  EXPECT_NE(dynamic_cast<TConnectionSerial*>(FManager.GetConnection()), nullptr);
  FConn = nullptr;
}

TEST_F(SerialConnection, ExchangeBeforeConnectIsSixteenBeforeSetBaudRateSeventeen) {
  TBuf send({0x40});
  TComBuffer receive(1);
  EXPECT_EQ(FConn->TxRx(&send, &receive, 1, 100, xtFixed, 0x40), resNoPort);
  EXPECT_EQ(FConn->SetBaudRate(), resNoPort);
  ASSERT_EQ(FConn->Connect(), resSuccess);
  EXPECT_EQ(FConn->FOpen, 1);
  EXPECT_EQ(FConn->TxRx(&send, &receive, 1, 100, xtFixed, 0x40), resNotConfigured);
  ASSERT_EQ(FConn->SetBaudRate(), resSuccess);
  EXPECT_EQ(FConn->FConfigured, 1);
}

TEST_F(SerialConnection, ExchangeTypeOutOfRangeIsFiftyThreeAndTypeOneSendsNothing) {
  FDevice.Start(FPty);
  Open();
  TBuf send({0x40, 0x41});
  TComBuffer receive(1);
  for (uint8_t type : {uint8_t{0}, uint8_t{12}, uint8_t{200}})
    EXPECT_EQ(FConn->TxRx(&send, &receive, 1, 100, type, 0x40), resBadExchange) << int(type);
  // Type 1 and 11 hand back the previous job's result (the connect: 2).
  EXPECT_EQ(FConn->TxRx(&send, &receive, 1, 100, xtNone, 0x40), resSuccess);
  EXPECT_EQ(FConn->TxRx(&send, &receive, 1, 100, xtNone2, 0x40), resSuccess);
  EXPECT_TRUE(FPty.ReadUntilQuiet(100, 300).empty());
  // After a failed exchange they hand back its result.
  EXPECT_EQ(FConn->TxRx(&send, &receive, 1, 50, xtFixed, 0x40), resTimeout);
  FPty.ReadUntilQuiet(50, 300);
  EXPECT_EQ(FConn->TxRx(&send, &receive, 1, 100, xtNone, 0x40), resTimeout);
  EXPECT_TRUE(FPty.ReadUntilQuiet(100, 300).empty());
}

struct TLineCase {
  int32_t Baud;
  char Parity;
  int32_t StopBits;
  uint8_t HardwareFlow;
  char LineParity;
  int LineStopBits;
  float CharTime;
};

TEST_F(SerialConnection, SetBaudRateAppliesTheLineSettings) {
  ASSERT_EQ(FConn->Connect(), resSuccess);
  const TLineCase cases[] = {
      {9600, 'N', 0, 0, 'N', 1, 10.0f / 9600},
      {115200, 'O', 2, 1, 'O', 2, 11.0f / 115200},
      {57600, 'M', 1, 0, 'M', 2, 10.5f / 57600},
  };
  for (const TLineCase& c : cases) {
    FConn->FParameters.BaudRate = c.Baud;
    FConn->FParameters.Parity = c.Parity;
    FConn->FParameters.StopBits = c.StopBits;
    FConn->FParameters.HardwareFlow = c.HardwareFlow;
    ASSERT_EQ(FConn->SetBaudRate(), resSuccess);
    const sim::TLineSettings line = FPty.Line();
    EXPECT_EQ(line.Baud, c.Baud);
    EXPECT_EQ(line.Parity, c.LineParity);
    EXPECT_EQ(line.StopBits, c.LineStopBits);
    EXPECT_EQ(line.RtsCts, c.HardwareFlow != 0);
    EXPECT_NEAR(FConn->FCharTime, c.CharTime, 1e-9);
  }
}

// ---- exchanges ----------------------------------------------------------------------

TEST_F(SerialConnection, SendOnlyWritesTheBufferAndReadsNothing) {
  Open();
  TBuf send({1, 2, 3, 4});
  TBuf receive({9});
  EXPECT_EQ(FConn->TxRx(&send, &receive, 1, 100, xtSend, 0), resSuccess);
  EXPECT_EQ(FPty.ReadExactly(4, 2000), (Bytes{1, 2, 3, 4}));
  EXPECT_EQ(BytesOf(receive), Bytes{9});
}

TEST_F(SerialConnection, NullBuffersUseTheConnectionsOwn) {
  FDevice.On({0x40, 0x41}).Reply(Bytes{0x40, 0x07});
  FDevice.Start(FPty);
  Open();
  TBuf out({0x40, 0x41});
  FConn->FBufferOut.CopyFromStream(out);
  FConn->FBufferIn.Reset(2, 0);
  EXPECT_EQ(FConn->TxRx(nullptr, nullptr, 1, 1000, xtFixed, 0x40), resSuccess);
  EXPECT_EQ(BytesOf(FConn->FBufferIn), (Bytes{0x40, 0x07}));
}

struct TFrameCase {
  const char* Name;
  uint8_t Type;
  Bytes Reply;          // the device's answer
  uint8_t Command;      // the exchange's command byte
  int32_t ReceiveSize;  // the caller's receive buffer
  uint8_t Result;
  int Requests;         // requests the device saw
  Bytes Answer;         // the caller's receive buffer afterwards (when 2)
};

TEST_F(SerialConnection, FramesAreCheckedByTypeAndRetriedByTheCountdown) {
  const Bytes request{0x51, 0x52, 0x53};
  const Bytes fixed{0x74, 1, 2, 3};
  const Bytes len6 = WithSum({0x74, 5, 0xAA, 0xBB});  // byte 1 = 5: 3 more after the head
  const Bytes a5 = VariableFrame(0xA5, 0x31, {1, 2, 3});
  const Bytes c9 = VariableFrame(0xC9, 0x31, {4, 5});
  const Bytes crc = CrcFrame(0x62, {7, 8, 9});
  const Bytes crcWrongCommand = CrcFrame(0x63, {7, 8, 9});
  Bytes badSum = a5;
  badSum.back() ^= 0x01;
  const Bytes id37 = [] {
    Bytes b(36, 0);
    b[5] = 0x11;
    return WithSum(b);
  }();
  const Bytes idLen = WithSum({0x72, 6, 1, 2, 3});
  const TFrameCase cases[] = {
      {"fixed", xtFixed, fixed, 0x74, 4, resSuccess, 1, fixed},
      {"fixed wrong command", xtFixed, fixed, 0x75, 4, resFailure, 5, {}},
      {"fixed no check", xtFixedNoCheck, fixed, 0x75, 4, resSuccess, 1, fixed},
      {"length byte", xtLengthByte, len6, 0x74, 1, resSuccess, 1, len6},
      {"length byte wrong command", xtLengthByte, len6, 0x70, 1, resFailure, 5, {}},
      {"a5 variable", xtA5Variable1, a5, 0x31, 1, resSuccess, 1, a5},
      {"a5 wrong command", xtA5Variable1, a5, 0x32, 1, resFailure, 5, {}},
      {"a5 bad sum", xtA5Variable1, badSum, 0x31, 1, resFailure, 5, {}},
      {"c9 variable", xtC9Variable1, c9, 0x31, 1, resSuccess, 1, c9},
      {"c9 expects c9", xtC9Variable1, a5, 0x31, 1, resFailure, 5, {}},
      {"a5 crc", xtA5Crc, crc, 0x62, 1, resSuccess, 1, crc},
      {"a5 crc good check wrong command", xtA5Crc, crcWrongCommand, 0x62, 1, resFailure, 5, {}},
      {"identify 37", xtIdentify, id37, 0, 1, resSuccess, 1, id37},
      {"identify by length", xtIdentify, idLen, 0, 1, resSuccess, 1, idLen},
  };
  AnswerWithReply(request);
  FDevice.Start(FPty);
  Open();
  int seen = 0;
  for (const TFrameCase& c : cases) {
    SCOPED_TRACE(c.Name);
    SetReply(c.Reply);
    TBuf send(request);
    TComBuffer receive(c.ReceiveSize);
    EXPECT_EQ(FConn->TxRx(&send, &receive, 1, 300, c.Type, c.Command), c.Result);
    seen += c.Requests;
    EXPECT_TRUE(FDevice.WaitExchanges(seen, 2000));
    EXPECT_EQ(FDevice.Exchanges(), seen);
    if (c.Result == resSuccess) {
      EXPECT_EQ(BytesOf(receive), c.Answer);
    }
  }
}

TEST_F(SerialConnection, AnswerOneByteShortIsFourAfterTheTimeOutRetriedPerRetry) {
  const Bytes request{0x72, 0x00, 0x72};
  Bytes reply(36, 0x72);
  FDevice.On(request).Reply(reply);
  FDevice.Start(FPty);
  Open();
  int seen = 0;
  for (int32_t retries : {1, 3}) {
    TBuf send(request);
    TComBuffer receive(37);
    const auto start = Clock::now();
    EXPECT_EQ(FConn->TxRx(&send, &receive, retries, 200, xtFixed, 0x72), resTimeout);
    EXPECT_GE(MsSince(start), 200 * retries - 20);
    seen += retries;
    EXPECT_TRUE(FDevice.WaitExchanges(seen, 2000));
    EXPECT_EQ(FDevice.Exchanges(), seen) << retries;
  }
}

struct TFaultCase {
  const char* Name;
  uint8_t Type;
  int32_t Retries;
  int Drops;
  int Corruptions;
  uint8_t Result;
  int Requests;
};

TEST_F(SerialConnection, InjectedFaultsAreRetriedThenFail) {
  const Bytes request{0x61, 0x62};
  const Bytes reply = VariableFrame(0xA5, 0x61, {1, 2, 3, 4});
  const Bytes len6 = WithSum({0x61, 6, 1, 2, 3});
  const TFaultCase cases[] = {
      // A missing answer counts the time-out counter up to the retries.
      {"drop once of two", xtA5Variable1, 2, 1, 0, resSuccess, 2},
      {"drop twice of two", xtA5Variable1, 2, 2, 0, resTimeout, 2},
      {"drop length byte", xtLengthByte, 1, 1, 0, resTimeout, 1},
      // A bad byte counts the countdown of five per retry.
      {"corrupt four of five", xtA5Variable1, 1, 0, 4, resSuccess, 5},
      {"corrupt five of five", xtA5Variable1, 1, 0, 5, resFailure, 5},
      {"corrupt length byte", xtLengthByte, 1, 0, 5, resFailure, 5},
      // The identify type counts its retries down on any failure.
      {"identify drop", xtIdentify, 2, 2, 0, resTimeout, 2},
      {"identify corrupt then good", xtIdentify, 2, 0, 1, resSuccess, 2},
      {"identify no retries is one try", xtIdentify, 0, 1, 0, resTimeout, 1},
  };
  const Bytes id = WithSum({0x61, 5, 9, 9});
  AnswerWithReply(request);
  FDevice.Start(FPty);
  Open();
  int seen = 0;
  for (const TFaultCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const Bytes answer = c.Type == xtLengthByte ? len6 : c.Type == xtIdentify ? id : reply;
    SetReply(answer);
    for (int i = 0; i < c.Drops; ++i) FDevice.DropNextReply();
    for (int i = 0; i < c.Corruptions; ++i) FDevice.CorruptNextReply(answer.size() - 2, 0x10);
    TBuf send(request);
    TComBuffer receive(1);
    EXPECT_EQ(FConn->TxRx(&send, &receive, c.Retries, 200, c.Type, 0x61), c.Result);
    seen += c.Requests;
    EXPECT_TRUE(FDevice.WaitExchanges(seen, 2000));
    EXPECT_EQ(FDevice.Exchanges(), seen);
    if (c.Result == resSuccess) {
      EXPECT_EQ(BytesOf(receive), answer);
    }
  }
}

TEST_F(SerialConnection, ShortAnswerRuleOfProducts55And64) {
  TDebugLines lines;
  const Bytes request{0x44, 0x45};
  AnswerWithReply(request);
  FDevice.Start(FPty);
  Open();
  struct TCase {
    uint8_t Product;
    Bytes Reply;
    uint8_t Result;
    Bytes Answer;
  };
  const TCase cases[] = {
      {0x55, {0x06, 0x01, 0x02}, resSuccess, {0x06, 0x01, 0x02}},  // the three bytes are the answer
      {0x64, {0xDE, 0x01, 0x02, 0x0A, 0x0B, 0x0C}, resSuccess, {0x0A, 0x0B, 0x0C}},  // 3 more after 0xDE
      {0x20, {0x06, 0x01, 0x02}, resFailure, {}},  // other products: a wrong first byte
  };
  for (const TCase& c : cases) {
    FConn->FCommand[7] = c.Product;
    SetReply(c.Reply);
    TBuf send(request);
    TComBuffer receive(1);
    EXPECT_EQ(FConn->TxRx(&send, &receive, 1, 200, xtA5Variable1, 0x44), c.Result) << int(c.Product);
    if (c.Result == resSuccess) {
      EXPECT_EQ(BytesOf(receive), c.Answer);
    }
  }
  EXPECT_TRUE(lines.Has("TConnectionSerial.ProtocolA5Variable1: FBufferIn[0] = 222"));
  EXPECT_TRUE(lines.Has("TConnectionSerial.ProtocolA5Variable1: FBufferIn2[0] = 222"));
}

TEST_F(SerialConnection, ReceiveOnlyDrainsFirstThenTakesTheFrame) {
  Open();
  const Bytes frame = VariableFrame(0xA5, 0x33, {1, 2});
  FPty.Write(Bytes{0xEE, 0xEE, 0xEE});  // stale bytes: drained
  platform::Sleep(50);
  std::thread late([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    FPty.Write(frame);
  });
  TComBuffer receive(1);
  EXPECT_EQ(FConn->TxRx(nullptr, &receive, 1, 1000, xtA5Receive, 0x33), resSuccess);
  late.join();
  EXPECT_EQ(BytesOf(receive), frame);
  EXPECT_TRUE(FPty.ReadUntilQuiet(50, 200).empty());  // nothing was sent
}

TEST_F(SerialConnection, SwitchBaudSendsAtOneRateAndReceivesAtTheOther) {
  const Bytes request{0x70, 0x71};
  FDevice.On(request).AtBaud(9600).Reply(Bytes{0x70, 0x05});
  FDevice.Start(FPty);
  Open();
  TBuf send(request);
  TComBuffer receive(2);
  // Retries cover a device that reads the request only after the switch.
  EXPECT_EQ(FConn->TxRxSwitchBaud(&send, &receive, 5, 1000, 9600, 57600, xtFixed, 0x70), resSuccess);
  EXPECT_EQ(BytesOf(receive), (Bytes{0x70, 0x05}));
  EXPECT_EQ(FConn->FParameters.BaudRate, 57600);
  EXPECT_EQ(FPty.Line().Baud, 57600);
  EXPECT_EQ(FConn->FSwitchBaud, 0);
  // The next plain exchange does not switch.
  FConn->FParameters.BaudRate = 19200;
  ASSERT_EQ(FConn->SetBaudRate(), resSuccess);
  EXPECT_EQ(FConn->TxRx(&send, &receive, 1, 200, xtFixed, 0x70), resTimeout);
  EXPECT_EQ(FPty.Line().Baud, 19200);
}

TEST_F(SerialConnection, ASecondExchangeWhileOneRunsIsTen) {
  Open();
  std::atomic<int> first{-1};
  TBuf send({0x01});
  std::thread t([&] {
    TComBuffer receive(4);
    first = FConn->TxRx(&send, &receive, 1, 800, xtFixed, 0x01);
  });
  while (!FConn->JobRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  TComBuffer receive(4);
  EXPECT_EQ(FConn->TxRx(&send, &receive, 1, 100, xtFixed, 0x01), resJobBusy);
  EXPECT_EQ(FConn->SetBaudRate(), resJobBusy);
  t.join();
  EXPECT_EQ(first, resTimeout);
}

TEST_F(SerialConnection, AbortEndsAWaitingExchangeWithSixAndEveryLaterOne) {
  Open();
  std::atomic<int> result{-1};
  TBuf send({0x01});
  std::thread t([&] {
    TComBuffer receive(4);
    result = FConn->TxRx(&send, &receive, 3, 10000, xtFixed, 0x01);
  });
  while (!FConn->JobRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto start = Clock::now();
  EXPECT_EQ(FConn->Abort(), resSuccess);
  EXPECT_LT(MsSince(start), 2000);
  t.join();
  EXPECT_EQ(result, resStopped);
  FPty.ReadUntilQuiet(50, 200);
  TComBuffer receive(4);
  EXPECT_EQ(FConn->TxRx(&send, &receive, 1, 100, xtFixed, 0x01), resStopped);
  EXPECT_TRUE(FPty.ReadUntilQuiet(50, 200).empty());
}

// The receive wait blocks on the port: a reply that comes mid-wait ends it at once.
TEST_F(SerialConnection, AReplyMidWaitEndsATwentySecondReceiveWait) {
  Open();
  FDevice.On({0x01}).Delay(100).Reply(Bytes{0x01, 0x02, 0x03, 0x04});
  FDevice.Start(FPty);
  TBuf send({0x01});
  TComBuffer receive(4);
  const auto start = Clock::now();
  EXPECT_EQ(FConn->TxRx(&send, &receive, 1, 20000, xtFixed, 0x01), resSuccess);
  EXPECT_LT(MsSince(start), 10000);
  EXPECT_EQ(BytesOf(receive), (Bytes{0x01, 0x02, 0x03, 0x04}));
}

TEST_F(SerialConnection, AStopEndsATwentySecondReceiveWaitAtOnce) {
  Open();
  std::atomic<int> result{-1};
  std::atomic<int64_t> endedNs{0};
  TBuf send({0x01});
  std::thread t([&] {
    TComBuffer receive(4);
    result = FConn->TxRx(&send, &receive, 1, 20000, xtFixed, 0x01);
    endedNs = Clock::now().time_since_epoch().count();
  });
  while (!FConn->JobRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const int64_t stopNs = Clock::now().time_since_epoch().count();
  EXPECT_EQ(FConn->Abort(), resSuccess);
  t.join();
  EXPECT_EQ(result, resStopped);
  const int64_t lagMs = (endedNs.load() - stopNs) / 1000000;
  RecordProperty("stop_to_return_ms", static_cast<int>(lagMs));
  EXPECT_LT(lagMs, 2000);  // a few ms on an idle machine
}

TEST_F(SerialConnection, AbortReturnsAlsoWhenTheExchangeEndsWithAnotherResult) {
  // A line that never falls quiet: the bytes on it outlast every purge, so
  // the drain before each cycle fails at its time-out; the drain does not
  // look at the stop flag, so the aborted exchange ends with 3 rather than 6.
  // Abort must return all the same.
  Open();
  platform::TPurgeKeepsInputGuard keepInput;
  ASSERT_TRUE(FPty.Write(Bytes(64, 0x5A)));
  ASSERT_TRUE(FPty.WaitSlaveInput(10000));
  // No drain ends on its own before the test runs the clock fast.
  constexpr int32_t kTimeOutMs = 600000;
  std::atomic<int> result{-1};
  TBuf send({0x01});
  std::thread t([&] {
    TComBuffer receive(4);
    result = FConn->TxRx(&send, &receive, 1, kTimeOutMs, xtFixed, 0x01);
  });
  while (!FConn->JobRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::promise<void> abortReturned;
  std::future<void> returned = abortReturned.get_future();
  std::thread aborter([&] {
    FConn->Abort();
    abortReturned.set_value();
  });
  // Abort sets the stop flag, then waits for the exchange, which is still
  // in its first drain.
  EXPECT_EQ(platform::WaitStopOrDeadline({&FConn->FStopping.Event()}, platform::TDeadline(60000)),
            platform::TWaitEnd::Stopped);
  EXPECT_EQ(returned.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "Abort did not wait";
  bool back = false;
  {
    // Each drain's time-out now passes within milliseconds; the input stays,
    // so every one of the five cycles fails in its drain.
    platform::TTimeScaleGuard fast(100000);
    back = returned.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  }
  ASSERT_TRUE(back) << "Abort did not return";
  aborter.join();
  t.join();
  EXPECT_EQ(result, resFailure);
  // No cycle got past its drain: nothing was sent.
  EXPECT_TRUE(FPty.ReadUntilQuiet(50, 200).empty());
}

TEST_F(SerialConnection, DisconnectFreesThePortAndConnectOpensItAgain) {
  Open();
  EXPECT_EQ(FConn->Connect(), resNotOpened);  // a port object exists
  EXPECT_EQ(FConn->Disconnect(), resSuccess);
  EXPECT_FALSE(FConn->HasPort());
  EXPECT_EQ(FConn->FOpen, 0);
  EXPECT_EQ(FConn->FConfigured, 0);
  TBuf send({0x01});
  EXPECT_EQ(FConn->TxRx(&send, nullptr, 1, 100, xtSend, 0), resNoPort);
  EXPECT_EQ(FConn->Disconnect(), resSuccess);
  Open();
  EXPECT_EQ(FConn->CloseMedium(), resSuccess);
  EXPECT_FALSE(FConn->HasPort());
}

// ---- opening ------------------------------------------------------------------------

TEST_F(SerialConnection, APortHeldElsewhereIsEighteenAfterTheAttemptsThenAFreePortConnects) {
  THost host;
  TPortHolder holder(FPty.SlavePath());
  ASSERT_TRUE(holder.Holding());
  {
    platform::TTimeScaleGuard fast(1000);
    EXPECT_EQ(FConn->Connect(), resNotOpened);
  }
  EXPECT_FALSE(FConn->HasPort());
  EXPECT_EQ(FConn->FOpen, 0);
  const auto& posts = host.Posts();
  ASSERT_EQ(posts.size(), 1u + (kOpenAttempts - kOpenFirstReportedAttempt + 1) + 1u);
  EXPECT_EQ(posts.front().State, osStarted);
  EXPECT_EQ(posts.front().Value, kOpenAttempts);
  for (size_t i = 1; i + 1 < posts.size(); ++i) {
    EXPECT_EQ(posts[i].State, osAttempt);
    EXPECT_EQ(posts[i].Value, kOpenFirstReportedAttempt + static_cast<int32_t>(i) - 1);
  }
  EXPECT_EQ(posts.back().State, osFinished);
  EXPECT_EQ(posts.back().Value, 0);
  // Without the library's deliverer no report carries a pointer into the library.
  for (const auto& p : posts) EXPECT_EQ(p.Record, 0);
  ASSERT_EQ(FManager.FOpenComPort.Ports.size(), 1u);
  EXPECT_EQ(FManager.FOpenComPort.Ports[0], kCom);
  EXPECT_EQ(FManager.FOpenComPort.Value1, osFinished);

  // The failed opening left nothing behind: the next Connect tries again.
  holder.Release();
  EXPECT_EQ(FConn->Connect(), resSuccess);
  EXPECT_EQ(FConn->FOpen, 1);
}

// A port that is gone (the adapter unplugged: the pty's master end closed,
// its COM number still mapped) is tried as often as a busy one, and then
// reported as no valid port (20), not as a port another program holds (18).
TEST_F(SerialConnection, APortThatIsNotThereIsTwentyAfterTheAttempts) {
  THost host;
  FPty.Close();
  {
    platform::TTimeScaleGuard fast(1000);
    EXPECT_EQ(FConn->Connect(), resNoSuchPort);
  }
  EXPECT_EQ(resNoSuchPort, 20);
  EXPECT_FALSE(FConn->HasPort());
  EXPECT_EQ(FConn->FOpen, 0);
  const auto& posts = host.Posts();
  ASSERT_EQ(posts.size(), 1u + (kOpenAttempts - kOpenFirstReportedAttempt + 1) + 1u) << "every attempt made";
  EXPECT_EQ(posts.back().State, osFinished);
}

TEST_F(SerialConnection, AnOpeningThatSucceedsLaterStopsTrying) {
  THost host;
  TPortHolder holder(FPty.SlavePath());
  ASSERT_TRUE(holder.Holding());
  std::atomic<int> result{-1};
  std::thread t([&] { result = FConn->Connect(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // about 14 attempts
  holder.Release();
  t.join();
  EXPECT_EQ(result, resSuccess);
  const auto& posts = host.Posts();
  ASSERT_GE(posts.size(), 3u);
  EXPECT_EQ(posts[1].State, osAttempt);
  EXPECT_EQ(posts[1].Value, kOpenFirstReportedAttempt);
  EXPECT_EQ(posts.back().State, osFinished);
}

TEST_F(SerialConnection, StopComPortOpeningEndsTheOpeningWithSixAtOnce) {
  THost host;
  TPortHolder holder(FPty.SlavePath());
  ASSERT_TRUE(holder.Holding());
  std::atomic<int> result{-1};
  std::atomic<int64_t> stoppedAfter{-1};
  Clock::time_point stopAt;
  std::thread t([&] {
    result = FConn->Connect();
    stoppedAfter = MsSince(stopAt);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  stopAt = Clock::now();
  FConn->StopComPortOpening();
  t.join();
  EXPECT_EQ(result, resStopped);
  EXPECT_LT(stoppedAfter.load(), 1000);  // one pause of 100 ms at most, with slack
  EXPECT_FALSE(FConn->HasPort());
  const auto& posts = host.Posts();
  ASSERT_GE(posts.size(), 2u);
  EXPECT_EQ(posts.back().State, osFinished);
}

TEST_F(SerialConnection, StopDuringAnOpeningEndsTheWorkerWithoutTheRemainingAttempts) {
  TPortHolder holder(FPty.SlavePath());
  ASSERT_TRUE(holder.Holding());
  std::atomic<int> result{-1};
  auto gone = FConn->GoneEvent();
  std::thread t([&] { result = FConn->Connect(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto start = Clock::now();
  FManager.CloseConnection(false, 0);
  t.join();
  EXPECT_EQ(result, resStopped);
  EXPECT_EQ(platform::WaitForSingleObject(gone.get(), 5000), platform::WAIT_OBJECT_0);
  EXPECT_LT(MsSince(start), 2000);
}

}  // namespace
}  // namespace ostrel
