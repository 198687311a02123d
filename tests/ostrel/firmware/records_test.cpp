#include "ostrel/firmware/records.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/exception.h"
#include "test_util.h"

namespace ostrel {
namespace {

using test::MessageOf;

TEST(ComParameters, NewParametersHoldTheDefaults) {
  const TComParameters p;
  EXPECT_EQ(p.AskHostForCodes, 0);
  EXPECT_TRUE(p.LoginName.empty());
  EXPECT_TRUE(p.LoginPassword.empty());
  EXPECT_EQ(p.UseDefaultCodes, 1);
  EXPECT_EQ(p.ScanByte, 0);
  EXPECT_EQ(p.UseUDP, 0);
  EXPECT_EQ(p.Medium, 0);
  EXPECT_EQ(p.ConnectMode, 0);
  EXPECT_EQ(p.AddressMode, 0);
  EXPECT_EQ(p.Port, 0);
  EXPECT_EQ(p.UseFoundPort, 1);
  EXPECT_EQ(p.ProgBaudRate, 0u);
  EXPECT_EQ(p.BaudRate, 0);
  EXPECT_EQ(p.DataBits, 0);
  EXPECT_EQ(p.StopBits, 0);
  EXPECT_EQ(p.Parity, 'N');
  EXPECT_EQ(p.SoftwareFlow, 0);
  EXPECT_EQ(p.HardwareFlow, 0);
  EXPECT_EQ(p.Option3, 1);
  EXPECT_EQ(p.HostIndex, 0);
  for (const TIPAddress* a : {&p.ModuleAddress, &p.CallbackAddress, &p.SocketAddress}) {
    EXPECT_EQ(a->Address, 0u);
    EXPECT_TRUE(a->Text.empty());
  }
  EXPECT_EQ(p.CallbackPort, 0);
  EXPECT_EQ(p.SocketPort, 0u);
  EXPECT_TRUE(p.Password.empty());
  EXPECT_TRUE(p.UserName.empty());
  EXPECT_EQ(p.Encrypted, 0);
  EXPECT_EQ(p.Timeout, 10000);
  EXPECT_TRUE(p.EmailAddress.empty());
  EXPECT_EQ(p.ModuleName.str(), "NK374");
  EXPECT_TRUE(p.TurnXorAddress.empty());
  EXPECT_EQ(p.TurnServer.str(), kDefaultTurnServer);
  EXPECT_NE(p.TurnServer.str().find('.'), std::string::npos);  // a qualified host name
  EXPECT_EQ(p.TurnPort, 3478u);
  EXPECT_EQ(p.TurnPollingInterval, 600);
  EXPECT_TRUE(p.PanelSerial.empty());
  EXPECT_EQ(p.UseSiteID, 1);
}

void FillAll(TComParameters& p) {
  p.AskHostForCodes = 1;
  p.LoginName = "1234";
  p.LoginPassword = "5678";
  p.UseDefaultCodes = 0;
  p.ScanByte = 3;
  p.UseUDP = 1;
  p.Medium = mdNetwork;
  p.ConnectMode = 4;
  p.AddressMode = 2;
  p.Port = 10001;
  p.UseFoundPort = 0;
  p.ProgBaudRate = 115200;
  p.BaudRate = 38400;
  p.DataBits = 8;
  p.StopBits = 2;
  p.Parity = 'E';
  p.SoftwareFlow = 1;
  p.HardwareFlow = 1;
  p.Option3 = 0;
  p.HostIndex = 3;
  p.ModuleAddress.SetText("10.0.0.2");
  p.CallbackAddress.SetText("192.168.1.7");
  p.CallbackPort = 5000;
  p.SocketAddress.SetText("172.16.0.9");
  p.SocketPort = 6000;
  p.Password = "secret";
  p.UserName = "user";
  p.Encrypted = 1;
  p.Timeout = 30000;
  p.EmailAddress = "a@b.c";
  p.ModuleName = "NK730";
  p.TurnXorAddress = "0A0B";
  p.TurnServer = "relay.example.org";
  p.TurnPort = 3479;
  p.TurnPollingInterval = 300;
  p.PanelSerial = "00112233";
  p.UseSiteID = 0;
}

TEST(ComParameters, AssignCopiesEveryFieldButUseUDP) {
  TComParameters src;
  FillAll(src);
  TComParameters dst;
  dst.Assign(src);
  EXPECT_EQ(dst.AskHostForCodes, src.AskHostForCodes);
  EXPECT_EQ(dst.LoginName, src.LoginName);
  EXPECT_EQ(dst.LoginPassword, src.LoginPassword);
  EXPECT_EQ(dst.UseDefaultCodes, src.UseDefaultCodes);
  EXPECT_EQ(dst.ScanByte, src.ScanByte);
  EXPECT_EQ(dst.UseUDP, 0);  // the target keeps its own
  EXPECT_EQ(dst.Medium, src.Medium);
  EXPECT_EQ(dst.ConnectMode, src.ConnectMode);
  EXPECT_EQ(dst.AddressMode, src.AddressMode);
  EXPECT_EQ(dst.Port, src.Port);
  EXPECT_EQ(dst.UseFoundPort, src.UseFoundPort);
  EXPECT_EQ(dst.ProgBaudRate, src.ProgBaudRate);
  EXPECT_EQ(dst.BaudRate, src.BaudRate);
  EXPECT_EQ(dst.DataBits, src.DataBits);
  EXPECT_EQ(dst.StopBits, src.StopBits);
  EXPECT_EQ(dst.Parity, src.Parity);
  EXPECT_EQ(dst.SoftwareFlow, src.SoftwareFlow);
  EXPECT_EQ(dst.HardwareFlow, src.HardwareFlow);
  EXPECT_EQ(dst.Option3, src.Option3);
  EXPECT_EQ(dst.HostIndex, src.HostIndex);
  EXPECT_EQ(dst.ModuleAddress.Address, src.ModuleAddress.Address);
  EXPECT_EQ(dst.ModuleAddress.Text, src.ModuleAddress.Text);
  EXPECT_EQ(dst.CallbackAddress.Address, src.CallbackAddress.Address);
  EXPECT_EQ(dst.CallbackAddress.Text, src.CallbackAddress.Text);
  EXPECT_EQ(dst.CallbackPort, src.CallbackPort);
  EXPECT_EQ(dst.SocketAddress.Address, src.SocketAddress.Address);
  EXPECT_EQ(dst.SocketAddress.Text, src.SocketAddress.Text);
  EXPECT_EQ(dst.SocketPort, src.SocketPort);
  EXPECT_EQ(dst.Password, src.Password);
  EXPECT_EQ(dst.UserName, src.UserName);
  EXPECT_EQ(dst.Encrypted, src.Encrypted);
  EXPECT_EQ(dst.Timeout, src.Timeout);
  EXPECT_EQ(dst.EmailAddress, src.EmailAddress);
  EXPECT_EQ(dst.ModuleName, src.ModuleName);
  EXPECT_EQ(dst.TurnXorAddress, src.TurnXorAddress);
  EXPECT_EQ(dst.TurnServer, src.TurnServer);
  EXPECT_EQ(dst.TurnPort, src.TurnPort);
  EXPECT_EQ(dst.TurnPollingInterval, src.TurnPollingInterval);
  EXPECT_EQ(dst.PanelSerial, src.PanelSerial);
  EXPECT_EQ(dst.UseSiteID, src.UseSiteID);

  TComParameters keeps;
  keeps.UseUDP = 1;
  keeps.Assign(TComParameters());
  EXPECT_EQ(keeps.UseUDP, 1);
  keeps.Medium = 3;
  keeps.Assign(static_cast<const TComParameters*>(nullptr));
  EXPECT_EQ(keeps.Medium, 3);
}

TEST(IPAddress, TextAndValue) {
  struct Case {
    uint32_t address;
    const char* text;
  } cases[] = {
      {0x0100A8C0u, "192.168.0.1"},
      {0x0200000Au, "10.0.0.2"},
      {0xFFFFFFFFu, "255.255.255.255"},
      {0u, "0.0.0.0"},
  };
  for (const Case& c : cases) {
    TIPAddress a;
    a.SetAddress(c.address);
    EXPECT_EQ(a.Text.str(), c.text);
    TIPAddress b;
    b.SetText(c.text);
    EXPECT_EQ(b.Address, c.address) << c.text;
    EXPECT_EQ(b.Text.str(), c.text);
    TIPAddress d;
    d.Assign(b);
    EXPECT_EQ(d.Address, c.address);
    EXPECT_EQ(d.Text.str(), c.text);
  }
}

TEST(IPAddress, BadTextRaisesAndKeepsThePartsAdded) {
  struct Case {
    const char* text;
    uint32_t partial;
  } cases[] = {
      {"10.0.x.2", 0x0000000Au},
      {"10.1.2", 0x0002010Au},
      {"", 0u},
      {"1.2.3.4.5", 0x00030201u},
  };
  for (const Case& c : cases) {
    TIPAddress a;
    EXPECT_THROW(a.SetText(c.text), platform::EConvertError) << c.text;
    EXPECT_EQ(a.Address, c.partial) << c.text;
    EXPECT_EQ(a.Text.str(), c.text);
  }
}

TEST(ScanResult, DefaultsAndAssign) {
  TScanResult src;
  EXPECT_EQ(src.TurnServer.str(), kDefaultTurnServer);
  EXPECT_EQ(src.TurnPort, 3478u);
  EXPECT_EQ(src.TurnPollingInterval, 600u);
  EXPECT_TRUE(src.TurnXorAddress.empty());
  src.Port = 3;
  src.BaudRate = 57600;
  src.Address.SetText("1.2.3.4");
  src.Spare = 1;
  src.ConnectionByte = 2;
  src.UsesTurn = 1;
  src.TurnServer = "t.example.org";
  src.TurnPort = 1;
  src.TurnPollingInterval = 2;
  src.TurnXorAddress = "ABCD";
  TScanResult dst;
  dst.Assign(src);
  EXPECT_EQ(dst.Port, 3u);
  EXPECT_EQ(dst.BaudRate, 57600u);
  EXPECT_EQ(dst.Address.Address, 0x04030201u);
  EXPECT_EQ(dst.Address.Text.str(), "1.2.3.4");
  EXPECT_EQ(dst.Spare, 1);
  EXPECT_EQ(dst.ConnectionByte, 2);
  EXPECT_EQ(dst.UsesTurn, 1);
  EXPECT_EQ(dst.TurnServer.str(), "t.example.org");
  EXPECT_EQ(dst.TurnPort, 1u);
  EXPECT_EQ(dst.TurnPollingInterval, 2u);
  EXPECT_EQ(dst.TurnXorAddress.str(), "ABCD");
}

TEST(SmallRecords, AssignCopiesEveryValue) {
  TResultParameters r;
  r.Result = 25;
  r.ProductCode = 7;
  r.FamilyCode = 0xA5;
  TResultParameters r2;
  r2.Assign(r);
  EXPECT_EQ(r2.Result, 25);
  EXPECT_EQ(r2.ProductCode, 7);
  EXPECT_EQ(r2.FamilyCode, 0xA5);

  TScanProgress s{};
  s.Value1 = 1;
  s.Value2 = -2;
  s.Value3 = 3;
  s.Value4 = 4;
  s.Flag = 5;
  TScanProgress s2;
  s2.Assign(s);
  EXPECT_EQ(s2.Value1, 1);
  EXPECT_EQ(s2.Value2, -2);
  EXPECT_EQ(s2.Value3, 3);
  EXPECT_EQ(s2.Value4, 4);
  EXPECT_EQ(s2.Flag, 5);

  const TModuleAccess m;
  EXPECT_EQ(m.Active + m.Total + m.Current + m.State + m.Counter + static_cast<int64_t>(m.Spare), 0);
}

TEST(LanguageSet, SetCountAssignAndAccess) {
  TLanguageSet set;
  set.SetCount(0);
  EXPECT_EQ(set.Count(), 0);
  EXPECT_EQ(MessageOf([&] { set.GetSelection(0); }), "TLanguageSet access error");

  TLanguageSet src;
  src.Code = 12;
  src.Version.SetValue(1, 2, 3);
  src.SetCount(3);
  const char* names[] = {"English", "Deutsch", "Fran\xE7" "ais"};
  for (int32_t i = 0; i < 3; ++i) {
    src.GetSelection(i)->Name = names[i];
    src.GetSelection(i)->Selected = static_cast<uint8_t>(i % 2);
  }
  set.SetCount(5);
  set.Assign(src);
  EXPECT_EQ(set.Code, 12);
  EXPECT_TRUE(set.Version.IsEqualValue(1, 2, 3));
  ASSERT_EQ(set.Count(), 3);
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(set.GetSelection(i)->Name.str(), names[i]);
    EXPECT_EQ(set.GetSelection(i)->Selected, i % 2);
    EXPECT_NE(set.GetSelection(i), src.GetSelection(i));
  }
  set.SetCount(-1);
  EXPECT_EQ(set.Count(), 0);
}

TEST(IPModuleInfoObject, SetInfoSplitsTheRecord) {
  uint8_t info[24];
  for (int i = 0; i < 16; ++i) info[i] = static_cast<uint8_t>('a' + i);
  info[16] = 0x34;
  info[17] = 0x12;
  info[18] = 0xCD;
  info[19] = 0xAB;
  info[20] = 1;
  info[21] = 2;
  info[22] = 3;
  info[23] = 4;
  TIPModuleInfoObject o;
  o.SetInfo(info);
  EXPECT_EQ(std::string(o.Text.data(), 16), "abcdefghijklmnop");
  EXPECT_EQ(o.Word1, 0x1234);
  EXPECT_EQ(o.Word2, 0xABCD);
  EXPECT_EQ(o.Bytes, (std::array<uint8_t, 4>{1, 2, 3, 4}));
  TIPModuleInfoObject copy;
  copy.Assign(o);
  EXPECT_EQ(copy.Text, o.Text);
  EXPECT_EQ(copy.Word2, 0xABCD);
  EXPECT_EQ(copy.Bytes, o.Bytes);
  o.Clear();
  EXPECT_EQ(o.Text, (std::array<char, 16>{}));
  EXPECT_EQ(o.Word1, 0);
  EXPECT_EQ(o.Bytes, (std::array<uint8_t, 4>{}));
}

}  // namespace
}  // namespace ostrel
