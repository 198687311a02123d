#include "ostrel/firmware/productinfo.h"

#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "platform/exception.h"

namespace ostrel {

// ---- TProcessorInfo -------------------------------------------------------

void TProcessorInfo::Assign(const TProcessorInfo& other) {
  Name = other.Name;
  VersionMajor = other.VersionMajor;
  VersionMinor = other.VersionMinor;
  VersionBuild = other.VersionBuild;
  Version2Major = other.Version2Major;
  Version2Minor = other.Version2Minor;
  Version2Build = other.Version2Build;
  Extra = other.Extra;
  std::memcpy(Reserved, other.Reserved, sizeof Reserved);
}

TProcessorInfoList::TProcessorInfoList() { TObjectList<TProcessorInfo>::Add(std::make_unique<TProcessorInfo>()); }

TProcessorInfo* TProcessorInfoList::GetProcessorInfo(int32_t index) const {
  if (index < 0 || index >= Count())
    throw platform::Exception("TProcessorInfoList access error, Idx: " + std::to_string(index) +
                              ", Count: " + std::to_string(Count()));
  return Items(index);
}

int32_t TProcessorInfoList::Add(std::unique_ptr<TProcessorInfo> entry) {
  if (!entry) throw platform::Exception("TProcessorInfoList addition error");
  try {
    return TObjectList<TProcessorInfo>::Add(std::move(entry));
  } catch (const std::bad_alloc&) {
    throw platform::Exception("TProcessorInfoList addition error");
  }
}

void TProcessorInfoList::Assign(const TProcessorInfoList& other) {
  if (&other == this) return;
  try {
    Clear();
    for (const TProcessorInfo* entry : other) {
      auto copy = std::make_unique<TProcessorInfo>();
      copy->Assign(*entry);
      TObjectList<TProcessorInfo>::Add(std::move(copy));
    }
  } catch (const std::exception&) {
    throw platform::Exception("TProcessorList assignment error");
  }
}

// ---- TProductInfo ---------------------------------------------------------

void TProductInfo::Clear() {
  Kind = 0;
  SerialNumber = "";
  SerialFormat = 0;
  VariantMajor = 0;
  VariantMinor = 0;
  Processors.Clear();
  Processors.Add(std::make_unique<TProcessorInfo>());
  Category = 0;
  CategoryName = "";
  BusKind = 0;
  BusName = "";
  ModuleText = "";
  ModuleLabel = "";
  ModuleByte = 0;
  ModuleWord = 0;
  StatusValid = 0;
  NotRegistered = 0;
  Selected = 0;
  ModuleByte2 = 0;
  ModuleStatus = 0;
  FamilyCode = 0;
  FamilyName = "";
  ProductCode = 0;
  ProductName = "";
  Source = 0;
  HostLogin = 0;
  InfoFlag = 0;
  LoginKind = 0;
  StatusBits = 0;
  StatusBits2 = 0;
  Result = 0;
  IsPanel = 0;
  IsPassThrough = 0;
  Upgradable = 0;
  ReplyValid = 0;
  ReplyByte = 0;
  std::memset(Reserved, 0, sizeof Reserved);
  ProductFlag1 = 0;
  ProductFlag2 = 0;
  ProductFlag3 = 0;
}

void TProductInfo::Assign(const TProductInfo& other) {
  if (&other == this) return;
  Kind = other.Kind;
  SerialNumber = other.SerialNumber;
  SerialFormat = other.SerialFormat;
  VariantMajor = other.VariantMajor;
  VariantMinor = other.VariantMinor;
  Processors.Assign(other.Processors);
  Category = other.Category;
  CategoryName = other.CategoryName;
  BusKind = other.BusKind;
  BusName = other.BusName;
  ModuleText = other.ModuleText;
  ModuleLabel = other.ModuleLabel;
  ModuleByte = other.ModuleByte;
  ModuleWord = other.ModuleWord;
  StatusValid = other.StatusValid;
  NotRegistered = other.NotRegistered;
  Selected = other.Selected;
  ModuleByte2 = other.ModuleByte2;
  ModuleStatus = other.ModuleStatus;
  FamilyCode = other.FamilyCode;
  FamilyName = other.FamilyName;
  ProductCode = other.ProductCode;
  ProductName = other.ProductName;
  Source = other.Source;
  HostLogin = other.HostLogin;
  InfoFlag = other.InfoFlag;
  LoginKind = other.LoginKind;
  StatusBits = other.StatusBits;
  StatusBits2 = other.StatusBits2;
  Result = other.Result;
  IsPanel = other.IsPanel;
  IsPassThrough = other.IsPassThrough;
  Upgradable = other.Upgradable;
  ReplyValid = other.ReplyValid;
  ReplyByte = other.ReplyByte;
  std::memcpy(Reserved, other.Reserved, sizeof Reserved);
  ProductFlag1 = other.ProductFlag1;
  ProductFlag2 = other.ProductFlag2;
  ProductFlag3 = other.ProductFlag3;
}

// ---- TProductInfoList -----------------------------------------------------

TProductInfo* TProductInfoList::GetProductInfo(int32_t index) const {
  if (index < 0 || index >= Count()) throw platform::Exception("TProductInfoList access error");
  return Items(index);
}

int32_t TProductInfoList::IndexOfSerialNumber(const platform::ShortString& serialNumber) const {
  int32_t i = 0;
  for (const TProductInfo* p : *this) {
    if (p->SerialNumber == serialNumber) return i;
    ++i;
  }
  return -1;
}

int32_t TProductInfoList::Add(std::unique_ptr<TProductInfo>& entry) {
  if (!entry) throw platform::Exception("TProductInfoList addition error");
  if (IndexOfSerialNumber(entry->SerialNumber) >= 0) return -1;
  try {
    return TObjectList<TProductInfo>::Add(std::move(entry));
  } catch (const std::bad_alloc&) {
    throw platform::Exception("TProductInfoList addition error");
  }
}

int32_t TProductInfoList::Add(std::unique_ptr<TProductInfo>&& entry) {
  std::unique_ptr<TProductInfo> owned = std::move(entry);
  return Add(owned);
}

void TProductInfoList::Assign(const TProductInfoList& other) {
  if (&other == this) return;
  try {
    Clear();
    for (const TProductInfo* entry : other) {
      auto copy = std::make_unique<TProductInfo>();
      copy->Assign(*entry);
      Add(std::move(copy));
    }
  } catch (const std::exception&) {
    throw platform::Exception("TProductList assignment error");
  }
}

}  // namespace ostrel
