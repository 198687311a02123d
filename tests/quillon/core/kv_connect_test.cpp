#include "quillon/core/kv_connect.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "platform/exception.h"
#include "platform/files.h"
#include "platform/inifiles.h"
#include "quillon/core/kv_scrambler.h"
#include "quillon/core/kv_settings.h"
#include "temp_folder.h"
#include "tests/file_limits.h"

namespace quillon {
namespace {

platform::TStringList Lines(std::initializer_list<const char*> lines) {
  platform::TStringList l;
  for (const char* s : lines) l.Add(s);
  return l;
}

// The name=value text of an object's current values.
std::string Saved(TKvConnectParams& p) {
  p.SaveToParamStrings();
  return p.ParamStrings().Text();
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

TEST(KvConnectParams, Defaults) {
  TKvConnectParams p;
  EXPECT_EQ(p.ConnectType, TKvConnectType::ctSerial);
  EXPECT_EQ(p.KeepAliveType, TKvKeepAliveType::kaThread);
  EXPECT_EQ(p.BaudRate, 19200);
  EXPECT_EQ(p.IPAddress, "192.168.0.1");
  EXPECT_EQ(p.IPPassword, "vintrel");
  EXPECT_EQ(p.IPPassword, KvSettings().DefaultIPPassword);
  EXPECT_EQ(p.IPCallBackPort, 10001);
  EXPECT_EQ(p.IPBroadCastString, "corvaneip?");
  EXPECT_EQ(p.DNSServer, KvSettings().DefaultDNSServer);
  EXPECT_EQ(p.TurnServerAddr.str(), KvSettings().DefaultTurnServer);
  EXPECT_EQ(p.PanelFailedCmdDelay, 7777);
  EXPECT_EQ(p.ModulesFailedCmdDelay, 2500);
  EXPECT_EQ(p.TurnServerPort, 3478);
  EXPECT_EQ(p.TurnServerPollingInterval, 600);
  EXPECT_TRUE(p.EndUserVersion);
  EXPECT_EQ(p.ParamStrings().Count(), 0);
}

TEST(KvConnectParams, DefaultPasswordComesFromTheSettings) {
  const TKvBuiltInSettings old = KvSettings();
  TKvBuiltInSettings s = old;
  s.DefaultIPPassword = "other";
  SetKvSettings(s);
  TKvConnectParams p;
  EXPECT_EQ(p.IPPassword, "other");
  SetKvSettings(old);
  s.ScramblerKey.clear();
  EXPECT_THROW(SetKvSettings(s), platform::Exception);
}

TEST(KvConnectParams, ConnectTypeAloneGivesEveryDefault) {
  TKvConnectParams fresh;
  fresh.ConnectType = TKvConnectType::ctSocket;
  const std::string expected = Saved(fresh);

  TKvConnectParams p;
  p.SetParamStrings(Lines({"BaudRate=9600", "IPPassword=secret", "UseTurnServer=-1", "Version=7"}));
  EXPECT_EQ(p.BaudRate, 9600);
  p.SetParamStrings(Lines({"ConnectType=2"}));
  EXPECT_EQ(p.ConnectType, TKvConnectType::ctSocket);
  EXPECT_EQ(p.BaudRate, 19200);
  EXPECT_EQ(p.IPPassword, "vintrel");
  EXPECT_FALSE(p.UseTurnServer);
  EXPECT_EQ(Saved(p), expected);
}

TEST(KvConnectParams, BooleanTexts) {
  struct Row {
    const char* line;
    bool value;
  } rows[] = {{"UseTurnServer=True", true}, {"UseTurnServer=-1", true}, {"UseTurnServer=1", true},
              {"UseTurnServer=true", true}, {"UseTurnServer=FALSE", false}, {"UseTurnServer=0", false}};
  for (const Row& r : rows) {
    TKvConnectParams p;
    p.SetParamStrings(Lines({r.line}));
    EXPECT_EQ(p.UseTurnServer, r.value) << r.line;
    p.SaveToParamStrings();
    EXPECT_EQ(p.ParamStrings().Values("UseTurnServer"), r.value ? "-1" : "0") << r.line;
    EXPECT_EQ(p.ParamStrings().Values("EnableFastRefresh"), "0");
    EXPECT_EQ(p.ParamStrings().Values("SerialAutoDetect"), "False");
    EXPECT_EQ(p.ParamStrings().Values("IPEncrypted"), "True");
  }
}

TEST(KvConnectParams, NumberTexts) {
  TKvConnectParams p;
  p.SetParamStrings(Lines({"ConnectType=258", "SerialPort=$10", "BaudRate=0x2580", "IPCallBackPort=65537",
                           "PollPanel=513", "IPCmdTimeOut=1234", "ReferenceHandle=140737488355328"}));
  EXPECT_EQ(p.ConnectType, TKvConnectType::ctSocket);
  EXPECT_EQ(p.SerialPort, 16);
  EXPECT_EQ(p.BaudRate, 9600);
  EXPECT_EQ(p.IPCallBackPort, 10001);  // out of range: refused, the default stays
  EXPECT_EQ(p.PollPanel, 0);
  EXPECT_EQ(p.IPCmdTimeout, 1234);
  EXPECT_EQ(p.ReferenceHandle, int64_t(140737488355328));
  p.SaveToParamStrings();
  EXPECT_EQ(p.ParamStrings().Values("IPCmdTimeOut"), "1234");
  EXPECT_EQ(p.ParamStrings().IndexOfName("IPCmdTimeout"), p.ParamStrings().IndexOfName("IPCmdTimeOut"));
}

TEST(KvConnectParams, ShortStringsAreCut) {
  TKvConnectParams p;
  const std::string longText(300, 'x');
  platform::TStringList l;
  l.Add("TurnServerAddr=" + longText);
  p.SetParamStrings(l);
  EXPECT_EQ(p.TurnServerAddr.size(), 255u);
}

TEST(KvConnectParams, BadNumberRaisesAndKeepsEarlierKeys) {
  TKvConnectParams p;
  EXPECT_THROW(p.SetParamStrings(Lines({"ConnectType=3", "SerialPort=abc", "BaudRate=9600"})), platform::EConvertError);
  EXPECT_EQ(p.ConnectType, TKvConnectType::ctUDPSocket);
  EXPECT_EQ(p.BaudRate, 19200);
  EXPECT_THROW(p.SetParamStrings(Lines({"IPEncrypted=maybe"})), platform::EConvertError);
  // The lock was released: another write works.
  p.SetParamStrings(Lines({"BaudRate=9600"}));
  EXPECT_EQ(p.BaudRate, 9600);
}

TEST(KvConnectParams, ListIsNotRebuiltUntilSaved) {
  TKvConnectParams p;
  p.SetParamStrings(Lines({"BaudRate=9600", "Version=1.2", "Other=kept"}));
  p.BaudRate = 38400;
  EXPECT_EQ(p.ParamStrings().Values("BaudRate"), "9600");
  p.Version.clear();
  p.SaveToParamStrings();
  EXPECT_EQ(p.ParamStrings().Values("BaudRate"), "38400");
  EXPECT_EQ(p.ParamStrings().IndexOfName("Version"), -1);
  EXPECT_EQ(p.ParamStrings().Values("Other"), "kept");
  EXPECT_EQ(p.ParamStrings().IndexOfName("BaudRate"), 0);  // replaced in place
}

TEST(KvConnectParams, SaveOrder) {
  TKvConnectParams p;
  p.LastParam = "L";
  p.CurrentUserLabel = "U";
  p.Version = "V";
  p.TurnXORAddress = "X";
  p.SaveToParamStrings();
  const platform::TStringList& l = p.ParamStrings();
  EXPECT_EQ(l.Names(0), "Version");
  const int32_t m = l.IndexOfName("ModemAlreadyConfigured");
  EXPECT_EQ(l.Names(m + 1), "LastParam");
  EXPECT_EQ(l.Names(m + 2), "CurrentUserLabel");
  EXPECT_EQ(l.Names(m + 3), "DirectConnectNbTries");
  EXPECT_EQ(l.Names(l.Count() - 1), "TurnXORAddress");
}

TEST(KvConnectParams, AssignSkipsKeepAliveType) {
  TKvConnectParams a;
  a.SetParamStrings(Lines({"ConnectType=2", "KeepAliveType=2", "IPPassword=pw", "TurnXORAddress=1.2.3.4",
                           "EnableRecordCommands=-1", "ModemSetupPtr=99"}));
  TKvConnectParams b;
  b.Assign(a);
  EXPECT_EQ(b.ConnectType, TKvConnectType::ctSocket);
  EXPECT_EQ(b.KeepAliveType, TKvKeepAliveType::kaThread);
  EXPECT_EQ(b.IPPassword, "pw");
  EXPECT_EQ(b.TurnXORAddress.str(), "1.2.3.4");
  EXPECT_TRUE(b.EnableRecordCommands);
  EXPECT_EQ(b.ModemSetupPtr, 99);
  EXPECT_EQ(b.ParamStrings().Count(), 0);
}

TEST(KvScrambler, RoundTripAndPlainText) {
  const std::string key = KvSettings().ScramblerKey;
  ASSERT_EQ(key.size(), 160u);
  // The second character equals its key character: it scrambles to "00".
  const std::string pw = std::string("a") + key[2] + "z9";
  const std::string stored = ScramblePassword(pw);
  EXPECT_EQ(stored.substr(2, 2), "00");
  EXPECT_EQ(UnscramblePassword(stored), pw);
  for (char c : stored) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'));
  // Position 160 uses key[0].
  const std::string longPw(161, 'q');
  EXPECT_EQ(UnscramblePassword(ScramblePassword(longPw)), longPw);
  struct Row {
    const char* stored;
  } plain[] = {{"abc"}, {"41A"}, {"4g41"}, {"ab12"}, {""}};
  for (const Row& r : plain) EXPECT_EQ(UnscramblePassword(r.stored), r.stored) << r.stored;
}

class ComIni : public ::testing::Test {
 protected:
  std::string File() { return ConnectionSettingsFileName(FTmp.Path()); }
  quillon_test::TTempFolder FTmp;
};

TEST_F(ComIni, FileNameUnderIniFolder) { EXPECT_EQ(File(), FTmp.Path() + "Ini/COM.ini"); }

TEST_F(ComIni, MissingFileGetsComAndSerial) {
  TKvConnectParams p;
  p.LoadFromIniFile(File());
  ASSERT_TRUE(platform::FileExists(File()));
  platform::TMemIniFile ini(File());
  platform::TStringList sections;
  ini.ReadSections(sections);
  EXPECT_EQ(sections.Text(), "COM\r\nSerial\r\n");
  EXPECT_EQ(ini.ReadString("COM", "ConnectType", ""), "1");
  EXPECT_EQ(ini.ReadString("COM", "IPPassword", ""), ScramblePassword("vintrel"));
  EXPECT_EQ(ini.ReadString("Serial", "PanelFailedCmdDelay", ""), "7777");
  EXPECT_EQ(ini.ReadString("Serial", "EnableFastRefresh", ""), "0");
  EXPECT_EQ(p.IPPassword, "vintrel");
}

TEST_F(ComIni, EmptyFileGetsComAndSerial) {
  ASSERT_TRUE(platform::ForceDirectories(FTmp.Path() + "Ini"));
  std::ofstream(File()).close();
  TKvConnectParams p;
  p.LoadFromIniFile(File());
  platform::TMemIniFile ini(File());
  EXPECT_TRUE(ini.SectionExists("COM"));
  EXPECT_TRUE(ini.SectionExists("Serial"));
}

TEST_F(ComIni, MissingConnectTypeSectionIsCreatedWithItsDefaults) {
  ASSERT_TRUE(platform::ForceDirectories(FTmp.Path() + "Ini"));
  std::ofstream(File()) << "[COM]\r\nConnectType=2\r\nIPAddress=10.0.0.5\r\n";
  TKvConnectParams p;
  p.LoadFromIniFile(File());
  EXPECT_EQ(p.ConnectType, TKvConnectType::ctSocket);
  EXPECT_EQ(p.IPAddress, "10.0.0.5");
  const int32_t expected[] = {4, 1, 100, 100, 20000, 8000, 8000, 5, 5};
  const int32_t got[] = {p.DirectConnectNbTries, p.UseDirectConnectNbTries, p.ChangeBlockCounterDelay,
                         p.PanelStatusDelay, p.KeepAliveDelay, p.PanelFailedCmdDelay, p.ModulesFailedCmdDelay,
                         p.PanelNbRetries, p.ModulesNbRetries};
  for (size_t i = 0; i < 9; ++i) EXPECT_EQ(got[i], expected[i]) << i;
  platform::TMemIniFile ini(File());
  EXPECT_EQ(ini.ReadString("Socket", "DirectConnectNbTries", ""), "4");
  EXPECT_EQ(ini.ReadString("Socket", "UseDirectConnectNbTries", ""), "True");
  EXPECT_EQ(ini.ReadString("Socket", "ChangeBlockCounterDelay", ""), "100");
  EXPECT_EQ(ini.ReadString("Socket", "KeepAliveDelay", ""), "20000");
  EXPECT_EQ(ini.ReadString("Socket", "PanelFailedCmdDelay", ""), "8000");
  EXPECT_EQ(ini.ReadString("Socket", "ModulesNbRetries", ""), "5");
  EXPECT_EQ(ini.ReadString("COM", "IPAddress", ""), "10.0.0.5");
}

TEST_F(ComIni, SavedValuesComeBack) {
  const std::string key = KvSettings().ScramblerKey;
  TKvConnectParams a;
  a.SetParamStrings(Lines({"ConnectType=3"}));
  a.IPPassword = std::string("P") + key[2] + key[3] + "w";
  a.EnableFastRefresh = true;
  a.EnableRecordCommands = true;
  a.PanelNbRetries = 9;
  a.DNSUserName = "user";
  a.SaveToIniFile(File());
  const std::string text = ReadFile(File());
  EXPECT_EQ(text.find(a.IPPassword), std::string::npos);

  TKvConnectParams b;
  b.LoadFromIniFile(File());
  EXPECT_EQ(b.ConnectType, TKvConnectType::ctUDPSocket);
  EXPECT_EQ(b.IPPassword, a.IPPassword);
  EXPECT_TRUE(b.EnableFastRefresh);
  EXPECT_TRUE(b.EnableRecordCommands);
  EXPECT_EQ(b.PanelNbRetries, 9);
  EXPECT_EQ(b.DNSUserName, "user");
  EXPECT_EQ(ReadFile(File()), text);  // nothing rewritten
}

// COM.ini is the old file whole or the new one whole: a save that does not
// fit under the file-size limit (as on a full disk) keeps every byte of the
// old one and its owner-only mode, and leaves nothing beside it.
TEST_F(ComIni, ASaveThatDoesNotFitLeavesTheOldFileWhole) {
  ASSERT_TRUE(platform::ForceDirectories(FTmp.Path() + "Ini"));
  std::string old = "[COM]\r\nConnectType=2\r\nIPAddress=10.0.0.5\r\n\r\n[Notes]\r\n";
  for (int i = 0; i < 100; ++i) old += "Note" + std::to_string(i) + "=kept as it was written\r\n";
  std::ofstream(File(), std::ios::binary) << old;
  ASSERT_EQ(::chmod(File().c_str(), 0600), 0);
  TKvConnectParams p;
  p.SetParamStrings(Lines({"ConnectType=2"}));
  p.IPAddress = "10.0.0.9";
  {
    filetest::TFileSizeLimit limit(old.size() / 2);
    EXPECT_THROW(p.SaveToIniFile(File()), platform::EFCreateError);
  }
  EXPECT_EQ(ReadFile(File()), old);
  EXPECT_EQ(platform::FindFiles(FTmp.Path() + "Ini", "*").size(), 1u) << "nothing left beside it";
  p.SaveToIniFile(File());
  EXPECT_NE(ReadFile(File()).find("IPAddress=10.0.0.9\r\n"), std::string::npos);
  EXPECT_NE(ReadFile(File()).find("Note99=kept as it was written\r\n"), std::string::npos) << "whole";
  struct stat st {};
  ASSERT_EQ(::stat(File().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the file keeps its mode";
}

TEST_F(ComIni, PlainPasswordInFileIsUsed) {
  ASSERT_TRUE(platform::ForceDirectories(FTmp.Path() + "Ini"));
  std::ofstream(File()) << "[COM]\r\nConnectType=1\r\nIPPassword=abc\r\n[Serial]\r\nPanelNbRetries=2\r\n";
  TKvConnectParams p;
  p.LoadFromIniFile(File());
  EXPECT_EQ(p.IPPassword, "abc");
  EXPECT_EQ(p.PanelNbRetries, 2);
  EXPECT_EQ(p.KeepAliveType, TKvKeepAliveType::kaThread);
}

TEST_F(ComIni, BadConnectType) {
  ASSERT_TRUE(platform::ForceDirectories(FTmp.Path() + "Ini"));
  std::ofstream(File()) << "[COM]\r\nConnectType=abc\r\n";
  TKvConnectParams p;
  EXPECT_THROW(p.LoadFromIniFile(File()), platform::EConvertError);
  std::ofstream(File()) << "[COM]\r\nConnectType=9\r\n";
  TKvConnectParams q;
  q.LoadFromIniFile(File());
  EXPECT_EQ(q.ConnectType, TKvConnectType::ctSerial);
  platform::TMemIniFile ini(File());
  EXPECT_EQ(ini.ReadString("COM", "ConnectType", ""), "1");
  EXPECT_TRUE(ini.SectionExists("Serial"));
}

TEST_F(ComIni, LogSection) {
  ASSERT_TRUE(platform::ForceDirectories(FTmp.Path() + "Ini"));
  std::ofstream(File()) << "[LOG]\r\nEnabled=1\r\nLinesInFile=300\r\n";
  platform::TStringList lines;
  EXPECT_TRUE(ReadLogSettings(File(), lines));
  EXPECT_EQ(lines.Values("LinesInFile"), "300");
  std::ofstream(File()) << "[LOG]\r\nEnabled=0\r\n";
  EXPECT_FALSE(ReadLogSettings(File(), lines));
}

}  // namespace
}  // namespace quillon
