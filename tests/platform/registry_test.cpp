#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "platform/files.h"
#include "platform/registry.h"
#include "tempfolder.h"

using namespace platform;

namespace {

// Points the user's config folder at a temporary folder for one test.
class RegistryTest : public testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = getenv("XDG_CONFIG_HOME")) FOld = old, FHad = true;
    setenv("XDG_CONFIG_HOME", FDir.Path().c_str(), 1);
  }
  void TearDown() override {
    if (FHad)
      setenv("XDG_CONFIG_HOME", FOld.c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
  }
  TempFolder FDir;

 private:
  std::string FOld;
  bool FHad = false;
};

}  // namespace

TEST_F(RegistryTest, OpenCreatesOnlyWhenAsked) {
  TRegistry reg;
  EXPECT_FALSE(reg.OpenKey("\\Tolvane 2.0\\", false));
  EXPECT_FALSE(reg.KeyExists("\\Tolvane 2.0\\"));
  ASSERT_TRUE(reg.OpenKey("\\Tolvane 2.0\\", true));
  EXPECT_EQ(reg.CurrentPath(), "Tolvane 2.0");
  EXPECT_TRUE(reg.KeyExists("/TOLVANE 2.0"));  // names ignore case
  EXPECT_TRUE(FileExists(TRegistry::KeyFileName("Tolvane 2.0")));
  EXPECT_EQ(ExtractFilePath(TRegistry::KeyFileName("Tolvane 2.0")), FDir.Path() + "kestrel/registry/");
  EXPECT_FALSE(reg.OpenKey("\\", true));  // the root holds no values
  EXPECT_TRUE(reg.OpenKey("", false));  // relative: the open key itself
  EXPECT_EQ(reg.CurrentPath(), "Tolvane 2.0");
  reg.CloseKey();
  EXPECT_FALSE(reg.OpenKey("", true));
}

TEST_F(RegistryTest, StringValuesPersistAcrossObjects) {
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Tolvane 2.0\\", true));
    reg.WriteString("SourceDir", "/home/u/src");
    reg.WriteString("OutputDir", "");
    reg.WriteString("Odd=Name;x", " line one\r\nline two %41 ");
    reg.WriteString("sourcedir", "/home/u/src2");  // same value, other case
  }
  TRegistry reg;
  EXPECT_EQ(reg.ReadString("SourceDir"), "");  // no key open
  ASSERT_TRUE(reg.OpenKey("\\tolvane 2.0", false));
  EXPECT_EQ(reg.ReadString("SOURCEDIR"), "/home/u/src2");
  EXPECT_TRUE(reg.ValueExists("OutputDir"));
  EXPECT_EQ(reg.ReadString("OutputDir"), "");
  EXPECT_EQ(reg.ReadString("Odd=Name;x"), " line one\r\nline two %41 ");
  EXPECT_FALSE(reg.ValueExists("Missing"));
  EXPECT_EQ(reg.ReadString("Missing"), "");
  EXPECT_TRUE(reg.DeleteValue("outputdir"));
  EXPECT_FALSE(reg.DeleteValue("OutputDir"));
  EXPECT_FALSE(reg.ValueExists("OutputDir"));
  reg.CloseKey();
  EXPECT_EQ(reg.CurrentPath(), "");
  try {
    reg.WriteString("x", "y");
    ADD_FAILURE() << "wrote without an open key";
  } catch (const ERegistryException& e) {
    EXPECT_STREQ(e.what(), "Failed to set data for 'x'");
  }
}

TEST_F(RegistryTest, RelativePathsAndSubkeys) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("\\Software\\Corvane", true));
  EXPECT_TRUE(reg.KeyExists("\\Software"));  // parents are made too
  ASSERT_TRUE(reg.OpenKey("Tools", true));   // below the open key
  EXPECT_EQ(reg.CurrentPath(), "Software\\Corvane\\Tools");
  reg.WriteString("v", "1");
  TRegistry other;
  ASSERT_TRUE(other.OpenKey("/software/corvane/tools/", false));
  EXPECT_EQ(other.ReadString("V"), "1");
  ASSERT_TRUE(other.OpenKey("\\Software", false));
  EXPECT_FALSE(other.ValueExists("v"));
}

TEST_F(RegistryTest, KeyPathsCannotLeaveTheRegistryFolder) {
  const std::string folder = FDir.Path() + "kestrel/registry/";
  for (const char* key : {"..\\..\\..\\escape", "../../x", "..", ".", "a/../../b", "\x01/\xFF"}) {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(key, true)) << key;
    reg.WriteString("v", key);
    const std::string file = TRegistry::KeyFileName(reg.CurrentPath());
    EXPECT_EQ(ExtractFilePath(file), folder) << key;
    EXPECT_NE(ExtractFileName(file)[0], '.') << key;
    EXPECT_TRUE(FileExists(file)) << key;
    EXPECT_EQ(reg.ReadString("v"), key);
  }
  EXPECT_FALSE(FileExists(FDir.Path() + "escape.key"));
  TRegistry reg;
  EXPECT_FALSE(reg.OpenKey(std::string(300, 'k'), true));  // too long for a file name
}
