#include "tolvane/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>

#include "kestrel/common/settingsfolder.h"
#include "ostrel/firmware/test_util.h"
#include "platform/registry.h"
#include "tests/file_limits.h"
#include "tolvane/variants.h"

namespace {

using namespace tolvane;

// HOME and the XDG folders point into a temporary folder for the test.
class TempHome : public ::testing::Test {
 protected:
  void SetUp() override {
    Save("HOME", home);
    Save("XDG_DATA_HOME", data);
    Save("XDG_CONFIG_HOME", config);
    ::setenv("HOME", dir.File("home").c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_CONFIG_HOME");
  }
  void TearDown() override {
    Restore("HOME", home);
    Restore("XDG_DATA_HOME", data);
    Restore("XDG_CONFIG_HOME", config);
  }
  static void Save(const char* name, std::pair<bool, std::string>& slot) {
    const char* v = std::getenv(name);
    slot = {v != nullptr, v ? v : ""};
  }
  static void Restore(const char* name, const std::pair<bool, std::string>& slot) {
    if (slot.first) {
      ::setenv(name, slot.second.c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ostrel::test::TempDir dir;
  std::pair<bool, std::string> home, data, config;
};

TEST(SetupSection, NameCarriesModelAndCodes) {
  EXPECT_EQ(TSetup::SectionName("QD9", 0xA3, 0x56, 0), "QD9_0xA3_0x56_00");
  EXPECT_EQ(TSetup::SectionName("NF53", 0xAA, 0x7C, 0), "NF53_0xAA_0x7C_00");
  EXPECT_EQ(TSetup::SectionName("TQ7310", 0xA5, 0x24, 255), "TQ7310_0xA5_0x24_FF");
}

TEST_F(TempHome, SettingsFolderIsCreatedUnderTheUsersDataFolder) {
  const std::string folder = kestrel::GetSettingsFolder();
  EXPECT_EQ(folder, dir.File("home") + "/.local/share/Corvane Roruvura Systems/Configuration/");
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  TSetup setup;
  EXPECT_EQ(setup.FileName(), folder + "TolvaneSetup.config");
}

TEST_F(TempHome, ProductChoicesRoundTripThroughTheFile) {
  auto product = CreateProductClass("TQD9");
  ASSERT_TRUE(product);
  ASSERT_GE(product->FParts.Count(), 3);
  product->FParts.GetPart(0)->FNeedEncryption = 1;
  product->FParts.GetPart(0)->FEncryption = 2;
  product->FParts.GetPart(0)->FFileName = "/src/qd9.hex";
  product->FParts.GetPart(2)->FFileName = "/src/mini.csk";
  {
    TSetup setup;
    setup.SaveProduct(*product, "/out/qd9.cuf");
  }
  std::ifstream in(kestrel::GetSettingsFolder() + "TolvaneSetup.config");
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(file.find("[QD9_0xA3_0x56_00]"), std::string::npos);
  EXPECT_NE(file.find("QD9_0xA3_0x56_00_PartCount=3"), std::string::npos);
  EXPECT_NE(file.find("QD9_0xA3_0x56_00_Encryption1=2"), std::string::npos);
  EXPECT_NE(file.find("QD9_0xA3_0x56_00_OutputFile=/out/qd9.cuf"), std::string::npos);

  auto fresh = CreateProductClass("TQD9");
  TSetup setup;
  EXPECT_EQ(setup.LoadProduct(*fresh), "/out/qd9.cuf");
  EXPECT_EQ(fresh->FParts.GetPart(0)->FNeedEncryption, 1);
  EXPECT_EQ(fresh->FParts.GetPart(0)->FEncryption, 2);
  EXPECT_EQ(fresh->FParts.GetPart(0)->FFileName, "/src/qd9.hex");
  EXPECT_EQ(fresh->FParts.GetPart(2)->FFileName, "/src/mini.csk");
  EXPECT_EQ(fresh->FParts.GetPart(1)->FNeedEncryption, 0);

  // A variant with another protocol id has a section of its own.
  auto boot = CreateProductClass("TQD9BootUpdate");
  EXPECT_EQ(setup.LoadProduct(*boot, "kept"), "");
  EXPECT_EQ(boot->FParts.GetPart(0)->FFileName, "");
}

TEST_F(TempHome, SavedPartCountOtherThanTheProductsReadsOnlyWhatBothHave) {
  const std::string folder = kestrel::GetSettingsFolder();
  std::ofstream(folder + "TolvaneSetup.config") << "[QD9_0xA3_0x56_00]\n"
                                                   "QD9_0xA3_0x56_00_PartCount=9\n"
                                                   "QD9_0xA3_0x56_00_File1=a\n"
                                                   "QD9_0xA3_0x56_00_File3=c\n"
                                                   "QD9_0xA3_0x56_00_File4=d\n";
  TSetup setup;
  auto product = CreateProductClass("TQD9");
  setup.LoadProduct(*product);
  EXPECT_EQ(product->FParts.GetPart(0)->FFileName, "a");
  EXPECT_EQ(product->FParts.GetPart(2)->FFileName, "c");

  std::ofstream(folder + "TolvaneSetup.config") << "[QD9_0xA3_0x56_00]\n"
                                                   "QD9_0xA3_0x56_00_PartCount=1\n"
                                                   "QD9_0xA3_0x56_00_File1=x\n";
  TSetup smaller;
  product->FParts.GetPart(2)->FFileName = "untouched";
  smaller.LoadProduct(*product);
  EXPECT_EQ(product->FParts.GetPart(0)->FFileName, "x");
  EXPECT_EQ(product->FParts.GetPart(2)->FFileName, "untouched");
}

TEST_F(TempHome, FoldersLiveUnderTheRegistryKey) {
  TConfig config;
  config.Load();
  EXPECT_EQ(config.SourceDir, "");
  config.SourceDir = "/home/user/hex";
  config.OutputDir = "/home/user/cuf";
  config.Save();
  EXPECT_TRUE(std::filesystem::exists(platform::TRegistry::KeyFileName("Tolvane 2.0")))
      << platform::TRegistry::KeyFileName("Tolvane 2.0");
  TConfig again;
  again.SourceDir = "stale";
  again.Load();
  EXPECT_EQ(again.SourceDir, "/home/user/hex");
  EXPECT_EQ(again.OutputDir, "/home/user/cuf");
  again.Clear();
  EXPECT_EQ(again.SourceDir, "");
  EXPECT_EQ(again.OutputDir, "");
}

// The settings file is the old one whole or the new one whole: a save that
// does not fit under the file-size limit (as on a full disk) leaves every
// byte of the old file and nothing beside it; the file keeps its mode. A pipe
// in its place gives the defaults at once and is left as it is.
TEST_F(TempHome, ASaveThatDoesNotFitLeavesTheOldFileWholeAndAPipeIsLeftAlone) {
  const std::string folder = kestrel::GetSettingsFolder();
  const std::string file = folder + "TolvaneSetup.config";
  std::string old = "[Other_0x00_0x00_00]\r\n";
  for (int i = 0; i < 200; ++i) old += "Other_0x00_0x00_00_File" + std::to_string(i) + "=/a/long/path/to/a/source/file.hex\r\n";
  std::ofstream(file, std::ios::binary) << old;
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  auto product = CreateProductClass("TQD9");
  ASSERT_TRUE(product);
  product->FParts.GetPart(0)->FFileName = "/src/qd9.hex";
  auto contents = [&] {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  {
    TSetup setup;
    filetest::TFileSizeLimit limit(old.size() + 16);
    setup.SaveProduct(*product, "/out/qd9.cuf");
  }
  EXPECT_EQ(contents(), old) << "the old file whole";
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"TolvaneSetup.config"}) << "nothing left beside it";
  {
    TSetup setup;
    setup.SaveProduct(*product, "/out/qd9.cuf");
  }
  EXPECT_EQ(contents().rfind(old, 0), 0u) << "the new file keeps the old sections";
  EXPECT_NE(contents().find("QD9_0xA3_0x56_00_OutputFile=/out/qd9.cuf"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "the file keeps its mode";

  std::filesystem::remove(file);
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  std::string output = "kept";
  EXPECT_TRUE(filetest::EndsWithoutWaiting(
      [&] {
        TSetup setup;
        output = setup.LoadProduct(*product, "kept");
        setup.SaveProduct(*product, "/out/qd9.cuf");
      },
      {file}));
  EXPECT_EQ(output, "");
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

}  // namespace
