// The product table: one 1736-byte product descriptor per product code 0..140,
// the version patch of a product record, and the product-code family map.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillon {

// Field offsets of a product descriptor (integers little-endian; a short string
// is a length byte and at most size - 1 characters).
namespace prd {
inline constexpr size_t ProductCode = 0;       // 4
inline constexpr size_t Name = 4;              // 51
inline constexpr size_t MajorVersion = 55;     // 3
inline constexpr size_t Revision = 58;         // 3 (Prd_Revision)
inline constexpr size_t ThirdVersion = 61;     // 3
inline constexpr size_t SecondName = 64;       // 51
inline constexpr size_t Tag = 115;             // 3
inline constexpr size_t MemorySize = 372;      // 4
inline constexpr size_t Param1 = 376;          // 4
inline constexpr size_t Param2 = 380;          // 4
inline constexpr size_t Param3 = 384;          // 4
inline constexpr size_t Param4 = 388;          // 1
inline constexpr size_t BusFamily = 389;       // 31
inline constexpr size_t Param5 = 420;          // 4
inline constexpr size_t Param6 = 424;          // 4
inline constexpr size_t Param7 = 428;          // 4
inline constexpr size_t Param8 = 432;          // 1
inline constexpr size_t Param9 = 433;          // 1
inline constexpr size_t Zones = 436;           // 4
inline constexpr size_t Param10 = 440;         // 4
inline constexpr size_t Param11 = 444;         // 4
inline constexpr size_t Param12 = 448;         // 4
inline constexpr size_t SecondMemorySize = 452;  // 4
inline constexpr size_t DefaultFile = 456;     // 51
inline constexpr size_t DefaultFileCount = 508;       // 4
inline constexpr size_t LastDefaultFileIndex = 512;   // 4
inline constexpr size_t DefaultFileMajors = 516;      // 20 x 3
inline constexpr size_t DefaultFileRevisions = 576;   // 20 x 3
inline constexpr size_t DefaultFileThirds = 636;      // 20 x 3
inline constexpr size_t DefaultFiles = 696;           // 20 x 51
inline constexpr size_t DefaultFileBytes = 1716;      // 20 x 1
inline constexpr size_t RecordSize = 508;
inline constexpr size_t DescriptorSize = 1736;
inline constexpr int32_t MaxDefaultFiles = 20;
inline constexpr int32_t ProductCount = 141;
}  // namespace prd

// Bytes of a product record or descriptor with typed access to the record's fields.
template <size_t N>
class TProductBytes {
 public:
  std::array<uint8_t, N> Bytes{};

  uint32_t GetU32(size_t offset) const {
    return uint32_t(Bytes.at(offset)) | uint32_t(Bytes.at(offset + 1)) << 8 | uint32_t(Bytes.at(offset + 2)) << 16 |
           uint32_t(Bytes.at(offset + 3)) << 24;
  }
  void SetU32(size_t offset, uint32_t v) {
    for (size_t i = 0; i < 4; ++i) Bytes.at(offset + i) = uint8_t(v >> (8 * i));
  }
  uint8_t GetU8(size_t offset) const { return Bytes.at(offset); }
  void SetU8(size_t offset, uint8_t v) { Bytes.at(offset) = v; }
  // Short string in a field of `size` bytes (a length byte above size - 1 is cut).
  std::string GetShort(size_t offset, size_t size) const {
    size_t len = Bytes.at(offset);
    if (len > size - 1) len = size - 1;
    return std::string(reinterpret_cast<const char*>(&Bytes.at(offset + 1)), len);
  }
  void SetShort(size_t offset, size_t size, std::string_view text) {
    if (text.size() > size - 1) text = text.substr(0, size - 1);
    for (size_t i = 0; i < size; ++i) Bytes.at(offset + i) = 0;
    Bytes.at(offset) = uint8_t(text.size());
    for (size_t i = 0; i < text.size(); ++i) Bytes.at(offset + 1 + i) = uint8_t(text[i]);
  }

  int32_t ProductCode() const { return int32_t(GetU32(prd::ProductCode)); }
  std::string Name() const { return GetShort(prd::Name, 51); }
  std::string MajorVersion() const { return GetShort(prd::MajorVersion, 3); }
  std::string Revision() const { return GetShort(prd::Revision, 3); }
  std::string ThirdVersion() const { return GetShort(prd::ThirdVersion, 3); }
  std::string SecondName() const { return GetShort(prd::SecondName, 51); }
  std::string Tag() const { return GetShort(prd::Tag, 3); }
  uint32_t MemorySize() const { return GetU32(prd::MemorySize); }
  std::string BusFamily() const { return GetShort(prd::BusFamily, 31); }
  uint32_t Zones() const { return GetU32(prd::Zones); }
  uint32_t SecondMemorySize() const { return GetU32(prd::SecondMemorySize); }
  std::string DefaultFile() const { return GetShort(prd::DefaultFile, 51); }
  // Parameter 1..12 (parameters 4, 8 and 9 are single bytes); 0 for another number.
  uint32_t Param(int n) const {
    switch (n) {
      case 1: return GetU32(prd::Param1);
      case 2: return GetU32(prd::Param2);
      case 3: return GetU32(prd::Param3);
      case 4: return GetU8(prd::Param4);
      case 5: return GetU32(prd::Param5);
      case 6: return GetU32(prd::Param6);
      case 7: return GetU32(prd::Param7);
      case 8: return GetU8(prd::Param8);
      case 9: return GetU8(prd::Param9);
      case 10: return GetU32(prd::Param10);
      case 11: return GetU32(prd::Param11);
      case 12: return GetU32(prd::Param12);
      default: return 0;
    }
  }
};

// The product record: the first 508 bytes of a descriptor.
using TProductRecord = TProductBytes<prd::RecordSize>;

// One entry of a descriptor's default-file list.
struct TDefaultFileEntry {
  std::string Major, Revision, Third, FileName;
  uint8_t Byte = 0;
};

class TProductDescriptor : public TProductBytes<prd::DescriptorSize> {
 public:
  int32_t DefaultFileCount() const { return int32_t(GetU32(prd::DefaultFileCount)); }
  int32_t LastDefaultFileIndex() const { return int32_t(GetU32(prd::LastDefaultFileIndex)); }
  // Entry 0..19 (std::out_of_range beyond).
  TDefaultFileEntry DefaultFileEntry(int32_t i) const;
  // The product record part.
  TProductRecord Record() const;
};

// `TProductType`: the panel family of a product code.
enum class TProductType : uint8_t {
  Undefined_1 = 0,
  Halvard_1 = 1,
  Halvard_Ts = 2,
  Contact_1 = 3,
  Lumora_1 = 4,
  Brevan_1 = 5,
  Tarrant_AllInOne = 6,
  Glyphon_Module = 7,
  TQ_7310 = 8,
  Halvard_KLX_72 = 9,
  Halvard_KLX_57 = 10,
  Halvard_KLX_538 = 11,
  Halvard_KLX_538TOVA = 12,
  VZUSB_1 = 13,
  TQ_7362 = 14,
  LW_9142 = 15,
  LW_3817 = 16,
  LW_5239 = 17,
  BV28 = 18,
  BV97 = 19,
  LW8213 = 20,
  LW97 = 21,
};

// Descriptor `index` for 0..140; any other index gives the empty product record
// followed by zeros.
void GetProductDescriptor(int32_t index, TProductDescriptor& descriptor);
// The product record of `productCode` with the version patch; version is
// major << 8 | minor (0x0410 = 4.10).
void GetProductInfo(int32_t productCode, uint16_t version, TProductRecord& record);
TProductType ProductCodeToFamily(int32_t productCode);

}  // namespace quillon
