#include "tolvane/variants.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <set>
#include <string>

#include "ostrel/firmware/area.h"
#include "ostrel/firmware/sourcereaders.h"
#include "ostrel/firmware/formats_fixtures.h"
#include "ostrel/firmware/test_util.h"

namespace {

using namespace tolvane;
using ostrel::TProduct;

std::unique_ptr<TProduct> Make(const char* name) {
  std::unique_ptr<TProduct> p = CreateProductClass(name);
  EXPECT_TRUE(p) << name;
  return p;
}

TEST(Variants, ProtocolIdsAndStructureAddresses) {
  struct Case {
    const char* Class;
    uint8_t ProtocolId;
    std::set<int> At1C10;  // parts whose structure lies at 0x1C10
  } cases[] = {
      {"TTQ7310BootUpdate", 1, {}},
      {"TTQ7310Encrypt1C10", 255, {1, 2}},
      {"TTQ7362BootUpdate", 1, {}},
      {"TTQ7362Encrypt1C10", 255, {1, 2}},
      {"TTQ7362BBootUpdate", 1, {}},
      {"TTQ7362BEncrypt1C10", 255, {1, 2}},
      {"TKLX72BootUpdate", 1, {}},
      {"TKLX538BootUpdate", 1, {}},
      {"TLW9142BootUpdate", 1, {}},
      {"TLW3817BootUpdate", 1, {}},
      {"TLW5239BootUpdate", 1, {}},
      {"TLW9142EncryptedDual", 3, {1, 2}},
      {"TLW3817EncryptedDual", 3, {1, 2}},
      {"TLW5239EncryptedDual", 3, {1, 2}},
      {"TLW9142BootDowngrade", 2, {0}},
      {"TLW3817BootDowngrade", 2, {0}},
      {"TLW5239BootDowngrade", 2, {0}},
      {"TQD9BootUpdate", 1, {}},
      {"TQD86BootUpdate", 1, {}},
      {"TQD31BootUpdate", 1, {}},
      {"TQD43BootUpdate", 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Class);
    auto p = Make(c.Class);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->FProtocolId, c.ProtocolId);
    EXPECT_EQ(p->State().FProtocolId, c.ProtocolId) << "the programming state mirrors the id";
    ASSERT_GE(p->FParts.Count(), 2);
    for (int i = 0; i < p->FParts.Count(); ++i) {
      const bool at = p->FParts.GetPart(i)->FStructureAddress == 0x1C10;
      if (c.At1C10.count(i)) {
        EXPECT_TRUE(at) << "part " << i;
      } else if (c.ProtocolId != 1) {
        EXPECT_FALSE(at) << "part " << i;
      }
    }
  }
}

TEST(Variants, BootUpdateVariantsBuildTheBootAndApplicationParts) {
  auto klx72 = Make("TKLX72BootUpdate");
  EXPECT_EQ(klx72->FParts.GetPart(0)->FDescription.str(), "Renesas M16C/62P 128K 100 pins (BootUpdate)");
  EXPECT_EQ(klx72->FParts.GetPart(1)->FDescription.str(), "Renesas M16C/62P 128K 100 pins (Application)");
  auto klx538 = Make("TKLX538BootUpdate");
  EXPECT_EQ(klx538->FParts.GetPart(0)->FDescription.str(), "Renesas M16C/62P 256K 100 pins (BootUpdate)");
  EXPECT_EQ(klx538->FParts.GetPart(1)->FDescription.str(), "Renesas M16C/62P 256K 100 pins (Application)");
  // The encrypter variants of the TQ7362 derive from its boot update; the TQ7310's from the plain panel.
  EXPECT_STREQ(Make("TTQ7362Encrypt1C10")->ParentClassName(), "TTQ7362BootUpdate");
  EXPECT_STREQ(Make("TTQ7362BEncrypt1C10")->ParentClassName(), "TTQ7362BBootUpdate");
  EXPECT_STREQ(Make("TTQ7310Encrypt1C10")->ParentClassName(), "TTQ7310");
}

TEST(Variants, EncryptedDualAddsTheIdOfThePlainPanel) {
  struct Case {
    const char* Class;
    uint8_t PlainCode;
  } cases[] = {{"TLW9142EncryptedDual", 30}, {"TLW3817EncryptedDual", 31}, {"TLW5239EncryptedDual", 32}};
  for (const Case& c : cases) {
    auto p = Make(c.Class);
    ASSERT_GE(p->FProductIds.Count(), 1) << c.Class;
    const ostrel::TProductID* id = p->FProductIds.GetItem(p->FProductIds.Count() - 1);
    EXPECT_EQ(id->FamilyCode, 0xA4) << c.Class;
    EXPECT_EQ(id->ProductCode, c.PlainCode) << c.Class;
  }
}

TEST(Variants, ProductsOfTheirOwn) {
  auto nk = Make("TNK374_V3_02_UP");
  EXPECT_EQ(nk->FProductCode, 108);
  EXPECT_EQ(nk->FName.str(), "NK374");
  EXPECT_EQ(nk->FDescription.str(), "Internet Module");
  EXPECT_EQ(nk->FFamilyCode, 0xA9);
  EXPECT_EQ(nk->FCategory, 9);
  EXPECT_EQ(nk->FCategoryName.str(), "TCP/IP Modules");
  ASSERT_EQ(nk->FParts.Count(), 1);
  EXPECT_EQ(nk->FParts.GetPart(0)->FStructureAddress, 0x807FFD0u);
  EXPECT_EQ(Make("TNK374")->FParts.GetPart(0)->FStructureAddress, 0x807FFE0u) << "the base keeps its own";

  auto nf = Make("TNF53_Hlv");
  EXPECT_EQ(nf->FProductCode, 124);
  EXPECT_EQ(nf->FFamilyCode, 0xAA);
  EXPECT_EQ(nf->FCategory, 11);
  ASSERT_EQ(nf->FParts.Count(), 1);
  ostrel::TPart* chip = nf->FParts.GetPart(0);
  EXPECT_EQ(chip->FStructureAddress, 0x800FBE0u);
  EXPECT_EQ(chip->GetArea(0)->StartAddress, 0x8002400u);
  EXPECT_EQ(chip->GetArea(0)->EndAddress, 0x800FBFFu);

  auto ze = Make("TZE246MR_ST");
  EXPECT_EQ(ze->FProductCode, 240);
  EXPECT_EQ(ze->FName.str(), "ZE246MR(ST)");
  EXPECT_EQ(ze->FSerialFormat, 1) << "four-byte hexadecimal serial numbers";
  EXPECT_EQ(Make("TZE246MR")->FSerialFormat, 0);
  ASSERT_EQ(ze->FParts.Count(), 1);
  ostrel::TPart* l031 = ze->FParts.GetPart(0);
  EXPECT_EQ(l031->FPartType, 171);
  EXPECT_EQ(l031->FNumber.str(), "STM32L031x6_32K");
  EXPECT_EQ(l031->FDescription.str(), " ARM-based 32-bit MCU 32KB");
  EXPECT_EQ(l031->FStructureAddress, 0x8007FE0u);
  EXPECT_EQ(l031->GetArea(0)->StartAddress, 0x8001C00u);
  EXPECT_EQ(l031->GetArea(0)->EndAddress, 0x8007FFFu);

  auto w74 = Make("TW74LX_NEWLCD");
  EXPECT_EQ(w74->FProductCode, 116);
  EXPECT_EQ(w74->FName.str(), "W74LX NewLCD");
  EXPECT_EQ(w74->FCategory, 2);
  EXPECT_EQ(w74->FParts.Count(), 2);
}

TEST(Variants, FamilyNames) {
  EXPECT_EQ(FamilyName(0xAE, 83), "LUMORA");
  EXPECT_EQ(FamilyName(0xAE, 84), "LUMORA");
  EXPECT_EQ(FamilyName(0xAE, 68), "BREVAN");
  EXPECT_EQ(FamilyName(0xB4, 118), "Unknown Familly");
  EXPECT_EQ(FamilyName(0xB7, 135), "Unknown Familly");
  EXPECT_EQ(FamilyName(0x00, 0), "UNKNOWN");
  EXPECT_EQ(FamilyName(0xAF, 74), "SOVRA Module");
  EXPECT_EQ(FamilyName(0xB1, 85), "CONSOLE");
}

TEST(Variants, EveryClassIsFoundByNameAndUnknownNamesGiveNone) {
  for (const TProductClass& c : VariantClasses()) {
    auto p = CreateProductClass(c.ClassName);
    ASSERT_TRUE(p) << c.ClassName;
    EXPECT_STREQ(p->ClassName(), c.ClassName);
  }
  EXPECT_TRUE(CreateProductClass("TQD9")) << "catalogue classes too";
  EXPECT_FALSE(CreateProductClass("TNoSuchProduct"));
}

class DualCSK : public ::testing::Test {
 protected:
  void SetUp() override { ostrel::InstallSourceReaders(); }
  std::string WriteCsk(const std::string& name) {
    using namespace ostrel::test::fixtures;
    const std::string bytes = CskFile({{"VS", {{"00", CskVersionRecord(0x12, 0x05, 7)}}}}, true);
    const std::string path = dir.File(name);
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    return path;
  }
  ostrel::test::TempDir dir;
};

TEST_F(DualCSK, KeypadsCarryOneDualPartInPlaceOfTheirTwoCSKParts) {
  for (const char* name : {"TQD9DualCSK", "TQD86DualCSK", "TQD31DualCSK", "TQD43DualCSK"}) {
    auto p = Make(name);
    ASSERT_EQ(p->FParts.Count(), 2) << name;
    auto* dual = dynamic_cast<TSDCardCSKDual*>(p->FParts.GetPart(1));
    ASSERT_TRUE(dual) << name;
    EXPECT_EQ(dual->FPartType, 2);
    ASSERT_EQ(dual->Count(), 2);
    EXPECT_EQ(dual->GetArea(1)->Name.str(), "CSK Mini");
    EXPECT_EQ(dual->GetArea(1)->Kind, ostrel::akCSK);
  }
}

TEST_F(DualCSK, BothFilesLoadIntoTheirAreas) {
  TSDCardCSKDual part;
  part.FFileName2 = dir.File("mini.bin");
  std::ofstream(part.FFileName2, std::ios::binary) << std::string(300, 'm');
  ASSERT_TRUE(part.LoadFromFile(WriteCsk("main.csk")));
  EXPECT_EQ(part.GetArea(1)->EndAddress, 299u);
  EXPECT_EQ(part.GetArea(1)->Size, 300);
  EXPECT_EQ(part.GetArea(1)->Empty, 0);
  EXPECT_TRUE(part.HasSecondImage());
  auto product = Make("TQD9DualCSK");
  EXPECT_EQ(CheckPartsForConversion(*product), "Part 2 (SDCard for CSK) needs its second CSK file, which is missing or empty.")
      << "a fresh dual part has no second image";
}

TEST_F(DualCSK, MissingSecondFileLoadsTheFirstAndTheConversionRefusesThePart) {
  auto product = Make("TQD9DualCSK");
  auto* dual = dynamic_cast<TSDCardCSKDual*>(product->FParts.GetPart(1));
  ASSERT_TRUE(dual);
  dual->FFileName2 = dir.File("absent.bin");
  ASSERT_TRUE(dual->LoadFromFile(WriteCsk("main.csk")));
  EXPECT_GT(dual->GetArea(0)->Size, 0);
  EXPECT_EQ(dual->GetArea(1)->EndAddress, 0xFFFFFFFFu);
  EXPECT_EQ(dual->GetArea(1)->Size, 0);
  EXPECT_FALSE(dual->HasSecondImage());
  EXPECT_NE(CheckPartsForConversion(*product), "");

  TSDCardCSKDual broken;
  EXPECT_FALSE(broken.LoadFromFile(dir.File("nothing.csk"))) << "the first file's failure is the part's";
  EXPECT_EQ(CheckPartsForConversion(*Make("TQD9")), "") << "products without a dual part pass";
}

}  // namespace
