// The firmware catalogue: grouping by product, version and language, the
// reading of the catalogue file, the look-up of a downloaded product file and
// the safe landing of files the server names.
#include "kestrel/core/catalogue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <zlib.h>

#include "kestrel/core/upgradeserver.h"
#include "ostrel/firmware/cuf.h"
#include "platform/files.h"
#include "platform/inifiles.h"
#include "platform/streams.h"
#include "sim/peers.h"
#include "tests/file_limits.h"
#include "updatefile.h"

namespace {

using namespace kestrel;

TFTPProduct Entry(uint8_t family, uint8_t id, uint8_t major, uint8_t minor, const std::string& language,
                  const std::string& file = "f.cuf") {
  TFTPProduct p;
  p.FamilyCode = family;
  p.ProductCode = id;
  p.Name = "Panel";
  p.Version = ostrel::TVersion(major, minor, 0);
  p.Language = language;
  p.File1 = file;
  return p;
}

std::string Versions(const TFTPProductGroup& g) {
  std::string s;
  for (int32_t i = 0; i < g.Count(); ++i) {
    if (!s.empty()) s += " ";
    s += g.Items(i).Version.DecimalText().str();
    for (int32_t j = 0; j < g.Items(i).Count(); ++j) s += ":" + g.Items(i).Items(j).Language;
  }
  return s;
}

TEST(Catalogue, EntriesGroupByCodesVersionAndLanguage) {
  struct Case {
    const char* what;
    std::vector<TFTPProduct> entries;
    int32_t groups;
    std::string firstGroup;
  } cases[] = {
      {"two languages of one version make one row", {Entry(1, 2, 1, 0, "en"), Entry(1, 2, 1, 0, "fr")}, 1,
       "1.00.000:en:fr"},
      {"two versions make one row with both, newest first", {Entry(1, 2, 1, 0, "en"), Entry(1, 2, 2, 0, "en")}, 1,
       "2.00.000:en 1.00.000:en"},
      {"a later language of a version further down joins it",
       {Entry(1, 2, 1, 0, "en"), Entry(1, 2, 2, 0, "en"), Entry(1, 2, 1, 0, "fr")}, 1,
       "2.00.000:en 1.00.000:en:fr"},
      {"a version between two goes between them",
       {Entry(1, 2, 3, 0, "en"), Entry(1, 2, 1, 0, "en"), Entry(1, 2, 2, 0, "en")}, 1,
       "3.00.000:en 2.00.000:en 1.00.000:en"},
      {"a version and language already there add nothing", {Entry(1, 2, 1, 0, "en"), Entry(1, 2, 1, 0, "en")}, 1,
       "1.00.000:en"},
      {"other codes make another row", {Entry(1, 2, 1, 0, "en"), Entry(1, 3, 1, 0, "en"), Entry(2, 2, 1, 0, "en")}, 3,
       "1.00.000:en"},
  };
  for (const Case& c : cases) {
    TFTPProductList list;
    for (const auto& e : c.entries) list.Add(e);
    EXPECT_EQ(list.Count(), c.groups) << c.what;
    EXPECT_EQ(Versions(list.Items(0)), c.firstGroup) << c.what;
  }
}

TEST(Catalogue, ASecondLanguageOfTheNewerVersionIsNoDuplicateVersion) {
  // [1.0 en, 2.0 en] + 2.0 fr: the 2.0 entry gets French, no second 2.0 appears.
  TFTPProductList list;
  list.Add(Entry(1, 2, 1, 0, "en"));
  list.Add(Entry(1, 2, 2, 0, "en"));
  list.Add(Entry(1, 2, 2, 0, "fr"));
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(Versions(list.Items(0)), "2.00.000:en:fr 1.00.000:en");
}

TEST(Catalogue, ProgramEntriesKeepTheirOwnRows) {
  TFTPProductList list;
  TFTPProduct program;
  program.ProgramEntry = true;
  program.Name = kProgramFileName;
  program.Version = ostrel::TVersion(2, 0, 0);
  list.Add(program);
  list.Add(program);
  list.Add(Entry(0, 0, 1, 0, "en"));  // a product with codes 0 does not join a program row
  ASSERT_EQ(list.Count(), 3);
  EXPECT_TRUE(list.Items(0).ProgramEntry());
  EXPECT_FALSE(list.Items(2).ProgramEntry());
}

TEST(Catalogue, AccessOutsideAListAndCopies) {
  TFTPProductList list;
  list.Add(Entry(1, 2, 1, 0, "en"));
  EXPECT_THROW(
      {
        try {
          list.Items(1);
        } catch (const std::exception& e) {
          EXPECT_STREQ(e.what(), "TFTPProductList access error");
          throw;
        }
      },
      std::exception);
  EXPECT_THROW(list.Items(0).Items(-1), std::exception);
  EXPECT_THROW(list.Items(0).Items(0).Items(1), std::exception);
  TFTPProductList copy;
  copy.Assign(list);
  list.Items(0).Items(0).Items(0).Language = "xx";
  EXPECT_EQ(copy.Items(0).Items(0).Items(0).Language, "en");
}

TEST(Catalogue, CodesAndVersionsAsWritten) {
  EXPECT_EQ(ParseCatalogueCode("0x1F"), 31);
  EXPECT_EQ(ParseCatalogueCode("0x00"), 0);
  EXPECT_EQ(ParseCatalogueCode("ff"), 255);
  EXPECT_THROW(ParseCatalogueCode("0xZZ"), std::exception);
  EXPECT_THROW(ParseCatalogueCode("1"), std::exception);
  EXPECT_EQ(ParseCatalogueVersion("2.10.6").DecimalText().str(), "2.10.006");
  EXPECT_EQ(ParseCatalogueVersion("2.10").DecimalText().str(), "0.00.000");
  EXPECT_EQ(ParseCatalogueVersion("").DecimalText().str(), "0.00.000");
  EXPECT_THROW(ParseCatalogueVersion("2.x.6"), std::exception);
  EXPECT_THROW(ParseCatalogueVersion("2.300.6"), std::exception);
}

class CatalogueFile : public ::testing::Test {
 protected:
  void Write(const std::string& text) { std::ofstream(FileName) << text; }
  sim::TTempFolder Folder;
  std::string FileName = Folder.Path() + "/" + kCatalogueFileName;
  std::string Cuf = Folder.Path() + "/CUF/";
  const std::string Programs =
      "[K]\nName=Kestrel.exe\nDescription=Upgrade program\nVersion=2.1.0\nPath=prog\nFile1=Kestrel.exe\n"
      "[O]\nName=Ostrel.dll\nVersion=2.1.0\nPath=prog\nFile1=Ostrel.dll\n"
      "[T]\nName=Tallowin.exe\nVersion=1.0.0\nPath=prog\nFile1=Tallowin.exe\n";
};

TEST_F(CatalogueFile, ReadsSectionsInFileOrderAndSkipsFilesAlreadyHere) {
  Write(Programs +
        "[P1]\nFamily=0x1F\nID=0x02\nName=Panel\nVersion=1.0.0\nLanguage=en\nPath=fw\nFile1=p10en.cuf\n"
        "[P2]\nFamily=0x1F\nID=0x02\nName=Panel\nVersion=1.0.0\nLanguage=fr\nPath=fw\nFile1=p10fr.cuf\n"
        "[P3]\nID=0x05\nName=Other\nVersion=1.0.0\nLanguage=en\nPath=fw\nFile1=here.cuf\n");
  platform::ForceDirectories(Cuf);
  std::ofstream(Cuf + "here.cuf") << "x";
  TFTPProductList list;
  ASSERT_TRUE(ReadCatalogue(FileName, Cuf, list));
  ASSERT_EQ(list.Count(), 4);
  EXPECT_EQ(list.Items(0).First().Name, "Kestrel.exe");
  EXPECT_TRUE(list.Items(2).ProgramEntry());
  EXPECT_EQ(list.Items(3).FamilyCode, 31);
  EXPECT_EQ(Versions(list.Items(3)), "1.00.000:en:fr");
}

TEST_F(CatalogueFile, AMissingFamilyIsZeroAndABadNumberSpoilsTheWhole) {
  Write(Programs + "[P]\nID=0x02\nName=Panel\nVersion=1.0.0\nFile1=a.cuf\n");
  TFTPProductList list;
  ASSERT_TRUE(ReadCatalogue(FileName, Cuf, list));
  EXPECT_EQ(list.Items(3).FamilyCode, 0);
  Write(Programs + "[P]\nID=0x02\nName=Panel\nVersion=1.q.0\nFile1=a.cuf\n");
  EXPECT_FALSE(ReadCatalogue(FileName, Cuf, list));
  EXPECT_EQ(list.Count(), 0);
}

TEST_F(CatalogueFile, ServerNamesThatAreNotPlainFileNamesAreRefused) {
  Write(Programs + "[P]\nID=0x02\nName=Panel\nVersion=1.0.0\nFile1=../x.cuf\n"
                   "[Q]\nID=0x03\nName=Panel\nVersion=1.0.0\nFile1=a/b.cuf\n"
                   "[R]\nID=0x04\nName=Panel\nVersion=1.0.0\nFile1=ok.cuf\n");
  TFTPProductList list;
  TCatalogueReport report;
  ASSERT_TRUE(ReadCatalogue(FileName, Cuf, list, &report));
  EXPECT_EQ(list.Count(), 4);
  EXPECT_EQ(report.RefusedNames, (std::vector<std::string>{"../x.cuf", "a/b.cuf"}));
}

TEST_F(CatalogueFile, FindProductFileAnswersOnlyARealMatch) {
  Write(Programs + "[A]\nFamily=0x01\nID=0x02\nFile1=a.cuf\n"
                   "[B]\nFamily=0x01\nID=0x03\nFile1=b.cuf\n");
  EXPECT_EQ(FindProductFile(FileName, {"fw\\b.cuf"}, 3, 1), "b.cuf");
  EXPECT_EQ(FindProductFile(FileName, {"fw\\a.cuf", "fw\\b.cuf"}, 3, 1), "b.cuf");
  // None of the downloads is the product's: the last section's codes do not make a match.
  EXPECT_EQ(FindProductFile(FileName, {"fw\\other.cuf"}, 3, 1), "");
  EXPECT_EQ(FindProductFile(FileName, {"fw\\a.cuf"}, 3, 1), "");
  EXPECT_EQ(FindProductFile(Folder.Path() + "/none.ini", {"fw\\b.cuf"}, 3, 1), "");
}

TEST(ServerFileNames, OnlyPlainBaseNamesLandInTheirFolder) {
  for (const char* bad : {"", ".", "..", "../x.cuf", "a/b.cuf", "a\\b.cuf", "c:x.cuf", "x\n.cuf"})
    EXPECT_FALSE(IsPlainFileName(bad)) << bad;
  EXPECT_TRUE(IsPlainFileName("Panel 2.10.cuf"));
  EXPECT_EQ(ServerFileName("fw\\sub/x.cuf"), "x.cuf");
  sim::TTempFolder folder;
  std::string path;
  EXPECT_TRUE(PathInsideFolder(folder.Path(), "x.cuf", path));
  EXPECT_EQ(platform::ExtractFileName(path), "x.cuf");
  EXPECT_FALSE(PathInsideFolder(folder.Path(), "../x.cuf", path));
  EXPECT_FALSE(PathInsideFolder(folder.Path() + "/missing", "x.cuf", path));
}

using kestrel_test::UpdateFile;

TEST(SaveDownload, AnUpdateFileIsKeptOnlyWithItsOwnCrcRight) {
  sim::TTempFolder folder;
  std::string path, error;
  ASSERT_TRUE(SaveDownload(folder.Path(), "p.cuf", UpdateFile(true), path, error)) << error;
  EXPECT_EQ(platform::FileSize(path), static_cast<int64_t>(UpdateFile(true).size()));
  EXPECT_FALSE(SaveDownload(folder.Path(), "q.cuf", UpdateFile(false), path, error));
  EXPECT_FALSE(SaveDownload(folder.Path(), "r.CUF", "not a container", path, error));
  EXPECT_FALSE(platform::FileExists(folder.Path() + "/q.cuf"));
  EXPECT_FALSE(platform::FileExists(folder.Path() + "/r.CUF"));
  EXPECT_TRUE(platform::FindFiles(folder.Path(), "*.part").empty());
}

TEST(SaveDownload, ReplacesWholeAndRefusesNamesOutsideTheFolder) {
  sim::TTempFolder folder;
  const std::string sub = folder.Path() + "/CUF";
  std::string path, error;
  ASSERT_TRUE(SaveDownload(sub, "Tallowin.exe", "old", path, error)) << error;
  ASSERT_TRUE(SaveDownload(sub, "Tallowin.exe", "new program", path, error)) << error;
  std::ifstream in(sub + "/Tallowin.exe");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "new program");
  for (const char* bad : {"../x.cuf", "a/b.cuf", ".."}) {
    EXPECT_FALSE(SaveDownload(sub, bad, "x", path, error)) << bad;
    EXPECT_NE(error.find("refused"), std::string::npos);
  }
  EXPECT_FALSE(platform::FileExists(folder.Path() + "/x.cuf"));
}

// A download that does not fit (past the file-size limit, as on a full disk)
// fails with the system's reason, and an older file of that name stays byte
// for byte with nothing beside it.
TEST(SaveDownload, ADownloadThatDoesNotFitLeavesTheOlderFileAndNothingElse) {
  sim::TTempFolder folder;
  const std::string sub = folder.Path() + "/CUF";
  std::string path, error;
  ASSERT_TRUE(SaveDownload(sub, "k10en.cuf", UpdateFile(true), path, error)) << error;
  const std::string program(8192, 'p');
  ASSERT_TRUE(SaveDownload(sub, "Tallowin", "older", path, error)) << error;
  for (const std::string& name : {std::string("k10en.cuf"), std::string("Tallowin")}) {
    SCOPED_TRACE(name);
    std::ifstream in(sub + "/" + name, std::ios::binary);
    const std::string before((std::istreambuf_iterator<char>(in)), {});
    bool saved;
    {
      filetest::TFileSizeLimit limit(64);
      saved = SaveDownload(sub, name, name == "Tallowin" ? program : UpdateFile(true), path, error);
    }
    EXPECT_FALSE(saved);
    EXPECT_NE(error.find(std::strerror(EFBIG)), std::string::npos) << error;
    std::ifstream again(sub + "/" + name, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), {}), before);
    EXPECT_EQ(platform::FindFiles(sub, "*").size(), 2u) << "nothing left beside it";
  }
}

TEST(UpgradeAccount, NamedSettingsWithTheBuiltInDefaults) {
  sim::TTempFolder folder;
  platform::TMemIniFile ini(folder.Path() + "/k.ini");
  platform::TFtpAccount a = ReadUpgradeAccount(ini);
  EXPECT_EQ(a.User, "upgrade");
  EXPECT_EQ(a.Password, "tek71mo");
  EXPECT_EQ(a.Host, std::string(kDefaultUpgradeHost));
  EXPECT_FALSE(a.UseTls);
  EXPECT_EQ(a.CaFile, "");
  ini.WriteString(kUpgradeServerSection, kUpgradeHostKey, "127.0.0.1");
  ini.WriteString(kUpgradeServerSection, kUpgradePasswordKey, "other");
  ini.WriteString(kUpgradeServerSection, kUpgradeUseTlsKey, "1");
  ini.WriteString(kUpgradeServerSection, kUpgradePortKey, "2121");
  ini.WriteString(kUpgradeServerSection, kUpgradeCaFileKey, "/etc/private-ca.pem");
  a = ReadUpgradeAccount(ini);
  EXPECT_EQ(a.Host, "127.0.0.1");
  EXPECT_EQ(a.Password, "other");
  EXPECT_EQ(a.Port, 2121);
  EXPECT_TRUE(a.UseTls);
  EXPECT_EQ(a.CaFile, "/etc/private-ca.pem");
}

}  // namespace
