#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "ostrel/firmware/chips.h"
#include "ostrel/products/factories.h"
#include "ostrel/products/lcdkeypads.h"
#include "platform/exception.h"

namespace ostrel {
namespace {

struct KeypadRow {
  uint8_t family;
  uint8_t code;
  const char* className;
  const char* name;
  const char* description;
  const char* familyName;
};

const KeypadRow kKeypads[] = {
    {0xA5, 115, "TW74LCD_NEWLCD", "W74LCD+", "32-Character Hardwired LCD Keypad Module", "TARRANT"},
    {0xA1, 113, "TW358_NEWLCD", "W358+", "32-Character Blue LCD Keypad Module", "HALVARD"},
    {0xA1, 114, "TW358LX_NEWLCD", "W358LX",
     "32-Character Hardwired LCD Keypad Module with built-in RF transceiver", "HALVARD"},
    {0xA1, 94, "TW358M16C65", "W358", "32-Character Blue LCD Keypad Module/with Integrated Card Reader",
     "HALVARD"},
    {0xA1, 95, "TW358LX", "W358LX", "32-Character Hardwired LCD Keypad Module with built-in RF transceiver",
     "HALVARD"},
    {0xA5, 92, "TW74LCD_M16C65", "W74LCD", "32-Character Hardwired LCD Keypad Module", "TARRANT"},
    {0xA5, 91, "TW74LX", "W74LX", "32-Character Hardwired LCD Keypad Module with built-in RF transceiver",
     "TARRANT"},
};

TEST(LcdKeypads, FactoryTableGivesEachClassWithItsConstants) {
  for (const KeypadRow& row : kKeypads) {
    std::unique_ptr<TProduct> product(NewProductByID(row.family, row.code, 0, 0));
    ASSERT_NE(product, nullptr) << row.className;
    EXPECT_STREQ(product->ClassName(), row.className);
    EXPECT_STREQ(product->ParentClassName(), "TProduct");
    EXPECT_EQ(product->FProductCode, row.code);
    EXPECT_EQ(product->FFamilyCode, row.family);
    EXPECT_EQ(product->FName.str(), row.name);
    EXPECT_EQ(product->FDescription.str(), row.description);
    EXPECT_EQ(product->FFamilyName.str(), row.familyName);
    EXPECT_EQ(product->FCategory, 2);
    EXPECT_EQ(product->FCategoryName.str(), "Keypads");
    EXPECT_EQ(product->FProtocolId, 0);
    EXPECT_TRUE(product->FProtocolVersion.IsEqualValue(1, 0, 0));
    EXPECT_TRUE(product->FRecordVersion.IsEqualValue(1, 0, 0));
    EXPECT_EQ(product->FSerialFormat, 1);
    EXPECT_EQ(product->State().FBootTagDisabled, 0);
    ASSERT_EQ(product->FParts.Count(), 2);
    EXPECT_NE(dynamic_cast<TR5F36506*>(product->FParts.GetPart(0)), nullptr);
    EXPECT_NE(dynamic_cast<T24LC256*>(product->FParts.GetPart(1)), nullptr);
    EXPECT_EQ(product->FParts.GetPart(0)->Count(), 2);
  }
  // Each keypad has exactly one row (the table holds the other classes too).
  size_t keypadRows = 0;
  for (const TProductRow& row : ProductRows())
    for (const KeypadRow& keypad : kKeypads)
      if (std::string(row.ClassName) == keypad.className) ++keypadRows;
  EXPECT_EQ(keypadRows, std::size(kKeypads));
}

TEST(LcdKeypads, FactoryGivesNilForOtherCodes) {
  struct Row {
    uint8_t family, code;
  };
  const Row rows[] = {{0xA5, 113}, {0xA1, 115}, {0xA1, 2}, {0x00, 0}, {0xB0, 94}};
  for (const Row& row : rows) {
    std::unique_ptr<TProduct> product(NewProductByID(row.family, row.code, 0, 0));
    EXPECT_EQ(product, nullptr) << int(row.family) << "/" << int(row.code);
    EXPECT_EQ(CreateNewProductByID(row.family, row.code, 0, 0), nullptr);
  }
  EXPECT_EQ(CreateNewProductBySerial("1"), nullptr);
  EXPECT_EQ(CreateNewProductBySerial(""), nullptr);
  EXPECT_EQ(CreateNewProductByInfo(nullptr), nullptr);
}

TEST(LcdKeypads, StartedProductEndsThroughItsOwner) {
  TProduct* product = CreateNewProductByID(0xA1, 113, 0, 0);
  ASSERT_NE(product, nullptr);
  EXPECT_TRUE(product->Started());
  TProductOwner owner;
  owner.SetProduct(product);
  bool destroyed = false;
  bool terminated = false;
  product->OnDestroyed = [&] {
    destroyed = true;
    owner.FDestroyedEvent.Set();
  };
  product->OnTerminated = [&] {
    terminated = true;
    owner.FTerminatedEvent.Set();
  };
  const auto start = std::chrono::steady_clock::now();
  owner.TerminateProduct();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_TRUE(terminated);
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(owner.Product(), nullptr);
}

TEST(LcdKeypads, BootVersionRule) {
  struct Row {
    uint8_t major, minor, build;
    uint8_t em, en, eb;
  };
  const Row rows[] = {
      {1, 0, 0, 2, 5, 0}, {1, 1, 0, 2, 5, 0}, {1, 0, 200, 2, 5, 0},
      {1, 2, 0, 1, 2, 0}, {0, 99, 255, 0, 99, 255}, {1, 1, 1, 1, 1, 1},
  };
  for (const Row& row : rows) {
    const TVersion v = TLCDKeypad::EffectiveBootVersion(row.major, row.minor, row.build);
    EXPECT_TRUE(v.IsEqualValue(row.em, row.en, row.eb)) << v.DecimalText().str();
  }
}

TEST(LcdKeypads, JoinProcessorImage) {
  TW358_NEWLCD product;
  TPart* part = product.FParts.GetPart(0);
  part->GetArea(0)->SetSize(0x20000);
  part->GetArea(1)->SetSize(0x2000);
  part->GetArea(0)->SetMemory(0x1FFFF, 0x11);
  part->GetArea(1)->SetMemory(0, 0x22);
  part->GetArea(1)->SetMemory(0x1FFF, 0x33);
  const uint32_t start0 = part->GetArea(0)->StartAddress;
  const uint32_t end0 = part->GetArea(0)->EndAddress;
  part->FStructure.FStartAddress = 0xE0000;
  product.JoinProcessorImage();
  ASSERT_EQ(part->Count(), 1);
  TArea* area = part->GetArea(0);
  EXPECT_EQ(area->Size, 0x22000);
  EXPECT_EQ(part->FStructure.FEndAddress, 0x101FFFu);
  EXPECT_EQ(area->GetMemory(0x1FFFF), 0x11);
  EXPECT_EQ(area->GetMemory(0x20000), 0x22);
  EXPECT_EQ(area->GetMemory(0x21FFF), 0x33);
  EXPECT_EQ(area->StartAddress, start0);
  EXPECT_EQ(area->EndAddress, end0);
}

TEST(LcdKeypads, FormatOfAPartWithOneAreaRaisesTheAreaListError) {
  TW358_NEWLCD product;
  product.FParts.GetPart(0)->Delete(1);
  try {
    product.Format(0, 0, 0);
    FAIL() << "no exception";
  } catch (const platform::Exception& e) {
    EXPECT_STREQ(e.what(), "TAreaList.GetArea: Index - 1, Count 1");
  }
}

TEST(LcdKeypads, StepsWithoutProgrammingObjectRaise) {
  TW358_NEWLCD product;
  EXPECT_THROW(product.StartUpdate(), platform::Exception);
  EXPECT_EQ(product.PrepareUpdate(), 2);
  EXPECT_EQ(product.CreatePartList(), 2);
  TCommand72 record;
  TProductInfo info;
  EXPECT_EQ(product.FillProductInfo(record, info), 2);
}

}  // namespace
}  // namespace ostrel
