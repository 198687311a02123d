// Review checks of the serial exchanges: the short-answer rule across
// cycles, the identify length forms, retry counts and the wait for the
// frame to leave the port.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

#include "ostrel/firmware/serialconnection.h"
#include "platform/debug.h"
#include "serial_test_util.h"
#include "sim/pty.h"
#include "sim/scripted.h"

namespace ostrel {
namespace {

using namespace serialtest;

constexpr int kCom = 61;

class SerialReview : public ::testing::Test {
 protected:
  void SetUp() override {
    FOldSink = platform::SetDebugSink([](std::string_view) {});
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
    platform::SetDebugSink(FOldSink);
  }
  void Open() {
    ASSERT_EQ(FConn->Connect(), resSuccess);
    ASSERT_EQ(FConn->SetBaudRate(), resSuccess);
  }
  // Answers the request with the replies in turn (the last one repeats).
  void AnswerInTurn(const Bytes& request, std::vector<Bytes> replies) {
    FReplies = std::move(replies);
    FDevice.On(request).Reply([this](const Bytes&) {
      std::lock_guard<std::mutex> g(FLock);
      const size_t i = std::min(FNext, FReplies.size() - 1);
      ++FNext;
      return FReplies[i];
    });
  }

  std::mutex FLock;
  std::vector<Bytes> FReplies;
  size_t FNext = 0;
  platform::TDebugSink FOldSink;
  sim::TPtyPort FPty{kCom};
  sim::TScriptedDevice FDevice;
  TComParameters FParams;
  TConnectionManager FManager;
  TConnectionSerial* FConn = nullptr;
};

TEST_F(SerialReview, ShortAnswerAfterADeHeadOfAnEarlierCycle) {
  const Bytes request{0x44, 0x45};
  // First cycle: a 0xDE head whose 3 further bytes never come (counted down);
  // second cycle: a head that is neither the marker nor 0xDE, but the kept
  // head begins with 0xDE, so 3 more bytes are the answer.
  AnswerInTurn(request, {{0xDE, 0x01, 0x02}, {0x06, 0x07, 0x08, 0x0A, 0x0B, 0x0C}});
  FDevice.Start(FPty);
  Open();
  FConn->FCommand[7] = 0x55;
  TBuf send(request);
  TComBuffer receive(1);
  EXPECT_EQ(FConn->TxRx(&send, &receive, 1, 200, xtA5Variable1, 0x44), resSuccess);
  EXPECT_EQ(BytesOf(receive), (Bytes{0x0A, 0x0B, 0x0C}));
  EXPECT_EQ(FDevice.Exchanges(), 2);
}

TEST_F(SerialReview, ShortAnswerRuleForTheC9Type) {
  const Bytes request{0x46};
  AnswerInTurn(request, {{0xA5, 0x01, 0x02}});
  FDevice.Start(FPty);
  Open();
  FConn->FCommand[7] = 0x64;
  TBuf send(request);
  TComBuffer receive(1);
  EXPECT_EQ(FConn->TxRx(&send, &receive, 1, 200, xtC9Variable1, 0x46), resSuccess);
  EXPECT_EQ(BytesOf(receive), (Bytes{0xA5, 0x01, 0x02}));
  // Another product: the wrong start byte is counted down five times.
  FConn->FCommand[7] = 0x20;
  EXPECT_EQ(FConn->TxRx(&send, &receive, 1, 200, xtC9Variable1, 0x46), resFailure);
  EXPECT_TRUE(FDevice.WaitExchanges(6, 2000));
  EXPECT_EQ(FDevice.Exchanges(), 6);
}

TEST_F(SerialReview, IdentifyHeadWithZeroLengthTakesAThousandMoreBytes) {
  const Bytes request{0x72, 0x72};
  Bytes longAnswer{0x01, 0x00};
  for (int i = 0; i < 999; ++i) longAnswer.push_back(static_cast<uint8_t>(i));
  longAnswer = WithSum(longAnswer);
  ASSERT_EQ(longAnswer.size(), 1002u);
  AnswerInTurn(request, {longAnswer});
  FDevice.Start(FPty);
  Open();
  TBuf send(request);
  TComBuffer receive(1);
  EXPECT_EQ(FConn->TxRx(&send, &receive, 1, 1000, xtIdentify, 0), resSuccess);
  EXPECT_EQ(BytesOf(receive), longAnswer);
}

TEST_F(SerialReview, RetryCountsOfTheCountdownAndTheTimeOutCounter) {
  const Bytes request{0x50, 0x51};
  // A CRC frame whose start byte is wrong: five cycles per retry.
  AnswerInTurn(request, {{0x5A, 0, 0, 10, 0, 0, 0, 0x50, 0, 0}});
  FDevice.Start(FPty);
  Open();
  TBuf send(request);
  TComBuffer receive(1);
  EXPECT_EQ(FConn->TxRx(&send, &receive, 2, 200, xtA5Crc, 0x50), resFailure);
  EXPECT_TRUE(FDevice.WaitExchanges(10, 3000));
  EXPECT_EQ(FDevice.Exchanges(), 10);
  // No retries: one cycle only.
  TBuf other({0x60});
  TComBuffer four(4);
  const auto once = Clock::now();
  EXPECT_EQ(FConn->TxRx(&other, &four, 0, 100, xtFixed, 0x60), resTimeout);
  EXPECT_LT(MsSince(once), 190);
  // Receive only, silent line: ends after `retries` time-outs.
  const auto start = Clock::now();
  EXPECT_EQ(FConn->TxRx(nullptr, &four, 2, 150, xtA5Receive, 0x60), resTimeout);
  EXPECT_GE(MsSince(start), 280);
  EXPECT_LT(MsSince(start), 1500);
}

TEST_F(SerialReview, ASwitchedSendWaitsForTheFrameToLeave) {
  Open();
  // 96 bytes of 10 bits at 9600 baud: 100 ms on the line.
  TBuf send(Bytes(96, 0x33));
  const auto start = Clock::now();
  EXPECT_EQ(FConn->TxRxSwitchBaud(&send, nullptr, 1, 100, 9600, 9600, xtSend, 0), resSuccess);
  EXPECT_GE(MsSince(start), 95);
  EXPECT_EQ(FPty.ReadExactly(96, 2000).size(), 96u);
  // Without the switch the send does not wait.
  FConn->FParameters.BaudRate = 9600;
  ASSERT_EQ(FConn->SetBaudRate(), resSuccess);
  const auto plain = Clock::now();
  EXPECT_EQ(FConn->TxRx(&send, nullptr, 1, 100, xtSend, 0), resSuccess);
  EXPECT_LT(MsSince(plain), 80);
  EXPECT_EQ(FPty.ReadExactly(96, 2000).size(), 96u);
}

}  // namespace
}  // namespace ostrel
