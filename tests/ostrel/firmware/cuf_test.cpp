#include "ostrel/firmware/cuf.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "model_test_util.h"
#include "platform/datetime.h"
#include "test_util.h"

namespace ostrel {
namespace {

using test::B;
using test::LE32;
using test::MessageOf;

using Bytes = std::vector<uint8_t>;

std::string Str(const Bytes& b) { return std::string(b.begin(), b.end()); }

std::string DateBytes(double value) {
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  std::string s;
  for (int i = 0; i < 8; ++i) s += static_cast<char>(bits >> (8 * i));
  return s;
}

uint32_t ZlibCRC(const std::string& bytes) {
  return static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

const std::string kTitleLine = "Corvane File: Corvane Update File (CUF Format)\r\n";

// A minimal product block: record version, product code, name line, part
// count, the parts, the CRC. It stamps the product code and the record
// version into the container, as a product does.
class TTestBlock : public TCUFProductBlock {
 public:
  TTestBlock() {
    auto part = std::make_unique<TProcessor>();
    part->Clear();
    part->FPartType = 0x42;
    part->FSelected = true;
    part->FStructure.FVersion.SetValue(1, 2, 3);
    auto area = std::make_unique<TAreaFirmware>();
    area->Name = "Firmware";
    area->StartAddress = 0x100;
    area->EndAddress = 0x10F;
    area->Allocate();
    for (int i = 0; i < 16; ++i) area->SetMemory(i, static_cast<uint8_t>(0xA0 + i));
    part->Add(std::move(area));
    Parts.Add(std::move(part));
  }

  bool SaveBlock(TFileCUF& f) override {
    f.ResetCRC();
    f.ProductCode = ProductCode;
    f.RecordVersion.Assign(RecordVersion);
    if (!RecordVersion.Save(&f) || !f.WriteByte(ProductCode) || !f.WriteLine(Name) || !f.WriteInteger(Parts.Count()))
      return false;
    for (TPart* p : Parts)
      if (!p->Save(&f)) return false;
    return f.WriteLongWord(f.GetCRC());
  }

  bool LoadBlock(TFileCUF& f) override {
    f.ResetCRC();
    int32_t count = 0;
    if (!RecordVersion.Load(&f) || !f.ReadByte(ProductCode) || !f.ReadLine(Name) || !f.ReadInteger(count) ||
        count != Parts.Count())
      return false;
    for (TPart* p : Parts)
      if (!p->Load(&f)) return false;
    const uint32_t crc = f.GetCRC();
    uint32_t stored = 0;
    return f.ReadLongWord(stored) && stored == crc;
  }

  const TPartList* DirectoryParts() const override { return &Parts; }

  TVersion RecordVersion{1, 0, 0};
  uint8_t ProductCode = 0x41;
  std::string Name = "Test product";
  TPartList Parts;
};

// The container content of the golden file.
void Fill(TFileCUF& f) {
  f.ProductDate = 45000.5;
  f.VariantMajor = 2;
  f.VariantMinor = 3;
  f.FamilyCode = 0x07;
  f.Category = 0x05;
  f.FirmwareVersion.SetValue(1, 2, 3);
  f.MaxVersion.SetValue(9, 0x99, 255);
  f.ProtocolId = 0x22;
  f.ProductIds.Add(std::make_unique<TProductID>(0x41, 0x07, TVersion(2, 3, 0)));
  f.ProductIds.Add(std::make_unique<TProductID>(0x41, 0x07, TVersion(2, 4, 0)));
  f.SerialNumbers.Add("12345678");
  f.SerialNumbers.Add("ABCD-99");
  const uint8_t extra[] = {1, 2, 3, 4, 5, 6};
  f.ExtraData.Write(extra, 6);
}

Bytes Written(TFileCUF& f, TTestBlock& block) {
  Bytes bytes;
  if (!f.WriteToBytes(block, bytes)) ADD_FAILURE() << "write failed: " << f.ErrorText();
  return bytes;
}

Bytes GoldenFile(uint8_t format = 5) {
  TFileCUF f;
  if (format != 5) f.SetWriteFormat(format);
  Fill(f);
  TTestBlock block;
  return Written(f, block);
}

// The stored form of the test block's part.
std::string PartBytes() {
  TTestBlock block;
  test::TBytesFile scratch;
  scratch.SetFormatVersion(5);
  EXPECT_TRUE(block.Parts.GetPart(0)->Save(&scratch));
  return scratch.Bytes();
}

struct Layout {
  size_t protocol = 101, directory = 0, extra = 0, block = 0, data = 0;
};

// The expected bytes of the golden file, field by field.
std::string ExpectedGolden(double today, Layout& at) {
  std::string e = kTitleLine;
  e += B({5, 0, 0}) + DateBytes(today) + DateBytes(45000.5);
  e += B({0, 2, 3, 0x41, 0x07, 0x05}) + B({1, 2, 3}) + B({0, 0, 0}) + B({9, 0x99, 255}) + B({1, 0, 0});
  EXPECT_EQ(e.size(), 85u);
  const size_t sectionTable = e.size();
  e += LE32(3) + std::string(12, '\0');
  EXPECT_EQ(e.size(), at.protocol);
  e += B({0x22});
  e += LE32(2) + B({0x41, 0x07, 2, 3, 0}) + B({0x41, 0x07, 2, 4, 0});
  e += LE32(2) + B({0xF0, 0x31, 0x6F, 0x3B, 0xF9, 0x2D, 0x55, 0x55}) + "\r\n" +
       B({0xF7, 0x37, 0x4A, 0x12, 0x93, 0xA9, 0xFC}) + "\r\n";
  at.directory = e.size();
  const std::string part = PartBytes();
  const size_t directorySize = 1 + 5 + 21;
  const size_t extraSize = 4 + 6;
  at.extra = at.directory + directorySize;
  at.block = at.extra + extraSize;
  const std::string blockHead = B({1, 0, 0, 0x41}) + "Test product\r\n" + LE32(1);
  at.data = at.block + blockHead.size() + part.size() - 16;
  e += B({1, 0, 26, 1, 0x42, 1});
  e += B({0, 1, 1, 2, 3}) + LE32(static_cast<uint32_t>(at.data)) + LE32(16) + LE32(0x100) + LE32(0x10F);
  e += LE32(6) + B({1, 2, 3, 4, 5, 6});
  const std::string block = blockHead + part;
  e += block + LE32(ZlibCRC(block));
  e.replace(sectionTable + 4, 12,
            LE32(static_cast<uint32_t>(at.protocol)) + LE32(static_cast<uint32_t>(at.directory)) +
                LE32(static_cast<uint32_t>(at.extra)));
  return e;
}

// ---- The golden file ------------------------------------------------------------

TEST(CufWrite, ContainerWithAKnownProductBlockMatchesItsGoldenBytes) {
  const double before = platform::Date();
  const Bytes bytes = GoldenFile();
  const double after = platform::Date();
  Layout at;
  std::string expected = ExpectedGolden(before, at);
  if (before != after && Str(bytes).substr(51, 8) == DateBytes(after)) expected.replace(51, 8, DateBytes(after));
  ASSERT_EQ(Str(bytes), expected);

  EXPECT_EQ(Str(bytes).substr(0, 48), kTitleLine);
  EXPECT_EQ(bytes[48], 5);
  EXPECT_EQ(bytes[at.protocol], 0x22);
  EXPECT_EQ(bytes[at.directory], 1);                     // one part entry
  EXPECT_EQ(Str(bytes).substr(at.extra, 4), LE32(6));    // the extra size
  EXPECT_EQ(Str(bytes).substr(at.data, 16), B({0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA,
                                                0xAB, 0xAC, 0xAD, 0xAE, 0xAF}));
}

TEST(CufWrite, SavingTheSameContentTwiceGivesIdenticalBytes) {
  TFileCUF f;
  Fill(f);
  TTestBlock block;
  const Bytes first = Written(f, block);
  const Bytes second = Written(f, block);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first, GoldenFile());
  EXPECT_EQ(f.SerialNumbers.Strings(0), "12345678");  // the plain texts stay

  test::TempDir dir;
  const std::string path = dir.File("golden.CUF");
  ASSERT_TRUE(f.WriteFile(path, block));
  EXPECT_EQ(test::ReadFileBytes(path), first);
  EXPECT_FALSE(f.IsOpen());
}

TEST(CufWrite, SaveToFileLeavesTheStreamOpenForTheProductBlock) {
  test::TempDir dir;
  const std::string path = dir.File("two-pass.cuf");
  TFileCUF f;
  Fill(f);
  TTestBlock block;
  // The writer's own two passes over the file.
  for (int pass = 0; pass < 3; ++pass) {
    ASSERT_TRUE(f.SaveToFile(path));
    ASSERT_TRUE(f.IsOpen());
    ASSERT_TRUE(block.SaveBlock(f));
    f.Close();
    f.FillDirectory(block.Parts);
  }
  EXPECT_EQ(test::ReadFileBytes(path), GoldenFile());
}

// ---- Reading ----------------------------------------------------------------------

void ExpectGoldenContent(TFileCUF& f) {
  EXPECT_EQ(f.Status, fhsCurrent);
  EXPECT_TRUE(f.FileVersion.IsEqualValue(5, 0, 0));
  EXPECT_EQ(f.FileTitle.str(), std::string(kCUFTitle));
  EXPECT_EQ(f.ProductDate, 45000.5);
  EXPECT_EQ(f.VariantMajor, 2);
  EXPECT_EQ(f.VariantMinor, 3);
  EXPECT_EQ(f.ProductCode, 0x41);
  EXPECT_EQ(f.FamilyCode, 0x07);
  EXPECT_EQ(f.Category, 0x05);
  EXPECT_TRUE(f.FirmwareVersion.IsEqualValue(1, 2, 3));
  EXPECT_TRUE(f.MaxVersion.IsEqualValue(9, 0x99, 255));
  EXPECT_TRUE(f.RecordVersion.IsEqualValue(1, 0, 0));
  EXPECT_EQ(f.ProtocolId, 0x22);
  ASSERT_EQ(f.ProductIds.Count(), 2);
  EXPECT_TRUE(f.ProductIds.GetItem(1)->Version.IsEqualValue(2, 4, 0));
  ASSERT_EQ(f.SerialNumbers.Count(), 2);
  EXPECT_EQ(f.SerialNumbers.Strings(0), "12345678");
  EXPECT_EQ(f.SerialNumbers.Strings(1), "ABCD-99");
  ASSERT_EQ(f.Directory.Count(), 1);
  const TSDHeaderPart* part = f.Directory.GetHeaderPart(0);
  EXPECT_EQ(part->PartKind, pkProcessor);
  EXPECT_EQ(part->PartType, 0x42);
  EXPECT_EQ(part->EntrySize, 26);
  ASSERT_EQ(part->Count(), 1);
  EXPECT_EQ(part->GetHeaderArea(0)->DataSize, 16u);
  EXPECT_TRUE(part->GetHeaderArea(0)->Version.IsEqualValue(1, 2, 3));
  EXPECT_EQ(f.ExtraSize, 6);
  ASSERT_EQ(f.ExtraData.Size(), 6);
  EXPECT_EQ(f.ExtraData.GetByte(5), 6);
  ASSERT_EQ(f.Sections.Count(), 3);
  EXPECT_EQ(f.Sections.GetInfo(0)->Position, 101u);
}

TEST(CufRead, GoldenFileReadsBackFromBytesAndFromAFile) {
  const Bytes bytes = GoldenFile();
  {
    TFileCUF f;
    TTestBlock block;
    block.Name.clear();
    ASSERT_TRUE(f.ReadBytes(bytes, block));
    ExpectGoldenContent(f);
    EXPECT_EQ(block.Name, "Test product");
    EXPECT_FALSE(f.IsOpen());
  }
  {
    test::TempDir dir;
    const std::string path = dir.File("golden.cuf");
    test::WriteFileBytes(path, bytes);
    TFileCUF f;
    ASSERT_TRUE(f.LoadFromFile(path));
    EXPECT_TRUE(f.IsOpen());  // left open for the product block
    TTestBlock block;
    ASSERT_TRUE(block.LoadBlock(f));
    f.Close();
    ExpectGoldenContent(f);
    TFileCUF g;
    EXPECT_TRUE(g.LoadAndClose(path));
    EXPECT_FALSE(g.IsOpen());
    EXPECT_TRUE(g.LoadAndCloseBytes(bytes));
  }
}

TEST(CufRead, FormatFourUsesTheOldLineRuleAndItsCRCDiffers) {
  const Bytes five = GoldenFile(5);
  const Bytes four = GoldenFile(4);
  ASSERT_EQ(four.size(), five.size());
  EXPECT_EQ(four[48], 4);
  // Only the header version and the product block's CRC differ.
  std::vector<size_t> differ;
  for (size_t i = 0; i < four.size(); ++i)
    if (four[i] != five[i]) differ.push_back(i);
  ASSERT_FALSE(differ.empty());
  EXPECT_EQ(differ.front(), 48u);
  for (size_t i = 1; i < differ.size(); ++i) EXPECT_GE(differ[i], four.size() - 4);

  Layout at;
  ExpectedGolden(0, at);
  std::string block = Str(five).substr(at.block, five.size() - 4 - at.block);
  // Format 4: each line enters the CRC as a zero byte and its text without the last character.
  auto oldRule = [](std::string s, const std::string& text) {
    const size_t p = s.find(text + "\r\n");
    return s.replace(p, text.size() + 2, std::string(1, '\0') + text.substr(0, text.size() - 1));
  };
  const std::string oldBlock = oldRule(oldRule(block, "Test product"), "Firmware");
  EXPECT_EQ(Str(four).substr(four.size() - 4), LE32(ZlibCRC(oldBlock)));
  EXPECT_EQ(Str(five).substr(five.size() - 4), LE32(ZlibCRC(block)));

  for (const Bytes* file : {&four, &five}) {
    TFileCUF f;
    TTestBlock b;
    EXPECT_TRUE(f.ReadBytes(*file, b));
    EXPECT_EQ(f.Status, file == &four ? fhsOlder : fhsCurrent);
  }
  // A format-4 file with the byte 48 of format 5 fails its CRC.
  Bytes wrong = four;
  wrong[48] = 5;
  TFileCUF f;
  TTestBlock b;
  EXPECT_FALSE(f.ReadBytes(wrong, b));
}

TEST(CufRead, FormatOneFileYieldsOneProductIdEntry) {
  const double today = platform::Date();
  const Bytes one = GoldenFile(1);
  // Header, the version-1 fields, then the product block.
  std::string container = kTitleLine + B({1, 0, 0}) + DateBytes(today) + DateBytes(45000.5) +
                          B({0, 2, 3, 0x41, 0x07, 0x05}) + B({1, 2, 3}) + B({0, 0, 0}) + B({9, 0x99, 255}) +
                          B({1, 0, 0});
  ASSERT_GE(one.size(), container.size());
  EXPECT_EQ(Str(one).substr(0, container.size()).substr(59), container.substr(59));
  EXPECT_EQ(Str(one).substr(container.size(), 4), B({1, 0, 0, 0x41}));

  TFileCUF f;
  TTestBlock block;
  ASSERT_TRUE(f.ReadBytes(one, block));
  EXPECT_EQ(f.Status, fhsOlder);
  ASSERT_EQ(f.ProductIds.Count(), 1);
  const TProductID* id = f.ProductIds.GetItem(0);
  EXPECT_EQ(id->ProductCode, 0x41);
  EXPECT_EQ(id->FamilyCode, 0x07);
  EXPECT_TRUE(id->Version.IsEqualValue(2, 3, 0));
  EXPECT_EQ(f.SerialNumbers.Count(), 0);
  EXPECT_EQ(f.Directory.Count(), 0);
  EXPECT_EQ(f.ExtraSize, 0);
}

struct FormatCase {
  uint8_t format;
  size_t containerSize;  // bytes before the product block
  int productIds, serialNumbers, parts, extraSize;
};

TEST(CufRead, EveryFormatVersionWrittenReadsBack) {
  const FormatCase cases[] = {
      {1, 85, 1, 0, 0, 0},
      {2, 85 + 1 + 14 + 23, 2, 2, 0, 0},
      {3, 85 + 16 + 1 + 14 + 23 + 27, 2, 2, 1, 0},
      {4, 85 + 16 + 1 + 14 + 23 + 27 + 10, 2, 2, 1, 6},
      {5, 85 + 16 + 1 + 14 + 23 + 27 + 10, 2, 2, 1, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.format));
    const Bytes bytes = GoldenFile(c.format);
    EXPECT_EQ(bytes[48], c.format);
    EXPECT_EQ(Str(bytes).substr(c.containerSize, 4), B({1, 0, 0, 0x41}));
    TFileCUF f;
    TTestBlock block;
    ASSERT_TRUE(f.ReadBytes(bytes, block));
    EXPECT_EQ(f.ProductIds.Count(), c.productIds);
    EXPECT_EQ(f.SerialNumbers.Count(), c.serialNumbers);
    EXPECT_EQ(f.Directory.Count(), c.parts);
    EXPECT_EQ(f.ExtraSize, c.extraSize);
    if (c.format >= 3) {
      EXPECT_EQ(f.Sections.GetInfo(1)->Position, 85u + 16 + 1 + 14 + 23);
      EXPECT_EQ(f.Sections.GetInfo(2)->Position, c.format == 3 ? 0u : 85u + 16 + 1 + 14 + 23 + 27);
    }
  }
}

TEST(CufRead, WrongTitleFailsWithStatusTwo) {
  const Bytes good = GoldenFile();
  for (size_t at : {size_t{0}, size_t{8}, size_t{45}}) {
    Bytes bad = good;
    bad[at] = static_cast<uint8_t>(std::islower(bad[at]) ? std::toupper(bad[at]) : std::tolower(bad[at]));
    if (bad[at] == good[at]) bad[at] ^= 0x01;
    TFileCUF f;
    EXPECT_FALSE(f.LoadAndCloseBytes(bad)) << at;
    EXPECT_EQ(f.Status, fhsWrongTitle) << at;
  }
}

TEST(CufRead, NewerFormatLoadsWithStatusThreeAndAFailedLoadIsAFailure) {
  Bytes newer = GoldenFile();
  newer[48] = 6;
  {
    TFileCUF f;
    TTestBlock block;
    ASSERT_TRUE(f.ReadBytes(newer, block));
    EXPECT_EQ(f.Status, fhsNewer);
    EXPECT_EQ(f.FormatVersion(), 5u);
  }
  Bytes truncated(newer.begin(), newer.begin() + 110);
  test::TempDir dir;
  const std::string path = dir.File("newer.CUF");
  test::WriteFileBytes(path, truncated);
  TFileCUF f;
  EXPECT_FALSE(f.LoadAndClose(path));
  EXPECT_EQ(f.Status, fhsNewer);
  EXPECT_EQ(f.ProductIds.Count(), 0);  // nothing half-read
  EXPECT_EQ(f.SerialNumbers.Count(), 0);
  EXPECT_EQ(f.ProtocolId, 0);
  EXPECT_FALSE(f.LoadAndCloseBytes(truncated));
  EXPECT_EQ(f.Status, fhsNewer);
}

// ---- Sizes from the file are bounded --------------------------------------------------

struct PatchCase {
  const char* name;
  size_t Layout::*field;  // null: absolute offset
  size_t offset;
  std::string value;
};

TEST(CufRead, SizesAndCountsBeyondTheFileAreRefused) {
  const Bytes good = GoldenFile();
  Layout at;
  ExpectedGolden(0, at);
  const PatchCase cases[] = {
      {"section count", nullptr, 85, LE32(0x40000000)},
      {"product-ID count", nullptr, 102, LE32(0x7FFFFFFF)},
      {"negative product-ID count", nullptr, 102, LE32(0xFFFFFFFF)},
      {"serial-number count", nullptr, 116, LE32(0x7FFFFFFF)},
      {"part count", &Layout::directory, 0, B({255})},
      {"area count", &Layout::directory, 5, B({200})},
      {"data position past the end", &Layout::directory, 11, LE32(0xFFFFFFF0)},
      {"data size past the end", &Layout::directory, 15, LE32(0x7FFFFFFF)},
      {"extra size", &Layout::extra, 0, LE32(0x7FFFFFFF)},
      {"extra size past the end by one", &Layout::extra, 0,
       LE32(static_cast<uint32_t>(good.size() - at.extra - 4 + 1))},
      {"negative extra size", &Layout::extra, 0, LE32(0xFFFFFFFF)},
  };
  for (const auto& c : cases) {
    Bytes bad = good;
    const size_t offset = (c.field ? at.*c.field : 0) + c.offset;
    std::memcpy(bad.data() + offset, c.value.data(), c.value.size());
    TFileCUF f;
    EXPECT_FALSE(f.LoadAndCloseBytes(bad)) << c.name;
    EXPECT_EQ(f.ProductIds.Count(), 0) << c.name;
    EXPECT_EQ(f.Directory.Count(), 0) << c.name;
    EXPECT_EQ(f.ExtraData.Size(), 0) << c.name;
  }
}

TEST(CufRead, EveryPrefixOfAValidFileIsRefused) {
  const Bytes good = GoldenFile();
  for (size_t n = 0; n < good.size(); ++n) {
    TFileCUF f;
    TTestBlock block;
    ASSERT_FALSE(f.ReadBytes(std::span<const uint8_t>(good.data(), n), block)) << n;
    ASSERT_FALSE(f.IsOpen());
    ASSERT_EQ(f.ProductIds.Count(), 0);
  }
}

TEST(CufRead, ByteFlipsAreRefusedWhereTheFileCanTellAndNeverCrash) {
  const Bytes good = GoldenFile();
  Layout at;
  ExpectedGolden(0, at);
  auto check = [&](const Bytes& bad, size_t first, size_t last) {
    TFileCUF f;
    TTestBlock block;
    const bool ok = f.ReadBytes(bad, block);
    // The title and the product block (which its CRC covers) always tell;
    // the container's own fields lie outside every CRC.
    if (first < 48 || first >= at.block || last >= at.block) {
      EXPECT_FALSE(ok) << first << ".." << last;
    }
    if (!ok) {
      EXPECT_FALSE(f.IsOpen());
      EXPECT_EQ(f.ProductIds.Count(), 0);
      EXPECT_EQ(f.ExtraData.Size(), 0);
    }
  };
  for (size_t i = 0; i < good.size(); ++i)
    for (uint8_t mask : {0x01, 0x80, 0xFF}) {
      Bytes bad = good;
      bad[i] ^= mask;
      check(bad, i, i);
    }
  std::mt19937 rng(2024);
  for (int round = 0; round < 3000; ++round) {
    Bytes bad = good;
    size_t first = bad.size(), last = 0;
    const int flips = 1 + static_cast<int>(rng() % 4);
    for (int k = 0; k < flips; ++k) {
      const size_t i = rng() % bad.size();
      bad[i] ^= static_cast<uint8_t>(1 + rng() % 255);
      first = std::min(first, i);
      last = std::max(last, i);
    }
    check(bad, first, last);
  }
}

// ---- Serial numbers ------------------------------------------------------------------------

TEST(CufSerialNumbers, ScramblerRoundTripsEveryByteAtEveryPosition) {
  for (int32_t key = 0; key < 9; ++key)
    for (int32_t perm = 0; perm < 4; ++perm)
      for (int c = 0; c < 256; ++c) {
        TSerialNumberList s;
        s.KeyIndex = key;
        s.PermutationIndex = perm;
        const std::string plain(1, static_cast<char>(c));
        const std::string scrambled = s.Scramble(plain);
        ASSERT_EQ(scrambled.size(), 1u);
        EXPECT_EQ(s.KeyIndex, (key + 1) % 9);
        EXPECT_EQ(s.PermutationIndex, (perm + 1) % 4);
        s.KeyIndex = key;
        s.PermutationIndex = perm;
        ASSERT_EQ(s.Unscramble(scrambled), plain) << key << " " << perm << " " << c;
        // Plain ASCII never scrambles to a control byte (CR and LF included).
        if (c < 0x80) {
          EXPECT_GE(static_cast<uint8_t>(scrambled[0]), 0x10) << key << " " << perm << " " << c;
        }
      }
}

TEST(CufSerialNumbers, ListRoundTripsThroughItsStoredForm) {
  std::mt19937 rng(5);
  TSerialNumberList list;
  for (int i = 0; i < 50; ++i) {
    std::string s;
    const size_t n = rng() % 20;
    for (size_t k = 0; k < n; ++k) s += static_cast<char>(0x20 + rng() % 0x5F);
    list.Add(s);
  }
  list.Add(std::string(255, 'Z'));
  test::TBytesFile file;
  file.SetFormatVersion(5);
  ASSERT_TRUE(list.Save(&file));
  const std::string stored = file.Bytes();
  EXPECT_EQ(stored.substr(0, 4), LE32(51));
  test::TBytesFile in(stored);
  in.SetFormatVersion(5);
  TSerialNumberList back;
  back.Add("stale");
  ASSERT_TRUE(back.Load(&in));
  ASSERT_EQ(back.Count(), list.Count());
  for (int32_t i = 0; i < list.Count(); ++i) EXPECT_EQ(back.Strings(i), list.Strings(i));
  EXPECT_EQ(in.Remaining(), 0);
  // Assign copies the texts.
  TSerialNumberList copy;
  copy.Assign(back);
  EXPECT_TRUE(copy == back);
}

TEST(CufSerialNumbers, SerialNumberThatWouldScrambleToALineBreakIsRefused) {
  // The first byte that scrambles to LF at the list's first position.
  int lf = -1;
  for (int c = 0; c < 256 && lf < 0; ++c) {
    TSerialNumberList probe;
    if (probe.Scramble(std::string(1, static_cast<char>(c))) == "\n") lf = c;
  }
  ASSERT_GE(lf, 0x80);
  TSerialNumberList list;
  list.Add(std::string(1, static_cast<char>(lf)) + "123");
  EXPECT_EQ(list.UnstorableIndex(), 0);
  test::TBytesFile file;
  EXPECT_FALSE(list.Save(&file));
  EXPECT_EQ(file.Bytes(), "");  // nothing written
  EXPECT_NE(list.ErrorText().find("cannot be stored"), std::string::npos) << list.ErrorText();

  TSerialNumberList longOne;
  longOne.Add("ok");
  longOne.Add(std::string(256, '1'));
  EXPECT_EQ(longOne.UnstorableIndex(), 1);
  EXPECT_FALSE(longOne.Save(&file));
  EXPECT_NE(longOne.ErrorText().find("longer than 255"), std::string::npos) << longOne.ErrorText();

  TFileCUF f;
  f.SerialNumbers.Assign(list);
  TTestBlock block;
  Bytes bytes;
  EXPECT_FALSE(f.WriteToBytes(block, bytes));
  EXPECT_TRUE(bytes.empty());
  EXPECT_EQ(f.ErrorText(), list.ErrorText());
}

// ---- Directory and lists ------------------------------------------------------------------

TEST(CufDirectory, FillDirectoryHasOneEntryPerDataBlock) {
  TPartList parts;
  auto p0 = std::make_unique<TProcessor>();
  p0->Clear();
  p0->FPartType = 7;
  p0->FStructure.FVersion.SetValue(4, 5, 6);
  auto a0 = std::make_unique<TAreaFirmware>();
  a0->StartAddress = 0x1000;
  a0->EndAddress = 0x1FFF;
  a0->Empty = 0;
  a0->BlockInfo = {{500, 16}};
  auto a1 = std::make_unique<TAreaFirmware>();
  a1->BlockInfo = {{900, 9}};  // empty: no data
  p0->Add(std::move(a0));
  p0->Add(std::move(a1));
  auto p1 = std::make_unique<TProcessor>();
  p1->Clear();
  p1->FPartKind = pkFPGA;
  auto a2 = std::make_unique<TAreaFirmware>();
  a2->Kind = akFPGA;
  a2->Empty = 0;
  a2->BlockInfo = {{10, 1}, {20, 2}, {30, 3}};
  p1->Add(std::move(a2));
  parts.Add(std::move(p0));
  parts.Add(std::move(p1));

  TFileCUF f;
  f.FillDirectory(parts);
  ASSERT_EQ(f.Directory.Count(), 2);
  const TSDHeaderPart* d0 = f.Directory.GetHeaderPart(0);
  EXPECT_EQ(d0->PartNumber, 0);
  EXPECT_EQ(d0->PartType, 7);
  ASSERT_EQ(d0->Count(), 2);
  EXPECT_EQ(d0->GetHeaderArea(0)->DataPosition, 500u);
  EXPECT_EQ(d0->GetHeaderArea(0)->DataSize, 16u);
  EXPECT_EQ(d0->GetHeaderArea(0)->StartAddress, 0x1000u);
  EXPECT_EQ(d0->GetHeaderArea(0)->EndAddress, 0x1FFFu);
  EXPECT_TRUE(d0->GetHeaderArea(0)->Version.IsEqualValue(4, 5, 6));
  EXPECT_EQ(d0->GetHeaderArea(1)->AreaNumber, 1);
  EXPECT_EQ(d0->GetHeaderArea(1)->DataPosition, 0u);
  EXPECT_EQ(d0->GetHeaderArea(1)->DataSize, 0u);
  const TSDHeaderPart* d1 = f.Directory.GetHeaderPart(1);
  EXPECT_EQ(d1->PartNumber, 1);
  EXPECT_EQ(d1->PartKind, pkFPGA);
  ASSERT_EQ(d1->Count(), 3);
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(d1->GetHeaderArea(i)->AreaNumber, i);
    EXPECT_EQ(d1->GetHeaderArea(i)->AreaKind, akFPGA);
    EXPECT_EQ(d1->GetHeaderArea(i)->DataPosition, 10u * (i + 1));
  }
  EXPECT_EQ(f.Directory.StoredSize(), 1 + (5 + 2 * 21) + (5 + 3 * 21));
  test::TBytesFile out;
  ASSERT_TRUE(f.Directory.Save(&out));
  const std::string stored = out.Bytes();
  EXPECT_EQ(stored.size(), static_cast<size_t>(f.Directory.StoredSize()));
  EXPECT_EQ(stored.substr(0, 6), B({2, 0, 5 + 2 * 21, pkProcessor, 7, 2}));
  EXPECT_EQ(f.Directory.GetHeaderPart(1)->EntrySize, 5 + 3 * 21);
  test::TBytesFile in(stored);
  TSDHeaderPartList back;
  ASSERT_TRUE(back.Load(&in));
  EXPECT_TRUE(back.SameAs(f.Directory));
}

TEST(CufDirectory, ListErrorsCarryTheirTexts) {
  TSDHeaderAreaList areas;
  TSDHeaderPartList parts;
  TSubHeaderInfoList infos;
  const std::pair<std::function<void()>, const char*> cases[] = {
      {[&] { areas.GetHeaderArea(0); }, "TSDHeaderAreaList index out of bounds"},
      {[&] { areas.Add(nullptr); }, "TSDHeaderAreaList.Add error"},
      {[&] { parts.GetHeaderPart(-1); }, "TSDHeaderPartList index out of bounds"},
      {[&] { parts.Add(nullptr); }, "TSDHeaderPartList.Add error"},
      {[&] { infos.GetInfo(3); }, "TSubHeaderInfoList index out of bounds"},
      {[&] { infos.Add(nullptr); }, "TSDHeaderInfoList.Add error"},
  };
  for (const auto& [f, text] : cases) EXPECT_EQ(MessageOf(f), text);
}

TEST(CufDirectory, ANewContainerHasThreeSectionsAndTheDefaults) {
  TFileCUF f;
  EXPECT_EQ(f.Title.str(), std::string(kCUFTitle));
  EXPECT_TRUE(f.Version.IsEqualValue(5, 0, 0));
  EXPECT_EQ(f.FormatVersion(), 5u);
  ASSERT_EQ(f.Sections.Count(), 3);
  EXPECT_EQ(f.ProductIds.Count(), 0);
  EXPECT_EQ(f.ExtraSize, 0);
  f.SetWriteFormat(4);
  EXPECT_TRUE(f.Version.IsEqualValue(4, 0, 0));
  EXPECT_EQ(f.FormatVersion(), 4u);
}

}  // namespace
}  // namespace ostrel
