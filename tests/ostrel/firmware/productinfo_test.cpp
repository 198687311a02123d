#include "ostrel/firmware/productinfo.h"

#include <gtest/gtest.h>

#include <memory>

#include "test_util.h"

namespace ostrel {
namespace {

using test::MessageOf;

std::unique_ptr<TProductInfo> Info(const char* serial, uint8_t productCode = 0) {
  auto p = std::make_unique<TProductInfo>();
  p->SerialNumber = serial;
  p->ProductCode = productCode;
  return p;
}

// Every field set to a value that differs from the cleared record.
void FillAll(TProductInfo& p) {
  p.Kind = 2;
  p.SerialNumber = "0A1B2C3D";
  p.SerialFormat = 1;
  p.VariantMajor = 3;
  p.VariantMinor = 4;
  TProcessorInfo* cpu = p.Processors.GetProcessorInfo(0);
  cpu->Name = "Main";
  cpu->VersionMajor = 1;
  cpu->VersionMinor = 2;
  cpu->VersionBuild = 3;
  cpu->Version2Major = 4;
  cpu->Version2Minor = 5;
  cpu->Version2Build = 6;
  cpu->Extra = 7;
  cpu->Reserved[0] = 8;
  cpu->Reserved[1] = 9;
  cpu->Reserved[2] = 10;
  auto second = std::make_unique<TProcessorInfo>();
  second->Name = "RF";
  p.Processors.Add(std::move(second));
  p.Category = 11;
  p.CategoryName = "Keypad";
  p.BusKind = 2;
  p.BusName = "Bus Access";
  p.ModuleText = "0123456789ABCDEF";
  p.ModuleLabel = "Hall";
  p.ModuleByte = 12;
  p.ModuleWord = 0xBEEF;
  p.StatusValid = 1;
  p.NotRegistered = 1;
  p.Selected = 1;
  p.ModuleByte2 = 13;
  p.ModuleStatus = 9;
  p.FamilyCode = 0xA1;
  p.FamilyName = "Halvard";
  p.ProductCode = 34;
  p.ProductName = "HV-34";
  p.Source = 1;
  p.HostLogin = 1;
  p.InfoFlag = 1;
  p.LoginKind = 3;
  p.StatusBits = 2;
  p.StatusBits2 = 5;
  p.Result = 2;
  p.IsPanel = 1;
  p.IsPassThrough = 1;
  p.Upgradable = 1;
  p.ReplyValid = 1;
  p.ReplyByte = 0x44;
  p.Reserved[0] = 14;
  p.Reserved[1] = 15;
  p.ProductFlag1 = 16;
  p.ProductFlag2 = 17;
  p.ProductFlag3 = 18;
}

void ExpectProcessorsEqual(const TProcessorInfo& a, const TProcessorInfo& b) {
  EXPECT_EQ(a.Name, b.Name);
  EXPECT_EQ(a.VersionMajor, b.VersionMajor);
  EXPECT_EQ(a.VersionMinor, b.VersionMinor);
  EXPECT_EQ(a.VersionBuild, b.VersionBuild);
  EXPECT_EQ(a.Version2Major, b.Version2Major);
  EXPECT_EQ(a.Version2Minor, b.Version2Minor);
  EXPECT_EQ(a.Version2Build, b.Version2Build);
  EXPECT_EQ(a.Extra, b.Extra);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(a.Reserved[i], b.Reserved[i]);
}

void ExpectInfosEqual(const TProductInfo& a, const TProductInfo& b) {
  EXPECT_EQ(a.Kind, b.Kind);
  EXPECT_EQ(a.SerialNumber, b.SerialNumber);
  EXPECT_EQ(a.SerialFormat, b.SerialFormat);
  EXPECT_EQ(a.VariantMajor, b.VariantMajor);
  EXPECT_EQ(a.VariantMinor, b.VariantMinor);
  ASSERT_EQ(a.Processors.Count(), b.Processors.Count());
  for (int32_t i = 0; i < a.Processors.Count(); ++i)
    ExpectProcessorsEqual(*a.Processors.GetProcessorInfo(i), *b.Processors.GetProcessorInfo(i));
  EXPECT_EQ(a.Category, b.Category);
  EXPECT_EQ(a.CategoryName, b.CategoryName);
  EXPECT_EQ(a.BusKind, b.BusKind);
  EXPECT_EQ(a.BusName, b.BusName);
  EXPECT_EQ(a.ModuleText, b.ModuleText);
  EXPECT_EQ(a.ModuleLabel, b.ModuleLabel);
  EXPECT_EQ(a.ModuleByte, b.ModuleByte);
  EXPECT_EQ(a.ModuleWord, b.ModuleWord);
  EXPECT_EQ(a.StatusValid, b.StatusValid);
  EXPECT_EQ(a.NotRegistered, b.NotRegistered);
  EXPECT_EQ(a.Selected, b.Selected);
  EXPECT_EQ(a.ModuleByte2, b.ModuleByte2);
  EXPECT_EQ(a.ModuleStatus, b.ModuleStatus);
  EXPECT_EQ(a.FamilyCode, b.FamilyCode);
  EXPECT_EQ(a.FamilyName, b.FamilyName);
  EXPECT_EQ(a.ProductCode, b.ProductCode);
  EXPECT_EQ(a.ProductName, b.ProductName);
  EXPECT_EQ(a.Source, b.Source);
  EXPECT_EQ(a.HostLogin, b.HostLogin);
  EXPECT_EQ(a.InfoFlag, b.InfoFlag);
  EXPECT_EQ(a.LoginKind, b.LoginKind);
  EXPECT_EQ(a.StatusBits, b.StatusBits);
  EXPECT_EQ(a.StatusBits2, b.StatusBits2);
  EXPECT_EQ(a.Result, b.Result);
  EXPECT_EQ(a.IsPanel, b.IsPanel);
  EXPECT_EQ(a.IsPassThrough, b.IsPassThrough);
  EXPECT_EQ(a.Upgradable, b.Upgradable);
  EXPECT_EQ(a.ReplyValid, b.ReplyValid);
  EXPECT_EQ(a.ReplyByte, b.ReplyByte);
  EXPECT_EQ(a.Reserved[0], b.Reserved[0]);
  EXPECT_EQ(a.Reserved[1], b.Reserved[1]);
  EXPECT_EQ(a.ProductFlag1, b.ProductFlag1);
  EXPECT_EQ(a.ProductFlag2, b.ProductFlag2);
  EXPECT_EQ(a.ProductFlag3, b.ProductFlag3);
}

TEST(ProductInfo, AssignCopiesEveryField) {
  TProductInfo src;
  FillAll(src);
  TProductInfo dst;
  dst.Assign(src);
  ExpectInfosEqual(dst, src);
  EXPECT_NE(dst.Processors.GetProcessorInfo(0), src.Processors.GetProcessorInfo(0));
}

TEST(ProductInfo, ClearResetsEveryFieldAndLeavesOneEmptyProcessor) {
  TProductInfo p;
  FillAll(p);
  p.Clear();
  const TProductInfo fresh;
  ExpectInfosEqual(p, fresh);
  ASSERT_EQ(p.Processors.Count(), 1);
  EXPECT_TRUE(p.Processors.GetProcessorInfo(0)->Name.empty());
}

TEST(ProductInfo, ProcessorAliasesShareTheStoredBytes) {
  TProcessorInfo cpu;
  cpu.PartEncryptionID() = 0xA6;
  cpu.Update() = 1;
  EXPECT_EQ(cpu.Extra, 0xA6);
  EXPECT_EQ(cpu.Reserved[0], 1);
}

TEST(ProcessorInfoList, NewListHasOneEntryAndAccessErrorNamesIndexAndCount) {
  TProcessorInfoList list;
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(MessageOf([&] { list.GetProcessorInfo(1); }), "TProcessorInfoList access error, Idx: 1, Count: 1");
  EXPECT_EQ(MessageOf([&] { list.GetProcessorInfo(-1); }), "TProcessorInfoList access error, Idx: -1, Count: 1");
  EXPECT_EQ(MessageOf([&] { list.Add(nullptr); }), "TProcessorInfoList addition error");
}

TEST(ProductInfoList, DuplicateSerialNumberIsRefusedAndStaysWithTheCaller) {
  TProductInfoList list;
  auto first = Info("000123", 1);
  EXPECT_EQ(list.Add(first), 0);
  EXPECT_EQ(first, nullptr);
  auto second = Info("000123", 2);
  EXPECT_EQ(list.Add(second), -1);
  ASSERT_NE(second, nullptr);  // not added: still the caller's
  EXPECT_EQ(second->ProductCode, 2);
  EXPECT_EQ(list.Add(Info("000123", 3)), -1);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.GetProductInfo(0)->ProductCode, 1);
  EXPECT_EQ(list.Add(Info("000124")), 1);
}

TEST(ProductInfoList, SerialNumbersDifferingInCaseAreTwoEntries) {
  TProductInfoList list;
  EXPECT_EQ(list.Add(Info("0A1B2C3D")), 0);
  EXPECT_EQ(list.Add(Info("0a1b2c3d")), 1);
  EXPECT_EQ(list.IndexOfSerialNumber("0a1b2c3d"), 1);
  EXPECT_EQ(list.IndexOfSerialNumber("0A1B2C3"), -1);
}

TEST(ProductInfoList, AssignCollapsesDuplicatesIntoTheFirst) {
  TProductInfoList src;
  src.Add(Info("1", 10));
  src.Add(Info("2", 20));
  // Bypass the key check of Add as a host-built list may not.
  static_cast<platform::TObjectList<TProductInfo>&>(src).Add(Info("1", 30));
  TProductInfoList dst;
  dst.Add(Info("old"));
  dst.Assign(src);
  ASSERT_EQ(dst.Count(), 2);
  EXPECT_EQ(dst.GetProductInfo(0)->ProductCode, 10);
  EXPECT_EQ(dst.GetProductInfo(1)->ProductCode, 20);
  EXPECT_NE(dst.GetProductInfo(0), src.GetProductInfo(0));
  EXPECT_EQ(MessageOf([&] { dst.GetProductInfo(2); }), "TProductInfoList access error");
  EXPECT_EQ(MessageOf([&] { dst.Add(std::unique_ptr<TProductInfo>()); }), "TProductInfoList addition error");
}

}  // namespace
}  // namespace ostrel
