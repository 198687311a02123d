// PID 002A, central-station control: the messages, the handler against the
// packets of the simulated operator program, and whole sessions with that
// program over a loopback connection to the panel manager in server mode.
#include <gtest/gtest.h>

#include <iostream>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "netmoor/core/channel_messages.h"
#include "netmoor/core/class_registry.h"
#include "netmoor/core/config_messages.h"
#include "netmoor/core/debug_log.h"
#include "netmoor/core/result_codes.h"
#include "netmoor/pids/families.h"
#include "netmoor/pids/pid002a.h"
#include "netmoor/stack/cms_stack.h"
#include "netmoor/stack/panel_manager.h"
#include "platform/clock.h"
#include "sim/cms_operator.h"
#include "sim/netserver.h"
#include "family_helpers.h"
#include "manager_rig.h"

using namespace netmoor;
using sim::Bytes;
using Op = sim::TCmsOperator;

namespace {

// The one limit behind the waits of the loopback tests: the port, a pushed message, the event
// queue and the operator's reads. A packet or event that never comes ends in a failed check
// instead of a hanging run.
constexpr uint32_t kWait = 10000;

// Read from the settings at the moment of the call, so it follows whatever setting is then in
// force. A test that changes the setting must put the old one back, or later tests encipher under
// a different default key.
sim::TCmsOperator::TToken DefaultKey() { return Op::GUIDKey(CMSControlSettings().DefaultSessionKey); }

// Copies the stream from its first byte to its size, wherever the read position stands, so a
// stream that was just written needs no rewinding.
Bytes ToBytes(platform::TCustomMemoryStream& s) { return Bytes(s.Memory(), s.Memory() + s.Size()); }

// Little-endian: the bytes 05 2A 00 82 give 0x82002A05. The top byte is widened to uint32_t before
// the shift, because 0x82 shifted by 24 as an int would run into the sign bit. There is no bounds
// check, so the caller must hold four bytes from the given place on.
uint32_t DWordAt(const Bytes& b, size_t at) {
  return static_cast<uint32_t>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24));
}

// ---- Messages ---------------------------------------------------------------------------------------

TEST(CMSControlMessages, DefaultsAndCopies) {
  RegisterMessageFamilies();
  TKvPID002A_AreaCommandRequestMessage area;
  EXPECT_EQ(area.OperatorID(), -1);
  EXPECT_EQ(area.FlowOptions(), 0);
  EXPECT_EQ(area.RetryCountMax(), 0u);
  EXPECT_FALSE(area.CanRetry());
  TKvPID002A_LoginRequestMessage login;
  EXPECT_TRUE(login.Encrypted());
  EXPECT_EQ(login.EncryptionType(), 5);
  EXPECT_EQ(login.FlowOptions(), 0);

  // The values differ from the defaults checked above (operator 7 against -1, for example), so a
  // property that Assign left out would show in the reply.
  area.SetSessionID("00112233445566778899AABBCCDDEEFF");
  area.SetOperatorID(7);
  area.SetAccountNo(1234);
  area.SetSubCommand(3);
  area.SetAreaCommand(9);
  area.Data().WriteByte(0x55);
  // Assign is called across classes here: the reply takes the request's account, session, operator
  // and data stream. The handler tests rely on this, since they build a client's answer by
  // assigning the request to the reply class.
  TKvPID002A_AreaCommandRequestReplyMessage reply;
  reply.Assign(area);
  EXPECT_EQ(reply.AreaCommand(), 9);
  EXPECT_EQ(reply.SessionID(), area.SessionID());
  EXPECT_EQ(reply.OperatorID(), 7);
  EXPECT_EQ(reply.AccountNo(), 1234u);
  EXPECT_EQ(reply.SubCommand(), 3);
  EXPECT_EQ(ToBytes(reply.Data()), Bytes{0x55});

  TKvPID002A_LoginRequestReplyMessage a, b;
  a.SetOperatorPassword("secret");
  a.SetSessionTimeout(60);
  a.SetOperatorID(12);
  b.Assign(a);
  EXPECT_EQ(b.OperatorPassword(), "secret");
  EXPECT_EQ(b.SessionTimeout(), 60u);
  EXPECT_EQ(b.OperatorID(), 12u);

  TKvPID002A_LogoutRequestMessage out;
  out.SetSessionID("AB");
  out.SetOperatorID(4);
  TKvPID002A_LogoutRequestReplyMessage outReply;
  outReply.Assign(out);
  EXPECT_EQ(outReply.SessionID(), "AB");
  EXPECT_EQ(outReply.OperatorID(), 4u);

  TKvPID002A_WritePanelInfoCommandRequestReplyMessage writeReply;
  writeReply.SetRecordType(0x10203040);
  // The copy also runs from the reply class back to the request class. The record type has four
  // different bytes, so a value cut to one or two bytes would not compare equal.
  TKvPID002A_WritePanelInfoCommandRequestMessage write;
  write.Assign(writeReply);
  EXPECT_EQ(write.RecordType(), 0x10203040u);
  // Classes of other rows do not lend their own properties.
  TKvPID002A_ZoneCommandRequestReplyMessage zone;
  zone.Assign(area);
  EXPECT_EQ(zone.ZoneCommand(), 0);
  EXPECT_EQ(zone.AccountNo(), 1234u);
}

TEST(CMSControlMessages, TheSessionTokenIsMaskedInDumpsAsTheOtherSecrets) {
  TKvPID002A_BaseMessage base;
  base.SetSessionID("A1B2C3D4E5F60718");
  base.SetAccountNo(4711);
  TKvPID002A_LogoutRequestMessage logout;
  logout.SetSessionID("A1B2C3D4E5F60718");
  // Both classes are checked through the common persistent base, which is the way a dump sees
  // them.
  for (const TKvPersistent* m : std::initializer_list<const TKvPersistent*>{&base, &logout}) {
    std::string all;
    for (const std::string& line : DescribeObject(*m)) all += line + "\n";
    EXPECT_EQ(all.find("A1B2C3D4E5F60718"), std::string::npos) << all;
    // The missing token alone would also be true of a dump that left the property out. This line
    // asks for the property to stay visible with its value replaced.
    EXPECT_NE(all.find("  SessionID = <redacted>"), std::string::npos) << all;
    // The packet that carries it is not dumped either.
    EXPECT_TRUE(CarriesSecret(m));
  }
  std::string all;
  for (const std::string& line : DescribeObject(base)) all += line + "\n";
  // Masking is limited to the secret: the account number in the same object still has to be
  // readable.
  EXPECT_NE(all.find("  AccountNo = 4711"), std::string::npos) << all;
  // Without a token the packet hides nothing and is dumped.
  TKvPID002A_LogoutRequestMessage none;
  // The answer depends on the value held and not on the class: the log-out message above counted
  // as secret because its token was set, while this one is still empty.
  EXPECT_FALSE(CarriesSecret(&none));
}

TEST(CMSControlMessages, CodeTextsAndRegistration) {
  RegisterMessageFamilies();
  TKvPID002A_GenericRequestMessage m;
  // The codes have the top bit set and do not fit a positive int32_t, hence the casts from
  // unsigned.
  EXPECT_EQ(m.GetResultCodeText(static_cast<int32_t>(0x82002A02u)), "E_PID0001_INVALID_SESSION");
  EXPECT_EQ(m.GetResultCodeText(static_cast<int32_t>(0x82002A00u)), "E_PID002A_RESULT_FAILURE");
  EXPECT_EQ(m.GetResultCodeText(static_cast<int32_t>(0x82002A11u)), "E_PID002A_INVALID_DATETIME_FORMAT");
  // 0x12 follows 0x11, the last family code tested here, and has no text of its own. The qualified
  // call goes straight to the base class, so the expectation is that the family falls back to the
  // general text.
  EXPECT_EQ(m.GetResultCodeText(static_cast<int32_t>(0x82002A12u)), m.TKvCustomMessage::GetResultCodeText(0x82002A12));
  // Objects are created from the class name as a string, which works only after the families are
  // registered at the top of the test.
  for (const char* name : {"TKvPID002A_Message", "TKvPID002A_LoginRequestReplyMessage",
                           "TKvPID002A_VideoFilesCommandRequestReplyMessage", "TKvPID002A_GenericRequestMessage"})
    EXPECT_NE(CreateRegisteredObject(name), nullptr) << name;
  // Both stacks route the family to the handler.
  TKvPID002A_DoorCommandRequestReplyMessage door;
  EXPECT_TRUE(IsMessageOfPIDFamily(&door, 0x002A));
  EXPECT_TRUE(IsPIDProtocolRegistered(0x002A));
}

// ---- Handler --------------------------------------------------------------------------------------

class CMSControl : public ::testing::Test {
 protected:
  // The handler runs here without socket or stack. Packets go in through Feed, messages come out
  // through the queue callback, and answers go back through Reply, so a test sees the bytes on
  // both sides.
  void SetUp() override {
    RegisterMessageFamilies();
    h = std::make_unique<TPID002A_CMSControl>(&config);
    // The callback gets the owner by reference and moves the object out, so the fixture owns it
    // afterwards and the handler is left with an empty pointer.
    h->OnQueueResult = [this](TPIDXXXX_Protocol&, std::unique_ptr<TKvPersistent>& o) {
      delivered.push_back(std::move(o));
    };
  }

  // Gives back the code of Process, which is not the verdict on the content: a malformed request
  // can return 0 and carry its failure in the delivered message. The stream is handed over without
  // rewinding. An empty payload skips the write and reaches the handler as an empty stream.
  uint32_t Feed(const Bytes& payload) {
    TKvMemoryStream s;
    if (!payload.empty()) s.WriteBuffer(payload.data(), static_cast<int32_t>(payload.size()));
    return h->Process(&s, nullptr);
  }
  // The bytes are returned even when a failure code is expected, so a test can also check that a
  // refused reply left nothing in the stream.
  Bytes Reply(TKvCustomMessage& m, uint32_t expect = 0) {
    TKvMemoryStream s;
    EXPECT_EQ(h->Prepare(&s, &m), expect);
    return ToBytes(s);
  }
  template <class T>
  T* Last() {
    // Null means either that nothing was delivered or that the newest object is of another class.
    // The pointer stays owned by the list: it survives further deliveries but not a clear().
    return delivered.empty() ? nullptr : dynamic_cast<T*>(delivered.back().get());
  }
  // A log-in of the operator, answered with the client's reply; the
  // operator's side takes the token and key out of the reply.
  void LogIn(int32_t operatorID, const std::string& password = "pass", bool encrypted = true) {
    // The request has to go first, because the reply is made with the cipher type that the request
    // named. Its data must not be empty, or the message would be delivered with a pack failure. A
    // failed ASSERT leaves only this helper: the test goes on with the old token and key.
    ASSERT_EQ(Feed(Op::LoginPayload(encrypted, 5, "op", {1})), 0u);
    ASSERT_NE(Last<TKvPID002A_LoginRequestMessage>(), nullptr);
    TKvPID002A_LoginRequestReplyMessage reply;
    reply.SetOperatorPassword(password);
    reply.SetOperatorID(static_cast<uint32_t>(operatorID));
    const Bytes p = Reply(reply);
    ASSERT_GE(p.size(), 5u);
    EXPECT_EQ(DWordAt(p, 0), 0u);
    // The reply starts with the four-byte result and the log-in byte 0, both in clear, and the
    // block follows at offset 5.
    Bytes block(p.begin() + 5, p.end());
    if (encrypted) {
      // Enciphered, the block is 16 bytes of token followed by 16 bytes of session key, under a
      // key made from the password, so the packet is 37 bytes long. A plain log-in sends the token
      // alone, 21 bytes in all, and the fixture's key keeps its former value.
      ASSERT_EQ(block.size(), 32u);
      ASSERT_TRUE(Op::Decipher(Op::TextKey(password), block));
      std::copy_n(block.begin() + 16, 16, key.begin());
    } else {
      ASSERT_EQ(block.size(), 16u);
    }
    std::copy_n(block.begin(), 16, token.begin());
    // From here on Request and Open follow the mode of this log-in.
    crypt = encrypted;
  }
  // A request body of the session, enciphered as the operator does.
  // A refused packet gives its code and delivers nothing. An enciphered packet whose first byte happens to be 0
  // (one in 256 with the random token and key) is a log-in by the protocol: it may deliver a log-in request,
  // never the request it was built as.
  void ExpectRefused(const Bytes& packet, uint32_t code) {
    const size_t before = delivered.size();
    const uint32_t r = Feed(packet);
    if (!packet.empty() && packet[0] == 0) {
      // This looks at the whole list and not just at the newest entry, so a caller must have
      // cleared earlier deliveries of other kinds. The return code is left unchecked on this path.
      EXPECT_TRUE(OnlyLogIns());
      return;
    }
    EXPECT_EQ(r, code);
    EXPECT_EQ(delivered.size(), before);
  }
  void ExpectDropped(const Bytes& packet) { ExpectRefused(packet, E_CN_INVALID_SESSION); }
  // An empty list counts as true, so a test that expects no delivery at all has to check for that
  // separately.
  bool OnlyLogIns() const {
    for (const auto& m : delivered)
      if (!dynamic_cast<TKvPID002A_LoginRequestMessage*>(m.get())) return false;
    return true;
  }
  // Built from the fixture's token, key and mode and not from the handler's, so a test can forge a
  // request by changing those fields. Enciphering fills the body up to whole 16-byte blocks: a
  // connect request of 1 + 16 + 4 = 21 bytes leaves as 32.
  Bytes Request(uint8_t sub, const Bytes& fields, const Bytes& data = {}) const {
    Bytes body = Op::Body(sub, token, fields, data);
    if (crypt) Op::Encipher(key, body);
    return body;
  }
  Bytes Open(const Bytes& payload) const {
    // The first four bytes are the result code, which travels in clear even in an enciphered
    // session. The payload must hold at least those four. The cipher's fill stays on the end of
    // the body, which is why callers pad what they expect with 0xEE.
    Bytes body(payload.begin() + 4, payload.end());
    if (crypt) {
      EXPECT_TRUE(Op::Decipher(key, body));
    }
    return body;
  }

  // Declared before the handler, which is built on its address. Members are destroyed in reverse
  // order, so the configuration outlives the handler.
  TPIDXXXX_Protocol_Config config;
  std::unique_ptr<TPID002A_CMSControl> h;
  std::vector<std::unique_ptr<TKvPersistent>> delivered;
  // The operator's own view of the session, kept apart from the handler's state. All zero until
  // LogIn, which is the session 0 that the token test sends before any log-in.
  Op::TToken token{};
  Op::TToken key{};
  bool crypt = true;
};

TEST_F(CMSControl, TheLogInRequestIsReadAsItTravels) {
  struct TCase {
    const char* what;
    Bytes payload;
    uint32_t code;
  };
  const Bytes good = Op::LoginPayload(true, 6, "night shift", {9, 8});
  // Two ways for a length to lie: the block says 40 bytes where far fewer follow, and further down
  // byte 5 says 20 for the two-letter name inside its block. Both end in the same name-length
  // failure.
  Bytes longBlock = good;
  longBlock[3] = 40;  // announces more than it carries
  Bytes longName = Op::LoginPayload(true, 5, "ab", {7});
  longName[5] = 20;  // a name longer than its block
  const TCase cases[] = {
      {"whole", good, 0},
      {"four bytes", {0, 1, 5, 0}, E_CN_STACK_INVALID_LENGTH},
      {"name block cut", longBlock, E_PID002A_INVALID_LOGIN_OPERATOR_NAME_LENGTH},
      {"name past its block", longName, E_PID002A_INVALID_LOGIN_OPERATOR_NAME_LENGTH},
      {"no data", Op::LoginPayload(false, 5, "x", {}), E_CN_PACK_FAIL},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    delivered.clear();
    // A broken log-in is still delivered and Process still returns 0. The failure is in the
    // message's result code, so the client learns of the attempt.
    EXPECT_EQ(Feed(c.payload), 0u);
    auto* m = Last<TKvPID002A_LoginRequestMessage>();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(static_cast<uint32_t>(m->ResultCode()), c.code);
  }
  // The loop left another case's message as the newest, so the whole one is fed again. It names
  // cipher type 6 because a fresh log-in message already says 5: a type that was never read could
  // not pass.
  delivered.clear();
  Feed(good);
  auto* m = Last<TKvPID002A_LoginRequestMessage>();
  EXPECT_EQ(m->OperatorLoginName(), "night shift");
  EXPECT_TRUE(m->Encrypted());
  EXPECT_EQ(m->EncryptionType(), 6);
  EXPECT_EQ(ToBytes(m->Data()), (Bytes{9, 8}));
  // The request's cipher settings are taken at once while no session is open.
  EXPECT_TRUE(h->GetCryptEnabled());
  EXPECT_EQ(h->GetEncryptionType(), 6);
  EXPECT_EQ(Feed({}), E_CN_UNPACK_FAIL);
}

TEST_F(CMSControl, TheLogInReplyOpensASessionWithARandomTokenAndKey) {
  int changes = 0;
  // Counted as at least one change, since the number of adapter changes during a log-in is not
  // fixed by this test. What it does fix is that none of them hands over a null adapter.
  h->OnCryptoAdapterChanged = [&](TPID002A_CMSControl&, TKvCryptoAdapter* adapter) {
    ++changes;
    EXPECT_NE(adapter, nullptr);
  };
  LogIn(77, "pass");
  EXPECT_GE(changes, 1);
  EXPECT_TRUE(h->SessionOpen());
  EXPECT_EQ(h->OperatorID(), 77);
  EXPECT_EQ(Op::TToken(h->SessionID()), token);
  EXPECT_EQ(h->SessionKey(), key);
  EXPECT_NE(key, DefaultKey());
  // Each log-in makes another token and key.
  std::set<Op::TToken> tokens{token}, keys{key};
  // Logging in again over an open session is allowed when the new log-in is enciphered too. With
  // the first one this makes five, and a repeated token or key would leave its set smaller than
  // five.
  for (int i = 0; i < 4; ++i) {
    LogIn(77);
    tokens.insert(token);
    keys.insert(key);
  }
  EXPECT_EQ(tokens.size(), 5u);
  EXPECT_EQ(keys.size(), 5u);
}

TEST_F(CMSControl, AFailedLogInReplyOpensNoSession) {
  struct TCase {
    const char* what;
    uint8_t type;
    std::string password;
    uint32_t clientCode;
    uint32_t sent;
  };
  const TCase cases[] = {
      {"refused by the client", 5, "pass", 0x82002A05u, 0x82002A05u},
      {"no cipher for the type", 99, "pass", 0, E_PID002A_FAILED_TO_CREATE_KEY},
      {"no password to send the key under", 5, "", 0, 0x82002A05u},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Type 99 passes at this point, as the request is only read. The missing cipher shows when the
    // reply has to make the session key.
    ASSERT_EQ(Feed(Op::LoginPayload(true, c.type, "op", {1})), 0u);
    TKvPID002A_LoginRequestReplyMessage reply;
    reply.SetResultCode(static_cast<int32_t>(c.clientCode));
    reply.SetOperatorPassword(c.password);
    const Bytes p = Reply(reply);
    // A failed log-in answers with five bytes, the code and the log-in byte, and no token block.
    // Without a password the client's own code 0 is replaced by 0x82002A05, the same code the
    // operator gets for a refusal.
    EXPECT_EQ(p, Op::Join({Op::LE(c.sent, 4), {0}}));
    EXPECT_FALSE(h->SessionOpen());
    EXPECT_EQ(h->OperatorID(), -1);
  }
}

// Every request row: its fields reach the message, its reply travels as laid out.
TEST_F(CMSControl, EveryRequestIsDeliveredAndEveryReplyEncoded) {
  LogIn(5);
  const double when = 45000.5;
  // The double travels as its eight raw bytes and comes back bit for bit, so the plain equality
  // check on DateTime further down is exact.
  Bytes whenBytes(8);
  std::memcpy(whenBytes.data(), &when, 8);
  // The length fields in the rows are written as 3 to match this. Another size here means changing
  // those rows and the WriteBuffer below.
  const Bytes data = {0xA1, 0xB2, 0xC3};
  struct TRow {
    uint8_t sub;
    const char* request;
    const char* replyClass;
    Bytes fields;       // after sub-command and token, data length included
    bool withData;
    std::vector<std::pair<const char*, int64_t>> props;
    Bytes replyFields;  // the reply's fields after the token, data size included
  };
  // Four different bytes, so a field read in the wrong order or from the wrong offset gives
  // another number.
  const Bytes acc = Op::LE(0x01020304, 4);
  // The layouts are not uniform. Area, zone, PGM and door carry a two-byte data length, the others
  // with data a four-byte one. The door reply drops the timer its request had, and the disconnect
  // reply has no data size. Sub-commands 13 to 15 have no account. In 255 the four words stand
  // between the length and the data.
  const TRow rows[] = {
      {2, "TKvPID002A_ConnectRequestMessage", "TKvPID002A_ConnectRequestReplyMessage", acc, false, {{"AccountNo", 0x01020304}},
       Op::Join({acc, Op::LE(3, 4)})},
      {3, "TKvPID002A_DisconnectRequestMessage", "TKvPID002A_DisconnectRequestReplyMessage", acc, false, {{"AccountNo", 0x01020304}}, acc},
      {4, "TKvPID002A_AreaCommandRequestMessage", "TKvPID002A_AreaCommandRequestReplyMessage",
       Op::Join({acc, {0x11}, Op::LE(3, 2)}), true, {{"AreaCommand", 0x11}}, Op::Join({acc, {0x11}, Op::LE(3, 2)})},
      {5, "TKvPID002A_ZoneCommandRequestMessage", "TKvPID002A_ZoneCommandRequestReplyMessage",
       Op::Join({acc, {0x12}, Op::LE(3, 2)}), true, {{"ZoneCommand", 0x12}}, Op::Join({acc, {0x12}, Op::LE(3, 2)})},
      {6, "TKvPID002A_PGMCommandRequestMessage", "TKvPID002A_PGMCommandRequestReplyMessage",
       Op::Join({acc, Op::LE(0x0506, 2), {0x13}, Op::LE(3, 2)}), true, {{"DeviceID", 0x0506}, {"PGMCommand", 0x13}},
       Op::Join({acc, Op::LE(0x0506, 2), {0x13}, Op::LE(3, 2)})},
      {7, "TKvPID002A_ReadPanelInfoCommandRequestMessage", "TKvPID002A_ReadPanelInfoCommandRequestReplyMessage",
       Op::Join({acc, Op::LE(0x0A0B0C0D, 4)}), false, {{"RecordType", 0x0A0B0C0D}},
       Op::Join({acc, Op::LE(0x0A0B0C0D, 4), Op::LE(3, 4)})},
      {8, "TKvPID002A_WritePanelInfoCommandRequestMessage", "TKvPID002A_WritePanelInfoCommandRequestReplyMessage",
       Op::Join({acc, Op::LE(0x0A0B0C0D, 4), Op::LE(3, 4)}), true, {{"RecordType", 0x0A0B0C0D}},
       Op::Join({acc, Op::LE(0x0A0B0C0D, 4), Op::LE(3, 4)})},
      {9, "TKvPID002A_DoorCommandRequestMessage", "TKvPID002A_DoorCommandRequestReplyMessage",
       Op::Join({acc, {0x14}, Op::LE(300, 2), Op::LE(3, 2)}), true, {{"DoorCommand", 0x14}, {"DoorTimer", 300}},
       Op::Join({acc, {0x14}, Op::LE(3, 2)})},
      {10, "TKvPID002A_LiveStreamingCommandRequestMessage", "TKvPID002A_LiveStreamingCommandRequestReplyMessage",
       Op::Join({acc, Op::LE(21, 2), whenBytes}), false, {{"ZoneNo", 21}}, Op::Join({acc, Op::LE(21, 2), whenBytes, Op::LE(3, 4)})},
      {11, "TKvPID002A_VideoFilesCommandRequestMessage", "TKvPID002A_VideoFilesCommandRequestReplyMessage",
       Op::Join({acc, Op::LE(22, 2), whenBytes}), false, {{"ZoneNo", 22}}, Op::Join({acc, Op::LE(22, 2), whenBytes, Op::LE(3, 4)})},
      {12, "TKvPID002A_PanelUserRequestMessage", "TKvPID002A_PanelUserRequestReplyMessage",
       Op::Join({acc, {0x21}, Op::LE(3, 4)}), true, {{"SubCommand", 0x21}}, Op::Join({acc, {0x21}, Op::LE(3, 4)})},
      {13, "TKvPID002A_ReceiverOperatorRequestMessage", "TKvPID002A_ReceiverOperatorRequestReplyMessage",
       Op::Join({{0x22}, Op::LE(3, 4)}), true, {{"SubCommand", 0x22}}, Op::Join({{0x22}, Op::LE(3, 4)})},
      {14, "TKvPID002A_ReceiverSettingsRequestMessage", "TKvPID002A_ReceiverSettingsRequestReplyMessage",
       Op::Join({{0x23}, Op::LE(3, 4)}), true, {{"SubCommand", 0x23}}, Op::Join({{0x23}, Op::LE(3, 4)})},
      {15, "TKvPID002A_ReceiverProfileRequestMessage", "TKvPID002A_ReceiverProfileRequestReplyMessage",
       Op::Join({{0x24}, Op::LE(3, 4)}), true, {{"SubCommand", 0x24}}, Op::Join({{0x24}, Op::LE(3, 4)})},
      {16, "TKvPID002A_ReceiverAccountRequestMessage", "TKvPID002A_ReceiverAccountRequestReplyMessage",
       Op::Join({acc, {0x25}, Op::LE(3, 4)}), true, {{"SubCommand", 0x25}}, Op::Join({acc, {0x25}, Op::LE(3, 4)})},
      {255, "TKvPID002A_GenericRequestMessage", "TKvPID002A_GenericRequestReplyMessage",
       Op::Join({{0x26}, Op::LE(3, 4), Op::LE(1, 2), Op::LE(2, 2), Op::LE(3, 2), Op::LE(0xFFFF, 2)}), true,
       {{"Data1", 1}, {"Data4", 0xFFFF}},
       Op::Join({{0x26}, Op::LE(3, 4), Op::LE(1, 2), Op::LE(2, 2), Op::LE(3, 2), Op::LE(0xFFFF, 2)})},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.request);
    delivered.clear();
    ASSERT_EQ(Feed(Request(row.sub, row.fields, row.withData ? data : Bytes{})), 0u);
    ASSERT_EQ(delivered.size(), 1u);
    auto* m = dynamic_cast<TKvPID002A_BaseMessage*>(delivered.back().get());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->ClassName(), row.request);
    EXPECT_EQ(m->ResultCode(), 0);
    // The message holds the token as text: 16 bytes become 32 characters.
    EXPECT_EQ(m->SessionID(), PID002ATokenToText(h->SessionID()));
    EXPECT_EQ(m->SessionID().size(), 32u);
    EXPECT_EQ(m->OperatorID(), 5);
    for (const auto& [name, value] : row.props) {
      // Properties are looked up by name at run time, so one loop covers the request classes
      // without a cast for each. A misspelt name fails here before it is used.
      const TKvPropInfo* p = FindProperty(m->ClassType(), name);
      ASSERT_NE(p, nullptr) << name;
      EXPECT_EQ(p->GetOrd(*m), value) << name;
    }
    // Only the classes that have the property are checked for it; in this table that concerns the
    // two video rows, 10 and 11.
    if (const TKvPropInfo* p = FindProperty(m->ClassType(), "DateTime")) {
      EXPECT_EQ(p->GetFloat(*m), when);
    }
    EXPECT_EQ(ToBytes(m->Data()), row.withData ? data : Bytes{});

    // The client's answer: the reply class of the row, copied from the request.
    std::unique_ptr<TKvPersistent> object = CreateRegisteredObject(row.replyClass);
    auto* reply = dynamic_cast<TKvPID002A_BaseMessage*>(object.get());
    ASSERT_NE(reply, nullptr);
    reply->Assign(*m);
    // Assign also copied the request's data. Without the clear, a row with data would answer with
    // six bytes where its length field is expected to say 3.
    reply->Data().Clear();
    reply->Data().WriteBuffer(data.data(), 3);
    // A failure code does not shorten these replies: the body with token, fields and data is still
    // expected in full, unlike a failed log-in.
    reply->SetResultCode(static_cast<int32_t>(0x82002A0Cu));
    const Bytes p = Reply(*reply);
    EXPECT_EQ(DWordAt(p, 0), 0x82002A0Cu);
    // The fill is added only to an incomplete block. The disconnect reply has 1 + 16 + 4 = 21
    // bytes and gets 11 bytes of 0xEE; the read-panel reply has 1 + 16 + 4 + 4 + 4 + 3 = 32 and
    // gets none.
    Bytes expected = Op::Body(row.sub, token, row.replyFields, row.sub == 3 ? Bytes{} : data);
    while (expected.size() % 16) expected.push_back(0xEE);
    EXPECT_EQ(Open(p), expected);
  }
}

TEST_F(CMSControl, ShortAndUnknownRequests) {
  LogIn(5);
  const Bytes acc = Op::LE(1, 4);
  // Area request with data length 0: delivered with the length failure, no field filled.
  delivered.clear();
  EXPECT_EQ(Feed(Request(4, Op::Join({acc, {3}, Op::LE(0, 2)}))), 0u);
  auto* area = Last<TKvPID002A_AreaCommandRequestMessage>();
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(static_cast<uint32_t>(area->ResultCode()), E_CN_STACK_INVALID_LENGTH);
  // Command 3 was sent, so the 0 here shows that the parser gave up before filling the message.
  EXPECT_EQ(area->AreaCommand(), 0);
  EXPECT_EQ(area->SessionID(), "");
  // More data announced than carried.
  delivered.clear();
  // The body is 1 + 16 + 7 + 2 = 26 bytes and is filled up to 32. Even if the fill counts as data,
  // 8 bytes follow the length field, well short of the announced 40.
  EXPECT_EQ(Feed(Request(5, Op::Join({acc, {3}, Op::LE(40, 2)}), {1, 2})), 0u);
  ASSERT_NE(Last<TKvPID002A_ZoneCommandRequestMessage>(), nullptr);
  EXPECT_EQ(static_cast<uint32_t>(Last<TKvPID002A_ZoneCommandRequestMessage>()->ResultCode()), E_CN_STACK_INVALID_LENGTH);
  // Checked on plain bytes (the cipher's fill makes any enciphered request whole blocks):
  // a fixed part cut short is delivered with the length failure ...
  h->SetCryptEnabled(false);
  delivered.clear();
  // Only the handler was switched to plain; the fixture's own flag is still on, so Request would
  // encipher. The body is therefore built directly. Its 21 bytes end after the account, where the
  // four-byte record type should follow.
  EXPECT_EQ(Feed(Op::Body(7, token, acc)), 0u);
  ASSERT_NE(Last<TKvPID002A_ReadPanelInfoCommandRequestMessage>(), nullptr);
  EXPECT_EQ(static_cast<uint32_t>(Last<TKvPID002A_ReadPanelInfoCommandRequestMessage>()->ResultCode()),
            E_CN_STACK_INVALID_LENGTH);
  // ... while disconnect and area requests below their sizes deliver nothing.
  delivered.clear();
  // Each is one byte short: the disconnect has three of the account's four bytes, and the area
  // request after it has one byte of its two-byte data length.
  EXPECT_EQ(Feed(Op::Body(3, token, Op::LE(1, 3))), E_CN_PACK_FAIL);
  EXPECT_EQ(Feed(Op::Body(4, token, Op::Join({acc, {1}, {0}}))), E_CN_PACK_FAIL);
  h->SetCryptEnabled(true);
  // 17 is the first number after the known run of sub-commands, and 0x80 lies in the gap before
  // 255.
  ExpectRefused(Request(17, acc), E_CN_STACK_INVALID_COMMAND);
  ExpectRefused(Request(0x80, acc), E_CN_STACK_INVALID_COMMAND);
  EXPECT_TRUE(OnlyLogIns());
}

TEST_F(CMSControl, APlainSessionTravelsInPlain) {
  LogIn(3, "pass", false);
  EXPECT_FALSE(h->GetCryptEnabled());
  ASSERT_EQ(Feed(Request(2, Op::LE(42, 4))), 0u);
  auto* m = Last<TKvPID002A_ConnectRequestMessage>();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->AccountNo(), 42u);
  TKvPID002A_ConnectRequestReplyMessage reply;
  reply.Assign(*m);
  // No fill in a plain session: the reply is 4 + 1 + 16 + 4 + 4 = 29 bytes, ending in a data size
  // of 0.
  EXPECT_EQ(Reply(reply), Op::Join({Op::LE(0, 4), Op::Body(2, token, Op::Join({Op::LE(42, 4), Op::LE(0, 4)}))}));
}

// ---- Hardening ----------------------------------------------------------------------------------

TEST_F(CMSControl, RequestsWithoutTheSessionsTokenAreDropped) {
  const Bytes acc = Op::LE(1, 4);
  // Before any log-in: session 0 under the default key.
  key = DefaultKey();
  // The token is still zero and the key is the one the handler starts with, so the packet
  // deciphers and is refused for its session alone. Both are fixed before a log-in, so the chance
  // of a first byte 0 that ExpectRefused allows for is not handled here.
  EXPECT_EQ(Feed(Request(2, acc)), E_CN_INVALID_SESSION);
  EXPECT_EQ(Feed(Request(4, Op::Join({acc, {1}, Op::LE(1, 2)}), {1})), E_CN_INVALID_SESSION);
  EXPECT_TRUE(delivered.empty());
  LogIn(5);
  delivered.clear();
  const Op::TToken real = token;
  // A guessed token, a cut one, the old zero one.
  for (int i = 0; i < 3; ++i) {
    token = real;
    // One bit is changed in byte 0, 7 and 14 in turn, so a comparison that stopped early or
    // skipped the end of the token would let one of them through.
    token[i * 7] ^= 0x01;
    ExpectDropped(Request(4, Op::Join({acc, {1}, Op::LE(1, 2)}), {1}));
  }
  token.fill(0);
  ExpectDropped(Request(1, {}));
  // Three bytes are filled up to one cipher block, so it deciphers, but the 17 bytes of
  // sub-command and token cannot fit in it.
  Bytes cut = {2, real[0], real[1]};
  Op::Encipher(key, cut);
  ExpectDropped(cut);
  EXPECT_TRUE(OnlyLogIns());
}

TEST_F(CMSControl, RepliesNeedAnOpenSession) {
  TKvPID002A_AreaCommandRequestReplyMessage reply;
  EXPECT_EQ(Reply(reply, E_CN_INVALID_SESSION), Bytes{});
  TKvPID002A_AreaCommandRequestMessage request;
  // No session is open here either, yet the code is the one for the command: a class that is no
  // reply is turned away as such, whatever the state of the session.
  EXPECT_EQ(Reply(request, E_CN_STACK_INVALID_COMMAND), Bytes{});
  TKvPID002A_Message bare;
  EXPECT_EQ(Reply(bare, E_CN_STACK_INVALID_COMMAND), Bytes{});
}

TEST_F(CMSControl, UndecipherablePacketsAreRefused) {
  LogIn(5);
  delivered.clear();
  // The plain request, whose length is no multiple of 16.
  const Bytes plain = Op::Body(4, token, Op::Join({Op::LE(1, 4), {1}, Op::LE(1, 2)}), {9});
  // Its length is 1 + 16 + 4 + 1 + 2 + 1 = 25 bytes. The check keeps the test meaningful should
  // the fields be changed to fill whole blocks.
  ASSERT_NE(plain.size() % 16, 0u);
  EXPECT_EQ(Feed(plain), E_PID002A_FAILED_TO_CRYPT_PACKET);
  // A cipher the session has no adapter for.
  h->SetCryptoAdapter(nullptr);
  ExpectRefused(Request(2, Op::LE(1, 4)), E_PID002A_FAILED_TO_CRYPT_PACKET);
  TKvPID002A_ConnectRequestReplyMessage reply;
  // Without an adapter the reply fails and writes nothing, not even the result code. It does not
  // fall back to sending the body in clear.
  EXPECT_EQ(Reply(reply, E_PID002A_FAILED_TO_CRYPT_PACKET), Bytes{});
  EXPECT_TRUE(OnlyLogIns());
}

TEST_F(CMSControl, AClearLogInCannotDowngradeAnEncipheredSession) {
  LogIn(5);
  delivered.clear();
  EXPECT_EQ(Feed(Op::LoginPayload(false, 5, "intruder", {1})), E_PID002A_INVALID_COMMAND);
  EXPECT_TRUE(delivered.empty());
  // The refused packet must leave the cipher switch and the type as they were; otherwise the next
  // request would be read as plain bytes.
  EXPECT_TRUE(h->GetCryptEnabled());
  EXPECT_EQ(h->GetEncryptionType(), 5);
  // Requests are still deciphered with the session key.
  ASSERT_EQ(Feed(Request(2, Op::LE(8, 4))), 0u);
  ASSERT_NE(Last<TKvPID002A_ConnectRequestMessage>(), nullptr);
  EXPECT_EQ(Last<TKvPID002A_ConnectRequestMessage>()->AccountNo(), 8u);
  // An enciphered log-in is delivered; it changes nothing before its reply.
  ASSERT_EQ(Feed(Op::LoginPayload(true, 7, "other", {1})), 0u);
  // With no session open the type of a log-in request is taken at once. During a session it has to
  // wait for the reply, or the present operator's next packet would be deciphered with the wrong
  // cipher.
  ASSERT_NE(Last<TKvPID002A_LoginRequestMessage>(), nullptr);
  EXPECT_EQ(h->GetEncryptionType(), 5);
  ASSERT_EQ(Feed(Request(2, Op::LE(9, 4))), 0u);
  EXPECT_EQ(Last<TKvPID002A_ConnectRequestMessage>()->AccountNo(), 9u);
}

TEST_F(CMSControl, CipherTextThatStartsWithZeroIsARequestOfTheSession) {
  // The first cipher block holds the sub-command and most of the token: one
  // session in 256 sends every request of a sub-command with a first byte 0.
  Bytes packet;
  const uint32_t account = 4711;
  // The token and key are random, so the wanted packet has to be searched for. At one chance in
  // 256 a session, 5000 log-ins all miss about three times in a billion runs, which makes the
  // ASSERT after the loop dependable.
  for (int session = 0; session < 5000; ++session) {
    LogIn(5);
    packet = Request(2, Op::LE(account, 4));
    if (packet[0] == 0) break;
  }
  ASSERT_EQ(packet[0], 0);
  delivered.clear();
  // The first byte equals the log-in sub-command, so that byte alone cannot settle what the packet
  // is. It must still arrive as the connect request it was built as.
  ASSERT_EQ(Feed(packet), 0u);
  auto* m = Last<TKvPID002A_ConnectRequestMessage>();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->AccountNo(), account);
}

TEST_F(CMSControl, OnlyTheOperatorsOwnLogOutEndsTheSession) {
  LogIn(5);
  delivered.clear();
  ASSERT_EQ(Feed(Request(1, {})), 0u);
  auto* request = Last<TKvPID002A_LogoutRequestMessage>();
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->OperatorID(), 5u);
  EXPECT_EQ(request->SessionID(), PID002ATokenToText(h->SessionID()));

  // Another operator's log-out, and one of an older session: the result only.
  TKvPID002A_LogoutRequestReplyMessage other;
  // Only the operator number is set, and it differs from the session's 5. The next reply has the
  // right number with a foreign session ID, so both are shown to count.
  other.SetOperatorID(6);
  EXPECT_EQ(Reply(other), Op::LE(0, 4));
  TKvPID002A_LogoutRequestReplyMessage stale;
  stale.SetOperatorID(5);
  stale.SetSessionID("00000000000000000000000000000001");
  EXPECT_EQ(Reply(stale), Op::LE(0, 4));
  EXPECT_TRUE(h->SessionOpen());
  ASSERT_EQ(Feed(Request(2, Op::LE(8, 4))), 0u);

  TKvPID002A_LogoutRequestReplyMessage own;
  // The copy brings the operator number and the session ID along, and these two matching values
  // let the reply close the session.
  own.Assign(*request);
  const Bytes p = Reply(own);
  Bytes expected = Op::Body(1, token, {});
  while (expected.size() % 16) expected.push_back(0xEE);
  // The session is already closed when this is opened, but the closing reply was still enciphered
  // under the session key, which the fixture kept.
  EXPECT_EQ(Open(p), expected);
  EXPECT_FALSE(h->SessionOpen());
  EXPECT_EQ(h->OperatorID(), -1);
  delivered.clear();
  // The same account, token and key made a request that was accepted before the log-out, so the
  // refusal comes from the closed session and not from the packet.
  ExpectDropped(Request(2, Op::LE(8, 4)));
  EXPECT_TRUE(OnlyLogIns());
}

TEST(CMSControlSettingsTest, TheDefaultKeyIsANamedSetting) {
  // The settings are shared by the whole process. They are restored by the last line, which is
  // reached even after a failed check because the test uses EXPECT throughout: an ASSERT would
  // return early.
  const TCMSControlSettings saved = CMSControlSettings();
  TCMSControlSettings s = saved;
  s.DefaultSessionKey = "{00112233-4455-6677-8899-AABBCCDDEEFF}";
  SetCMSControlSettings(s);
  TPIDXXXX_Protocol_Config config;
  TPID002A_CMSControl h(&config);
  // The key bytes follow the text from left to right. A GUID structure in little-endian memory
  // would instead start with 33 22 11 00.
  const std::array<uint8_t, 16> expected = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                            0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  EXPECT_EQ(h.SessionKey(), expected);
  // A setting that is no GUID gives a random key, never a fixed one.
  s.DefaultSessionKey = "not a guid";
  SetCMSControlSettings(s);
  // The setting is read when a handler is built, so both are created after it was changed. Two
  // handlers under the same bad setting must differ, which a fixed fallback key would not give.
  TPID002A_CMSControl a(&config), b(&config);
  EXPECT_NE(a.SessionKey(), b.SessionKey());
  SetCMSControlSettings(saved);
}

// ---- Over a loopback connection --------------------------------------------------------------------

class CMSControlSession : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterMessageFamilies();
    pm = std::make_unique<TKvPanelManager>();
    pm->OnPostThreadMessage = [this](TKvPanelManager&, uint32_t msg, int32_t value) {
      // The callback may come from a thread of the manager, so the list of errors is guarded by
      // the same mutex that ErrorSeen takes.
      std::lock_guard g(lock);
      if (msg == WM_CN_MANAGER_ERROR) errors.push_back(static_cast<uint32_t>(value));
    };
    auto* listen = new TKvChannel_ListenSocketMessage();
    listen->SetEnableAccept(true);
    const uint16_t port = managertest::ListenAtAFreePort(*pm, listen, kWait);
    ASSERT_NE(port, 0);
    auto* select = new TKvConfigSelectStack_V2_Message();
    select->SetStackType(csConfigSelectStack_CSMControl);
    select->SetStackOverNK730(false);
    ASSERT_EQ(Code(Push(select)), 0u);
    // Confirms that the selected stack is in place before the operator connects, so its first byte
    // already meets the control stack.
    ASSERT_NE(dynamic_cast<TPIDXXX_Stack_CMSControl*>(pm->Stack()), nullptr);
    link = sim::ConnectLoopback(port);
    ASSERT_TRUE(link);
    op = std::make_unique<Op>(*link);
    // The accept event is taken out of the queue here. Left there, it would be the first object
    // NextOf finds, and NextOf fails on an unexpected class.
    ASSERT_TRUE(Event("TKvChannel_AcceptIncomingSocketConnectionMessage"));
  }
  void TearDown() override {
    // The operator works on the link, so it goes first. The manager must go before the members are
    // destroyed: its callback uses the mutex and the error list, which are declared after it and
    // would otherwise be gone before it. Printing the log last includes what the shutdown wrote.
    op.reset();
    pm.reset();
    if (HasFailure()) std::cerr << logs.sink->Text();
  }

  // Pushes a message of the client and waits for it to come back.
  std::unique_ptr<TKvCustomMessage> Push(TKvCustomMessage* m) {
    return managertest::PushAndAwait(*pm, m, kWait);
  }
  static uint32_t Code(const std::unique_ptr<TKvCustomMessage>& m) { return managertest::ReplyCode(m); }
  // A reply of the client, sent (it expects no answer).
  bool Sent(TKvCustomMessage* m) { return (Code(Push(m)) & 0x80000000u) == 0; }
  // The next object the client gets from the event queue.
  std::unique_ptr<TKvPersistent> Next() {
    // Null after the time limit. Otherwise the popped object belongs to the caller.
    if (platform::WaitForSingleObject(pm->QueueEvents().Handle(), kWait) != platform::WAIT_OBJECT_0) return nullptr;
    return std::unique_ptr<TKvPersistent>(pm->QueueEvents().Pop());
  }
  std::unique_ptr<TKvPersistent> Event(const std::string& name) {
    // Objects with other names are taken and thrown away. The deadline is tested only between two
    // objects, and Next has a full wait of its own, so the total can come close to twice kWait.
    const platform::TDeadline deadline(kWait);
    while (!deadline.Expired()) {
      std::unique_ptr<TKvPersistent> e = Next();
      if (e && e->ClassName() == name) return e;
    }
    return nullptr;
  }
  template <class T>
  std::unique_ptr<T> NextOf() {
    // Takes exactly one object and skips nothing, so an unexpected delivery fails the test. This
    // is how the tests notice a refused packet that reached the client after all.
    std::unique_ptr<TKvPersistent> e = Next();
    if (!dynamic_cast<T*>(e.get())) {
      ADD_FAILURE() << "expected " << T::StaticClass().Name << ", got " << (e ? e->ClassName() : "nothing");
      return nullptr;
    }
    return std::unique_ptr<T>(static_cast<T*>(e.release()));
  }
  // The operator logs in; the client accepts with that operator number.
  void LogIn(uint32_t operatorID, const std::string& password) {
    ASSERT_TRUE(op->SendLogin(true, 5, "operator 1", {0x42}));
    auto login = NextOf<TKvPID002A_LoginRequestMessage>();
    ASSERT_TRUE(login);
    EXPECT_EQ(login->ResultCode(), 0);
    EXPECT_EQ(login->OperatorLoginName(), "operator 1");
    auto* reply = new TKvPID002A_LoginRequestReplyMessage();
    reply->SetOperatorPassword(password);
    reply->SetOperatorID(operatorID);
    EXPECT_TRUE(Sent(reply));
    // Starts at 1 so that a result that was never written cannot pass for success.
    uint32_t result = 1;
    // Reading the reply also gives the operator object its token and session key, which
    // SendRequest needs from here on.
    ASSERT_TRUE(op->ReadLoginReply(password, result, kWait));
    EXPECT_EQ(result, 0u);
  }
  // An area request of the session and its delivery.
  std::unique_ptr<TKvPID002A_AreaCommandRequestMessage> Area(uint32_t account, uint8_t command) {
    EXPECT_TRUE(op->SendRequest(4, Op::Join({Op::LE(account, 4), {command}, Op::LE(2, 2)}), {0x0F, 0xF0}));
    return NextOf<TKvPID002A_AreaCommandRequestMessage>();
  }
  bool ErrorSeen(uint32_t code) {
    // Looks once and does not wait. Call it after something that was sent later has arrived:
    // packets of one link are handled in order, so the error has been recorded by then.
    std::lock_guard g(lock);
    for (uint32_t e : errors)
      if (e == code) return true;
    return false;
  }

  // First among the members and therefore destroyed last, so the log sink is still there while the
  // manager shuts down.
  familytest::TSinkScope logs;
  std::unique_ptr<TKvPanelManager> pm;
  std::unique_ptr<sim::TSocketLink> link;
  std::unique_ptr<Op> op;
  std::mutex lock;
  std::vector<uint32_t> errors;
};

TEST_F(CMSControlSession, LogInAreaCommandAndReply) {
  // Session 0 before the log-in, under the default key: refused with the session code.
  op->SessionKey = DefaultKey();
  // No answer is awaited. If this request were delivered, the log-in that follows would find it in
  // the queue in place of its own message and fail.
  ASSERT_TRUE(op->SendRequest(4, Op::Join({Op::LE(1, 4), {1}, Op::LE(1, 2)}), {1}));
  LogIn(21, "night-pass");
  EXPECT_TRUE(ErrorSeen(E_CN_INVALID_SESSION));
  auto area = Area(5001, 3);
  ASSERT_TRUE(area);
  EXPECT_EQ(area->ResultCode(), 0);
  EXPECT_EQ(area->AccountNo(), 5001u);
  EXPECT_EQ(area->AreaCommand(), 3);
  EXPECT_EQ(area->OperatorID(), 21);
  EXPECT_EQ(ToBytes(area->Data()), (Bytes{0x0F, 0xF0}));

  auto* reply = new TKvPID002A_AreaCommandRequestReplyMessage();
  reply->Assign(*area);
  reply->Data().Clear();
  reply->Data().WriteByte(0x77);
  reply->SetResultCode(static_cast<int32_t>(0x82002A0Eu));
  EXPECT_TRUE(Sent(reply));
  uint32_t result = 0;
  Bytes body;
  ASSERT_TRUE(op->ReadReply(result, body, kWait));
  EXPECT_EQ(result, 0x82002A0Eu);
  // One data byte stands against the request's two, so the length must come from the reply's own
  // data. The 25 bytes are filled up to 32.
  Bytes expected = Op::Body(4, op->Token, Op::Join({Op::LE(5001, 4), {3}, Op::LE(1, 2)}), {0x77});
  while (expected.size() % 16) expected.push_back(0xEE);
  EXPECT_EQ(body, expected);
  EXPECT_EQ(op->BadFrames, 0);

  // Neither the password, the keys nor the token reach the log.
  const std::string text = logs.sink->Text();
  // Searching an empty log would prove nothing, so there must be some text first.
  ASSERT_FALSE(text.empty());
  // Upper-case digits; the search below is case-sensitive and looks for the bytes in this form.
  auto hex = [](const Op::TToken& t) {
    std::string h;
    for (uint8_t b : t) {
      h += "0123456789ABCDEF"[b >> 4];
      h += "0123456789ABCDEF"[b & 15];
    }
    return h;
  };
  const std::string guid = CMSControlSettings().DefaultSessionKey;
  // The first group of the GUID is searched for by itself as well, so a key printed without braces
  // or dashes is also found. For a text like {00112233-...} the piece is 00112233.
  for (const std::string& secret : {std::string("night-pass"), guid, guid.substr(1, 8), hex(op->Token),
                                    hex(op->SessionKey), hex(DefaultKey())})
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
}

TEST(CMSStackReads, FramesAreCutWholeOutOfReads) {
  RegisterMessageFamilies();
  TPIDXXXX_Protocol_Config config;
  TPIDXXX_Stack_CMSControl stack(&config);
  const Bytes a = Op::Frame({1, 2, 3}), b = Op::Frame({}), c = Op::Frame(Bytes(40, 7));
  // Two stray bytes come before the first frame, and the middle frame has an empty payload. The
  // cutter has to skip the former and still count the latter as a packet.
  Bytes all = Op::Join({{0x00, 0x55}, a, b, c});
  std::vector<std::unique_ptr<platform::TMemoryStream>> packets;
  platform::TMemoryStream first, second;
  // The last 20 bytes are held back. The third payload alone has 40, so the cut falls inside that
  // frame and the first read can give only two packets.
  first.WriteBuffer(all.data(), static_cast<int32_t>(all.size() - 20));
  second.WriteBuffer(all.data() + all.size() - 20, 20);
  stack.CutRead(first, packets);
  ASSERT_EQ(packets.size(), 2u);
  EXPECT_EQ(ToBytes(*packets[0]), a);
  EXPECT_EQ(ToBytes(*packets[1]), b);
  // The stack keeps the unfinished frame between calls, and CutRead appends to the list, so the
  // count goes from two to three.
  stack.CutRead(second, packets);
  ASSERT_EQ(packets.size(), 3u);
  EXPECT_EQ(ToBytes(*packets[2]), c);
  // A new link forgets a cut frame.
  platform::TMemoryStream part;
  part.WriteBuffer(a.data(), 4);
  stack.CutRead(part, packets);
  // Without the reset, the bytes of the next frame would be joined to the four left over from the
  // old link, and the frame would not come out as it was sent.
  stack.ResetRead();
  platform::TMemoryStream whole;
  whole.WriteBuffer(b.data(), static_cast<int32_t>(b.size()));
  stack.CutRead(whole, packets);
  ASSERT_EQ(packets.size(), 4u);
  EXPECT_EQ(ToBytes(*packets[3]), b);
}

TEST_F(CMSControlSession, HardeningOverTheLink) {
  LogIn(21, "night-pass");
  // A clear log-in during the enciphered session: refused, the session stays enciphered.
  ASSERT_TRUE(op->Send(Op::LoginPayload(false, 5, "intruder", {1})));
  // A packet that does not decipher.
  ASSERT_TRUE(op->Send(Op::Body(4, op->Token, Op::Join({Op::LE(1, 4), {1}, Op::LE(1, 2)}), {1})));
  // A guessed token. Enciphered, it begins with the log-in byte one time in
  // 256 (random key and token), and the protocol then reads it as a log-in:
  // it may deliver a log-in request, never the request it was built as.
  const Op::TToken real = op->Token;
  Op::TToken guessedToken = real;
  // The last byte of the token is byte 16 of the body, behind the sub-command, and so the first
  // byte of the second cipher block. A check that covered the first block alone would accept this
  // token.
  guessedToken[15] ^= 0x80;
  Bytes guessed = Op::Body(4, guessedToken, Op::Join({Op::LE(666, 4), {1}, Op::LE(1, 2)}), {1});
  Op::Encipher(op->SessionKey, guessed);
  const bool readAsLogIn = guessed[0] == kPID002ALogin;
  ASSERT_TRUE(op->Send(guessed));
  // None of them reached the client as a request: the next one is the session's own.
  EXPECT_TRUE(op->SendRequest(4, Op::Join({Op::LE(7, 4), {1}, Op::LE(2, 2)}), {0x0F, 0xF0}));
  // The three bad packets were sent without waiting. Receiving the good one shows that they have
  // been dealt with, so the error checks below need no wait of their own.
  std::unique_ptr<TKvPersistent> next = Next();
  while (readAsLogIn && dynamic_cast<TKvPID002A_LoginRequestMessage*>(next.get())) next = Next();
  auto* area = dynamic_cast<TKvPID002A_AreaCommandRequestMessage*>(next.get());
  ASSERT_TRUE(area) << (next ? next->ClassName() : "nothing");
  EXPECT_EQ(area->AccountNo(), 7u);
  EXPECT_TRUE(ErrorSeen(E_PID002A_INVALID_COMMAND));
  EXPECT_TRUE(ErrorSeen(E_PID002A_FAILED_TO_CRYPT_PACKET));
  // When the packet is read as a log-in, the session code need not be reported, so it is asked for
  // only in the other case.
  if (!readAsLogIn) EXPECT_TRUE(ErrorSeen(E_CN_INVALID_SESSION));

  // Another operator's log-out does not end the session.
  auto* other = new TKvPID002A_LogoutRequestReplyMessage();
  other->SetOperatorID(22);
  EXPECT_TRUE(Sent(other));
  uint32_t result = 1;
  Bytes body;
  ASSERT_TRUE(op->ReadReply(result, body, kWait));
  // The result alone comes back, without token or body. The area request after it then proves that
  // the session still works.
  EXPECT_TRUE(body.empty());
  ASSERT_TRUE(Area(8, 2));

  // The operator's own log-out ends it.
  ASSERT_TRUE(op->SendRequest(1, {}));
  auto logout = NextOf<TKvPID002A_LogoutRequestMessage>();
  ASSERT_TRUE(logout);
  auto* own = new TKvPID002A_LogoutRequestReplyMessage();
  own->Assign(*logout);
  EXPECT_TRUE(Sent(own));
  ASSERT_TRUE(op->ReadReply(result, body, kWait));
  // At least the sub-command and the 16 bytes of the token; the two checks below read that far.
  ASSERT_GE(body.size(), 17u);
  EXPECT_EQ(body[0], 1);
  EXPECT_TRUE(std::equal(real.begin(), real.end(), body.begin() + 1));
  // Its token opens nothing any more. Enciphered under the old key, the
  // request begins with the log-in byte one time in 256, and the protocol
  // then reads it as a (failed) log-in: that one comes before the new log-in.
  Bytes stale = Op::Body(4, real, Op::Join({Op::LE(9, 4), {1}, Op::LE(1, 2)}), {1});
  // The operator object keeps its old key until the next log-in, so this is exactly what a client
  // unaware of the log-out would send.
  Op::Encipher(op->SessionKey, stale);
  ASSERT_TRUE(op->Send(stale));
  if (stale[0] == kPID002ALogin) {
    // It has to be taken from the queue here, because the log-in below expects its own request as
    // the next object.
    auto failed = NextOf<TKvPID002A_LoginRequestMessage>();
    ASSERT_TRUE(failed);
    EXPECT_NE(failed->ResultCode(), 0);
  }
  LogIn(21, "night-pass");
  EXPECT_NE(op->Token, real);
}

}  // namespace
