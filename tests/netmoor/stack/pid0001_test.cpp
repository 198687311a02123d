#include "netmoor/stack/pid0001.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "netmoor/core/debug_log.h"
#include "netmoor/core/result_codes.h"
#include "platform/hresult.h"
#include "session_helpers.h"

using namespace netmoor;
using namespace stacktest;

namespace {

const Bytes kFill16(16, 0xEE);

struct TLoginFixture : ::testing::Test {
  TPIDXXXX_Protocol_Config config;
  TPID0001_Authentify auth{&config};
  TKvMemoryStream in;
  std::vector<uint16_t> sessions;
  int adapterChanges = 0;
  std::vector<std::string> lines;
  TDebugHook oldHook;

  void SetUp() override {
    auth.OnSessionID = [this](TPID0001_Authentify&, uint16_t id) { sessions.push_back(id); };
    auth.OnCryptoAdapterChanged = [this](TPID0001_Authentify&, TKvCryptoAdapter*) { ++adapterChanges; };
    oldHook = SetDebugHook([this](uint32_t, std::string_view t) { lines.emplace_back(t); });
  }
  void TearDown() override { SetDebugHook(oldHook); }
  uint32_t Reply(const Bytes& bytes, TKvCustomMessage& m) {
    TKvMemoryStream s;
    Put(s, bytes);
    return auth.Process(&s, &m);
  }
};

// Type 5 is AES-128-ECB: the block can be checked with nettle.
TEST_F(TLoginFixture, EmptyPasswordBlockAndTheSessionReply) {
  TKvPID0001_LoginMessage login;
  login.SetLoginName("op");
  login.SetTimeout(30);
  login.SetProfileID(7);
  login.SetEncryptionType(5);
  ASSERT_EQ(auth.Prepare(&in, &login), platform::S_OK);
  EXPECT_EQ(adapterChanges, 1);  // the log-in's type made a new adapter
  const Bytes block = NettleEcb(kFill16, Bytes(32, 0xEE), true);
  Bytes expected = {0x00, 30, 2, 0, 'o', 'p'};
  expected = Cat2(Cat2(expected, block), {7});
  EXPECT_EQ(Get(auth.WorkStream()), expected);

  // Session 0x1234 and its key, enciphered under the password key.
  const Bytes key = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF};
  Bytes body = Cat2({0x34, 0x12}, key);
  body = Cat2(body, {0x09, 0x02, 0x00, 0x51, 0x52});
  const Bytes reply = Cat2({0x00, 0x00}, NettleEcb(kFill16, body, true));
  EXPECT_EQ(Reply(reply, login), platform::S_OK);
  EXPECT_EQ(auth.SessionID, 0x1234);
  EXPECT_EQ(login.SessionID(), 0x1234u);
  EXPECT_EQ(sessions, (std::vector<uint16_t>{0x1234}));
  EXPECT_EQ(login.ResultCode(), 0x02000100);
  EXPECT_EQ(login.ProfileID(), 9);
  EXPECT_EQ(Get(login.ProfileData()), (Bytes{0x51, 0x52}));
  EXPECT_TRUE(login.IsCompleted());
  ASSERT_NE(auth.GetCryptoAdapter(), nullptr);
  TKvMemoryStream& k = static_cast<TKvMemoryStream&>(auth.GetCryptoAdapter()->Key());
  EXPECT_EQ(Bytes(k.Memory(), k.Memory() + k.Size()), key);

  // Neither the password nor the session key reaches the log.
  for (const std::string& l : lines) {
    EXPECT_EQ(l.find("SESSION KEY"), std::string::npos) << l;
    EXPECT_EQ(l.find("A0 A1 A2"), std::string::npos) << l;
  }
  for (const std::string& l : DescribeObject(login))
    if (l.find("Password") != std::string::npos) {
      EXPECT_NE(l.find("<redacted>"), std::string::npos);
    }
}

TEST_F(TLoginFixture, SecondVersionLayout) {
  TKvPID0001_LoginV2Message login;
  login.SetLoginName("ab");
  login.SetPassword("pw");
  login.SetEncryptionType(5);
  login.SetProfileID(3);
  login.SetTimeout(9);
  login.SourceAddress().Clear();
  Put(login.SourceAddress(), {1, 2, 3, 4, 5, 6});
  login.SetPC_Compatibility_ID(0x0102);
  ASSERT_EQ(auth.Prepare(&in, &login), platform::S_OK);
  Bytes pw = {'p', 'w'};
  pw.resize(32, 0xEE);
  Bytes k(pw.begin(), pw.begin() + 16);
  Bytes expected = {0x02, 9, 5, 3, 1, 2, 3, 4, 5, 6, 0, 0, 2};
  expected = Cat2(expected, NettleEcb(k, pw, true));
  expected = Cat2(expected, {0x02, 0x01, 0x01, 0x00, 2, 'a', 'b'});
  EXPECT_EQ(Get(auth.WorkStream()), expected);
}

TEST_F(TLoginFixture, OversizedFieldsAndMissingCiphersAreRefusedTypeZeroGoesInClear) {
  TKvPID0001_LoginMessage login;
  login.SetPassword(std::string(33, 'x'));
  EXPECT_EQ(auth.Prepare(&in, &login), E_CN_INVALID_PROPERTY);
  login.SetPassword(std::string(32, 'x'));
  login.SetLoginName(std::string(256, 'n'));
  EXPECT_EQ(auth.Prepare(&in, &login), E_CN_INVALID_PROPERTY);
  login.SetLoginName("n");
  // A type with no cipher here would send the password in clear: refused.
  for (uint8_t type : {3, 4, 99}) {
    login.SetEncryptionType(type);
    EXPECT_EQ(auth.Prepare(&in, &login), E_CN_ACCESS_DENIED) << int(type);
  }
  // Type 0 asks for the clear block.
  login.SetEncryptionType(0);
  login.SetPassword("abc");
  ASSERT_EQ(auth.Prepare(&in, &login), platform::S_OK);
  Bytes block = {'a', 'b', 'c'};
  block.resize(32, 0xEE);
  EXPECT_EQ(Get(auth.WorkStream()), Cat2(Cat2({0x00, 0, 1, 3, 'n'}, block), {0}));
  // Read without deciphering.
  Bytes body = Cat2({0x21, 0x00}, Bytes(16, 0x77));
  body = Cat2(body, {0, 0, 0});
  EXPECT_EQ(Reply(Cat2({0x00, 0x00}, body), login), platform::S_OK);
  EXPECT_EQ(auth.SessionID, 0x0021);
}

TEST_F(TLoginFixture, RepliesThatOpenNoSession) {
  TKvPID0001_LoginMessage login;
  login.SetEncryptionType(5);
  auth.Prepare(&in, &login);
  EXPECT_EQ(Reply({0x00, 0x83}, login), platform::S_OK);
  EXPECT_EQ(static_cast<uint32_t>(login.ResultCode()), E_PID0001_INVALID_LOGIN);
  EXPECT_EQ(login.GetResultCodeText(login.ResultCode()), "E_PID0001_INVALID_LOGIN");
  EXPECT_EQ(auth.SessionID, 0xFFFF);
  EXPECT_TRUE(sessions.empty());
  // Too short for its fixed part.
  EXPECT_EQ(Reply(Cat2({0x00, 0x00}, NettleEcb(kFill16, {0x34, 0x12, 1, 2}, true)), login),
            E_CN_STACK_INVALID_LENGTH);
  EXPECT_EQ(Reply({0x00}, login), E_CN_PACK_FAIL);
  // Profile data longer than what follows stays empty.
  Bytes body = Cat2({0x34, 0x12}, Bytes(16, 1));
  body = Cat2(body, {0x00, 0x20, 0x00, 0x01});
  EXPECT_EQ(Reply(Cat2({0x00, 0x00}, NettleEcb(kFill16, body, true)), login), platform::S_OK);
  EXPECT_EQ(login.ProfileData().Size(), 0);
  EXPECT_EQ(Reply({0x07, 0x00}, login), E_CN_STACK_INVALID_COMMAND);
}

TEST_F(TLoginFixture, LogoutOfAnotherSessionAndSilentLogout) {
  TKvPID0001_LogoutMessage logout;
  EXPECT_EQ(auth.Prepare(&in, &logout), E_PID0001_INVALID_SESSION);
  auth.SessionID = 0x1234;
  ASSERT_EQ(auth.Prepare(&in, &logout), platform::S_OK);
  EXPECT_EQ(Get(auth.WorkStream()), (Bytes{0x01, 0x34, 0x12}));
  EXPECT_EQ(Reply({0x01, 0x00, 0x35, 0x12}, logout), E_CN_INVALID_SESSION);
  EXPECT_EQ(auth.SessionID, 0x1234);
  EXPECT_TRUE(logout.IsCompleted());
  EXPECT_EQ(Reply({0x01, 0x00, 0x34}, logout), E_CN_STACK_INVALID_LENGTH);
  EXPECT_EQ(Reply({0x01, 0x00, 0x34, 0x12}, logout), platform::S_OK);
  EXPECT_EQ(auth.SessionID, 0xFFFF);

  auth.SessionID = 0x0042;
  auth.SetEncryptionType(5);
  TKvPID0001_LogoutMessage silent;
  silent.SetSilentMode(true);
  int completed = 0;
  auth.OnMessageCompleted = [&](TPIDXXXX_Protocol&, TKvCustomMessage*) { ++completed; };
  EXPECT_EQ(auth.Prepare(&in, &silent), platform::S_OK);
  EXPECT_EQ(auth.WorkStream().Size(), 0);
  EXPECT_EQ(auth.SessionID, 0xFFFF);
  EXPECT_EQ(auth.GetEncryptionType(), 1);
  EXPECT_EQ(completed, 1);
}

TEST_F(TLoginFixture, SessionRefresh) {
  auth.SetEncryptionType(5);
  const Bytes key(16, 0x3C);
  auth.GetCryptoAdapter()->SetKey(key.data(), 16);
  TKvPID0001_RefreshSessionMessage refresh;
  EXPECT_EQ(auth.Prepare(&in, &refresh), E_PID0001_INVALID_SESSION);
  auth.SessionID = 0x1234;
  ASSERT_EQ(auth.Prepare(&in, &refresh), platform::S_OK);
  const Bytes p = Get(auth.WorkStream());
  ASSERT_EQ(p.size(), 3u + 16u);
  EXPECT_EQ(Bytes(p.begin(), p.begin() + 3), (Bytes{0x03, 0x34, 0x12}));
  const Bytes plain = NettleEcb(key, Bytes(p.begin() + 3, p.end()), false);
  EXPECT_EQ(Bytes(plain.begin() + 4, plain.begin() + 6), (Bytes{0x34, 0x12}));

  const Bytes other = Cat2({0x03, 0x00}, NettleEcb(key, {9, 9, 9, 9, 0x35, 0x12, 0x78, 0x56}, true));
  EXPECT_EQ(Reply(other, refresh), E_CN_INVALID_SESSION);
  const Bytes good = Cat2({0x03, 0x00}, NettleEcb(key, {9, 9, 9, 9, 0x34, 0x12, 0x78, 0x56}, true));
  EXPECT_EQ(Reply(good, refresh), platform::S_OK);
  EXPECT_EQ(auth.SessionID, 0x5678);
  EXPECT_EQ(refresh.SessionID(), 0x5678u);
  EXPECT_EQ(sessions, (std::vector<uint16_t>{0x5678}));
}

}  // namespace
