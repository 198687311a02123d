#include "quillon/core/product_table.h"

#include <gtest/gtest.h>

#include "quillon/core/kv_utils.h"

namespace quillon {
namespace {

TEST(ProductTable, DescriptorLayout) {
  TProductDescriptor d;
  GetProductDescriptor(1, d);
  EXPECT_EQ(d.ProductCode(), 1);
  EXPECT_EQ(d.Name(), "HLV-72 1.30");
  EXPECT_EQ(d.MajorVersion(), "01");
  EXPECT_EQ(d.Revision(), "30");
  EXPECT_EQ(d.ThirdVersion(), "00");
  EXPECT_EQ(d.Tag(), "00");
  EXPECT_EQ(d.MemorySize(), 2048u);
  EXPECT_EQ(d.BusFamily(), "HLVI");
  EXPECT_EQ(d.Param(6), 2304u);
  EXPECT_EQ(d.Param(7), 736u);
  EXPECT_EQ(d.Param(8), 8u);
  EXPECT_EQ(d.Zones(), 48u);
  EXPECT_EQ(d.SecondMemorySize(), 1404u);
  EXPECT_EQ(d.DefaultFile(), "H072V1R3.dft");
  EXPECT_EQ(d.DefaultFileCount(), 3);
  EXPECT_EQ(d.LastDefaultFileIndex(), 2);
  const TDefaultFileEntry e = d.DefaultFileEntry(2);
  EXPECT_EQ(e.Major + "." + e.Revision + "." + e.Third, "03.00.00");
  EXPECT_EQ(e.FileName, "H072V3R0ACC.dft");
  EXPECT_EQ(e.Byte, 5);
  // Raw offsets: name length byte at 4, memory size little-endian at 372.
  EXPECT_EQ(d.Bytes[4], 11);
  EXPECT_EQ(d.Bytes[372], 0x00);
  EXPECT_EQ(d.Bytes[373], 0x08);
}

TEST(ProductTable, TellingRows) {
  struct Row {
    int32_t code;
    const char* name;
    const char* family;
    uint32_t p1, p2, zones;
    int32_t files;
  } rows[] = {{0, "Input", "None", 20, 0, 0, 0},       {17, "3640", "LWC", 0, 16, 16, 1},
              {90, "TQ7310", "TQ7K", 0, 2, 32, 15},    {106, "KLX538", "HLVII", 0, 8, 192, 7},
              {128, "R-Bus", "R", 23, 95, 0, 0},       {140, "W39C", "", 0, 0, 0, 0}};
  for (const Row& r : rows) {
    TProductDescriptor d;
    GetProductDescriptor(r.code, d);
    EXPECT_EQ(d.ProductCode(), r.code);
    EXPECT_EQ(d.Name(), r.name);
    EXPECT_EQ(d.BusFamily(), r.family) << r.code;
    EXPECT_EQ(d.Param(1), r.p1) << r.code;
    EXPECT_EQ(d.Param(2), r.p2) << r.code;
    EXPECT_EQ(d.Zones(), r.zones) << r.code;
    EXPECT_EQ(d.DefaultFileCount(), r.files) << r.code;
  }
  TProductDescriptor tq;
  GetProductDescriptor(90, tq);
  EXPECT_EQ(tq.DefaultFileEntry(1).FileName, "TQ7K_120.DFT");
  EXPECT_EQ(tq.DefaultFileEntry(14).FileName, "TQ7K_410.DFT");
  EXPECT_EQ(tq.DefaultFileEntry(14).Byte, 16);
}

TEST(ProductTable, OutsideTheTableGivesTheEmptyRecord) {
  for (int32_t code : {141, -1, 1000}) {
    TProductDescriptor d;
    GetProductDescriptor(1, d);  // filled first, so every byte must be rewritten
    GetProductDescriptor(code, d);
    for (size_t i = 0; i < d.Bytes.size(); ++i)
      if (i != prd::Param1) {
        EXPECT_EQ(d.Bytes[i], 0) << code << " byte " << i;
      }
    EXPECT_EQ(d.Param(1), 19u);
  }
}

TEST(ProductTable, VersionPatch) {
  struct Row {
    int32_t code;
    uint16_t version;
    uint32_t p6, p8;
  } rows[] = {{90, 0x0409, 4352, 10}, {90, 0x0410, 4288, 13}, {113, 0x0500, 4288, 13},
              {91, 0x0220, 40960, 16}, {91, 0x021F, 40960, 12}, {106, 0x0300, 40960, 16}};
  for (const Row& r : rows) {
    TProductRecord rec;
    GetProductInfo(r.code, r.version, rec);
    EXPECT_EQ(rec.ProductCode(), r.code);
    EXPECT_EQ(rec.Param(6), r.p6) << r.code << " " << r.version;
    EXPECT_EQ(rec.Param(8), r.p8) << r.code << " " << r.version;
  }
}

TEST(ProductTable, FamilyMap) {
  struct Row {
    int32_t code;
    TProductType type;
  } rows[] = {{0, TProductType::Undefined_1},   {12, TProductType::Undefined_1},
              {48, TProductType::Halvard_Ts},   {1, TProductType::Halvard_1},
              {77, TProductType::Halvard_1},    {26, TProductType::Lumora_1},
              {56, TProductType::Lumora_1},     {83, TProductType::Lumora_1},
              {94, TProductType::Tarrant_AllInOne}, {90, TProductType::TQ_7310},
              {91, TProductType::Halvard_KLX_72}, {89, TProductType::Halvard_KLX_57},
              {106, TProductType::Halvard_KLX_538}, {115, TProductType::LW_5239},
              {123, TProductType::BV97},        {140, TProductType::Undefined_1}};
  for (const Row& r : rows) EXPECT_EQ(ProductCodeToFamily(r.code), r.type) << r.code;
}

TEST(ProductTable, ClearProductDescriptor) {
  TProductDescriptor d;
  GetProductDescriptor(90, d);
  ClearProductDescriptor(d);
  EXPECT_EQ(d.Name(), "");
  EXPECT_EQ(d.Param(1), 19u);
  EXPECT_EQ(d.DefaultFileCount(), 15);  // beyond the record part
}

}  // namespace
}  // namespace quillon
