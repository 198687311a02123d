#include "ostrel/firmware/filecsv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model_test_util.h"
#include "test_util.h"

namespace ostrel {
namespace {

using test::B;
using test::LE32;
using test::MessageOf;

std::string Join(const std::vector<std::string>& lines, const char* eol) {
  std::string s;
  for (const std::string& l : lines) s += l + eol;
  return s;
}

// A language file: header, table lines, one language of 0x100-0x2FF with the
// given record count line and record lines, and the footer.
std::vector<std::string> LanguageFile(int revision, int recordCount, const std::vector<std::string>& records) {
  std::vector<std::string> l = {"CORVANE FILE = CSV FORMAT", "ID = 1", "VERSION = 1", "REVISION = " + std::to_string(revision),
                                "LANGUAGE COUNT = 1", "LCD ID = 3", "LANGUAGE VERSION = 2", "LANGUAGE REVISION = 5",
                                "LANGUAGE ID = 0A", "START ADDR = 100", "END ADDR = 2FF",
                                "RECORD COUNT = " + std::to_string(recordCount), "VERSION = 1", "REVISION = 2",
                                "MEM ID = 4"};
  l.insert(l.end(), records.begin(), records.end());
  l.push_back("FOOTER = END OF LANGUAGE");
  return l;
}

std::vector<std::string> DefaultHeader(int versionCount) {
  return {"CORVANE FILE = CSV FORMAT", "ID = 2", "VERSION = 1", "REVISION = 1", "E2 VERSION LOCATION = 0x1F0",
          "E2 REVISION LOCATION = 1F1", "E2 BUILD LOCATION = 0X1F2", "VERSION COUNT = " + std::to_string(versionCount)};
}

std::vector<std::string> DefaultEntry(const std::vector<std::string>& records) {
  std::vector<std::string> l = {"VERSION MINIMUM = 1",  "REVISION MINIMUM = 0A", "BUILD MINIMUM = 10",
                                "VERSION MAXIMUM = 0x2", "REVISION MAXIMUM = FF", "BUILD MAXIMUM = 255",
                                "RECORD COUNT = " + std::to_string(records.size())};
  l.insert(l.end(), records.begin(), records.end());
  return l;
}

std::vector<std::string> Concat(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

std::string FragmentText(const TLanguageFragment& f) {
  return std::string(reinterpret_cast<const char*>(f.Data.Memory()), static_cast<size_t>(const_cast<TByteStream&>(f.Data).Size()));
}

class FileCSVTest : public ::testing::TestWithParam<const char*> {
 protected:
  bool Load(const std::vector<std::string>& lines) {
    const std::string path = FDir.File("table.csv");
    const std::string text = Join(lines, GetParam());
    test::WriteFileBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
    return FReader.LoadFromFile(path);
  }
  test::TempDir FDir;
  TFileCSV FReader;
};

INSTANTIATE_TEST_SUITE_P(LineEnds, FileCSVTest, ::testing::Values("\r\n", "\n"),
                         [](const auto& info) { return std::string(info.param[0] == '\r' ? "CRLF" : "LF"); });

TEST_P(FileCSVTest, LanguageRecordsFormFragmentsOfConsecutiveRecords) {
  ASSERT_TRUE(Load(LanguageFile(1, 3, {"100,4,ABCD", "0x104,2,EF", "200,1,Z"})));
  EXPECT_EQ(FReader.Id, csvLanguage);
  EXPECT_EQ(FReader.Version.DecimalText().str(), "1.01.000");
  const TLanguageType& t = FReader.Languages;
  EXPECT_EQ(t.Count, 1);
  EXPECT_EQ(t.LcdId, 3);
  EXPECT_EQ(t.Version.DecimalText().str(), "2.05.000");
  ASSERT_EQ(t.Languages.Count(), 1);
  const TLanguage* l = t.Languages.GetLanguage(0);
  EXPECT_EQ(l->Id, 0x0A);
  EXPECT_EQ(l->StartAddress, 0x100);
  EXPECT_EQ(l->EndAddress, 0x2FF);
  EXPECT_EQ(l->RecordCount, 3);
  EXPECT_EQ(l->Version.DecimalText().str(), "1.02.000");
  EXPECT_EQ(l->MemId, 4);
  ASSERT_EQ(l->Fragments.Count(), 2);
  EXPECT_EQ(l->Fragments.GetFragment(0)->Address, 0x100);
  EXPECT_EQ(FragmentText(*l->Fragments.GetFragment(0)), "ABCDEF");
  EXPECT_EQ(l->Fragments.GetFragment(1)->Address, 0x200);
  EXPECT_EQ(FragmentText(*l->Fragments.GetFragment(1)), "Z");
}

TEST_P(FileCSVTest, KeyLinesIgnoreCaseAndTrailingCommas) {
  auto lines = LanguageFile(1, 1, {"100,5,a,b,c,,,"});
  for (std::string& line : lines)
    if (line.find(" = ") != std::string::npos) {
      for (char& c : line) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      line += ",,,,";
    }
  lines[0] = "Corvane File = CSV Format,,,,";
  ASSERT_TRUE(Load(lines));
  // The record's data keeps its commas.
  EXPECT_EQ(FragmentText(*FReader.Languages.Languages[0]->Fragments[0]), "a,b,c");
}

TEST_P(FileCSVTest, VersionBelow1_1HoldsOneRecordMoreThanItSays) {
  const std::vector<std::string> records = {"100,1,A", "101,1,B", "102,1,C"};
  ASSERT_TRUE(Load(LanguageFile(0, 2, records)));
  EXPECT_EQ(FReader.Languages.Languages[0]->RecordCount, 3);
  EXPECT_EQ(FragmentText(*FReader.Languages.Languages[0]->Fragments[0]), "ABC");
  // From 1.1 on the count is taken as it is: the third record stands where the footer must.
  EXPECT_FALSE(Load(LanguageFile(1, 2, records)));
}

TEST_P(FileCSVTest, OneByteRecordWithHexPrefixIsThatByte) {
  struct Case {
    const char* record;
    std::string bytes;
  };
  for (const Case& c : {Case{"100,1,0x41", "A"}, Case{"100,1,0X7e,,", "~"}, Case{"100,2,0x41", "0x"},
                        Case{"100,1,0", "0"}}) {
    SCOPED_TRACE(c.record);
    ASSERT_TRUE(Load(LanguageFile(1, 1, {c.record})));
    EXPECT_EQ(FragmentText(*FReader.Languages.Languages[0]->Fragments[0]), c.bytes);
  }
}

TEST_P(FileCSVTest, RecordOutsideTheRangeIsSkippedWithoutBreakingTheRun) {
  ASSERT_TRUE(Load(LanguageFile(1, 4, {"100,4,ABCD", "2FE,4,WXYZ", "FF,2,QQ", "104,2,EF"})));
  const TLanguage* l = FReader.Languages.Languages[0];
  ASSERT_EQ(l->Fragments.Count(), 1);
  EXPECT_EQ(FragmentText(*l->Fragments[0]), "ABCDEF");
}

TEST_P(FileCSVTest, RecordEndingOnTheLastAddressIsKept) {
  ASSERT_TRUE(Load(LanguageFile(1, 1, {"2FE,2,YZ"})));
  EXPECT_EQ(FragmentText(*FReader.Languages.Languages[0]->Fragments[0]), "YZ");
}

// A file that declares more languages than it holds (or whose later
// language is broken) keeps the languages read through their footers.
TEST_P(FileCSVTest, FewerLanguagesThanDeclaredKeepsTheCompleteOnes) {
  auto twoDeclared = LanguageFile(1, 1, {"100,1,A"});
  twoDeclared[4] = "LANGUAGE COUNT = 2";
  ASSERT_TRUE(Load(twoDeclared));
  EXPECT_EQ(FReader.Languages.Count, 2);  // as declared
  ASSERT_EQ(FReader.Languages.Languages.Count(), 1);
  EXPECT_EQ(FragmentText(*FReader.Languages.Languages[0]->Fragments[0]), "A");

  // The second language breaks off before its footer.
  auto secondBroken = twoDeclared;
  auto second = LanguageFile(1, 1, {"100,1,B"});
  const size_t languageLines = 8;  // the language starts after the header and the table lines
  secondBroken.insert(secondBroken.end(), second.begin() + languageLines, second.end() - 1);  // no footer
  ASSERT_TRUE(Load(secondBroken));
  EXPECT_EQ(FReader.Languages.Languages.Count(), 1);
}

TEST_P(FileCSVTest, MalformedLanguageFilesFailAndLeaveTheReaderCleared) {
  struct Case {
    const char* what;
    std::vector<std::string> lines;
  };
  auto noFooter = LanguageFile(1, 1, {"100,1,A"});
  noFooter.pop_back();
  auto zeroDeclared = LanguageFile(1, 1, {"100,1,A"});
  zeroDeclared[4] = "LANGUAGE COUNT = 0";
  auto wrongKey = LanguageFile(1, 1, {"100,1,A"});
  wrongKey[9] = "BEGIN ADDR = 100";
  auto badTitle = LanguageFile(1, 1, {"100,1,A"});
  badTitle[0] = "CORVANE FILE = TXT FORMAT";
  const Case cases[] = {
      {"no footer", noFooter},
      {"no language declared", zeroDeclared},
      {"key out of order", wrongKey},
      {"wrong title", badTitle},
      {"data shorter than its length", LanguageFile(1, 1, {"100,4,AB"})},
      {"record without length", LanguageFile(1, 1, {"100"})},
      {"address not hexadecimal", LanguageFile(1, 1, {"1G0,1,A"})},
      {"length not decimal", LanguageFile(1, 1, {"100,one,A"})},
      {"negative length", LanguageFile(1, 1, {"100,-1,A"})},
      {"hex byte with no digits", LanguageFile(1, 1, {"100,1,0x"})},
      {"record lines missing", LanguageFile(1, 3, {"100,1,A"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(Load(c.lines));
    EXPECT_EQ(FReader.Id, 0);
    EXPECT_EQ(FReader.Languages.Languages.Count(), 0);
    EXPECT_EQ(FReader.Languages.Count, 0);
  }
}

TEST_P(FileCSVTest, DefaultRecordsFormFragmentsOfConsecutiveAddresses) {
  ASSERT_TRUE(Load(Concat({DefaultHeader(1), DefaultEntry({"10,0x5A,FF", "11,1,0F", "0x13,x80,80"}),
                           {"FOOTER = END OF DEFAULT"}})));
  EXPECT_EQ(FReader.Id, csvDefault);
  const TDefaultType& d = FReader.Defaults;
  EXPECT_EQ(d.VersionLocation, 0x1F0);
  EXPECT_EQ(d.RevisionLocation, 0x1F1);
  EXPECT_EQ(d.BuildLocation, 0x1F2);
  ASSERT_EQ(d.Count(), 1);
  const TDefaultVersion* v = d.GetVersion(0);
  EXPECT_EQ(v->MinVersion.DecimalText().str(), "1.10.010");
  EXPECT_EQ(v->MaxVersion.DecimalText().str(), "2.255.255");
  EXPECT_EQ(v->RecordCount, 3);
  ASSERT_EQ(v->Count(), 2);
  ASSERT_EQ(v->GetFragment(0)->Count(), 2);
  EXPECT_EQ(v->GetFragment(0)->GetItem(0)->Address, 0x10);
  EXPECT_EQ(v->GetFragment(0)->GetItem(0)->Value, 0x5A);
  EXPECT_EQ(v->GetFragment(0)->GetItem(0)->Mask, 0xFF);
  EXPECT_EQ(v->GetFragment(0)->GetItem(1)->Value, 0x01);
  EXPECT_EQ(v->GetFragment(0)->GetItem(1)->Mask, 0x0F);
  ASSERT_EQ(v->GetFragment(1)->Count(), 1);
  EXPECT_EQ(v->GetFragment(1)->GetItem(0)->Address, 0x13);
  EXPECT_EQ(v->GetFragment(1)->GetItem(0)->Value, 0x80);
  EXPECT_EQ(v->GetFragment(1)->Reserved, 0);
}

TEST_P(FileCSVTest, DefaultEntryWithRecordCountZeroHoldsNoRecords) {
  ASSERT_TRUE(Load(Concat({DefaultHeader(2), DefaultEntry({}), DefaultEntry({"20,1,FF"}),
                           {"FOOTER = END OF DEFAULT"}})));
  ASSERT_EQ(FReader.Defaults.Count(), 2);
  EXPECT_EQ(FReader.Defaults.GetVersion(0)->Count(), 0);
  ASSERT_EQ(FReader.Defaults.GetVersion(1)->Count(), 1);
  EXPECT_EQ(FReader.Defaults.GetVersion(1)->GetFragment(0)->GetItem(0)->Address, 0x20);
}

TEST_P(FileCSVTest, MalformedDefaultFilesFail) {
  struct Case {
    const char* what;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"last line not the footer", Concat({DefaultHeader(1), DefaultEntry({"10,1,FF"}), {"END"}})},
      {"no footer", Concat({DefaultHeader(1), DefaultEntry({"10,1,FF"})})},
      {"value not hexadecimal", Concat({DefaultHeader(1), DefaultEntry({"10,G1,FF"}), {"FOOTER = END OF DEFAULT"}})},
      {"value above a byte", Concat({DefaultHeader(1), DefaultEntry({"10,100,FF"}), {"FOOTER = END OF DEFAULT"}})},
      {"mask missing", Concat({DefaultHeader(1), DefaultEntry({"10,1"}), {"FOOTER = END OF DEFAULT"}})},
      {"more entries than the file holds", Concat({DefaultHeader(1000000), DefaultEntry({"10,1,FF"})})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(Load(c.lines));
    EXPECT_EQ(FReader.Defaults.Count(), 0);
    EXPECT_EQ(FReader.Defaults.VersionLocation, 0);
  }
}

TEST_P(FileCSVTest, OtherIdReadsOnlyTheHeader) {
  ASSERT_TRUE(Load({"CORVANE FILE = CSV FORMAT", "ID = 7", "VERSION = 3", "REVISION = 4", "anything"}));
  EXPECT_EQ(FReader.Id, 7);
  EXPECT_EQ(FReader.Version.DecimalText().str(), "3.04.000");
}

TEST(FileCSV, MissingFileFails) {
  test::TempDir dir;
  TFileCSV reader;
  EXPECT_FALSE(reader.LoadFromFile(dir.File("none.csv")));
  EXPECT_FALSE(reader.IsOpen());
}

TEST(FileCSV, ReadKeyTakesDecimalOrHexAfterTheKey) {
  const std::string text = "COUNT = 12\r\nADDR = 0x1fX\r\nOTHER = 1\r\nCOUNT = 1Z\r\n";
  auto mem = std::make_unique<platform::TMemoryStream>();
  mem->Write(text.data(), static_cast<int32_t>(text.size()));
  TFileCSV reader;
  ASSERT_TRUE(reader.OpenStream(std::move(mem)));
  EXPECT_EQ(reader.ReadKey("COUNT = ", 0), 12);
  EXPECT_EQ(reader.ReadKey("ADDR = ", 1), 0x1F);
  EXPECT_EQ(reader.ReadKey("COUNT = ", 0), -1);
  EXPECT_EQ(MessageOf([&] { reader.ReadKey("COUNT = ", 0); }), "'1Z' is not a valid integer value");
  EXPECT_EQ(reader.ReadKey("COUNT = ", 0), -1);  // no line left
}

// ---- Stored forms -----------------------------------------------------------

std::unique_ptr<TLanguageType> SampleLanguages() {
  auto p = std::make_unique<TLanguageType>();
  TLanguageType& t = *p;
  t.Count = 1;
  t.LcdId = 7;
  t.Version.SetValue(2, 3, 4);
  auto l = std::make_unique<TLanguage>();
  l->Id = 9;
  l->StartAddress = 0x100;
  l->EndAddress = 0x1FF;
  l->RecordCount = 2;
  l->Version.SetValue(1, 2, 0);
  l->MemId = 5;
  auto f = std::make_unique<TLanguageFragment>();
  f->Address = 0x120;
  f->Data.Write("hi", 2);
  l->Fragments.Add(std::move(f));
  t.Languages.Add(std::move(l));
  return p;
}

std::unique_ptr<TDefaultType> SampleDefaults() {
  auto p = std::make_unique<TDefaultType>();
  TDefaultType& d = *p;
  d.VersionLocation = 0x10;
  d.RevisionLocation = 0x11;
  d.BuildLocation = 0x12;
  auto v = std::make_unique<TDefaultVersion>();
  v->MinVersion.SetValue(1, 0, 0);
  v->MaxVersion.SetValue(1, 9, 255);
  v->RecordCount = 1;
  auto frag = std::make_unique<TDefaultFragment>();
  frag->Reserved = 3;
  auto item = std::make_unique<TDefaultItem>();
  item->Address = 0x40;
  item->Value = 0xAA;
  item->Mask = 0x0F;
  frag->Add(std::move(item));
  v->Add(std::move(frag));
  d.Add(std::move(v));
  return p;
}

const std::string kLanguageBytes = LE32(1) + B({7, 2, 3, 4}) + LE32(1) + B({9}) + LE32(0x100) + LE32(0x1FF) + LE32(2) +
                                   B({1, 2, 0, 5}) + LE32(1) + LE32(0x120) + LE32(2) + "hi";
const std::string kDefaultBytes = LE32(0x10) + LE32(0x11) + LE32(0x12) + LE32(1) + B({1, 0, 0, 1, 9, 255}) + LE32(1) +
                                  LE32(3) + LE32(1) + LE32(0x40) + B({0xAA, 0x0F});

TEST(StoredForm, LanguageTableLayout) {
  auto tHolder = SampleLanguages();
  TLanguageType& t = *tHolder;
  EXPECT_EQ(test::Saved([&](TFileBase* f) { return t.Save(f); }), kLanguageBytes);
  test::TBytesFile in(kLanguageBytes);
  TLanguageType back;
  ASSERT_TRUE(back.Load(&in));
  EXPECT_EQ(test::Saved([&](TFileBase* f) { return back.Save(f); }), kLanguageBytes);
}

TEST(StoredForm, DefaultTableLayoutLeavesRecordCountAndFlagOut) {
  auto dHolder = SampleDefaults();
  TDefaultType& d = *dHolder;
  d.GetVersion(0)->Matched = 1;
  EXPECT_EQ(test::Saved([&](TFileBase* f) { return d.Save(f); }), kDefaultBytes);
  test::TBytesFile in(kDefaultBytes);
  TDefaultType back;
  ASSERT_TRUE(back.Load(&in));
  EXPECT_EQ(back.GetVersion(0)->RecordCount, 0);
  EXPECT_EQ(test::Saved([&](TFileBase* f) { return back.Save(f); }), kDefaultBytes);
}

TEST(StoredForm, EveryTruncationFailsAndLeavesTheTableCleared) {
  for (size_t n = 0; n < kLanguageBytes.size(); ++n) {
    test::TBytesFile in(kLanguageBytes.substr(0, n));
    auto tHolder = SampleLanguages();
  TLanguageType& t = *tHolder;
    EXPECT_FALSE(t.Load(&in)) << n;
    EXPECT_EQ(t.Languages.Count(), 0) << n;
  }
  for (size_t n = 0; n < kDefaultBytes.size(); ++n) {
    test::TBytesFile in(kDefaultBytes.substr(0, n));
    auto dHolder = SampleDefaults();
  TDefaultType& d = *dHolder;
    EXPECT_FALSE(d.Load(&in)) << n;
    EXPECT_EQ(d.Count(), 0) << n;
  }
}

TEST(StoredForm, SizesAndCountsBeyondTheFileAreRefused) {
  // A fragment that claims 2 GB, and a language list that claims 2^31-1 entries.
  std::string bigFragment = kLanguageBytes;
  bigFragment.replace(bigFragment.size() - 6, 4, LE32(0x7FFFFFFF));
  test::TBytesFile in1(bigFragment);
  TLanguageType t;
  EXPECT_FALSE(t.Load(&in1));
  std::string bigList = kLanguageBytes;
  bigList.replace(8, 4, LE32(0x7FFFFFFF));
  test::TBytesFile in2(bigList);
  EXPECT_FALSE(t.Load(&in2));
  std::string negative = kDefaultBytes;
  negative.replace(12, 4, LE32(0xFFFFFFFF));
  test::TBytesFile in3(negative);
  TDefaultType d;
  EXPECT_FALSE(d.Load(&in3));
}

TEST(LanguageModel, AssignIsDeepAndLeavesRecordCountOut) {
  auto tHolder = SampleLanguages();
  TLanguageType& t = *tHolder;
  TLanguageType copy;
  copy.Assign(t);
  t.Languages[0]->Fragments[0]->Data.SetByte(0, 'X');
  EXPECT_EQ(copy.Languages[0]->Fragments[0]->Data.GetByte(0), 'h');
  EXPECT_EQ(copy.Languages[0]->RecordCount, 0);
  EXPECT_EQ(copy.Languages[0]->MemId, 5);
  EXPECT_EQ(copy.Count, 1);
}

TEST(LanguageModel, IndexErrorsCarryTheirTexts) {
  auto tHolder = SampleLanguages();
  TLanguageType& t = *tHolder;
  EXPECT_EQ(MessageOf([&] { t.Languages.GetLanguage(1); }), "TLanguageList access error");
  EXPECT_EQ(MessageOf([&] { t.Languages.GetLanguage(-1); }), "TLanguageList access error");
  EXPECT_EQ(MessageOf([&] { t.Languages[0]->Fragments.GetFragment(1); }), "TLanguageFrgamentList access error");
  EXPECT_EQ(MessageOf([&] { t.Languages.Add(nullptr); }), "TLanguageList addition error");
  EXPECT_EQ(MessageOf([&] { t.Languages[0]->Fragments.Add(nullptr); }), "TLanguageFragmentList addition error");
  auto dHolder = SampleDefaults();
  TDefaultType& d = *dHolder;
  EXPECT_EQ(MessageOf([&] { d.GetVersion(1); }), "TDefaultType access error");
  EXPECT_EQ(MessageOf([&] { d.GetVersion(0)->GetFragment(1); }), "TDefaultVersion access error");
  EXPECT_EQ(MessageOf([&] { d.GetVersion(0)->GetFragment(0)->GetItem(1); }), "TDefaultFrgament access error");
}

TEST(DefaultModel, MergeMatchingAppendsLaterMatchesToTheFirst) {
  TDefaultType d;
  auto entry = [&](TVersion min, TVersion max, int32_t address) {
    auto v = std::make_unique<TDefaultVersion>();
    v->MinVersion = min;
    v->MaxVersion = max;
    auto frag = std::make_unique<TDefaultFragment>();
    auto item = std::make_unique<TDefaultItem>();
    item->Address = address;
    frag->Add(std::move(item));
    v->Add(std::move(frag));
    d.Add(std::move(v));
  };
  entry({1, 0, 0}, {1, 9, 255}, 0x10);
  entry({3, 0, 0}, {3, 0, 0}, 0x30);
  entry({1, 5, 0}, {2, 0, 0}, 0x20);
  EXPECT_EQ(d.MergeMatching(TVersion(1, 6, 0)), 0);
  ASSERT_EQ(d.GetVersion(0)->Count(), 2);
  EXPECT_EQ(d.GetVersion(0)->GetFragment(0)->GetItem(0)->Address, 0x10);
  EXPECT_EQ(d.GetVersion(0)->GetFragment(1)->GetItem(0)->Address, 0x20);
  EXPECT_EQ(d.GetVersion(0)->Matched, 1);
  EXPECT_EQ(d.GetVersion(2)->Matched, 0);
  EXPECT_EQ(d.GetVersion(2)->Count(), 1);
  EXPECT_EQ(d.MergeMatching(TVersion(2, 0, 0)), 2);
  EXPECT_EQ(d.MergeMatching(TVersion(2, 0, 1)), -1);
}

TEST(DefaultModel, ClearEmptiesEntryAndTable) {
  auto dHolder = SampleDefaults();
  TDefaultType& d = *dHolder;
  TDefaultVersion* v = d.GetVersion(0);
  v->Clear();
  EXPECT_EQ(v->Count(), 0);
  EXPECT_EQ(v->MaxVersion.DecimalText().str(), "0.00.000");
  EXPECT_EQ(v->RecordCount, 0);
  d.Clear();
  EXPECT_EQ(d.Count(), 0);
  EXPECT_EQ(d.BuildLocation, 0);
}

}  // namespace
}  // namespace ostrel
