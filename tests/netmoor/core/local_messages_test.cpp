#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "netmoor/core/channel_messages.h"
#include "netmoor/core/class_registry.h"
#include "netmoor/core/config_messages.h"
#include "netmoor/core/debug_log.h"
#include "netmoor/core/debug_messages.h"
#include "platform/exception.h"
#include "platform/guid.h"

using namespace netmoor;

namespace {

// The text of a property's value as the dumps show it.
std::string Value(const TKvPersistent& obj, std::string_view name) {
  const TKvPropInfo* p = FindProperty(obj.ClassType(), name);
  if (!p) return "<no property>";
  switch (p->Kind) {
    case TKvPropKind::String:
      return p->GetStr(obj);
    case TKvPropKind::Enum:
      return std::string(p->Names[static_cast<size_t>(p->GetOrd(obj))]);
    default:
      return std::to_string(p->GetOrd(obj));
  }
}

struct DefaultCase {
  const char* cls;
  const char* prop;
  const char* value;
};

class Defaults : public ::testing::TestWithParam<DefaultCase> {};

TEST_P(Defaults, RegisteredClassStartsWithTheDefault) {
  auto obj = CreateRegisteredObject(GetParam().cls);
  ASSERT_NE(obj, nullptr) << GetParam().cls;
  EXPECT_EQ(Value(*obj, GetParam().prop), GetParam().value) << GetParam().cls << "." << GetParam().prop;
}

INSTANTIATE_TEST_SUITE_P(
    LocalMessages, Defaults,
    ::testing::Values(
        DefaultCase{"TKvCancelMsgMessage", "Priority", "0"},
        DefaultCase{"TKvConfigPanelMessage", "QueueLowRatio", "10"},
        DefaultCase{"TKvConfigPanelMessage", "HeartBeatTimeout", "10000"},
        DefaultCase{"TKvConfigPanelMessage", "DisconnectionTimeout", "2500"},
        DefaultCase{"TKvConfigPanelMessage", "EnableMultiCommands", "1"},
        DefaultCase{"TKvConfigSelectStackMessage", "StackOverNK730", "1"},
        DefaultCase{"TKvConfigSelectStackMessage", "StackType", "csConfigSelectStack_CorvaneNetwork"},
        DefaultCase{"TKvConfigSelectStackMessage", "EncryptionEnabled", "1"},
        DefaultCase{"TKvConfigSelectStack_V2_Message", "StreamingOptions", "0"},
        DefaultCase{"TKvHearthMessage", "ServerPort", "80"},
        DefaultCase{"TKvHearthMessage", "ModuleType", "NK374"},
        DefaultCase{"TKvHearthMessage", "TurnServerPort", "3478"},
        DefaultCase{"TKvHearthMessage", "TurnPollingInterval", "600"},
        DefaultCase{"TKvHearthMessage", "UseSiteID", "1"},
        DefaultCase{"TKvHearthMessage", "ServerName", kDefaultHomeServiceHost},
        DefaultCase{"TKvQueryDNSMessage", "EmailAddress", ""},
        DefaultCase{"TKvHearthRegisterMessage", "PCPort", "11000"},
        DefaultCase{"TKvBroadcastMessage", "Address", "255.255.255.255"},
        DefaultCase{"TKvBroadcastMessage", "Port", "10000"},
        DefaultCase{"TKvBroadcastMessage", "Command", "corvaneip?"},
        DefaultCase{"TKvIPConfigMessage", "ModHTTPSPort", "443"},
        DefaultCase{"TKvIPConfigMessage", "ModDHCP", "1"},
        DefaultCase{"TKvIPConfigMessage", "ModPollingTime", "5"},
        DefaultCase{"TKvIPConfigMessage", "TimeOut", "60"},
        DefaultCase{"TKvEncryptBufferMessage", "EncryptionType", "1"},
        DefaultCase{"TKvEncryptRegisterPanelMessage", "ServerPage", "SovraRegistration/Registration.asp"},
        DefaultCase{"TKvChannel_ConnectMessage", "InnactivityTimeout", "30000"},
        DefaultCase{"TKvChannel_ConnectMessage", "Priority", "0"},
        DefaultCase{"TKvChannel_ConnectSerialMessage", "SerialPort", "1"},
        DefaultCase{"TKvChannel_ConnectSerialMessage", "Priority", "0"},
        DefaultCase{"TKvChannel_ModemConnectMessage", "ModemResponse", "10"},
        DefaultCase{"TKvChannel_ModemWaitForCallMessage", "NbRingsToAnswer", "2"},
        DefaultCase{"TKvChannel_ConnectSocketMessage", "Address", "192.168.0.1"},
        DefaultCase{"TKvChannel_ConnectSocketMessage", "Port", "11000"},
        DefaultCase{"TKvChannel_ConnectSocketMessage", "KeepAliveTime", "10000"},
        DefaultCase{"TKvChannel_ConnectSocketMessage", "KeepAliveInterval", "1000"},
        DefaultCase{"TKvChannel_ConnectSocketMessage", "TurnServerPort", "3478"},
        DefaultCase{"TKvChannel_ListenSocketMessage", "Port", "15000"},
        DefaultCase{"TKvChannel_ListenSocketMessage", "EnableAccept", "1"},
        DefaultCase{"TKvChannel_DisconnectMessage", "Priority", "0"},
        DefaultCase{"TKvChannel_RawCommandMessage", "Timeout", "5000"},
        DefaultCase{"TKvChannel_RawCommandMessage", "Priority", "2"},
        DefaultCase{"TKvChannel_SerialBaudrateSelectMessage", "BaudRate", "115200"},
        DefaultCase{"TKvChannel_ConnectGPRSSocketMessage", "Port", "10000"},
        DefaultCase{"TKvChannel_ConnectGPRSSocketMessage", "CallBackPort", "15000"},
        DefaultCase{"TKvChannel_ConnectGPRSSocketMessage", "CallBackAddress", "192.168.0.1"},
        DefaultCase{"TKvChannel_AcceptIncomingSocketConnectionMessage", "Port", "11000"},
        DefaultCase{"TKvChannel_SocketClosedMessage", "Reason", "0"},
        DefaultCase{"TKvDebugFileMessage", "FileExtension", "cnlog"},
        DefaultCase{"TKvDebugFileMessage", "MaxDiskSizeInMB", "2048"},
        DefaultCase{"TKvDebugFileMessage", "FileLifeTimeInDays", "30"},
        DefaultCase{"TKvDebugSocketMessage", "Port", "22000"},
        DefaultCase{"TKvDebugSocketMessage", "UDP", "1"},
        DefaultCase{"TKvDebugConfigMessage", "FlagsApp", "0"},
        DefaultCase{"TKvDebugChannelMessage", "PostReceive", "0"}));

TEST(LocalMessages, EveryClassOfTheUnitsIsRegistered) {
  std::vector<const TKvClassInfo*> classes;
  AddLocalMessageClasses(classes);
  EXPECT_EQ(classes.size(), 14u + 24u + 7u);
  for (const TKvClassInfo* c : classes) EXPECT_EQ(GetClass(c->Name), c) << c->Name;
  EXPECT_NE(GetClass("TKvHearthMessage"), nullptr);
  EXPECT_EQ(std::string(GetClass("tkvchannel_modemringdetected")->Name), "TKvChannel_ModemRingDetected");
}

std::unique_ptr<TKvCustomMessage> RoundTrip(TKvCustomMessage& m) {
  platform::TMemoryStream s;
  EXPECT_EQ(MessageToStream(&m, &s), platform::S_OK);
  std::unique_ptr<TKvCustomMessage> back;
  EXPECT_EQ(MessageFromStream(back, &s), platform::S_OK);
  return back;
}

// The listen request's bind address travels when named; a request that
// names none streams exactly as one without the property.
TEST(LocalMessages, AListenRequestCarriesItsBindAddressOnlyWhenNamed) {
  TKvChannel_ListenSocketMessage plain;
  plain.SetPort(3062);
  platform::TMemoryStream s;
  ASSERT_EQ(MessageToStream(&plain, &s), platform::S_OK);
  const std::string bytes(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
  EXPECT_EQ(bytes.find("BindAddress"), std::string::npos);
  TKvChannel_ListenSocketMessage named;
  named.SetPort(3062);
  named.SetBindAddress("127.0.0.1");
  auto back = RoundTrip(named);
  auto* listen = dynamic_cast<TKvChannel_ListenSocketMessage*>(back.get());
  ASSERT_NE(listen, nullptr);
  EXPECT_EQ(listen->BindAddress(), "127.0.0.1");
  EXPECT_EQ(listen->Port(), 3062);
}

TEST(LocalMessages, EmptiedServerNameArrivesAsDefault) {
  TKvHearthMessage m;
  m.SetServerName("");
  m.SetServerPort(8080);
  m.SetPassword("pw");
  auto back = RoundTrip(m);
  auto* h = dynamic_cast<TKvHearthMessage*>(back.get());
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->ServerName(), kDefaultHomeServiceHost);
  EXPECT_EQ(h->ServerPort(), 8080);
  EXPECT_EQ(h->Password(), "pw");
  EXPECT_EQ(h->MsgNumber(), m.MsgNumber());
}

std::vector<uint8_t> Bytes(TKvMemoryStream& s) { return {s.Memory(), s.Memory() + s.Size()}; }

TEST(LocalMessages, DefaultedKeyRevertsAfterTheStream) {
  TKvEncryptRegisterPanelMessage m;
  const std::vector<uint8_t> defaultKey = Bytes(m.EncryptionKey());
  ASSERT_EQ(defaultKey.size(), 16u);
  EXPECT_EQ(defaultKey[0], 0xB7);
  EXPECT_EQ(defaultKey[15], 0x8D);
  m.SetKeyText("0011223344556677", true);
  m.SetSerialNo("12345678");
  auto back = RoundTrip(m);
  auto* r = dynamic_cast<TKvEncryptRegisterPanelMessage*>(back.get());
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(Bytes(r->EncryptionKey()), defaultKey);
  EXPECT_EQ(r->SerialNo(), "12345678");
}

TEST(LocalMessages, KeyText) {
  TKvEncryptBufferMessage m;
  m.SetKeyText("0AfF", true);
  EXPECT_EQ(Bytes(m.EncryptionKey()), (std::vector<uint8_t>{0x0A, 0xFF}));
  m.SetKeyText("abc", false);
  EXPECT_EQ(Bytes(m.EncryptionKey()), (std::vector<uint8_t>{'a', 'b', 'c'}));
  try {
    m.SetKeyText("ABC", true);
    FAIL();
  } catch (const platform::Exception& e) {
    EXPECT_STREQ(e.what(), "MsgUUDecode input ansistring length must be a multiple of two.");
  }
  EXPECT_THROW(m.SetKeyText("ZZ", true), platform::EConvertError);
}

TEST(LocalMessages, AssignCopiesPropertiesButNeverKeys) {
  TKvEncryptBufferMessage src;
  src.SetEncryptionType(7);
  src.SetKeyText("0102", true);
  TKvEncryptBufferMessage dst;
  dst.Assign(src);
  EXPECT_EQ(dst.EncryptionType(), 7);
  EXPECT_EQ(dst.EncryptionKey().Size(), 0);

  TKvChannel_ModemConnectMessage a;
  a.SetModemName("US Robotics");
  a.SetModemResponse(3);
  a.SetBaudRate(9600);
  TKvChannel_ModemConnectMessage b;
  b.Assign(a);
  EXPECT_EQ(b.ModemName(), "US Robotics");
  EXPECT_EQ(b.ModemResponse(), 3);
  EXPECT_EQ(b.BaudRate(), 9600);

  TKvChannel_ModemWaitForCallMessage w1, w2;
  w1.SetNbRingsToAnswer(5);
  w2.Assign(w1);
  EXPECT_EQ(w2.NbRingsToAnswer(), 5u);
}

TEST(LocalMessages, EmptyPIDListCarriesSizeZeroAndNoBytes) {
  TKvConfigSelectStack_V2_Message m;
  platform::TMemoryStream s;
  ASSERT_EQ(MessageToStream(&m, &s), platform::S_OK);
  const uint8_t* p = static_cast<const uint8_t*>(s.Memory());
  const int64_t n = s.Size();
  ASSERT_GT(n, 10);
  // ... "MID_SRC", then the size 0 as a 1-byte integer value.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p + n - 9), 7), "MID_SRC");
  EXPECT_EQ(p[n - 2], 0x02);
  EXPECT_EQ(p[n - 1], 0x00);
  auto back = RoundTrip(m);
  EXPECT_EQ(dynamic_cast<TKvConfigSelectStack_V2_Message&>(*back).PIDList().Size(), 0);
}

TEST(LocalMessages, StreamTailsRoundTrip) {
  TKvConfigSelectStack_V2_Message v2;
  v2.PIDList().WriteWord(0x0007);
  v2.PIDList().WriteWord(0x0024);
  v2.SetStackType(csConfigSelectStack_Unified_LW);
  v2.SetStreamingOptions(3);
  auto back = RoundTrip(v2);
  auto& r = dynamic_cast<TKvConfigSelectStack_V2_Message&>(*back);
  EXPECT_EQ(Bytes(r.PIDList()), (std::vector<uint8_t>{0x07, 0x00, 0x24, 0x00}));
  EXPECT_EQ(r.StackType(), csConfigSelectStack_Unified_LW);
  EXPECT_EQ(r.StreamingOptions(), 3);

  TKvNotifyTasksPendingMessage tasks;
  tasks.TaskList().WriteDWord(0xDEADBEEF);
  auto t = RoundTrip(tasks);
  EXPECT_EQ(Bytes(dynamic_cast<TKvNotifyTasksPendingMessage&>(*t).TaskList()),
            (std::vector<uint8_t>{0xEF, 0xBE, 0xAD, 0xDE}));

  TKvChannel_RawCommandMessage raw;
  raw.Data().WriteByte(0x55);
  raw.Data().WriteByte(0xAA);
  raw.SetTimeout(750);
  auto rr = RoundTrip(raw);
  auto& rc = dynamic_cast<TKvChannel_RawCommandMessage&>(*rr);
  EXPECT_EQ(Bytes(rc.Data()), (std::vector<uint8_t>{0x55, 0xAA}));
  EXPECT_EQ(rc.Data().Position(), 0);
  EXPECT_EQ(rc.Timeout(), 750u);
}

TEST(LocalMessages, TruncatedTailIsAReadError) {
  TKvChannel_RawCommandMessage raw;
  for (int i = 0; i < 20; ++i) raw.Data().WriteByte(static_cast<uint8_t>(i));
  platform::TMemoryStream s;
  ASSERT_EQ(MessageToStream(&raw, &s), platform::S_OK);
  s.SetSize(s.Size() - 5);
  std::unique_ptr<TKvCustomMessage> back;
  EXPECT_THROW(MessageFromStream(back, &s), platform::EReadError);
}

TEST(LocalMessages, CancelTargetTravelsAndBadTextIsIgnored) {
  TKvCancelMsgMessage m;
  const platform::TGUID target = platform::CreateGUID();
  m.SetTargetGUID(target);
  auto back = RoundTrip(m);
  EXPECT_EQ(dynamic_cast<TKvCancelMsgMessage&>(*back).TargetGUID(), target);

  platform::TMemoryStream s;
  ASSERT_EQ(MessageToStream(&m, &s), platform::S_OK);
  uint8_t* p = static_cast<uint8_t*>(s.Memory());
  p[s.Size() - 3] = 'Z';  // inside the braced text at the end
  std::unique_ptr<TKvCustomMessage> bad;
  ASSERT_EQ(MessageFromStream(bad, &s), platform::S_OK);
  EXPECT_EQ(dynamic_cast<TKvCancelMsgMessage&>(*bad).TargetGUID(), platform::TGUID{});
}

TEST(LocalMessages, ServerBatchCarriesItsPropertiesAndItems) {
  TKvChannel_ServerMessage m;
  m.SetIPAddress("10.1.2.3");
  m.SetIPPort(4000);
  m.InList().Add(std::make_unique<TKvChannel_DisconnectMessage>());
  auto back = RoundTrip(m);
  auto& b = dynamic_cast<TKvChannel_ServerMessage&>(*back);
  EXPECT_EQ(b.IPAddress(), "10.1.2.3");
  EXPECT_EQ(b.IPPort(), 4000);
  ASSERT_EQ(b.InList().Count(), 1);
  EXPECT_EQ(b.InList().Messages(0)->ClassName(), "TKvChannel_DisconnectMessage");
}

TEST(LocalMessages, SocketAddressWriterKeepsTheSameText) {
  TKvChannel_ConnectSocketMessage m;
  m.SetAddress("192.168.0.1");
  EXPECT_EQ(m.Address(), "192.168.0.1");
  m.SetAddress("10.0.0.9");
  EXPECT_EQ(m.Address(), "10.0.0.9");
  auto back = RoundTrip(m);
  EXPECT_EQ(dynamic_cast<TKvChannel_ConnectSocketMessage&>(*back).Address(), "10.0.0.9");
}

TEST(LocalMessages, DumpsRedactPasswordsPinsAndKeys) {
  TKvIPConfigMessage ip;
  ip.SetPassword("hunter2");
  ip.SetModSiteName("Depot");
  TKvChannel_ConnectGPRSModemMessage gprs;
  gprs.SetSimCardPIN("4711");
  gprs.SetPhoneNumber("5550100");
  for (const TKvPersistent* obj : std::initializer_list<const TKvPersistent*>{&ip, &gprs}) {
    const std::vector<std::string> lines = DescribeObject(*obj);
    std::string all;
    for (const auto& l : lines) all += l + "\n";
    EXPECT_EQ(all.find("hunter2"), std::string::npos);
    EXPECT_EQ(all.find("4711"), std::string::npos);
    EXPECT_NE(all.find("<redacted>"), std::string::npos);
  }
  std::string ipAll;
  for (const auto& l : DescribeObject(ip)) ipAll += l + "\n";
  EXPECT_NE(ipAll.find("  Password = <redacted>"), std::string::npos);
  EXPECT_NE(ipAll.find("  ModSiteName = \"Depot\""), std::string::npos);
  EXPECT_NE(ipAll.find("  TimeOut = 60"), std::string::npos);
}

struct SecretCase {
  const char* name;
  bool secret;
};
class SecretNames : public ::testing::TestWithParam<SecretCase> {};
TEST_P(SecretNames, AreRecognised) { EXPECT_EQ(IsSecretPropertyName(GetParam().name), GetParam().secret); }
INSTANTIATE_TEST_SUITE_P(Names, SecretNames,
                         ::testing::Values(SecretCase{"Password", true}, SecretCase{"PCPassword", true},
                                           SecretCase{"SimCardPIN", true}, SecretCase{"EncryptionKey", true},
                                           SecretCase{"SessionKey", true}, SecretCase{"ClientSecretText", true},
                                           SecretCase{"PIDList", false}, SecretCase{"UseKeepAlive", false},
                                           SecretCase{"KeepAliveTime", false}, SecretCase{"UserName", false},
                                           SecretCase{"PhoneNumber", false}));

}  // namespace
