#include "tolvane/structure.h"

#include <gtest/gtest.h>

#include "ostrel/firmware/area.h"
#include "tolvane/productlist.h"
#include "tolvane/variants.h"

namespace {

using namespace tolvane;

TEST(Structure, CellTextsOfAPart) {
  auto product = CreateProductClass("TNF53_Hlv");
  ASSERT_TRUE(product);
  ostrel::TPart& part = *product->FParts.GetPart(0);
  EXPECT_EQ(StructureCellText(part, scEncryption), "None");
  part.FEncryption = 1;
  EXPECT_EQ(StructureCellText(part, scEncryption), "Original");
  part.FEncryption = 2;
  EXPECT_EQ(StructureCellText(part, scEncryption), "Extended");
  EXPECT_EQ(StructureCellText(part, scDevice), "ARM Cortex-M0 64KB");
  EXPECT_EQ(StructureCellText(part, scSourceName), "");
  part.FFileName = "/home/u/fw/nf53.hex";
  EXPECT_EQ(StructureCellText(part, scSourceName), "nf53.hex");
  EXPECT_EQ(StructureCellText(part, scFilePath), "/home/u/fw/");
  EXPECT_EQ(StructureCellText(part, scUsedFor), "Firmware");
  EXPECT_STREQ(StructureColumnTitle(scSourceName), "Source file name");
}

TEST(Structure, HintsAndTheIconStrip) {
  EXPECT_EQ(StructureHint("own", scSourceName, true), "own");
  EXPECT_EQ(StructureHint("", scSourceName, true), "Click the Icon to add a file!");
  EXPECT_EQ(StructureHint("", scSourceName, false), "Double click to add a file!");
  EXPECT_EQ(StructureHint("", scDevice, true), "Double click to add a file!");
  EXPECT_FALSE(OverIconStrip(100, 100));
  EXPECT_TRUE(OverIconStrip(101, 100));
  EXPECT_TRUE(OverIconStrip(117, 100));
  EXPECT_FALSE(OverIconStrip(118, 100));
}

TEST(Structure, LabelsAndTheProductCaption) {
  const TProductItem* faw = FindProductItem("FAW9D");
  ASSERT_TRUE(faw);
  auto product = CreateProduct(*faw);
  ASSERT_TRUE(product);
  EXPECT_EQ(HexByte(product->FFamilyCode), "0xA7") << "the product's own family, not the entry's";
  auto nf = CreateProductClass("TNF53_Hlv");
  ostrel::TPart& part = *nf->FParts.GetPart(0);
  part.FStructure.FVersion.SetValue(2, 0x10, 6);
  part.FStructure.FProcessorID = 0x31;
  part.FStructure.FStartAddress = 0x8002400;
  const TPartLabels l = PartLabels(*nf, part);
  EXPECT_EQ(l.Version, "2.10.006");
  EXPECT_EQ(l.FileProcessorID, "0x31");
  EXPECT_EQ(l.AppStartAddress, "0x08002400");
  EXPECT_EQ(l.StructureAddress, "0x0800FBE0");
  EXPECT_EQ(l.ProcessorID, HexByte(part.FPartType));
  EXPECT_EQ(ProductGroupCaption(*nf), "Product - DETECTOR (PIR Camera 2)");
}

TEST(ProductList, EntriesAndTheClassesTheyCreate) {
  EXPECT_EQ(ProductItems().size(), 148u);
  struct Case {
    const char* Entry;
    const char* Class;
  } cases[] = {
      {"RF PlugIn(ST)", "TRFPlugIn"},       {"RF PlugIn(TI)", "TRFPlugIn"},
      {"KLX538 256K (M16C65)", "TKLX538M16C65_256K"}, {"KLX538 (M16C65)", "TKLX538M16C65"},
      {"NK374 V3.02 and up", "TNK374_V3_02_UP"},      {"LW9142 Encrypted Dual", "TLW9142EncryptedDual"},
      {"LW3817 Encrypter 0x1C10", "TLW3817Encrypt1C10"}, {"LW5239 Encrypted", "TLW5239Encrypted"},
      {"TQ7362 TDA52xx Boot Update", "TTQ7362BBootUpdate"}, {"QD43 Boot Update", "TQD43BootUpdate"},
      {"W39", "TGlyphon"},                  {"NF53", "TNF53_Hlv"},
      {"ZE246MR(ST)", "TZE246MR_ST"},       {"W74LX NewLCD", "TW74LX_NEWLCD"},
  };
  for (const Case& c : cases) {
    const TProductItem* item = FindProductItem(c.Entry);
    ASSERT_TRUE(item) << c.Entry;
    EXPECT_STREQ(item->ClassName, c.Class) << c.Entry;
  }
  EXPECT_TRUE(FindProductItem("nf53")) << "letter case ignored";
  EXPECT_FALSE(FindProductItem("ZEX29M"));
  // Every entry creates its class.
  for (const TProductItem& item : ProductItems()) {
    auto p = CreateProduct(item);
    EXPECT_TRUE(p) << item.Name;
    if (p) EXPECT_STREQ(p->ClassName(), item.ClassName) << item.Name;
  }
}

}  // namespace
