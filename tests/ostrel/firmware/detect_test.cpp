#include "ostrel/firmware/detect.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "ostrel/firmware/com.h"
#include "ostrel/firmware/connection.h"
#include "ostrel/firmware/debuglog.h"
#include "ostrel/firmware/serialconnection.h"
#include "sim/identify_device.h"
#include "sim/pty.h"

namespace ostrel {
namespace {

constexpr int kCom = 43;

// Keeps the detection log lines of one test.
class TLogLines {
 public:
  TLogLines() {
    FOld = SetDebugLogSink([this](int32_t category, std::string_view text) {
      std::lock_guard<std::mutex> g(FLock);
      if (category == kDetectLogCategory) FLines.emplace_back(text);
    });
  }
  ~TLogLines() { SetDebugLogSink(FOld); }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> g(FLock);
    return FLines;
  }
  bool Has(const std::string& line) {
    for (const auto& l : Lines())
      if (l == line) return true;
    return false;
  }

 private:
  TDebugLogSink FOld;
  std::mutex FLock;
  std::vector<std::string> FLines;
};

struct TProgressCall {
  int32_t Value1, Value2;
  uint8_t Relay;
  int32_t Value3, Value4;
};

class Detection : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterSerialConnection();
    TComParameters p;
    p.Medium = mdSerial;
    p.Port = kCom;
    p.DataBits = 8;
    ASSERT_EQ(FManager.OpenConnection(p), resSuccess);
    ASSERT_EQ(FManager.GetConnection()->Connect(), resSuccess);
    FDetect.OnProgress = [this](void* owner, int32_t v1, int32_t v2, uint8_t relay, int32_t v3, int32_t v4) {
      EXPECT_EQ(owner, &FDetect);
      FProgress.push_back({v1, v2, relay, v3, v4});
      if (FCancelAt > 0 && static_cast<int>(FProgress.size()) == FCancelAt) FDetect.SetRunning(false);
    };
    FDetect.FProgressOwner = &FDetect;
  }
  void TearDown() override { FManager.CloseConnection(true, 10000); }

  std::vector<int32_t> RatesTried() const {
    std::vector<int32_t> r;
    for (const auto& p : FProgress) r.push_back(p.Value2);
    return r;
  }

  sim::TPtyPort FPty{kCom};
  TConnectionManager FManager;
  TDetect FDetect;
  std::vector<TProgressCall> FProgress;
  int FCancelAt = 0;
};

TEST_F(Detection, FindsTheProductAtItsRateAndTriesThatRateFirstNextTime) {
  sim::TIdentity id;
  id.Family = 0xA3;
  id.Product = 0x7B;
  id.AppVersion = {3, 2, 17};
  id.BootVersion = {2, 6, 1};
  id.Serial = {0x00, 0x01, 0x02, 0xFF};
  id.BootTag = 0x42;
  sim::TIdentifyDevice device(id, 57600);
  device.Start(FPty);
  TLogLines log;

  ASSERT_EQ(FDetect.Detect(), resSuccess);
  EXPECT_EQ(RatesTried(), (std::vector<int32_t>{9600, 19200, 38400, 57600}));
  for (const auto& p : FProgress) {
    EXPECT_EQ(p.Value1, kCom);
    EXPECT_EQ(p.Relay, 0);
    EXPECT_EQ(p.Value3, -1);
    EXPECT_EQ(p.Value4, 0);
  }
  const sim::Bytes answer = device.Answer();
  EXPECT_EQ(std::vector<uint8_t>(FDetect.FCommand.Data(), FDetect.FCommand.Data() + 37), answer);
  EXPECT_EQ(FDetect.FCommand.FamilyCode(), 0xA3);
  EXPECT_EQ(FDetect.FCommand.ProductCode(), 0x7B);
  EXPECT_EQ(FDetect.FCommand[9], 3);
  EXPECT_EQ(FDetect.FCommand[11], 17);
  EXPECT_EQ(FDetect.FCommand[15], 0xFF);
  EXPECT_EQ(FDetect.FCommand[20], 1);
  EXPECT_EQ(FDetect.FCommand[26], 0x42);
  EXPECT_EQ(FDetect.FStartBaudIndex, GetBaudRateIndex(57600));
  EXPECT_EQ(FManager.GetConnection()->FParameters.BaudRate, 57600);
  EXPECT_EQ(device.Exchanges(), 1);
  const std::vector<std::string> expected = {
      "TDetect.Detect.Begin",
      "TDetect.DetectSerial.Begin",
      "TDetect.DetectSerial: [[ Attempt 1 on COM43 at 9600 bauds ]]",
      "TDetect.DetectSerial: [[ Attempt 1 on COM43 at 19200 bauds ]]",
      "TDetect.DetectSerial: [[ Attempt 1 on COM43 at 38400 bauds ]]",
      "TDetect.DetectSerial: [[ Attempt 1 on COM43 at 57600 bauds ]]",
      "TDetect.DetectSerial.End",
      "TDetect.Detect.End",
  };
  EXPECT_EQ(log.Lines(), expected);

  FProgress.clear();
  FManager.GetConnection()->FParameters.BaudRate = 9600;
  ASSERT_EQ(FDetect.Detect(), resSuccess);
  EXPECT_EQ(RatesTried(), (std::vector<int32_t>{57600}));
  EXPECT_EQ(device.Exchanges(), 2);
}

TEST_F(Detection, AnAnswerWithFamilyZeroIsNotAProduct) {
  sim::TIdentity id;
  id.Family = 0;
  sim::TIdentifyDevice device(id, 9600);
  device.Start(FPty);
  FDetect.FCommand[6] = 0x99;
  EXPECT_NE(FDetect.Detect(), resSuccess);
  // Every rate but the two that are skipped, from index 0.
  EXPECT_EQ(RatesTried(), (std::vector<int32_t>{9600, 19200, 38400, 57600, 115200, 921600}));
  EXPECT_EQ(device.Exchanges(), 1);
  EXPECT_EQ(FDetect.FCommand[6], 0x99);  // left as it was
  EXPECT_EQ(FDetect.FStartBaudIndex, 0);
}

TEST_F(Detection, CancelEndsTheRateLoopBeforeTheNextRate) {
  TLogLines log;
  FCancelAt = 1;
  EXPECT_EQ(FDetect.Detect(), resStopped);  // cancelled between attempts: stopped, not "not found"
  EXPECT_EQ(RatesTried(), (std::vector<int32_t>{9600}));
  EXPECT_FALSE(FDetect.IsRunning());
  EXPECT_TRUE(log.Has("TDetect.Detect.End - Cancelled"));
  EXPECT_TRUE(log.Has("TDetect.DetectSerial.End"));
}

TEST_F(Detection, ABrokenLinkGivesTheConnectionsResult) {
  FManager.GetConnection()->Disconnect();
  EXPECT_EQ(FDetect.Detect(), resNoPort);
  EXPECT_TRUE(FProgress.empty());
}

TEST_F(Detection, MediaWithoutADetectionGiveThreeWithoutTrying) {
  for (const uint8_t medium : {uint8_t{mdMultiSerial}, uint8_t{mdNetworkCallback}, uint8_t{mdNetworkListener}, uint8_t{9}}) {
    FManager.GetConnection()->FParameters.Medium = medium;
    EXPECT_EQ(FDetect.Detect(), resFailure) << int(medium);
  }
  EXPECT_TRUE(FProgress.empty());
  FManager.CloseConnection(true, 10000);
  EXPECT_EQ(FDetect.Detect(), resFailure);  // no connection at all
}

// ---- the network media, on a connection that scripts its answers ---------------------------

class TScriptedConnection : public TConnection {
 public:
  const char* ClassName() const override { return "TScriptedConnection"; }
  uint8_t Connect() override { return resSuccess; }
  uint8_t Reconnect() override { return resSuccess; }
  uint8_t Login() override { return resSuccess; }
  uint8_t SetBaudRate() override {
    Rates.push_back(FParameters.BaudRate);
    return resSuccess;
  }
  uint8_t TxRx(TComBuffer*, TComBuffer* receive, int32_t, int32_t, uint8_t type, uint8_t) override {
    Types.push_back(type);
    Timeouts.push_back(FParameters.Timeout);
    if (FParameters.BaudRate != AnswerRate || static_cast<int>(Timeouts.size()) % 3 != AnswerAttempt) return resTimeout;
    Fill(receive);
    return resSuccess;
  }
  uint8_t TxRxSwitchBaud(TComBuffer*, TComBuffer*, int32_t, int32_t, int32_t, int32_t, uint8_t, uint8_t) override {
    return resSuccess;
  }
  uint8_t TxRxRaw(TComBuffer*, TComBuffer* receive) override {
    ++RawCalls;
    Fill(receive);
    return resSuccess;
  }
  uint8_t SendRaw(TComBuffer*) override { return resSuccess; }
  uint8_t PassThrough(TComBuffer*, uint8_t, bool) override { return resSuccess; }
  uint8_t SendKeepAliveRequest() override { return resSuccess; }
  uint8_t Abort() override { return resSuccess; }
  uint8_t Disconnect() override { return resSuccess; }
  uint8_t CloseMedium() override { return resSuccess; }
  uint8_t PassThroughFrame(bool, uint8_t) override { return resSuccess; }

  std::vector<int32_t> Rates;
  std::vector<uint8_t> Types;
  std::vector<int32_t> Timeouts;
  int32_t AnswerRate = 0;
  int AnswerAttempt = -1;  // 1, 2 or 0 (third) attempt of a rate
  int RawCalls = 0;
  // The answer's bytes when set; else a whole answer of family 0x31.
  std::vector<uint8_t> Answer;

 protected:
  uint8_t RunJob() override { return resSuccess; }

 private:
  void Fill(TComBuffer* receive) const {
    if (!Answer.empty()) {
      receive->Reset(int32_t(Answer.size()), 0);
      for (size_t i = 0; i < Answer.size(); ++i) receive->SetByte(int64_t(i), Answer[i]);
      return;
    }
    receive->Reset(37, 0);
    receive->SetByte(0, 0x72);
    receive->SetByte(6, 0x31);
    receive->SetByte(36, 0x72 + 0x31);  // the sum of the 36 bytes before it
  }
};

class NetworkDetection : public ::testing::Test {
 protected:
  void SetUp() override {
    FManager.SetConnection(&FConn);
    FConn.FParameters.Timeout = 7777;
  }
  void TearDown() override { FManager.SetConnection(nullptr); }

  TConnectionManager FManager;
  TScriptedConnection FConn;
  TDetect FDetect;
};

TEST_F(NetworkDetection, IPDetectionDoublesTheAnswerTimeOutAndRestoresIt) {
  struct TCase {
    uint8_t Medium;
    int32_t First;
  };
  for (const TCase c : {TCase{mdGPRSModule, 4500}, TCase{mdIPModule, 2000}}) {
    FConn.Timeouts.clear();
    FConn.Rates.clear();
    FConn.FParameters.Medium = c.Medium;
    FManager.FFoundBaudIndex = -1;
    EXPECT_EQ(FDetect.Detect(), resTimeout);
    // No rate first, then the table from 9600 without 230400 and 460800.
    EXPECT_EQ(FConn.Rates, (std::vector<int32_t>{-1, 9600, 19200, 38400, 57600, 115200}));
    ASSERT_EQ(FConn.Timeouts.size(), 18u);
    for (size_t i = 0; i < 18; i += 3) {
      EXPECT_EQ(FConn.Timeouts[i], c.First);
      EXPECT_EQ(FConn.Timeouts[i + 1], c.First * 2);
      EXPECT_EQ(FConn.Timeouts[i + 2], c.First * 4);
    }
    EXPECT_EQ(FConn.FParameters.Timeout, 7777);
    for (uint8_t t : FConn.Types) EXPECT_EQ(t, 1);
  }
}

TEST_F(NetworkDetection, IPDetectionKeepsTheRateThatAnsweredInTheManager) {
  FConn.FParameters.Medium = mdIPModule;
  FConn.AnswerRate = 38400;
  FConn.AnswerAttempt = 2;
  FManager.FFoundBaudIndex = 1;
  EXPECT_EQ(FDetect.Detect(), resSuccess);
  EXPECT_EQ(FConn.Rates, (std::vector<int32_t>{19200, 38400}));
  EXPECT_EQ(FConn.Timeouts.size(), 5u);
  EXPECT_EQ(FManager.FFoundBaudIndex, GetBaudRateIndex(38400));
  EXPECT_EQ(FDetect.FCommand.FamilyCode(), 0x31);
  EXPECT_EQ(FConn.FParameters.Timeout, 7777);
}

TEST_F(NetworkDetection, GPRSDetectionMakesOneAttemptPerRateWithItsOwnTimeOut) {
  FConn.FParameters.Medium = mdGPRSHost;
  std::vector<int32_t> value3;
  FDetect.OnProgress = [&](void*, int32_t, int32_t, uint8_t, int32_t v3, int32_t v4) {
    value3.push_back(v3);
    EXPECT_EQ(v4, -1);
  };
  EXPECT_EQ(FDetect.Detect(), resTimeout);
  EXPECT_EQ(FConn.Timeouts, std::vector<int32_t>(6, 7777));
  EXPECT_EQ(value3, std::vector<int32_t>(6, 18));
}

TEST_F(NetworkDetection, NetworkLibraryDetectionIsOneRawExchange) {
  FConn.FParameters.Medium = mdNetwork;
  EXPECT_EQ(FDetect.Detect(), resSuccess);
  EXPECT_EQ(FConn.RawCalls, 1);
  EXPECT_TRUE(FConn.Rates.empty());
  EXPECT_EQ(FDetect.FCommand.FamilyCode(), 0x31);
}

// An answer is whole (37 bytes, 0x72 first, the sum of the first 36 in the
// last) or it is none, on every network medium: a short or broken one leaves
// the record of the answer before it alone.
TEST_F(NetworkDetection, AShortOrBrokenAnswerIsNoAnswerOnEveryNetworkMedium) {
  std::vector<uint8_t> whole(37, 0);
  whole[0] = 0x72;
  whole[6] = 0x44;
  whole[36] = 0x72 + 0x44;
  std::vector<uint8_t> badSum = whole, otherCommand = whole;
  badSum[36] ^= 0x01;
  otherCommand[0] = 0x73;
  otherCommand[36] = 0x73 + 0x44;
  const std::vector<uint8_t> answers[] = {{0x72}, std::vector<uint8_t>(whole.begin(), whole.begin() + 20),
                                          std::vector<uint8_t>(whole.begin(), whole.begin() + 36), badSum,
                                          otherCommand};
  for (const uint8_t medium : {mdIPModule, mdGPRSHost, mdNetwork}) {
    SCOPED_TRACE(int(medium));
    FConn.FParameters.Medium = medium;
    FConn.AnswerRate = 9600;
    FConn.AnswerAttempt = 1;
    FConn.Answer.clear();
    FManager.FFoundBaudIndex = 0;
    FConn.Timeouts.clear();
    ASSERT_EQ(FDetect.Detect(), resSuccess);
    ASSERT_EQ(FDetect.FCommand.FamilyCode(), 0x31);
    for (const auto& answer : answers) {
      SCOPED_TRACE(answer.size());
      FConn.Answer = answer;
      FManager.FFoundBaudIndex = 0;
      FConn.Timeouts.clear();
      EXPECT_NE(FDetect.Detect(), resSuccess);
      EXPECT_EQ(FDetect.FCommand.FamilyCode(), 0x31);
    }
    FConn.Answer = whole;
    FManager.FFoundBaudIndex = 0;
    FConn.Timeouts.clear();
    EXPECT_EQ(FDetect.Detect(), resSuccess);
    EXPECT_EQ(FDetect.FCommand.FamilyCode(), 0x44);
    // The next medium starts again from the family of the scripted answer.
    FConn.Answer.clear();
    FManager.FFoundBaudIndex = 0;
    FConn.Timeouts.clear();
    ASSERT_EQ(FDetect.Detect(), resSuccess);
  }
}

TEST_F(NetworkDetection, ProgressThroughATurnRelayReportsItsPort) {
  FConn.FParameters.Medium = mdIPModule;
  FConn.FParameters.TurnXorAddress = "  0A0B  ";
  FConn.FParameters.TurnPort = 3479;
  FConn.AnswerRate = -1;
  FConn.AnswerAttempt = 1;
  std::vector<TProgressCall> calls;
  FDetect.OnProgress = [&](void*, int32_t v1, int32_t v2, uint8_t relay, int32_t v3, int32_t v4) {
    calls.push_back({v1, v2, relay, v3, v4});
  };
  EXPECT_EQ(FDetect.Detect(), resSuccess);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].Value1, 3479);
  EXPECT_EQ(calls[0].Value2, 0);
  EXPECT_EQ(calls[0].Relay, 1);
  EXPECT_EQ(calls[0].Value3, 2);
  EXPECT_EQ(calls[0].Value4, 0);
  EXPECT_EQ(FManager.FFoundBaudIndex, -1);
}

}  // namespace
}  // namespace ostrel
