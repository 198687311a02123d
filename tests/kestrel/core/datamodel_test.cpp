#include "kestrel/core/datamodel.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/exception.h"
#include "platform/files.h"
#include "tests/kestrel/core/binding_helpers.h"

namespace {

using kestrel::TfrmDataModel;

// Built beside the test program, stamped 2016.4.0.7 (tests/kestrel/common/extra.cmake).
std::string Stamped() { return platform::ProgramFolder() + "libversion_stamped.so"; }

TEST(DataModel, TakesEachFilesNumbersAsTheProgramUsesThem) {
  TfrmDataModel model({Stamped(), Stamped(), "/nonexistent/Utility/Tallowin"});
  EXPECT_EQ(model.MainVersion.DecimalText().str(), "4.00.007");
  EXPECT_EQ(model.CopyrightYear, 2016);
  EXPECT_EQ(model.EngineVersion.Major(), 224) << "2016 cut to its low 8 bits";
  EXPECT_EQ(model.EngineVersion.Minor(), 4);
  EXPECT_EQ(model.EngineVersion.Build(), 0);
  EXPECT_EQ(model.EngineInternalBuild, 7);
  EXPECT_TRUE(model.UtilityVersion.IsEqualValue(0, 0, 0)) << "a missing utility reads as 0.0.0";
  EXPECT_FALSE(model.Connected);

  EXPECT_EQ(kestrel::AboutVersionText(&model, false), "Version: 4.0.7");
  EXPECT_EQ(kestrel::AboutVersionText(&model, true), "Kestrel: 4.0.7  /  Engine: 224.4.0.007");
  EXPECT_NE(kestrel::AboutYearText(&model).find("2016"), std::string::npos);
}

TEST(DataModel, ReReadingSeesAReplacedLibraryAndAMissingOneAsZero) {
  // The copy lies in a folder of this test's own, not beside the test program
  // where every test process of the build writes.
  kestrel_test::TempFolder folder;
  const std::string copy = folder.Str() + "datamodel-engine.so";
  std::filesystem::copy_file(Stamped(), copy, std::filesystem::copy_options::overwrite_existing);
  TfrmDataModel model({Stamped(), copy, copy});
  EXPECT_EQ(model.EngineInternalBuild, 7);
  EXPECT_EQ(model.UtilityVersion.DecimalText().str(), "4.00.007");
  std::filesystem::remove(copy);
  model.ReadVersions();
  EXPECT_TRUE(model.EngineVersion.IsEqualValue(0, 0, 0));
  EXPECT_EQ(model.EngineInternalBuild, 0);
  EXPECT_TRUE(model.UtilityVersion.IsEqualValue(0, 0, 0));
  EXPECT_EQ(model.CopyrightYear, 2016);
}

TEST(DataModel, TheFilesAreFoundInTheProgramsFolder) {
  const kestrel::TVersionFiles files = kestrel::ProgramVersionFiles();
  EXPECT_EQ(files.Program, platform::ProgramPath());
  EXPECT_EQ(files.Engine, platform::ProgramFolder() + "libOstrel.so");
  EXPECT_EQ(files.Utility, platform::ProgramFolder() + "Utility/Tallowin");
}

TEST(DataModel, TheAboutTextsNeedADataModule) {
  try {
    kestrel::AboutVersionText(nullptr, false);
    FAIL() << "no exception";
  } catch (const platform::Exception& e) {
    EXPECT_STREQ(e.what(), "Data Module Not Assigned");
  }
}

}  // namespace
