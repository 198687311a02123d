// Encrypted firmware files and audio files loaded into a product.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "ostrel/firmware/formats_fixtures.h"
#include "ostrel/products/lcdkeypads.h"

namespace ostrel {
namespace {

namespace fx = test::fixtures;
namespace fs = std::filesystem;

fx::CefHeaderFields Header() {
  fx::CefHeaderFields f;
  f.count = 4;  // header, address and two payload records
  f.family = 0xA1;
  f.product = 113;
  f.major = 3;
  f.minor = 4;
  f.build = 5;
  return f;
}

TEST(ProductSources, LoadFromCEFFillsTheFirstAreas) {
  TFileCEF reader;
  ASSERT_TRUE(reader.LoadFromString(fx::CefSection(Header(), 0xE0000, 0xE001F, 7)));
  TW358_NEWLCD product;
  ASSERT_TRUE(product.LoadFromCEF(reader));
  EXPECT_EQ(product.FProductCode, 113);
  EXPECT_EQ(product.FFamilyCode, 0xA1);
  EXPECT_TRUE(product.FFirmwareVersion.IsEqualValue(3, 4, 5));
  EXPECT_TRUE(product.FRecordVersion.IsEqualValue(0, 0, 0));
  EXPECT_TRUE(product.FName.empty());
  EXPECT_EQ(product.FCategory, 0);
  TPart* part = product.FParts.GetPart(0);
  EXPECT_TRUE(part->FSelected);
  EXPECT_EQ(part->FEncryptionID, 0x5A);
  EXPECT_EQ(part->FStructure.FStartAddress, 0xE0000u);
  EXPECT_EQ(part->FStructure.FEndAddress, 0xE001Fu);
  TArea* area = part->GetArea(0);
  EXPECT_EQ(area->Empty, 0);
  ASSERT_EQ(area->Size, 32);
  TSectionCEF* section = reader.Sections.GetSection(0);
  for (int32_t i = 0; i < 32; ++i) EXPECT_EQ(area->GetMemory(i), section->Firmware.GetMemory(i)) << i;
}

TEST(ProductSources, LoadFromCEFWithASectionForAMissingPartFails) {
  std::string bytes;
  for (int i = 0; i < 3; ++i) bytes += fx::CefSection(Header(), 0xE0000, 0xE001F, uint8_t(i));
  TFileCEF reader;
  ASSERT_TRUE(reader.LoadFromString(bytes));
  ASSERT_EQ(reader.Sections.Count(), 3);
  TW358_NEWLCD product;
  EXPECT_FALSE(product.LoadFromCEF(reader));
}

// A WAV is accepted when it has a data chunk, wherever it stands (a real file
// has its "fmt " chunk first).
TEST(ProductSources, LoadAudioDataNeedsADataChunk) {
  struct Row {
    std::string wav;
    bool ok;
  };
  const Row rows[] = {
      {fx::Wav({fx::WavChunk("data", "abcd")}), true},
      {fx::Wav({fx::WavChunk("DATA", "abcd")}), true},
      {fx::Wav({fx::WavChunk("fmt ", fx::FmtPcm8()), fx::WavChunk("data", "ab")}), true},
      {fx::Wav({fx::WavChunk("fmt ", fx::FmtPcm8())}), false},
      {"not a wav file", false},
  };
  std::string pattern = (fs::temp_directory_path() / "o8srcXXXXXX").string();
  const fs::path folder = mkdtemp(pattern.data());
  int n = 0;
  for (const Row& row : rows) {
    const fs::path file = folder / ("a" + std::to_string(n++) + ".wav");
    std::ofstream(file, std::ios::binary) << row.wav;
    TW358_NEWLCD product;
    product.FFileKind = 2;
    EXPECT_EQ(product.LoadAudioData(file.string()), row.ok) << n;
    // Every part of a multi-part product is marked for use after a good load.
    EXPECT_EQ(product.FParts.GetPart(1)->FSelected, row.ok) << n;
  }
  std::error_code ec;
  fs::remove_all(folder, ec);
}

}  // namespace
}  // namespace ostrel
