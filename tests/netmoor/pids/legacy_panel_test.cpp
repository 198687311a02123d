// The legacy panel protocol (PID 0004) handler base and 37-byte handler
// driven directly with the answers the legacy panel simulator gives:
// checksums, identification, connection, the log-in forms, error answers,
// the filter's start sequences; its messages; and the detection and
// central-station stacks.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "netmoor/core/channel_filters.h"
#include "netmoor/core/class_registry.h"
#include "netmoor/core/config_messages.h"
#include "netmoor/core/crc16.h"
#include "netmoor/core/result_codes.h"
#include "netmoor/pids/families.h"
#include "netmoor/pids/family_helpers.h"
#include "netmoor/pids/handler_rig.h"
#include "netmoor/pids/legacy_rig.h"
#include "netmoor/pids/pid0004.h"
#include "netmoor/pids/pid0004_autodetect.h"
#include "netmoor/pids/pid0004_pravik.h"
#include "netmoor/stack/autodetect.h"
#include "netmoor/stack/cms_stack.h"
#include "platform/exception.h"
#include "platform/hresult.h"
#include "sim/legacy_panel.h"

using namespace netmoor;
using familytest::Bytes;
using familytest::Get;
using familytest::Put;
using legacytest::TLegacy;
using legacytest::Unframed;

namespace {

Bytes Of(const std::string& s) { return Bytes(s.begin(), s.end()); }

}  // namespace

TEST(LegacyChecksum, Crc8AndSum) {
  const Bytes check = Of("123456789");
  EXPECT_EQ(PID0004Crc8(check.data(), static_cast<int64_t>(check.size())), 0xA1);
  EXPECT_EQ(sim::TLegacyPanel::Crc8(check.data(), check.size()), 0xA1);
  EXPECT_EQ(PID0004Sum8(check.data(), static_cast<int64_t>(check.size())), static_cast<uint8_t>(0x1DD));

  TLegacy t;
  TKvPID0004_PanelIdentifyMessage identify;
  EXPECT_EQ(t.Prepare(identify), S_PID0004_OK);
  Bytes expected(37, 0);
  expected[0] = expected[36] = 0x72;
  EXPECT_EQ(t.Sent(), expected);
  EXPECT_EQ(t.h.LastExpectedLength(), 37);
  EXPECT_EQ(t.h.LastExpectedCommand(), 0x72);

  // Over a modem the same command ends with its CRC-8.
  TLegacy m(true);
  EXPECT_EQ(m.Prepare(identify), S_PID0004_OK);
  expected[36] = PID0004Crc8(expected.data(), 36);
  EXPECT_EQ(m.Sent(), expected);

  // The checksum of an empty stream cannot be written; short data never verifies.
  TKvMemoryStream empty;
  EXPECT_EQ(t.h.SetCheckSum(&empty), E_PID0004_ERROR_CHECKSUM);
  TKvMemoryStream part;
  Put(part, {0x72, 0xFF, 0x71});
  EXPECT_EQ(t.h.VerifyCheckSum(&part, 3), S_PID0004_OK);
  EXPECT_EQ(t.h.VerifyCheckSum(&part, 37), E_PID0004_ERROR_CHECKSUM);
}

struct TFamilyCase {
  uint8_t family;
  int32_t confirmation;
  int32_t events;
};

class LegacyIdentify : public ::testing::TestWithParam<TFamilyCase> {};

TEST_P(LegacyIdentify, FamilyGivesTheLengths) {
  const TFamilyCase c = GetParam();
  TLegacy t;
  t.h.Session().SetLiveEventsSize(99);
  t.panel.FamilyID = c.family;
  TKvPID0004_PanelIdentifyMessage identify;
  EXPECT_EQ(t.Exchange(identify), platform::S_OK);
  EXPECT_TRUE(identify.IsCompleted());
  EXPECT_EQ(static_cast<uint32_t>(identify.ResultCode()), S_PID0004_OK);
  EXPECT_EQ(t.h.Session().LoginConfirmationLength(), c.confirmation);
  EXPECT_EQ(t.h.Session().LiveEventsSize(), c.events);
  const TKvPID0004_PanelDescriptor& d = identify.PanelDescriptor();
  EXPECT_EQ(d.FamilyID(), c.family);
  EXPECT_EQ(d.ProductID(), 0x21);
  EXPECT_EQ(d.SerialNo(), "1234ABCD");
  EXPECT_EQ(d.FirmVersion(), 4);
  EXPECT_EQ(d.FirmRevision(), 2);
  EXPECT_EQ(d.FirmBuild(), 17);
  EXPECT_EQ(d.HardwareRevision(), 3);
  EXPECT_EQ(d.BootBuild(), 5);
  EXPECT_EQ(t.h.LastExpectedLength(), 0);
}

INSTANTIATE_TEST_SUITE_P(Families, LegacyIdentify,
                         ::testing::Values(TFamilyCase{161, 6, 37}, TFamilyCase{171, 37, 37},
                                           TFamilyCase{164, 37, 37}, TFamilyCase{179, 37, 37},
                                           TFamilyCase{150, 5, 99}));

TEST(LegacyIdentify, BadOrShortAnswerLeavesTheMessageOpen) {
  TLegacy t;
  TKvPID0004_PanelIdentifyMessage identify;
  t.Prepare(identify);
  Bytes answer = t.panel.Feed(t.Sent());
  // Cut short: the handler waits for the rest, nothing is taken from it.
  EXPECT_EQ(t.Feed(Bytes(answer.begin(), answer.begin() + 20), &identify), S_CN_STACK_MORE_DATA);
  EXPECT_FALSE(identify.IsCompleted());
  EXPECT_EQ(t.Feed(Bytes(answer.begin() + 20, answer.end()), &identify), platform::S_OK);
  EXPECT_TRUE(identify.IsCompleted());

  TKvPID0004_PanelIdentifyMessage again;
  t.Prepare(again);
  answer = t.panel.Feed(t.Sent());
  answer[20] ^= 0x01;
  EXPECT_EQ(t.Feed(answer, &again), E_CN_UNPACK_FAIL);
  EXPECT_FALSE(again.IsCompleted());
  EXPECT_EQ(static_cast<uint32_t>(again.ResultCode()), E_PID0004_ERROR_CHECKSUM);

  // A short packet handed to the base never reads past its end.
  TKvPID0004_PanelIdentifyMessage third;
  Put(t.h.Packet(), {0x72, 0xFF, 0x00});
  TKvMemoryStream dummy;
  EXPECT_EQ(t.h.TPID0004_Pravik::Process(&dummy, &third), E_CN_UNPACK_FAIL);
  EXPECT_FALSE(third.IsCompleted());
}

TEST(LegacyConnection, PanelIdMismatchAndMatch) {
  TLegacy t;
  t.panel.PanelId = {0x12, 0xAB};
  t.h.Session().PanelDescriptor().SetPanelId("12ab");
  TKvPID0004_InitiateConnectionMessage connect;
  EXPECT_EQ(t.Exchange(connect), platform::S_OK);
  EXPECT_EQ(t.h.Session().PanelDescriptor().PnlPanelID(), "12AB");
  EXPECT_EQ(static_cast<uint32_t>(connect.ResultCode()), E_PID0004_ERROR_AUTHFAIL_PNLID);
  EXPECT_EQ(connect.Data().Size(), 37);
  EXPECT_EQ(t.h.Session().LoginInfoEx().Size(), 37);
  EXPECT_EQ(t.h.Session().PanelDescriptor().PravikProductID(), 9);

  TLegacy ok;
  ok.Configure("1234", "5678");
  TKvPID0004_InitiateConnectionMessage c2;
  uint32_t prepared = 0;
  EXPECT_EQ(ok.Exchange(c2, &prepared), platform::S_OK);
  EXPECT_EQ(prepared, S_PID0004_OK);
  EXPECT_EQ(static_cast<uint32_t>(c2.ResultCode()), S_PID0004_OK);
  EXPECT_EQ(ok.h.Session().PanelDescriptor().PnlPanelID(), "1234");
  EXPECT_EQ(ok.panel.Connections.load(), 1);
}

TEST(LegacyConnection, UnsolicitedOverAModemIsQueued) {
  TLegacy t(true);
  t.Configure("1234", "5678");
  sim::TLegacyPanel& p = t.panel;
  // What the panel sends when it opens the connection itself.
  Bytes command(37, 0);
  command[0] = 0x5F;
  command[1] = 0x20;
  command[36] = sim::TLegacyPanel::Crc8(command.data(), 36);
  const Bytes answer = Unframed(p.Feed(command), true);
  EXPECT_EQ(t.Feed(answer, nullptr), platform::S_OK);
  ASSERT_EQ(t.queued.size(), 1u);
  auto* m = dynamic_cast<TKvPID0004_InitiateConnectionMessage*>(t.queued[0].get());
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(static_cast<uint32_t>(m->ResultCode()), S_PID0004_OK);
  EXPECT_EQ(Get(m->Data()), answer);

  // Off a modem a connection answer nobody waits for is not taken.
  TLegacy serial;
  command[36] = sim::TLegacyPanel::Sum8(command.data(), 36);
  EXPECT_EQ(serial.Feed(serial.panel.Feed(command), nullptr), E_CN_STACK_UNEXPECTED_COMMAND);
  EXPECT_TRUE(serial.queued.empty());
}

struct TLoginCase {
  const char* name;
  bool modem;
  int length;
  bool marker;
  uint32_t code;
};

class LegacyLogin : public ::testing::TestWithParam<TLoginCase> {};

TEST_P(LegacyLogin, InstallerForms) {
  const TLoginCase c = GetParam();
  TLegacy t(c.modem);
  t.panel.ConfirmationLength = c.length;
  t.panel.LoginMarker = c.marker;
  t.Configure("1234", "5678");
  TKvPID0004_InitiateConnectionMessage connect;
  t.Exchange(connect);
  t.h.Session().SetLoginConfirmationLength(c.length);
  TKvPID0004_InstallerLoginMessage login;
  login.SetModemResponse(0x2C);
  EXPECT_EQ(t.Prepare(login), S_PID0004_OK);
  const Bytes sent = t.Sent();
  ASSERT_EQ(sent.size(), 37u);
  EXPECT_EQ(sent[10], 0x56);
  EXPECT_EQ(sent[11], 0x78);
  EXPECT_EQ(sent[12], c.modem ? 0x2C : 0x00);
  EXPECT_EQ(sent[33], c.modem ? 4 : 0);
  EXPECT_EQ(t.h.LastExpectedLength(), c.length);
  EXPECT_EQ(t.h.LastExpectedCommand(), 0x10);
  EXPECT_EQ(t.Feed(Unframed(t.panel.Feed(sent), c.modem), &login), platform::S_OK);
  EXPECT_TRUE(login.IsCompleted());
  EXPECT_EQ(static_cast<uint32_t>(login.ResultCode()), c.code);
}

INSTANTIATE_TEST_SUITE_P(Forms, LegacyLogin,
                         ::testing::Values(TLoginCase{"ModemFiveMarker", true, 5, true, S_PID0004_LOGIN_MARKER},
                                           TLoginCase{"ModemSixMarker", true, 6, true, S_PID0004_LOGIN_MARKER},
                                           TLoginCase{"ModemFivePlain", true, 5, false, S_PID0004_OK},
                                           TLoginCase{"SerialFive", false, 5, true, S_PID0004_OK},
                                           TLoginCase{"SerialSix", false, 6, true, S_PID0004_OK},
                                           TLoginCase{"Serial37", false, 37, true, S_PID0004_OK}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LegacyLogin, WrongPasswordIsRefused) {
  TLegacy t;
  t.panel.ConfirmationLength = 5;
  t.Configure("1234", "9999");
  TKvPID0004_InitiateConnectionMessage connect;
  t.Exchange(connect);
  TKvPID0004_InstallerLoginMessage login;
  EXPECT_EQ(t.Exchange(login), platform::S_OK);
  EXPECT_EQ(static_cast<uint32_t>(login.ResultCode()), E_PID0004_ERROR_AUTHFAIL_PCPSWD);
  EXPECT_TRUE(login.IsCompleted());
}

TEST(LegacyLogin, EndUserCodes) {
  TLegacy t;
  t.panel.ConfirmationLength = 6;
  t.panel.Users[{0x12, 0x34, 0x56}] = {0x305, 0x42};
  t.Configure("1234", "5678", lmEndUser);
  TKvPID0004_InitiateConnectionMessage connect;
  t.Exchange(connect);
  t.h.Session().SetLoginConfirmationLength(6);

  TKvPID0004_EndUserLoginMessage shortCode;
  shortCode.SetPCUserCode("12345");
  EXPECT_EQ(t.Prepare(shortCode), E_CN_PACK_FAIL);
  EXPECT_EQ(static_cast<uint32_t>(shortCode.ResultCode()), E_PID0004_ERROR_USERCODE_LENGTH);
  EXPECT_EQ(t.h.WorkStream().Size(), 0);

  TKvPID0004_EndUserLoginMessage login;
  login.SetPCUserCode("123456");
  EXPECT_EQ(t.Prepare(login), S_PID0004_OK);
  const Bytes sent = t.Sent();
  EXPECT_EQ(sent[13], 0x55);
  EXPECT_EQ((Bytes{sent[14], sent[15], sent[16]}), (Bytes{0x12, 0x34, 0x56}));
  EXPECT_EQ(t.Feed(t.panel.Feed(sent), &login), platform::S_OK);
  EXPECT_EQ(static_cast<uint32_t>(login.ResultCode()), S_PID0004_OK);
  EXPECT_EQ(login.UserNumber(), 0x305);
  EXPECT_EQ(login.UserOptions(), 0x42);

  TKvPID0004_EndUserLoginMessage unknown;
  unknown.SetPCUserCode("999999");
  EXPECT_EQ(t.Exchange(unknown), platform::S_OK);
  EXPECT_EQ(static_cast<uint32_t>(unknown.ResultCode()), E_PID0004_ERROR_AUTHFAIL_USRID);
}

TEST(LegacyError, ChecksumErrorRetriesWhileRetriesAreLeft) {
  TLegacy t;
  TKvPID0004_PanelIdentifyMessage identify;
  identify.SetRetryCountMax(2);
  t.panel.FailNext(112);
  t.Prepare(identify);
  const Bytes error = t.panel.Feed(t.Sent());
  ASSERT_EQ(error.size(), 5u);
  EXPECT_EQ(t.Feed(error, &identify), S_CN_STACK_RESET_RETRY_TIMEOUT);
  EXPECT_EQ(static_cast<uint32_t>(identify.ResultCode()), E_PID0004_ERROR_CHECKSUM);
  EXPECT_EQ(t.h.LastExpectedLength(), 37);

  // Retries used up: the error is the answer.
  identify.SetRetryCount(3);
  t.panel.FailNext(112);
  EXPECT_EQ(t.Feed(t.panel.Feed(t.Sent()), &identify), S_PID0004_OK);
  EXPECT_EQ(t.h.LastExpectedLength(), 0);
}

struct TErrorCase {
  uint8_t code;
  uint32_t result;
};

class LegacyErrorCodes : public ::testing::TestWithParam<TErrorCase> {};

TEST_P(LegacyErrorCodes, PanelCodeGivesTheResult) {
  const TErrorCase c = GetParam();
  TLegacy t;
  TKvPID0004_PanelIdentifyMessage identify;
  t.panel.FailNext(c.code);
  EXPECT_EQ(t.Exchange(identify), S_PID0004_OK);
  EXPECT_TRUE(identify.IsCompleted());
  EXPECT_EQ(static_cast<uint32_t>(identify.ResultCode()), c.result);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, LegacyErrorCodes,
    ::testing::Values(TErrorCase{0, E_PID0004_ERROR_PROCESSCMD}, TErrorCase{1, E_PID0004_ERROR_AUTHFAIL_USRID},
                      TErrorCase{5, E_PID0004_ERROR_PANELWILLDISCONNECT},
                      TErrorCase{17, E_PID0004_ERROR_PANELALREADYCONNECTED},
                      TErrorCase{19, E_PID0004_ERROR_SOFTWAREOVERMODEM},
                      TErrorCase{20, E_PID0004_ERROR_INVALIDBUSADDRESS},
                      TErrorCase{30, E_PID0004_ERROR_INVALIDRECEIVERID},
                      TErrorCase{99, static_cast<uint32_t>(platform::E_FAIL)}));

TEST(LegacyError, DamagedErrorAnswerIsAFailure) {
  TLegacy t;
  TKvPID0004_PanelIdentifyMessage identify;
  t.panel.FailNext(0);
  t.Prepare(identify);
  Bytes error = t.panel.Feed(t.Sent());
  error[3] ^= 0x10;
  EXPECT_EQ(t.Feed(error, &identify), E_PID0004_ERROR_CHECKSUM);
  EXPECT_FALSE(identify.IsCompleted());
}

TEST(LegacyTerminate, SerialAndModemForms) {
  for (bool modem : {false, true}) {
    TLegacy t(modem);
    t.Configure("1234", "5678");
    t.h.Session().SetSourceID(0x0A0B0C);
    TKvPID0004_TerminateConnectionMessage bye;
    EXPECT_EQ(t.Prepare(bye), platform::S_OK);
    const Bytes sent = t.Sent();
    ASSERT_EQ(sent.size(), modem ? 5u : 37u);
    EXPECT_EQ(sent[0], 0x70);
    EXPECT_EQ(sent[2], 0x05);
    if (!modem) {
      EXPECT_EQ((Bytes{sent[33], sent[34], sent[35]}), (Bytes{0x0C, 0x0B, 0x0A}));
    }
    EXPECT_EQ(bye.IPPacketTimeout(), 2000);
    EXPECT_EQ(t.Feed(Unframed(t.panel.Feed(sent), modem), &bye), platform::S_OK);
    EXPECT_TRUE(bye.IsCompleted());
    EXPECT_EQ(static_cast<uint32_t>(bye.ResultCode()), S_PID0004_OK);
    EXPECT_EQ(t.panel.Terminates.load(), 1);
  }
}

TEST(LegacyFilter, StartSequencesBySerialAndModem) {
  for (bool modem : {false, true}) {
    TLegacy t(modem);
    auto* f = dynamic_cast<TKvPID0004ChannelFilter*>(t.h.ChannelFilter());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->ChannelType, modem ? ctChannelModem : ctChannelSerial);
    // Nothing asked yet: the 37-byte handler waits for a connection answer.
    f->OnChannelFilterGetStartSequence(*f);
    EXPECT_EQ(f->ExpectedCount, 37);
    EXPECT_EQ(Get(f->ValidStartSequence()), modem ? (Bytes{0xFF, 0xFF, 0x00}) : (Bytes{0x00}));
    TKvPID0004_PanelIdentifyMessage identify;
    t.Prepare(identify);
    // A count already set is kept.
    f->ExpectedCount = 3;
    f->OnChannelFilterGetStartSequence(*f);
    EXPECT_EQ(f->ExpectedCount, 3);
    f->ExpectedCount = 0;
    f->OnChannelFilterGetStartSequence(*f);
    EXPECT_EQ(f->ExpectedCount, 37);
    EXPECT_EQ(f->ErrorExpectedCount, 5);
    EXPECT_EQ(Get(f->ValidStartSequence()), modem ? (Bytes{0xFF, 0xFF, 0x72}) : (Bytes{0x72}));
    EXPECT_EQ(Get(f->ErrorSequence()), modem ? (Bytes{0xFF, 0xFF, 0x72}) : (Bytes{0x72}));
  }
}

TEST(LegacyFilter, ModemFilterCutsTheAnswerAndChecksIt) {
  TLegacy t(true);
  auto* f = t.h.ChannelFilter();
  TKvPID0004_PanelIdentifyMessage identify;
  t.Prepare(identify);
  // Line noise, then the framed answer in two reads.
  Bytes line = {0x00, 0x13};
  const Bytes answer = t.panel.Feed(t.Sent());
  line.insert(line.end(), answer.begin(), answer.end());
  platform::TMemoryStream first, second;
  first.WriteBuffer(line.data(), 20);
  second.WriteBuffer(line.data() + 20, static_cast<int32_t>(line.size() - 20));
  bool done = false, cont = false;
  EXPECT_EQ(f->FilterChannel(&first, done, ctChannelModem, cont), S_CN_RESULT_CHANNEL_MORE_DATA);
  EXPECT_EQ(f->FilterChannel(&second, done, ctChannelModem, cont), S_CN_RESULT_CHANNEL_FILTER);
  EXPECT_EQ(Get(f->ValidPacket()), Unframed(answer, true));
}

TEST(LegacyCode, Conversion) {
  EXPECT_EQ(ConvertPanelId("10 0"), "1A0A");
  EXPECT_EQ(ConvertPanelId("1A23"), "1");
  EXPECT_EQ(ConvertPanelId(""), "0000");
  EXPECT_EQ(ConvertPanelId("    "), ConvertPanelId(""));
  EXPECT_EQ(ConvertPanelId("12345"), "");
}

// ---- Messages ---------------------------------------------------------------------------------

namespace {
template <class M>
std::unique_ptr<TKvCustomMessage> RoundTrip(M& m) {
  platform::TMemoryStream s;
  EXPECT_EQ(MessageToStream(&m, &s), 0);
  std::unique_ptr<TKvCustomMessage> back;
  EXPECT_EQ(MessageFromStream(back, &s), 0);
  return back;
}
}  // namespace

TEST(LegacyMessages, DefaultsCodesAndRecordSizes) {
  RegisterMessageFamilies();
  EXPECT_EQ(TKvPID0004_LoginMessage().ModemResponse(), 10);
  EXPECT_EQ(TKvPID0004_WriteCPProgrammingMessage().FirstWritableAddress(), 16u);
  EXPECT_EQ(TKvPID0004_ReadModuleBufferedEventMessage().UniqueEventID(), -1);
  EXPECT_EQ(TKvPID0004_ConfigureConnectionParams().LoginMode(), lmInstaller);
  EXPECT_EQ(GetRecordTypeSize(0), 0);
  EXPECT_EQ(GetRecordTypeSize(14), 0);
  EXPECT_EQ(GetRecordTypeSize(5), 30);
  EXPECT_EQ(GetRecordTypeSize(13), 21);
  TKvPID0004_Message m;
  EXPECT_EQ(m.GetResultCodeText(static_cast<int32_t>(E_PID0004_ERROR_PANELNOTCONNECTED)),
            "E_PID0004_ERROR_PANELNOTCONNECTED");
  EXPECT_EQ(m.GetResultCodeText(static_cast<int32_t>(E_PID0004_RKT3_ERROR_READ_EEPROM)),
            "E_PID0004_RKT3_ERROR_READ_EEPROM");
  EXPECT_EQ(m.GetResultCodeText(static_cast<int32_t>(E_PID0004_ERROR_INVALIDRECEIVERID)),
            "E_PID0004_ERROR_INVALIDRECEIVERID");
  // The events base is not made by name; its two subclasses are.
  EXPECT_EQ(CreateRegisteredObject("TKvPID0004_EventsMessage"), nullptr);
  EXPECT_NE(CreateRegisteredObject("TKvPID0004_LiveEventsMessage"), nullptr);
  EXPECT_NE(CreateRegisteredObject("TKvPID0004_BufferedEventsMessage"), nullptr);
  TKvPID0004_EventsMessage base;
  platform::TMemoryStream s;
  ASSERT_EQ(MessageToStream(&base, &s), 0);
  std::unique_ptr<TKvCustomMessage> back;
  EXPECT_EQ(MessageFromStream(back, &s), platform::E_FAIL);
  TKvPID0004_BufferedEventsMessage buffered;
  buffered.SetStartAt(77);
  buffered.SetEventQualifier(3);
  platform::TMemoryStream s2;
  ASSERT_EQ(MessageToStream(&buffered, &s2), 0);
  ASSERT_EQ(MessageFromStream(back, &s2), 0);
  auto* b = dynamic_cast<TKvPID0004_BufferedEventsMessage*>(back.get());
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->StartAt(), 77u);
  EXPECT_EQ(b->EventQualifier(), 3);
  EXPECT_EQ(b->UniqueEventID(), -1);
  EXPECT_EQ(GetClass("TKvPID0004_PanelDescriptor"), nullptr);
}

TEST(LegacyMessages, WriteMaskStreamsBehindTheData) {
  RegisterMessageFamilies();
  TKvPID0004_WriteCPProgrammingMessage w;
  w.SetBlockStart(0x1234);
  Put(w.Data(), {1, 2, 3});
  Put(w.DataMask(), {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0});
  auto back = RoundTrip(w);
  auto* b = dynamic_cast<TKvPID0004_WriteCPProgrammingMessage*>(back.get());
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->DataMaskSize(), 12u);
  EXPECT_EQ(Get(b->DataMask()), Get(w.DataMask()));
  EXPECT_EQ(Get(b->Data()), (Bytes{1, 2, 3}));
  EXPECT_EQ(b->BlockStart(), 0x1234u);
  const uint8_t panel[] = {9, 8, 7};
  EXPECT_EQ(CopyMaskedBytes(b->Data(), b->DataMask(), panel, 3), 1);
  EXPECT_EQ(Get(b->Data()), (Bytes{1, 8, 3}));

  TKvPID0004_WriteCPProgrammingMessage empty;
  auto e = RoundTrip(empty);
  auto* eb = dynamic_cast<TKvPID0004_WriteCPProgrammingMessage*>(e.get());
  ASSERT_NE(eb, nullptr);
  EXPECT_EQ(eb->DataMaskSize(), 0u);
  EXPECT_EQ(eb->DataMask().Size(), 0);

  // A mask size beyond the bytes that follow is refused.
  platform::TMemoryStream s;
  ASSERT_EQ(MessageToStream(&w, &s), 0);
  platform::TMemoryStream cut;
  cut.WriteBuffer(s.Memory(), static_cast<int32_t>(s.Size() - 4));
  cut.SetPosition(0);
  std::unique_ptr<TKvCustomMessage> bad;
  EXPECT_THROW(MessageFromStream(bad, &cut), platform::EReadError);
}

TEST(LegacyMessages, HiddenPropertiesStreamTheSubclassValues) {
  RegisterMessageFamilies();
  TKvPID0004_UpdateBusKeypadZoneMessage u;
  u.SetAction(7);
  u.SetBusAddress(0x10203);
  u.TKvPID0004_SpecialAction::SetAction(1);
  auto back = RoundTrip(u);
  auto* b = dynamic_cast<TKvPID0004_UpdateBusKeypadZoneMessage*>(back.get());
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->Action(), 7);
  EXPECT_EQ(b->BusAddress(), 0x10203u);

  TKvPID0004_PanelIdentifyMessage id;
  id.PanelDescriptor().SetSerialNo("0A0B0C0D");
  id.PanelDescriptor().SetPnlPanelID("1234");
  auto idBack = RoundTrip(id);
  auto* ib = dynamic_cast<TKvPID0004_PanelIdentifyMessage*>(idBack.get());
  ASSERT_NE(ib, nullptr);
  EXPECT_EQ(ib->PanelDescriptor().SerialNo(), "0A0B0C0D");
  TKvPID0004_PanelIdentifyMessage copy;
  copy.Assign(id);
  EXPECT_EQ(copy.PanelDescriptor().SerialNo(), "0A0B0C0D");
  EXPECT_EQ(copy.PanelDescriptor().PnlPanelID(), "");

  TKvPID0004_Message a;
  a.SetCheckSum(3);
  a.SetBusAddress(4);
  a.SetMessageCenter(5);
  TKvPID0004_Message c;
  c.Assign(a);
  EXPECT_EQ(c.CheckSum(), 3);
  EXPECT_EQ(c.BusAddress(), 4);
  EXPECT_EQ(c.MessageCenter(), 0);

  TKvPID0004_LCDFamilyDisplayMsgMessage lcd;
  lcd.SetMaxAreas(2);
  EXPECT_TRUE(lcd.SetArea(1, 9));
  EXPECT_FALSE(lcd.SetArea(2, 9));
  auto lb = RoundTrip(lcd);
  auto* l = dynamic_cast<TKvPID0004_LCDFamilyDisplayMsgMessage*>(lb.get());
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->Area(1), 9);
  EXPECT_EQ(l->Area(0), 0);

  TKvPID0004_COMSessionDescriptor s1, s2;
  EXPECT_THROW(s1.Assign(s2), platform::EConvertError);
}

// ---- Detection ---------------------------------------------------------------------------------

TEST(AutoDetect, ProbeAndAnswerInTwoPackets) {
  TPIDXXXX_Protocol_Config config;
  TPIDXXX_Stack_AutoDetect stack(&config);
  stack.Initialize();
  EXPECT_NE(dynamic_cast<TKvAutoDetectChannelFilter*>(stack.ChannelFilter()), nullptr);
  TKvDetectCorvaneDevice detect;
  TKvMemoryStream s;
  EXPECT_EQ(stack.Prepare(&s, &detect), platform::S_OK);
  Bytes probe(37, 0);
  probe[0] = probe[36] = 0x72;
  EXPECT_EQ(Get(stack.WorkStream()), probe);
  TKvCustomMessage other;
  EXPECT_EQ(stack.Prepare(&s, &other), E_CN_PACK_FAIL);

  sim::TLegacyPanel panel;
  const Bytes answer = panel.Feed(probe);
  ASSERT_EQ(answer.size(), 37u);
  TKvMemoryStream noise, first, second;
  Put(noise, {0x13, 0x72});
  EXPECT_EQ(stack.Process(&noise, &detect), S_CN_STACK_MORE_DATA);
  Put(first, Bytes(answer.begin(), answer.begin() + 20));
  Put(second, Bytes(answer.begin() + 20, answer.end()));
  second.Memory()[0] = 0x72;  // the second packet starts with 0x72 as well
  Bytes expected = answer;
  expected[20] = 0x72;
  EXPECT_EQ(stack.Process(&first, &detect), S_CN_STACK_MORE_DATA);
  EXPECT_FALSE(detect.IsCompleted());
  EXPECT_EQ(stack.Process(&second, &detect), platform::S_OK);
  EXPECT_TRUE(detect.IsCompleted());
  EXPECT_EQ(Get(detect.Data()), expected);
  EXPECT_EQ(stack.Process(nullptr, &detect), E_CN_UNPACK_FAIL);
}

TEST(AutoDetect, SecondProbeStartsAFreshAnswer) {
  TPIDXXXX_Protocol_Config config;
  TPIDXXX_Stack_AutoDetect stack(&config);
  stack.Initialize();
  sim::TLegacyPanel panel;
  Bytes answers[2];
  for (int i = 0; i < 2; ++i) {
    if (i == 1) panel.Serial = {0x55, 0x66, 0x77, 0x88};
    TKvDetectCorvaneDevice detect;
    TKvMemoryStream s;
    ASSERT_EQ(stack.Prepare(&s, &detect), platform::S_OK);
    TKvMemoryStream in;
    answers[i] = panel.Feed(Get(stack.WorkStream()));
    Put(in, answers[i]);
    EXPECT_EQ(stack.Process(&in, &detect), platform::S_OK);
    EXPECT_EQ(Get(detect.Data()), answers[i]);
  }
  EXPECT_NE(answers[0], answers[1]);
}

namespace {
struct TModemDetect {
  TPIDXXXX_Protocol_Config config;
  TPIDXXX_Stack_AutoDetectModem stack{&config};
  sim::TLegacyPanel panel;
  std::vector<Bytes> sent;
  std::vector<std::unique_ptr<TKvPersistent>> queued;
  TModemDetect() {
    RegisterMessageFamilies();
    panel.OverModem = true;
    stack.OnMessageAcknowledge = [this](TPIDXXXX_Protocol&, TKvCustomMessage*, TKvMemoryStream* s) {
      sent.push_back(Get(*s));
    };
    stack.OnQueueResult = [this](TPIDXXXX_Protocol&, std::unique_ptr<TKvPersistent>& o) {
      queued.push_back(std::move(o));
    };
    stack.Initialize();
  }
  void Login(const std::string& panelId, TKvLoginMode mode = lmInstaller) {
    TKvPID0004_InitiateAutoDetectModemConnectionMessage m;
    m.SetPanelId(panelId);
    m.SetLoginMode(mode);
    TKvMemoryStream s;
    EXPECT_EQ(stack.Prepare(&s, &m), platform::S_OK);
    EXPECT_EQ(stack.WorkStream().Size(), 0);
  }
  uint32_t Feed(const Bytes& b) {
    TKvMemoryStream s;
    Put(s, b);
    return stack.Process(&s, nullptr);
  }
};
}  // namespace

TEST(AutoDetectModem, GreetingSendsTheProbeAtOnce) {
  TModemDetect t;
  t.Login("1234");
  TKvDetectCorvaneDevice request;
  TKvMemoryStream s;
  // Nothing to send: the request waits for what the greeting brings.
  EXPECT_EQ(t.stack.Prepare(&s, &request), S_CN_STACK_MORE_DATA);
  EXPECT_EQ(t.stack.WorkStream().Size(), 0);
  EXPECT_EQ(t.Feed({0x06, 0x00, 0x00, 0xFF, 0xFE}), S_CN_STACK_MORE_DATA);
  ASSERT_EQ(t.sent.size(), 1u);
  Bytes probe(37, 0);
  probe[0] = probe[36] = 0x72;
  EXPECT_EQ(t.sent[0], probe);
  EXPECT_TRUE(t.queued.empty());
  const Bytes answer = Unframed(t.panel.Feed(probe), true);
  EXPECT_EQ(t.Feed(answer), S_CN_STACK_LIVE_EVENT);
  ASSERT_EQ(t.queued.size(), 1u);
  auto* d = dynamic_cast<TKvDetectCorvaneDevice*>(t.queued[0].get());
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(Get(d->Data()), answer);
  EXPECT_EQ(d->ResultCode(), 0);
  EXPECT_EQ(t.stack.SessionDescriptor().PanelDescriptor().PravikProductID(), 9);
  EXPECT_EQ(t.stack.SessionDescriptor().PanelDescriptor().PnlPanelID(), "1234");
}

TEST(AutoDetectModem, PanelIdIsConvertedAndChecked) {
  struct TCase {
    uint8_t product;
    const char* entered;
    std::array<uint8_t, 2> reported;
    int32_t code;
  };
  const TCase cases[] = {
      {9, "0 12", {0xA0, 0x12}, 0},
      {9, "1234", {0xA0, 0x12}, static_cast<int32_t>(E_PID0004_ERROR_AUTHFAIL_PNLID)},
      {7, "A012", {0xA0, 0x12}, 0},
      {7, "0 12", {0xA0, 0x12}, static_cast<int32_t>(E_PID0004_ERROR_AUTHFAIL_PNLID)},
  };
  for (const TCase& c : cases) {
    TModemDetect t;
    t.panel.PravikProductID = c.product;
    t.panel.PanelId = c.reported;
    t.Login(c.entered);
    // Twice: each detection converts the entered ID afresh.
    for (int round = 0; round < 2; ++round) {
      t.Feed({0x06, 0x00, 0x00, 0xFF, 0xFE});
      t.Feed(Unframed(t.panel.Feed(t.sent.back()), true));
      auto* d = dynamic_cast<TKvDetectCorvaneDevice*>(t.queued.back().get());
      ASSERT_NE(d, nullptr);
      EXPECT_EQ(d->ResultCode(), c.code) << c.entered << " product " << int(c.product) << " round " << round;
    }
  }
}

// ---- Central-station frame -----------------------------------------------------------------------

namespace {
// A PID 002A stand-in: records the payloads it is handed and answers with its bytes.
class TRecordingHandler : public TPIDXXXX_Protocol {
 public:
  explicit TRecordingHandler(TPIDXXXX_Protocol_Config* c) : TPIDXXXX_Protocol(c) { PID = 0x002A; }
  uint32_t Prepare(TKvMemoryStream* stream, TKvCustomMessage*) override {
    Put(*stream, Payload);
    return platform::S_OK;
  }
  uint32_t Process(TKvMemoryStream* stream, TKvCustomMessage*) override {
    Seen.push_back(Get(*stream));
    return Answer;
  }
  Bytes Payload;
  std::vector<Bytes> Seen;
  uint32_t Answer = platform::S_OK;
};

Bytes CmsFrame(const Bytes& payload, uint8_t sof = 0xDF, uint16_t pid = 0x002A) {
  Bytes f = {sof, static_cast<uint8_t>(pid), static_cast<uint8_t>(pid >> 8), 0, 0, 0, 0};
  const size_t len = payload.size() + 9;
  f[3] = static_cast<uint8_t>(len);
  f[4] = static_cast<uint8_t>(len >> 8);
  f.insert(f.end(), payload.begin(), payload.end());
  const uint16_t crc = CalcCRC16(f.data(), 0, static_cast<int32_t>(f.size()), 0xFFFF);
  f.push_back(static_cast<uint8_t>(crc));
  f.push_back(static_cast<uint8_t>(crc >> 8));
  return f;
}
}  // namespace

TEST(CMSStack, FramesAndChecks) {
  TPIDXXXX_Protocol_Config config;
  TPIDXXX_Stack_CMSControl stack(&config);
  auto owned = std::make_unique<TRecordingHandler>(&config);
  TRecordingHandler* handler = owned.get();
  stack.SetHandler(std::move(owned));
  stack.Initialize();
  EXPECT_NE(dynamic_cast<TKvPID002AChannelFilter*>(stack.ChannelFilter()), nullptr);

  handler->Payload = {0x01, 0x02, 0x03};
  TKvCustomMessage m;
  TKvMemoryStream out;
  EXPECT_EQ(stack.Prepare(&out, &m), platform::S_OK);
  EXPECT_EQ(Get(out), CmsFrame({0x01, 0x02, 0x03}));
  EXPECT_EQ(Get(stack.WorkStream()), CmsFrame({0x01, 0x02, 0x03}));
  EXPECT_EQ(stack.Prepare(nullptr, &m), E_CN_PACK_FAIL);

  struct TCase {
    const char* name;
    Bytes frame;
    uint32_t result;
    size_t seen;
  };
  Bytes badCrc = CmsFrame({0x05});
  badCrc.back() ^= 0x01;
  Bytes longer = CmsFrame({0x05});
  longer.push_back(0);
  Bytes tiny = {0xDF, 0x2A, 0x00, 0x05, 0x00};
  const TCase cases[] = {
      {"empty payload", CmsFrame({}), platform::S_OK, 1},
      {"payload", CmsFrame({0xAA, 0xBB}), platform::S_OK, 1},
      {"start byte DE", CmsFrame({0xAA}, 0xDE), E_CN_STACK_INVALID_FRAME, 0},
      {"size not LEN", longer, E_CN_STACK_INVALID_LENGTH, 0},
      {"LEN below the header", tiny, E_CN_STACK_INVALID_LENGTH, 0},
      {"bad CRC", badCrc, E_CN_STACK_INVALID_CRC, 0},
      {"other PID", CmsFrame({0xAA}, 0xDF, 0x0002), E_CN_STACK_INVALID_FRAME, 0},
  };
  for (const TCase& c : cases) {
    handler->Seen.clear();
    TKvMemoryStream in;
    Put(in, c.frame);
    EXPECT_EQ(stack.Process(&in, &m), c.result) << c.name;
    ASSERT_EQ(handler->Seen.size(), c.seen) << c.name;
    if (c.seen) {
      EXPECT_EQ(handler->Seen[0], Bytes(c.frame.begin() + 7, c.frame.end() - 2)) << c.name;
    }
  }
  EXPECT_EQ(stack.Process(nullptr, &m), E_CN_STACK_INVALID_FRAME);
  handler->Answer = E_CN_STACK_UNEXPECTED_COMMAND;
  TKvMemoryStream in;
  Put(in, CmsFrame({}));
  EXPECT_EQ(stack.Process(&in, &m), S_CN_STACK_FORCE_WAIT_RETRY);

  // Without a PID 002A handler nothing can be framed.
  TPIDXXX_Stack_CMSControl bare(&config);
  bare.SetHandler(nullptr);
  EXPECT_EQ(bare.Prepare(&out, &m), E_CN_PACK_FAIL);
  EXPECT_EQ(bare.Cancel(&m, 0, true), static_cast<uint32_t>(platform::E_FAIL));
}
