// Product information records: what a scan found or the host lists, handed
// across the library boundary in both directions. Field order and widths are
// binding for the host as well.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/lists.h"
#include "platform/text.h"

namespace ostrel {

// One processor of a product; the bytes come from the identify reply (byte
// numbers counted from 0).
class TProcessorInfo {
 public:
  void Assign(const TProcessorInfo& other);

  // The byte after the two version triples: the part's scrambler id at the
  // version question (same storage as Extra).
  uint8_t& PartEncryptionID() { return Extra; }
  uint8_t PartEncryptionID() const { return Extra; }
  // The byte after it: 1 = program the part of this entry (Reserved[0]).
  uint8_t& Update() { return Reserved[0]; }
  uint8_t Update() const { return Reserved[0]; }

  platform::ShortString Name;
  uint8_t VersionMajor = 0;   // reply byte 9
  uint8_t VersionMinor = 0;   // reply byte 10
  uint8_t VersionBuild = 0;   // reply byte 11
  uint8_t Version2Major = 0;  // reply byte 18
  uint8_t Version2Minor = 0;  // reply byte 19
  uint8_t Version2Build = 0;  // reply byte 20
  uint8_t Extra = 0;          // reply byte 25, or a value of the product
  uint8_t Reserved[3] = {0, 0, 0};
};

// Owning list of processor entries; a new list holds one empty entry.
class TProcessorInfoList : public platform::TObjectList<TProcessorInfo> {
 public:
  TProcessorInfoList();

  // Raises platform::Exception
  // "TProcessorInfoList access error, Idx: <i>, Count: <n>" outside 0..Count-1.
  TProcessorInfo* GetProcessorInfo(int32_t index) const;
  // The list owns the entry; a null entry raises "TProcessorInfoList addition error".
  int32_t Add(std::unique_ptr<TProcessorInfo> entry);
  // Clears and appends a copy of every entry of the other list, in order.
  // Raises "TProcessorList assignment error" on failure.
  void Assign(const TProcessorInfoList& other);
};

class TProductInfo {
 public:
  // Cleared, with one empty processor entry.
  TProductInfo() = default;
  TProductInfo(const TProductInfo&) = delete;
  TProductInfo& operator=(const TProductInfo&) = delete;

  // Every byte and text 0 or empty; exactly one new empty processor entry.
  void Clear();
  // Copies every field and replaces the processor list with copies of the other's.
  void Assign(const TProductInfo& other);

  uint8_t Kind = 0;  // 0 ordinary, 1 voice module, 2 communicator chosen by name
  platform::ShortString SerialNumber;  // the key of TProductInfoList
  uint8_t SerialFormat = 0;            // 0 "%.3d%.3d" of 2 bytes, 1 "%.2X" of 4 bytes
  uint8_t VariantMajor = 0;
  uint8_t VariantMinor = 0;
  TProcessorInfoList Processors;  // at least one entry
  uint8_t Category = 0;
  platform::ShortString CategoryName;
  uint8_t BusKind = 0;             // set by the host: 1 or 2
  platform::ShortString BusName;   // "Bus Halvard" (1), "Bus Access" (2)
  platform::ShortString ModuleText;
  platform::ShortString ModuleLabel;
  uint8_t ModuleByte = 0;
  uint16_t ModuleWord = 0;
  uint8_t StatusValid = 0;
  uint8_t NotRegistered = 0;
  uint8_t Selected = 0;
  uint8_t ModuleByte2 = 0;
  uint8_t ModuleStatus = 0;  // 0 to 9
  uint8_t FamilyCode = 0;
  platform::ShortString FamilyName;
  uint8_t ProductCode = 0;
  platform::ShortString ProductName;
  uint8_t Source = 0;  // 0 scan, 1 a panel's module list, 2 class chosen from Kind
  uint8_t HostLogin = 0;
  uint8_t InfoFlag = 0;
  uint8_t LoginKind = 0;
  uint8_t StatusBits = 0;  // bit value 2: the module is missing
  uint8_t StatusBits2 = 0;
  uint8_t Result = 0;  // result of the last update of this entry (2 success)
  uint8_t IsPanel = 0;
  uint8_t IsPassThrough = 0;
  uint8_t Upgradable = 0;
  uint8_t ReplyValid = 0;
  uint8_t ReplyByte = 0;
  uint8_t Reserved[2] = {0, 0};
  uint8_t ProductFlag1 = 0;
  uint8_t ProductFlag2 = 0;
  uint8_t ProductFlag3 = 0;
};

// Owning list of product information with at most one entry per serial-number
// text (exact comparison).
class TProductInfoList : public platform::TObjectList<TProductInfo> {
 public:
  TProductInfoList() = default;

  // Raises platform::Exception "TProductInfoList access error" outside 0..Count-1.
  TProductInfo* GetProductInfo(int32_t index) const;
  // Appends the entry and returns its index, the list taking it over. When an
  // entry with the same serial number is present, adds nothing, returns -1 and
  // leaves the entry with the caller. A null entry raises
  // "TProductInfoList addition error".
  int32_t Add(std::unique_ptr<TProductInfo>& entry);
  // The same for an entry handed over for good: a duplicate is freed.
  int32_t Add(std::unique_ptr<TProductInfo>&& entry);
  // Index of the entry with that serial number, else -1.
  int32_t IndexOfSerialNumber(const platform::ShortString& serialNumber) const;
  // Clears, then adds a copy of every entry of the other list (duplicates of a
  // serial number collapse into the first). Raises "TProductList assignment error".
  void Assign(const TProductInfoList& other);

 private:
  // Entries enter only through Add, which keeps serial numbers unique.
  using platform::TObjectList<TProductInfo>::Insert;
  using platform::TObjectList<TProductInfo>::SetItem;
};

}  // namespace ostrel
