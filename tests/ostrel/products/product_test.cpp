#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ostrel/firmware/cuf.h"
#include "ostrel/products/lcdkeypads.h"
#include "platform/exception.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "o8prodXXXXXX").string();
    Path = mkdtemp(pattern.data());
  }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(Path, ec);
  }
  fs::path Path;
};

std::vector<uint8_t> ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Records where the product block starts, then hands it to the product.
class TBlockSpy : public TCUFProductBlock {
 public:
  explicit TBlockSpy(TProduct& product) : FProduct(product) {}
  bool SaveBlock(TFileCUF& file) override { return FProduct.SaveToFile(file); }
  bool LoadBlock(TFileCUF& file) override {
    Start = file.GetPosition();
    return FProduct.LoadFromFile(file);
  }
  const TPartList* DirectoryParts() const override { return FProduct.DirectoryParts(); }
  int64_t Start = -1;

 private:
  TProduct& FProduct;
};

void FillImage(TProduct& product) {
  for (int32_t p = 0; p < product.FParts.Count(); ++p) {
    TPart* part = product.FParts.GetPart(p);
    part->FSelected = true;
    for (int32_t a = 0; a < part->Count(); ++a) {
      TArea* area = part->GetArea(a);
      if (area->Kind != akFirmware) continue;
      area->Allocate();
      for (int32_t i = 0; i < 64; ++i) area->SetMemory(i, uint8_t(i * 7 + a + p));
      area->Empty = 0;
    }
  }
}

void ExpectSameProduct(TProduct& a, TProduct& b) {
  EXPECT_TRUE(a.FRecordVersion.IsEqual(b.FRecordVersion));
  EXPECT_EQ(a.FProductCode, b.FProductCode);
  EXPECT_EQ(a.FName, b.FName);
  EXPECT_EQ(a.FDescription, b.FDescription);
  EXPECT_EQ(a.FFamilyCode, b.FFamilyCode);
  EXPECT_EQ(a.FFamilyName, b.FFamilyName);
  EXPECT_TRUE(a.FFirmwareVersion.IsEqual(b.FFirmwareVersion));
  EXPECT_EQ(a.FCategory, b.FCategory);
  EXPECT_EQ(a.FCategoryName, b.FCategoryName);
  EXPECT_EQ(a.FProtocolId, b.FProtocolId);
  EXPECT_TRUE(a.FProtocolVersion.IsEqual(b.FProtocolVersion));
  EXPECT_EQ(a.FChecksum, b.FChecksum);
  ASSERT_EQ(a.FParts.Count(), b.FParts.Count());
  for (int32_t p = 0; p < a.FParts.Count(); ++p) {
    TPart* pa = a.FParts.GetPart(p);
    TPart* pb = b.FParts.GetPart(p);
    EXPECT_EQ(pa->FSelected, pb->FSelected);
    ASSERT_EQ(pa->Count(), pb->Count());
    for (int32_t i = 0; i < pa->Count(); ++i) {
      TArea* x = pa->GetArea(i);
      TArea* y = pb->GetArea(i);
      EXPECT_EQ(x->Size, y->Size);
      EXPECT_EQ(x->Empty, y->Empty);
      for (int32_t k = 0; k < x->Size && k < 80; ++k) ASSERT_EQ(x->GetMemory(k), y->GetMemory(k));
    }
  }
}

TEST(ProductBlock, TrailingCrcIsZlibCrcAndLoadsBackEqual) {
  TW358_NEWLCD product;
  product.FFirmwareVersion.SetValue(3, 1, 7);
  FillImage(product);
  TFileCUF writer;
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(writer.WriteToBytes(product, bytes));

  TW358_NEWLCD loaded;
  TBlockSpy spy(loaded);
  TFileCUF reader;
  ASSERT_TRUE(reader.ReadBytes(bytes, spy));
  ASSERT_GT(spy.Start, 0);
  ASSERT_GE(bytes.size(), size_t(spy.Start) + 4);
  const size_t end = bytes.size() - 4;
  const uint32_t stored = uint32_t(bytes[end]) | uint32_t(bytes[end + 1]) << 8 |
                          uint32_t(bytes[end + 2]) << 16 | uint32_t(bytes[end + 3]) << 24;
  const uint32_t expected =
      uint32_t(crc32(0L, bytes.data() + spy.Start, uInt(end - size_t(spy.Start))));
  EXPECT_EQ(stored, expected);
  EXPECT_EQ(product.FChecksum, expected);
  ExpectSameProduct(product, loaded);
  // The block begins with the record version 1.00.000 and the product code.
  EXPECT_EQ(bytes[size_t(spy.Start)], 1);
  EXPECT_EQ(bytes[size_t(spy.Start) + 3], 113);
  // The header carries the product's codes and record version.
  EXPECT_EQ(reader.ProductCode, 113);
  EXPECT_EQ(reader.FamilyCode, 0xA1);
  EXPECT_EQ(reader.Category, 2);
}

TEST(ProductBlock, CorruptedCrcFailsTheLoad) {
  TW358_NEWLCD product;
  FillImage(product);
  TFileCUF writer;
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(writer.WriteToBytes(product, bytes));
  bytes.back() ^= 0x01;
  TW358_NEWLCD loaded;
  TFileCUF reader;
  EXPECT_FALSE(reader.ReadBytes(bytes, loaded));
}

TEST(ProductBlock, TruncatedBlockFailsTheLoad) {
  TW358_NEWLCD product;
  TFileCUF writer;
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(writer.WriteToBytes(product, bytes));
  bytes.resize(bytes.size() - 2);
  TW358_NEWLCD loaded;
  TFileCUF reader;
  EXPECT_FALSE(reader.ReadBytes(bytes, loaded));
}

// ---- Bookkeeping -----------------------------------------------------------

void AddInfo(TProduct& product, uint8_t selected, uint8_t result, uint8_t source = 0) {
  auto info = std::make_unique<TProductInfo>();
  // Entries are kept unique by serial number.
  info->SerialNumber = std::to_string(product.FProductInfos.Count());
  info->Selected = selected;
  info->Result = result;
  info->Source = source;
  product.FProductInfos.Add(std::move(info));
}

TEST(ProductBookkeeping, TotalAndActiveCounts) {
  struct Row {
    std::vector<std::pair<uint8_t, uint8_t>> entries;  // selected, result
    uint8_t total;
    int32_t active;
  };
  const Row rows[] = {
      {{}, 1, 0},
      {{{1, 3}, {1, 4}}, 1, 0},
      {{{1, 2}, {1, 3}}, 2, 1},
      {{{0, 2}, {1, 3}}, 2, 0},
      {{{1, 2}, {1, 2}}, 2, 2},
  };
  for (const Row& row : rows) {
    TW358_NEWLCD product;
    for (auto [selected, result] : row.entries) AddInfo(product, selected, result);
    EXPECT_EQ(product.GetTotalResult(), row.total);
    EXPECT_EQ(product.GetActiveCount(), row.active);
  }
}

TEST(ProductBookkeeping, SetSelectedResultsTouchesSelectedOnly) {
  TW358_NEWLCD product;
  AddInfo(product, 1, 0);
  AddInfo(product, 0, 0);
  product.SetSelectedResults(9);
  EXPECT_EQ(product.FProductInfos.Items(0)->Result, 9);
  EXPECT_EQ(product.FProductInfos.Items(1)->Result, 0);
}

TEST(ProductBookkeeping, ModuleAccessOnlyThroughThePanel) {
  TProductContext context;
  TW358_NEWLCD product;
  product.FContext = &context;
  int calls = 0;
  product.OnModuleAccess = [&](TModuleAccess&) { ++calls; };
  AddInfo(product, 1, 0, /*source=*/0);
  context.ModuleAccess.Counter = 5;
  product.SetModuleAccess(true);
  EXPECT_EQ(context.ModuleAccess.Active, 0);
  EXPECT_EQ(context.ModuleAccess.Counter, 5);
  product.FProductInfos.Items(0)->Source = 1;
  product.SetModuleAccess(true);
  EXPECT_EQ(context.ModuleAccess.Active, 1);
  EXPECT_EQ(context.ModuleAccess.Counter, 0);
  EXPECT_EQ(calls, 0);
  product.SetModuleAccess(false);
  EXPECT_EQ(context.ModuleAccess.Active, 0);
  EXPECT_EQ(calls, 1);
}

TEST(ProductBookkeeping, AbstractStepRaises) {
  struct TBare : TProduct {};
  TBare bare;
  EXPECT_THROW(bare.Connect(), platform::Exception);
  EXPECT_EQ(bare.CustomAction(1, {}), 2);
  TCommand72 record;
  TProductInfo info;
  EXPECT_EQ(bare.FillProductInfoEx(record, info, nullptr), 25);
  EXPECT_EQ(bare.GetBaudRate(TVersion(), 0, 3), -1);
}

TEST(ProductBookkeeping, PassThroughBytesAreThePerProductDefault) {
  TW358_NEWLCD a;
  a.FPassThroughBytes[2] = 0x33;
  a.State().FBootTagDisabled = 1;
  TW74LX b;  // building another product leaves a's bytes alone
  EXPECT_EQ(a.FPassThroughBytes, (std::vector<uint8_t>{0xA5, 0x05, 0x33, 0x00, 0xAA}));
  EXPECT_EQ(a.State().FBootTagDisabled, 1);
  EXPECT_EQ(b.FPassThroughBytes, (std::vector<uint8_t>{0xA5, 0x05, 0x00, 0x00, 0xAA}));
  EXPECT_EQ(b.State().FBootTagDisabled, 0);
}

// ---- Files -----------------------------------------------------------------

TEST(ProductFiles, SaveFirmwareFileOfTenBytes) {
  TempFolder program;
  TProduct::SetProgramFolder(program.Path.string());
  TW358_NEWLCD product;
  product.FParts.GetPart(0)->GetArea(0)->SetSize(10);
  for (int32_t i = 0; i < 10; ++i) product.FParts.GetPart(0)->GetArea(0)->SetMemory(i, uint8_t(i + 1));
  TempFolder out;
  const fs::path folder = out.Path / "sub";
  ASSERT_TRUE(product.SaveFirmwareFile(folder.string(), "firmware.bin", TVersion(1, 2, 3)));
  const std::vector<uint8_t> bytes = ReadAll(folder / "firmware.bin");
  ASSERT_EQ(bytes.size(), 36u);
  EXPECT_EQ(bytes[18], 10);
  EXPECT_EQ(bytes[19] | bytes[20] | bytes[21], 0);
  EXPECT_EQ(bytes[22], 26);
  EXPECT_EQ(bytes[8], 1);
  EXPECT_EQ(bytes[9], 2);
  EXPECT_EQ(bytes[10], 3);
  EXPECT_EQ(bytes[12], 0x94);
  uint32_t sum = 0;
  for (size_t i = 4; i < bytes.size(); ++i) sum += bytes[i];
  const uint32_t stored = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                          uint32_t(bytes[3]) << 24;
  EXPECT_EQ(stored, sum ^ 36u);
  EXPECT_EQ(bytes[26], 1);
  EXPECT_EQ(bytes[35], 10);
  TProduct::SetProgramFolder({});
}

void AddBinPart(TProduct& product, const std::string& name, const std::string& content) {
  auto part = std::make_unique<TPart>();
  part->FPartType = 0xF0;
  auto area = std::make_unique<TAreaFirmware>();
  const int32_t size = int32_t(1 + name.size() + content.size());
  area->SetSize(size);
  area->SetMemory(0, uint8_t(name.size()));
  for (size_t i = 0; i < name.size(); ++i) area->SetMemory(int32_t(1 + i), uint8_t(name[i]));
  for (size_t i = 0; i < content.size(); ++i)
    area->SetMemory(int32_t(1 + name.size() + i), uint8_t(content[i]));
  part->Add(std::move(area));
  product.FParts.Add(std::move(part));
}

TEST(ProductFiles, ExtractBinFilesWritesAPlainName) {
  TempFolder root;
  const fs::path folder = root.Path / "CUF" / "BinFiles";
  TW358_NEWLCD product;
  AddBinPart(product, "a.b", "hello");
  ASSERT_TRUE(product.ExtractBinFiles(folder.string()));
  const std::vector<uint8_t> bytes = ReadAll(folder / "a.b");
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "hello");
}

TEST(ProductFiles, ExtractBinFilesRefusesUnsafeNames) {
  const std::string names[] = {"../../x", "..", ".", "a/b", "a\\b", std::string("x\x01y"), "C:x", "/etc"};
  for (const std::string& name : names) {
    TempFolder root;
    const fs::path folder = root.Path / "in" / "deep";
    TW358_NEWLCD product;
    AddBinPart(product, name, "data");
    EXPECT_FALSE(product.ExtractBinFiles(folder.string())) << name;
    size_t files = 0;
    for (auto& entry : fs::recursive_directory_iterator(root.Path))
      if (entry.is_regular_file()) ++files;
    EXPECT_EQ(files, 0u) << name;
  }
}

TEST(ProductFiles, SafeFileNameTable) {
  struct Row {
    std::string name;
    bool safe;
  };
  const Row rows[] = {{"a.b", true},  {"firmware.bin", true}, {"", false},     {"..", false},
                      {"a/b", false}, {"a\\b", false},        {"\tx", false}, {"x:y", false}};
  for (const Row& row : rows) EXPECT_EQ(TProduct::IsSafeFileName(row.name), row.safe) << row.name;
}

TEST(ProductFiles, ClearBinFilesEmptiesTheFolderBesideTheProgram) {
  TempFolder program;
  TProduct::SetProgramFolder(program.Path.string());
  const fs::path folder = program.Path / "CUF" / "BinFiles";
  fs::create_directories(folder);
  std::ofstream(folder / "old.bin") << "x";
  TProduct::ClearBinFiles();
  EXPECT_FALSE(fs::exists(folder / "old.bin"));
  TProduct::SetProgramFolder({});
}

}  // namespace
}  // namespace ostrel
