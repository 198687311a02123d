#include "kestrel/core/config.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using kestrel::TConfig;

class ConfigFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kestrel-config-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    FFolder = std::string(tmpl) + "/";
  }
  void TearDown() override { std::filesystem::remove_all(FFolder); }

  std::string Path() const { return FFolder + "Kestrel.Config"; }
  std::string Text() const {
    std::ifstream in(Path(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  void SetText(const std::string& text) const { std::ofstream(Path(), std::ios::binary | std::ios::trunc) << text; }
  // The file with the line of one key removed or replaced.
  void EditKey(const std::string& key, const std::string& line) const {
    std::string text = Text(), out;
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      const std::string row = text.substr(start, end - start);
      if (row.rfind(key + "=", 0) == 0) {
        if (!line.empty()) out += line + "\n";
      } else {
        out += row + "\n";
      }
      start = end + 1;
    }
    SetText(out);
  }

  std::string FFolder;
};

TEST_F(ConfigFile, AFirstRunGivesTheDefaultsAndTheFirstCloseWritesTheFilePrivately) {
  {
    TConfig config(Path(), {});
    config.Load();
    EXPECT_EQ(config.ConnectionType, 0);
    EXPECT_NE(config.ConnectionIPType, 1) << "the Internet page opens in site-ID mode";
    EXPECT_NE(config.ConnectionGPRSType, 3) << "the GPRS page opens in call-back mode";
    EXPECT_EQ(config.IPPassword, "vintrel");
    EXPECT_EQ(config.GPRSPassword, "vintrel");
    EXPECT_EQ(config.GPRSPort, 10000);
    EXPECT_EQ(config.GPRSIPPort, 10000);
    EXPECT_EQ(config.IPPort, 10000);
    EXPECT_EQ(config.IPAddress, 16820416u);
    EXPECT_EQ(config.SovraUserName, "admin");
    EXPECT_TRUE(config.MSModeAuto);
    EXPECT_TRUE(config.UseSiteID);
    EXPECT_EQ(config.MSPorts.Size(), 4u);
    EXPECT_EQ(config.Version.Major(), 1);
    config.Save();
  }
  struct stat st {};
  ASSERT_EQ(::stat(Path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string text = Text();
  EXPECT_NE(text.find("[Corvane_Kestrel_Config]"), std::string::npos);
  EXPECT_EQ(text.find("vintrel"), std::string::npos) << "passwords are stored scrambled";
  // Keys in the order the file lists them.
  size_t at = 0;
  for (const char* key : {"Version=1", "Revision=0", "Connection_Type=", "LastDir=", "IP_Address=16820416",
                          "IP_Password=", "Sovra_User_Name=admin", "Window_State=", "Window_Height=",
                          "IP_List1_Count=0", "IP_List2_Count=0", "MS_LastBaud=", "MS_ModeAuto=1",
                          "MS_PortCount=4", "MS_PORT_3=0", "Site_EmailAddr=", "Panel_SN=", "Use_SiteID=1"}) {
    const size_t found = text.find(key, at);
    ASSERT_NE(found, std::string::npos) << key << " after position " << at;
    at = found;
  }
}

TEST_F(ConfigFile, TheDefaultPasswordIsANamedSettingAndAStoredOneWins) {
  kestrel::TConfigDefaults defaults;
  defaults.ModulePassword = "site word";
  {
    TConfig config(Path(), defaults);
    config.Load();
    EXPECT_EQ(config.IPPassword, "site word");
    config.IPPassword = "mine";
    config.GPRSPassword = "";
    config.Save();
  }
  TConfig config(Path(), {});
  config.Load();
  EXPECT_EQ(config.IPPassword, "mine");
  EXPECT_EQ(config.GPRSPassword, "") << "an empty password the user gave is not replaced by the default";
}

TEST_F(ConfigFile, ValuesSurviveASaveAndLoad) {
  {
    TConfig config(Path(), {});
    config.ConnectionType = 4;
    config.LastDir = "/home/user/CUF/";
    config.IPAddress = 192u | 168u << 8 | 1u << 16 | 200u << 24;
    config.GPRSAddress = 10u | 1u << 24;
    config.IPList2.Add("10.0.0.1:9000");
    config.IPList2.Add("10.0.0.2");
    config.IPList2Index = 1;
    config.MSModeAuto = false;
    config.MSPorts.SetPort(2, 256);
    config.PanelSN = "0012AB";
    config.UseSiteID = false;
    config.WindowWidth = 800;
    config.Save();
  }
  EXPECT_NE(Text().find("IP_Address=-939415360"), std::string::npos) << "addresses are signed decimal";
  TConfig config(Path(), {});
  config.Load();
  EXPECT_EQ(config.ConnectionType, 4);
  EXPECT_EQ(config.LastDir, "/home/user/CUF/");
  EXPECT_EQ(config.IPAddress, 0xC801A8C0u);
  EXPECT_EQ(config.GPRSAddress, 0x0100000Au);
  ASSERT_EQ(config.IPList2.Count(), 2);
  EXPECT_EQ(config.IPList2[0], "10.0.0.1:9000");
  EXPECT_EQ(config.IPList2Index, 1);
  EXPECT_FALSE(config.MSModeAuto);
  EXPECT_EQ(config.MSPorts.GetPort(2), 256);
  EXPECT_EQ(config.PanelSN, "0012AB");
  EXPECT_FALSE(config.UseSiteID);
  EXPECT_EQ(config.WindowWidth, 0) << "the window keys are written, not read";
}

TEST_F(ConfigFile, AbsentKeysReadAsTheirIfMissingValues) {
  {
    TConfig config(Path(), {});
    config.MSModeAuto = false;
    config.UseSiteID = false;
    config.Save();
  }
  for (const char* key : {"IP_Port", "GPRS_Port", "IP_Password", "Sovra_User_Name", "MS_ModeAuto", "Use_SiteID",
                          "MS_PortCount", "IP_Address"})
    EditKey(key, "");
  TConfig config(Path(), {});
  config.Load();
  EXPECT_EQ(config.IPPort, 0);
  EXPECT_EQ(config.GPRSPort, 0);
  EXPECT_EQ(config.GPRSIPPort, 10000);
  EXPECT_EQ(config.IPAddress, 0u);
  EXPECT_EQ(config.IPPassword, "");
  EXPECT_EQ(config.GPRSPassword, "vintrel");
  EXPECT_EQ(config.SovraUserName, "");
  EXPECT_TRUE(config.MSModeAuto);
  EXPECT_TRUE(config.UseSiteID);
  EXPECT_EQ(config.MSPorts.Size(), 4u);
}

TEST_F(ConfigFile, AnotherLayoutGivesTheDefaults) {
  struct Case {
    const char* Key;
    const char* Line;
  };
  for (const Case& c : {Case{"Version", "Version=2"}, Case{"Revision", "Revision=1"}, Case{"Version", ""}}) {
    {
      TConfig config(Path(), {});
      config.GPRSPort = 4321;
      config.Save();
    }
    EditKey(c.Key, c.Line);
    TConfig config(Path(), {});
    config.Load();
    EXPECT_EQ(config.GPRSPort, 10000) << c.Line;
    config.Save();
    EXPECT_NE(Text().find("Version=1"), std::string::npos) << "closing rewrites the file as layout 1";
  }
}

TEST_F(ConfigFile, AnUnreasonableCountEmptiesOnlyItsOwnListAndTheRestOfTheFileStays) {
  struct Case {
    const char* Key;
    const char* Line;
    bool List2Kept, PortsKept;
  };
  for (const Case& c : {Case{"IP_List2_Count", "IP_List2_Count=2000000000", false, true},
                        Case{"IP_List2_Count", "IP_List2_Count=1001", false, true},
                        Case{"IP_List1_Count", "IP_List1_Count=1001", true, true},
                        Case{"MS_PortCount", "MS_PortCount=-1", true, false},
                        Case{"MS_PortCount", "MS_PortCount=257", true, false},
                        Case{"MS_PortCount", "MS_PortCount=1000000", true, false}}) {
    {
      TConfig config(Path(), {});
      config.GPRSPort = 4321;
      config.IPSite = "north-site";
      config.GPRSPassword = "s3cret";
      config.PanelSN = "0A1B2C3D";
      config.UseSiteID = false;
      config.IPList2.Add("10.0.0.5:10000");
      config.IPList2.Add("10.0.0.6:10001");
      config.IPList2Index = 1;
      config.MSPorts.SetPort(0, 3);
      config.MSPorts.SetPort(3, 9);
      config.MSModeAuto = false;
      config.Save();
    }
    EditKey(c.Key, c.Line);
    {
      TConfig config(Path(), {});
      config.Load();
      EXPECT_EQ(config.GPRSPort, 4321) << c.Line;
      EXPECT_EQ(config.IPSite, "north-site") << c.Line;
      EXPECT_EQ(config.GPRSPassword, "s3cret") << c.Line;
      EXPECT_EQ(config.PanelSN, "0A1B2C3D") << c.Line;
      EXPECT_FALSE(config.UseSiteID) << c.Line;
      EXPECT_FALSE(config.MSModeAuto) << c.Line;
      EXPECT_EQ(config.IPList1.Count(), 0) << c.Line;
      if (c.List2Kept) {
        ASSERT_EQ(config.IPList2.Count(), 2) << c.Line;
        EXPECT_EQ(config.IPList2[1], "10.0.0.6:10001") << c.Line;
        EXPECT_EQ(config.IPList2Index, 1) << c.Line;
      } else {
        EXPECT_EQ(config.IPList2.Count(), 0) << c.Line;
      }
      // The page always has its four lists; a refused count leaves them on "Automatic".
      ASSERT_EQ(config.MSPorts.Size(), 4u) << c.Line;
      EXPECT_EQ(config.MSPorts.GetPort(0), c.PortsKept ? 3 : 0) << c.Line;
      EXPECT_EQ(config.MSPorts.GetPort(3), c.PortsKept ? 9 : 0) << c.Line;
      config.Save();
    }
    // The next close keeps the good values and writes a sound list.
    TConfig again(Path(), {});
    again.Load();
    EXPECT_EQ(again.GPRSPassword, "s3cret") << c.Line;
    EXPECT_EQ(again.IPSite, "north-site") << c.Line;
    EXPECT_NE(Text().find("MS_PortCount=4"), std::string::npos) << c.Line;
  }
}

TEST_F(ConfigFile, PanelSerialNumberIsCutTo255WhenRead) {
  {
    TConfig config(Path(), {});
    config.PanelSN = std::string(300, '7');
    config.Save();
  }
  TConfig config(Path(), {});
  config.Load();
  EXPECT_EQ(config.PanelSN, std::string(255, '7'));
}

TEST_F(ConfigFile, AFailedWriteKeepsTheOldFile) {
  {
    TConfig config(Path(), {});
    config.GPRSPort = 1111;
    config.Save();
  }
  const std::string before = Text();
  TConfig config(FFolder + "gone/Kestrel.Config", {});
  config.Save();  // swallowed
  EXPECT_EQ(Text(), before);
  TConfig memory("", {});
  memory.Save();  // no settings folder: nothing is written anywhere
  EXPECT_EQ(memory.FileName(), "");
}

TEST(ConfigFolder, TheDefaultFileIsInTheUsersSettingsFolder) {
  char tmpl[] = "/tmp/kestrel-xdg-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string old = getenv("XDG_DATA_HOME") ? getenv("XDG_DATA_HOME") : "";
  setenv("XDG_DATA_HOME", tmpl, 1);
  {
    TConfig config;
    EXPECT_EQ(config.FileName(), std::string(tmpl) + "/Corvane Roruvura Systems/Configuration/Kestrel.Config");
    config.Save();
    EXPECT_TRUE(std::filesystem::exists(config.FileName()));
  }
  if (old.empty()) unsetenv("XDG_DATA_HOME");
  else setenv("XDG_DATA_HOME", old.c_str(), 1);
  std::filesystem::remove_all(tmpl);
}

TEST(ConfigScrambler, WritesTwoUpperCaseDigitsACharacterWithTheKeyFromItsSecondCharacter) {
  const std::string key = kestrel::ConfigScramblerKey();
  ASSERT_EQ(key.size(), 160u);
  const std::string two = kestrel::ScrambleConfigPassword("ab");
  ASSERT_EQ(two.size(), 4u);
  for (char c : two) EXPECT_TRUE(std::isdigit(uint8_t(c)) || (c >= 'A' && c <= 'F')) << two;
  EXPECT_EQ(std::stoi(two.substr(0, 2), nullptr, 16), 'a' ^ uint8_t(key[1]));
  EXPECT_EQ(std::stoi(two.substr(2, 2), nullptr, 16), 'b' ^ uint8_t(key[2]));

  const std::string long161(161, 'x');
  const std::string scrambled = kestrel::ScrambleConfigPassword(long161);
  ASSERT_EQ(scrambled.size(), 322u);
  EXPECT_EQ(std::stoi(scrambled.substr(159 * 2, 2), nullptr, 16), 'x' ^ uint8_t(key[0])) << "the 160th";
  EXPECT_EQ(scrambled.substr(160 * 2, 2), scrambled.substr(0, 2)) << "the 161st meets the key of the 1st";
  EXPECT_EQ(kestrel::UnscrambleConfigPassword(scrambled), long161);
}

TEST(ConfigScrambler, UnscramblingReadsBadPairsAsZeroAndIgnoresAnOddTail) {
  const std::string key = kestrel::ConfigScramblerKey();
  const std::string keyChars{char(key[1]), char(key[2])};
  EXPECT_EQ(kestrel::UnscrambleConfigPassword("abcd"), keyChars) << "lower-case digits count as 0";
  EXPECT_EQ(kestrel::UnscrambleConfigPassword("zzG1"), keyChars);
  EXPECT_EQ(kestrel::UnscrambleConfigPassword(kestrel::ScrambleConfigPassword("pw") + "7"), "pw");
  EXPECT_EQ(kestrel::UnscrambleConfigPassword(""), "");
}

}  // namespace
