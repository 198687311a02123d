// The CSK merge: media of a touch keypad into its update file.
#include <gtest/gtest.h>

#include "ostrel/products/factories.h"

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "keypad_rig.h"
#include "ostrel/api/merge.h"
#include "ostrel/api/ostrelapi.h"
#include "ostrel/firmware/chips.h"
#include "ostrel/firmware/cuf.h"
#include "ostrel/firmware/filecsk.h"
#include "ostrel/firmware/part.h"
#include "ostrel/firmware/sourcereaders.h"
#include "ostrel/firmware/formats_fixtures.h"
#include "platform/files.h"

namespace ostrel {
namespace {

using namespace ostrel::test;
using ostrel::test::fixtures::CskFile;
using ostrel::test::fixtures::CskVersionRecord;

// A touch keypad as the merge sees one: a processor and the CSK part.
class TTouchKeypad : public TProduct {
 public:
  TTouchKeypad() {
    FFamilyCode = 0xA3;
    FProductCode = 105;
    FName = "QD31";
    FParts.Add(std::make_unique<TLPC1788>());
    FParts.Add(std::make_unique<TSDCardCSK>());
  }
  uint8_t CreatePartList() override { return 2; }
  uint8_t CustomAction(int32_t action, const std::vector<int32_t>&) override {
    Actions.push_back(action);
    return 2;
  }
  std::vector<int32_t> Actions;
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

class Merge : public ::testing::Test {
 public:
  void SetUp() override {
    InstallSourceReaders();
    TTouchKeypad product;
    TArea* area = product.FParts.GetPart(0)->GetArea(0);
    area->SetSize(64);
    for (int32_t i = 0; i < 64; ++i) area->SetMemory(i, uint8_t(i));
    area->Empty = 0;
    product.FParts.GetPart(0)->FSelected = true;
    TFileCUF writer;
    writer.SetWriteFormat(4);
    writer.FirmwareVersion.SetValue(1, 2, 3);
    writer.ProductIds.Add(std::make_unique<TProductID>(105, 0xA3, TVersion(0, 0, 0)));
    ASSERT_TRUE(writer.WriteFile(FCuf, product));
  }

  std::string WriteCsk(uint8_t type, bool listed = true) {
    const std::string bytes = CskFile({{"VS", {{"00", CskVersionRecord(0x12, 0x05, type)}}},
                                       {"PI", {{"00", std::string(300, 'p')}}}},
                                      listed);
    WriteAll(FCsk, bytes);
    return bytes;
  }

  int32_t Run(uint8_t kind = cskListed, bool extended = false, const std::string& extra = {}) {
    ++FMade;
    return MergeCSK([](uint8_t) { return new TTouchKeypad(); }, FCuf, FCsk, extra, FOut, kind, extended);
  }

  TTempFolder FFolder;
  std::string FCuf = FFolder.File("keypad.cuf");
  std::string FCsk = FFolder.File("media.csk");
  std::string FOut = FFolder.File("merged.cuf");
  int FMade = 0;
};

TEST_F(Merge, WritesAFormatFiveFileWhoseDirectoryHoldsTheCskRanges) {
  const std::string csk = WriteCsk(6);
  ASSERT_EQ(Run(), mrMerged);
  TFileCUF reader;
  TTouchKeypad back;
  ASSERT_TRUE(reader.ReadFile(FOut, back));
  EXPECT_EQ(reader.FormatVersion(), 5u);
  EXPECT_TRUE(reader.Version.IsEqualValue(5, 0, 0));
  EXPECT_TRUE(reader.FirmwareVersion.IsEqualValue(1, 2, 3));
  ASSERT_GE(reader.Directory.Count(), 2);
  const TSDHeaderPart* part = reader.Directory.Items(1);
  ASSERT_GE(part->Count(), 1);
  const TSDHeaderArea* entry = part->GetHeaderArea(0);
  TArea* media = back.FParts.GetPart(1)->GetArea(0);
  EXPECT_EQ(entry->StartAddress, media->StartAddress);
  EXPECT_EQ(entry->EndAddress, uint32_t(csk.size() - 1));
  EXPECT_EQ(entry->DataSize, uint32_t(csk.size()));
  ASSERT_EQ(media->Size, int32_t(csk.size()));
  for (int32_t i = 0; i < media->Size; ++i) ASSERT_EQ(media->GetData(uint32_t(i)), uint8_t(csk[size_t(i)])) << i;
  // The processor image came through unchanged.
  TArea* image = back.FParts.GetPart(0)->GetArea(0);
  for (int32_t i = 0; i < 64; ++i) ASSERT_EQ(image->GetData(image->StartAddress + uint32_t(i)), uint8_t(i));
  EXPECT_FALSE(platform::FileExists(FOut + ".merge.tmp"));
}

TEST_F(Merge, OlderKindsKeepTheFormatTheFileCameIn) {
  WriteCsk(3);
  ASSERT_EQ(Run(), mrMerged);
  TFileCUF reader;
  TTouchKeypad back;
  ASSERT_TRUE(reader.ReadFile(FOut, back));
  EXPECT_EQ(reader.FormatVersion(), 4u);
}

TEST_F(Merge, RefusalsWriteNothingAndLeaveAnOldOutputAlone) {
  struct Case {
    const char* Name;
    std::function<void(Merge&)> Prepare;
    uint8_t Kind;
    bool Extended;
    int32_t Result;
  };
  const Case cases[] = {
      {"unsupported kind", [](Merge& m) { m.WriteCsk(14); }, cskListed, false, mrNothingDone},
      {"kind 12 through the extended merge", [](Merge& m) { m.WriteCsk(12); }, cskListed, true, mrNothingDone},
      {"no CSK file", [](Merge& m) { platform::DeleteFile(m.FCsk); }, cskListed, false, mrNoCSK},
      {"no update file",
       [](Merge& m) {
         m.WriteCsk(6);
         platform::DeleteFile(m.FCuf);
       },
       cskListed, false, mrNoContainer},
      {"a CSK that points past its end",
       [](Merge& m) {
         std::string bytes = CskFile({{"VS", {{"00", CskVersionRecord(1, 2, 6)}}}}, true);
         // The group's table offset beyond the file.
         bytes[8] = char(0xF0);
         bytes[9] = char(0xFF);
         WriteAll(m.FCsk, bytes);
       },
       cskListed, false, mrNoCSK},
      {"a record longer than the file",
       [](Merge& m) {
         std::string bytes = CskFile({{"VS", {{"00", CskVersionRecord(1, 2, 6)}}}}, true);
         const size_t records = 6 + 16;
         bytes[records + 6] = char(0xFF);
         bytes[records + 7] = char(0xFF);
         bytes[records + 8] = char(0xFF);
         WriteAll(m.FCsk, bytes);
       },
       cskListed, false, mrNoCSK},
  };
  for (const Case& c : cases) {
    SetUp();
    WriteAll(FOut, "old");
    c.Prepare(*this);
    EXPECT_EQ(Run(c.Kind, c.Extended), c.Result) << c.Name;
    EXPECT_EQ(ReadAll(FOut), "old") << c.Name;
    EXPECT_FALSE(platform::FileExists(FOut + ".merge.tmp")) << c.Name;
  }
}

TEST_F(Merge, AMissingVersionRecordMergesAsKindZero) {
  WriteAll(FCsk, CskFile({{"PI", {{"00", std::string(40, 'p')}}}}, true));
  uint8_t asked = 0xFF;
  const int32_t r = MergeCSK(
      [&](uint8_t kind) {
        asked = kind;
        return new TTouchKeypad();
      },
      FCuf, FCsk, {}, FOut, cskListed, false);
  EXPECT_EQ(asked, 0);
  // The CSK part itself needs the version record.
  EXPECT_EQ(r, mrNoCSK);
}

TEST_F(Merge, TheExportsMergeThroughTheCatalogueKeypadAndFillItsVersionBlock) {
  WriteCsk(6);
  // Kind 6 is the catalogue's QD31: the container's version block gets the media version.
  EXPECT_EQ(MergeCUFCSK(FCuf.c_str(), FCsk.c_str(), FOut.c_str(), cskListed), mrMerged);
  ASSERT_TRUE(platform::FileExists(FOut));
  TSDCardCSK media;
  ASSERT_TRUE(media.LoadFromFile(FCsk));
  ASSERT_FALSE(media.FVersion.IsEqualValue(0, 0, 0));
  TFileCUF reader;
  std::unique_ptr<TProduct> back(NewProductByID(0xA3, 105, 0, 0));
  ASSERT_NE(back, nullptr);
  ASSERT_TRUE(reader.ReadFile(FOut, *back));
  ASSERT_EQ(reader.ExtraSize, 6);
  ASSERT_EQ(reader.ExtraData.Size(), 6);
  const uint8_t expected[6] = {0, 0, 0, media.FVersion.Major(), media.FVersion.Minor(), media.FVersion.Build()};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(reader.ExtraData.GetByte(i), expected[i]) << i;
  EXPECT_EQ(MergeCUFCSK(nullptr, nullptr, nullptr, 7), mrNoCSK);
}

}  // namespace
}  // namespace ostrel
