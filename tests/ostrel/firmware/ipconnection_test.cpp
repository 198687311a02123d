// The IP connection against the IP-module simulator on 127.0.0.1.
#include "ostrel/firmware/ipconnection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "ostrel/firmware/detect.h"
#include "ostrel/firmware/ip_test_util.h"
#include "ostrel/firmware/moduleframe.h"
#include "platform/clock.h"
#include "sim/identify_device.h"
#include "sim/netserver.h"

namespace ostrel {
namespace {

using sim::Bytes;
using Clock = std::chrono::steady_clock;

Bytes Header(const sim::TModuleFrame& f) { return Bytes(f.Plain.begin(), f.Plain.begin() + 16); }

// The plain header the host must send: AA, length, kind, flags, command,
// argument, time-out byte, then eight 0xEE.
Bytes ExpectedHeader(size_t length, uint8_t flags, uint8_t command, uint8_t argument, uint8_t timeoutByte) {
  Bytes h = {0xAA, uint8_t(length), uint8_t(length >> 8), uint8_t(command == 0 ? 4 : 3), flags, command, argument,
             timeoutByte};
  h.resize(16, 0xEE);
  return h;
}

Bytes BytesOf(TComBuffer& b) { return Bytes(b.Memory(), b.Memory() + b.Size()); }

void Put(TComBuffer& b, const Bytes& bytes) {
  b.Reset(static_cast<int64_t>(bytes.size()), 0);
  std::copy(bytes.begin(), bytes.end(), b.Memory());
}

class IPConnection : public ::testing::Test {
 protected:
  void SetUp() override {
    FModule.Password = "Zq9!pass";
    // A status report right after the log-in keeps the post-log-in read short.
    FModule.AfterLogin = FModule.ReplyFrame(0, {0xE0}, false, {});
    FModule.Start();
  }
  void TearDown() override {
    FManager.CloseConnection(true, 10000);
    FModule.Stop();
  }

  TConnectionIP* Open(bool encrypted = true, const std::string& password = "Zq9!pass") {
    FParams = test::IPParameters(FModule.Port(), password, encrypted);
    TConnectionIP* c = test::OpenIP(FManager, FParams);
    EXPECT_NE(c, nullptr);
    return c;
  }
  TConnectionIP* Connected(bool encrypted = true) {
    TConnectionIP* c = Open(encrypted);
    EXPECT_EQ(c->Connect(), resSuccess);
    return c;
  }
  std::vector<sim::TModuleFrame> FramesOf(uint8_t command) {
    std::vector<sim::TModuleFrame> out;
    for (auto& f : FModule.Frames())
      if (f.Command() == command) out.push_back(f);
    return out;
  }

  platform::TTimeScaleGuard FScale{10};
  test::TDebugCapture FDebug;
  sim::TIPModuleSim FModule;
  TConnectionManager FManager;
  TComParameters FParams;
};

TEST_F(IPConnection, LogInStatusesMapToResults) {
  struct Row {
    uint8_t status;
    const char* password;
    uint8_t result;
    uint8_t open;
  };
  const Row rows[] = {
      {0, "Zq9!pass", 2, 1},   {1, "Zq9!pass", 59, 0}, {2, "Zq9!pass", 60, 0}, {3, "Zq9!pass", 61, 0},
      {255, "Zq9!pass", 62, 1}, {7, "Zq9!pass", 3, 0},  {0, "wrong", 59, 0},
  };
  for (const Row& row : rows) {
    FModule.LoginStatus = row.status;
    TConnectionIP* c = Open(true, row.password);
    EXPECT_EQ(c->Connect(), row.result) << int(row.status) << " " << row.password;
    EXPECT_EQ(c->FOpen, row.open) << int(row.status);
    EXPECT_EQ(c->FLoginRefused, row.status == 255 ? 1 : 0);
    FManager.CloseConnection(true, 10000);
  }
}

TEST_F(IPConnection, SuccessfulLogInTakesTheModulesKeyAndFacts) {
  TConnectionIP* c = Connected();
  EXPECT_EQ(c->SessionKey(), FModule.SessionKey);
  EXPECT_EQ(c->FInfoIP.Name.str(), std::string(FModule.SessionKey.begin(), FModule.SessionKey.end()));
  EXPECT_TRUE(c->FInfoIP.Version1.IsEqualValue(3, 4, 0));
  EXPECT_TRUE(c->FInfoIP.Version2.IsEqualValue(5, 6, 0));
  EXPECT_EQ(c->FInfoIP.SerialNumber.Bytes(), Bytes(FModule.Serial.begin(), FModule.Serial.end()));
  EXPECT_EQ(c->FOpen, 1);
  // The log-in frame: password payload under the password key, padded with 0xEE.
  const auto login = FramesOf(mcLogin);
  ASSERT_EQ(login.size(), 1u);
  EXPECT_EQ(Header(login[0]), ExpectedHeader(8, 0x09, 240, 2, 10));
  ASSERT_EQ(login[0].Wire.size(), 32u);
  EXPECT_EQ(login[0].Payload, Bytes({'Z', 'q', '9', '!', 'p', 'a', 's', 's'}));
  EXPECT_TRUE(std::all_of(login[0].Plain.begin() + 24, login[0].Plain.end(), [](uint8_t b) { return b == 0xEE; }));
  EXPECT_NE(Bytes(login[0].Wire.begin() + 16, login[0].Wire.end()), Bytes(login[0].Plain.begin() + 16, login[0].Plain.end()));
}

TEST_F(IPConnection, ModuleCommandFramesCarryTheirBytes) {
  TConnectionIP* c = Connected();
  FManager.FPassThroughBytes = {0xA5, 0x05, 0x00, 0x00, 0xAA};

  EXPECT_EQ(c->SendKeepAliveRequest(), resSuccess);
  c->FParameters.BaudRate = 57600;
  EXPECT_EQ(c->SetBaudRate(), resSuccess);
  c->FBaudOverride = 1;
  EXPECT_EQ(c->SetBaudRate(), resSuccess);
  EXPECT_EQ(c->FBaudOverride, 0u);
  EXPECT_EQ(c->SetBaudRate(), resSuccess);
  c->FParameters.BaudRate = 0;
  EXPECT_EQ(c->SetBaudRate(), resSuccess);
  TComBuffer data; Put(data, {1, 2, 3});
  EXPECT_EQ(c->PassThrough(&data, 5, true), resSuccess);
  EXPECT_EQ(c->PassThroughFrame(false, 9), resSuccess);
  EXPECT_EQ(c->Disconnect(), resSuccess);
  EXPECT_EQ(c->FOpen, 0);

  const auto keepAlive = FramesOf(mcKeepAliveRequest);
  ASSERT_EQ(keepAlive.size(), 1u);
  EXPECT_EQ(keepAlive[0].Plain, ExpectedHeader(0, 0x09, 242, 0, 10));
  const auto baud = FramesOf(mcSetBaud);
  ASSERT_EQ(baud.size(), 4u);
  const uint8_t codes[] = {3, 131, 3, 255};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(Header(baud[i]), ExpectedHeader(1, 0x09, 250, 0, 10)) << i;
    EXPECT_EQ(baud[i].Payload, Bytes({codes[i]})) << i;
  }
  const auto setup = FramesOf(mcPassThroughSetup);
  ASSERT_EQ(setup.size(), 2u);
  EXPECT_EQ(Header(setup[0]), ExpectedHeader(4, 0x09, 248, 0, 10));
  EXPECT_EQ(setup[0].Payload, Bytes({5, 1, 2, 3}));
  EXPECT_EQ(Header(setup[1]), ExpectedHeader(6, 0x09, 248, 1, 10));
  EXPECT_EQ(setup[1].Payload, Bytes({0, 0xA5, 0x05, 0x00, 0x00, 0xAA}));
  const auto logout = FramesOf(mcLogout);
  ASSERT_EQ(logout.size(), 1u);
  EXPECT_EQ(Header(logout[0]), ExpectedHeader(16, 0x09, 255, 0, 10));
  EXPECT_EQ(logout[0].Payload, Bytes(FModule.SessionKey.begin(), FModule.SessionKey.end()));
}

TEST_F(IPConnection, PassThroughFrameAnswersAtOnceDuringAScan) {
  TConnectionIP* c = Connected();
  const size_t before = FModule.Frames().size();
  FManager.FConnecting = 1;
  EXPECT_EQ(c->PassThroughFrame(true, 1), resSuccess);
  FManager.FConnecting = 0;
  EXPECT_EQ(FModule.Frames().size(), before);
}

TEST_F(IPConnection, SeventeenBytePayloadTravelsInAFortyEightByteFrame) {
  Bytes seen;
  FModule.Panel = [&](const Bytes& request, int) {
    seen = request;
    return Bytes{0x11, 0x22};
  };
  TConnectionIP* c = Connected();
  Bytes payload(17);
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = uint8_t(0x40 + i);
  TComBuffer send, receive; Put(send, payload);
  EXPECT_EQ(c->TxRx(&send, &receive, 0, 0, 1, 0), resSuccess);
  EXPECT_EQ(BytesOf(receive), Bytes({0x11, 0x22}));
  EXPECT_EQ(seen, payload);
  const auto pass = FramesOf(mcPassThrough);
  ASSERT_EQ(pass.size(), 1u);
  ASSERT_EQ(pass[0].Wire.size(), 48u);
  EXPECT_EQ(Header(pass[0]), ExpectedHeader(17, 0x09, 0, 0, 10));
  EXPECT_TRUE(std::all_of(pass[0].Plain.begin() + 33, pass[0].Plain.end(), [](uint8_t b) { return b == 0xEE; }));
}

TEST(ModuleFrame, CipherPadsWithTheFillAndMatchesTheModulesCipher) {
  Bytes payload(17, 0x5A);
  TFrameHeader h;
  h.Command = 0;
  h.Enciphered = true;
  TComBuffer frame;
  BuildModuleFrame(frame, payload.data(), 17, h);
  ASSERT_EQ(frame.Size(), 33);
  const TSessionKey key = PasswordKey("abc");
  CipherFrame(frame, key, true);
  ASSERT_EQ(frame.Size(), 48);
  // The module's own cipher gives the padded plain text back.
  Bytes wire = BytesOf(frame);
  std::array<uint8_t, 16> k;
  std::copy(key.begin(), key.end(), k.begin());
  EXPECT_EQ(k, sim::ModulePasswordKey("abc"));
  for (size_t at = 16; at < 48; at += 16) sim::ModuleDecipherBlock(k, wire.data() + at);
  Bytes expected(17, 0x5A);
  expected.resize(32, 0xEE);
  EXPECT_EQ(Bytes(wire.begin() + 16, wire.end()), expected);
  CipherFrame(frame, key, false);
  EXPECT_EQ(Bytes(frame.Memory() + 16, frame.Memory() + 48), expected);
}

TEST(ModuleFrame, CipherRefusesShortAndRaggedFrames) {
  TComBuffer small(8);
  EXPECT_THROW(CipherFrame(small, PasswordKey(""), true), platform::Exception);
  TComBuffer ragged(20);
  EXPECT_THROW(CipherFrame(ragged, PasswordKey(""), false), platform::EReadError);
}

TEST_F(IPConnection, FramesSplitIntoSingleBytesOrSharingAWriteAreReadWhole) {
  FModule.Panel = [](const Bytes& request, int) { return Bytes(request.rbegin(), request.rend()); };
  TConnectionIP* c = Connected();
  const sim::TModuleFault faults[] = {sim::TModuleFault::Split, sim::TModuleFault::StatusFirst};
  for (const sim::TModuleFault fault : faults) {
    FModule.QueueFault(fault);
    TComBuffer send; Put(send, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20});
    TComBuffer receive;
    EXPECT_EQ(c->TxRx(&send, &receive, 0, 0, 1, 0), resSuccess) << int(fault);
    EXPECT_EQ(BytesOf(receive), Bytes({20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}));
  }
}

TEST_F(IPConnection, OverLongFrameGivesThreeAndLeavesNoStalePayload) {
  FModule.Panel = [](const Bytes&, int) { return Bytes{0x42}; };
  TConnectionIP* c = Connected();
  TComBuffer send, receive; Put(send, {1});
  ASSERT_EQ(c->TxRx(&send, &receive, 0, 0, 1, 0), resSuccess);
  FModule.QueueFault(sim::TModuleFault::OverLong);
  TComBuffer receive2;
  EXPECT_EQ(c->TxRx(&send, &receive2, 0, 0, 1, 0), resFailure);
  EXPECT_EQ(receive2.Size(), 0);
  EXPECT_EQ(c->FBufferIn.Size(), 0);
  // The link is usable again afterwards.
  TComBuffer receive3;
  EXPECT_EQ(c->TxRx(&send, &receive3, 0, 0, 1, 0), resSuccess);
  EXPECT_EQ(BytesOf(receive3), Bytes({0x42}));
}

TEST_F(IPConnection, ConnectionClosedMidReplyReleasesTheCaller) {
  FModule.Panel = [](const Bytes&, int) { return Bytes(40, 0x33); };
  TConnectionIP* c = Connected();
  FModule.QueueFault(sim::TModuleFault::CloseMidReply);
  TComBuffer send, receive; Put(send, {1});
  const uint32_t start = platform::GetTickCount();
  EXPECT_EQ(c->TxRx(&send, &receive, 0, 0, 1, 0), resTimeout);
  EXPECT_LT(platform::TicksSince(start), uint32_t(c->FParameters.Timeout));
  EXPECT_EQ(c->FBufferIn.Size(), 0);
}

TEST_F(IPConnection, RefusalFrameGivesSixtyThree) {
  TConnectionIP* c = Open();
  FModule.QueueFault(sim::TModuleFault::Refuse);
  EXPECT_EQ(c->Connect(), resRefusalFrame);
  EXPECT_EQ(c->FOpen, 1);
  FManager.CloseConnection(true, 10000);
  c = Open();
  FModule.QueueFault(sim::TModuleFault::Refuse);
  EXPECT_EQ(c->Reconnect(), resRefusalFrame);
  FManager.CloseConnection(true, 10000);
  c = Open();
  EXPECT_EQ(c->Reconnect(), resSuccess);
  EXPECT_EQ(c->FOpen, 0);  // Reconnect leaves the connected flag alone
}

TEST_F(IPConnection, ExchangeTypeTwoMarksTheFollowingModuleCommands) {
  FModule.Panel = [](const Bytes&, int) { return Bytes{0x77}; };
  TConnectionIP* c = Connected();
  TComBuffer send; Put(send, {9, 9});
  EXPECT_EQ(c->TxRx(&send, nullptr, 0, 0, 2, 0), resSuccess);  // acknowledged with 0
  EXPECT_EQ(c->SendKeepAliveRequest(), resSuccess);
  const auto pass = FramesOf(mcPassThrough);
  ASSERT_EQ(pass.size(), 1u);
  EXPECT_EQ(Header(pass[0]), ExpectedHeader(2, 0x0D, 0, 0, 1));
  const auto keepAlive = FramesOf(mcKeepAliveRequest);
  ASSERT_EQ(keepAlive.size(), 1u);
  EXPECT_EQ(Header(keepAlive[0]), ExpectedHeader(0, 0x0D, 242, 0, 1));
}

TEST_F(IPConnection, ExchangeTypeThreeOnlyReceivesUntilAnotherTypeIsStored) {
  TConnectionIP* c = Connected();
  const size_t before = FModule.Frames().size();
  TComBuffer receive;
  EXPECT_EQ(c->TxRx(nullptr, &receive, 0, 0, 3, 0), resTimeout);
  EXPECT_EQ(c->SendKeepAliveRequest(), resTimeout);
  EXPECT_EQ(FModule.Frames().size(), before);
  TComBuffer send; Put(send, {1});
  FModule.Panel = [](const Bytes&, int) { return Bytes{1}; };
  EXPECT_EQ(c->TxRx(&send, &receive, 0, 0, 1, 0), resSuccess);
  EXPECT_EQ(FModule.Frames().size(), before + 1);
}

TEST_F(IPConnection, UnencipheredLinkSendsPlainFrames) {
  FModule.Panel = [](const Bytes& r, int) { return r; };
  TConnectionIP* c = Connected(false);
  TComBuffer send, receive; Put(send, {1, 2, 3});
  EXPECT_EQ(c->TxRx(&send, &receive, 0, 0, 1, 0), resSuccess);
  const auto pass = FramesOf(mcPassThrough);
  ASSERT_EQ(pass.size(), 1u);
  EXPECT_EQ(pass[0].Wire, Bytes({0xAA, 3, 0, 4, 0x08, 0, 0, 10, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 1, 2, 3}));
  EXPECT_EQ(BytesOf(receive), Bytes({1, 2, 3}));
}

TEST_F(IPConnection, KeepAliveModulesStartAndStopKeepAlive) {
  // Four exchanges each wait a second for the module's answer: on the real
  // clock, so that a loaded machine answers within them (the pauses between
  // them take some seconds).
  platform::TTimeScaleGuard real(1);
  FModule.Serial = {0x70, 0x00, 0x00, 0x01};
  TConnectionIP* c = Connected();
  ASSERT_EQ(c->FKeepAliveOn, 1);
  ASSERT_EQ(c->FOpen, 1);
  FModule.Panel = [](const Bytes&, int) { return Bytes{1}; };
  TComBuffer send, receive; Put(send, {1});
  EXPECT_EQ(c->TxRx(&send, &receive, 0, 0, 1, 0), resSuccess);
  EXPECT_EQ(c->Disconnect(), resSuccess);
  std::vector<uint8_t> commands;
  for (auto& f : FModule.Frames()) commands.push_back(f.Command());
  EXPECT_EQ(commands, (std::vector<uint8_t>{240, 242, 243, 0, 244, 255}));
  const auto pass = FramesOf(0);
  ASSERT_EQ(pass.size(), 1u);
  EXPECT_EQ(Header(pass[0]), ExpectedHeader(1, 0x0B, 0, 0, 10));  // keep-alive bit on
}

TEST_F(IPConnection, DisconnectWaitsBySerialPrefixOnTheTestClock) {
  struct Row {
    uint8_t prefix;
    uint32_t atLeast, below;
  };
  const Row rows[] = {{0x7B, 20000, 30000}, {0x7C, 10000, 20000}, {0x30, 0, 5000}};
  for (const Row& row : rows) {
    FModule.Serial = {row.prefix, 1, 2, 3};
    TConnectionIP* c = Connected();
    platform::TTimeScaleGuard fast(200);
    const uint32_t start = platform::GetTickCount();
    const auto real = Clock::now();
    EXPECT_EQ(c->Disconnect(), resSuccess);
    const uint32_t spent = platform::TicksSince(start);
    EXPECT_GE(spent, row.atLeast) << int(row.prefix);
    EXPECT_LT(spent, row.below) << int(row.prefix);
    EXPECT_LT(Clock::now() - real, std::chrono::seconds(10));
    FManager.CloseConnection(true, 10000);
  }
}

TEST_F(IPConnection, DisconnectWithoutConnectSendsNothing) {
  TConnectionIP* c = Open();
  EXPECT_EQ(c->Disconnect(), resSuccess);
  EXPECT_TRUE(FModule.Frames().empty());
}

TEST_F(IPConnection, UnreachableOrSilentModulesFailWithinTheTimeOut) {
  sim::TUnansweredListener unanswered;
  struct Row {
    const char* what;
    uint16_t port;
    bool silent;
    uint8_t result;
  };
  const Row rows[] = {
      {"nothing listening", sim::ClosedLoopbackPort(), false, resFailure},
      {"connect never answered", unanswered.Port(), false, resFailure},
      {"module never answers", FModule.Port(), true, resTimeout},
  };
  for (const Row& row : rows) {
    FModule.Silent = row.silent;
    TComParameters p = test::IPParameters(row.port, "Zq9!pass");
    p.Timeout = 3000;
    TConnectionIP* c = test::OpenIP(FManager, p);
    ASSERT_NE(c, nullptr);
    const uint32_t start = platform::GetTickCount();
    const auto real = Clock::now();
    EXPECT_EQ(c->Connect(), row.result) << row.what;
    EXPECT_LT(platform::TicksSince(start), 3 * 3000u) << row.what;
    EXPECT_LT(Clock::now() - real, std::chrono::seconds(10)) << row.what;
    EXPECT_EQ(c->FOpen, 0);
    FManager.CloseConnection(true, 10000);
  }
}

TEST_F(IPConnection, AbortEndsTheRunningJobWithSixAndEveryLaterOne) {
  TConnectionIP* c = Connected();
  FModule.Silent = true;
  TComBuffer send, receive; Put(send, {1});
  auto pending = std::async(std::launch::async, [&] { return c->TxRx(&send, &receive, 0, 0, 1, 0); });
  ASSERT_TRUE(FModule.WaitFrames(FModule.Frames().size() + 1, 5000));
  EXPECT_EQ(c->Abort(), resSuccess);
  ASSERT_EQ(pending.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(pending.get(), resStopped);
  EXPECT_EQ(c->FOpen, 0);
  EXPECT_EQ(c->SendKeepAliveRequest(), resStopped);
  EXPECT_EQ(c->Connect(), resStopped);
}

TEST_F(IPConnection, RawExchangeSendsTheFrameEncipheredAndReturnsTheWholeReply) {
  TConnectionIP* c = Connected();
  Bytes frame = ExpectedHeader(1, 0x08, 242, 0, 10);
  frame.push_back(0);  // not a real payload: the module answers 242 anyway
  TComBuffer send, receive; Put(send, frame);
  EXPECT_EQ(c->TxRxRaw(&send, &receive), resSuccess);
  ASSERT_EQ(receive.Size(), 32);
  EXPECT_EQ(receive.Memory()[0], 0xAA);
  EXPECT_EQ(receive.Memory()[16], 0);  // keep-alive status, deciphered
  const auto f = FModule.Frames().back();
  EXPECT_EQ(f.Flags(), 0x09);
  EXPECT_EQ(f.Wire.size(), 32u);
  TComBuffer raw; Put(raw, {1, 2, 3});
  EXPECT_EQ(c->SendRaw(&raw), resSuccess);
}

TEST_F(IPConnection, NeitherPasswordNorKeyReachesTheDebugOutput) {
  TConnectionIP* c = Connected();
  EXPECT_EQ(c->Disconnect(), resSuccess);
  const std::string password = " 5A 71 39 21 70 61 73 73";  // "Zq9!pass"
  const std::string key = " 10 21 32 43 54 65 76 87";
  bool redacted = false;
  for (const std::string& line : FDebug.Lines()) {
    EXPECT_EQ(line.find(password), std::string::npos) << line;
    EXPECT_EQ(line.find(key), std::string::npos) << line;
    EXPECT_EQ(line.find("Zq9!pass"), std::string::npos) << line;
    EXPECT_EQ(line.find("Current Key"), std::string::npos) << line;
    if (line.find("not shown") != std::string::npos) redacted = true;
  }
  EXPECT_TRUE(redacted);
}

TEST_F(IPConnection, DetectFindsTheProductBehindTheModule) {
  sim::TIdentity identity;
  identity.Family = 0xA1;
  identity.Product = 113;
  const Bytes answer = sim::TIdentifyDevice::Answer(identity);
  FModule.Panel = [&](const Bytes& request, int baud) {
    return baud == 38400 && request == sim::TIdentifyDevice::Request() ? answer : Bytes{};
  };
  Connected();
  TDetect detect;
  EXPECT_EQ(detect.Detect(), resSuccess);
  EXPECT_EQ(detect.FCommand.FamilyCode(), 0xA1);
  EXPECT_EQ(detect.FCommand.ProductCode(), 113);
  EXPECT_EQ(FManager.FFoundBaudIndex, 2);
}

}  // namespace
}  // namespace ostrel
