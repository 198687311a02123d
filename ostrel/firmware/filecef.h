// The encrypted firmware file CEF (read only): 20-byte records ";" + 17
// content bytes + CR LF, grouped in sections of a header record, an address
// record and payload records. The payload stays scrambled; the reader only
// checks the framing and markers and places the payload in an image.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "ostrel/firmware/area.h"
#include "ostrel/firmware/version.h"
#include "platform/lists.h"
#include "platform/streams.h"

namespace ostrel {

// One section: the fields of its header record and its image.
class TSectionCEF {
 public:
  uint8_t HeaderByte2 = 0;
  uint8_t EncryptionId = 0;  // scrambling code of the image
  uint8_t HeaderByte4 = 0;
  uint32_t RecordCount = 0;  // records of the section, header and address record included
  uint8_t HeaderByte11 = 0;
  TVersion Version;
  uint8_t FamilyCode = 0;
  uint8_t ProductCode = 0;
  // Address range and payload; no image for a section without address record.
  TAreaFirmware Firmware;
};

class TSectionListCEF : public platform::TObjectList<TSectionCEF> {
 public:
  // Raises the platform's list index error outside the list.
  TSectionCEF* GetSection(int32_t index) const { return Items(index); }
  int32_t Add(std::unique_ptr<TSectionCEF> section) { return TObjectList::Add(std::move(section)); }
};

class TFileCEF {
 public:
  static constexpr int32_t kRecordSize = 20;
  // The constant every address record carries at bytes 8 to 10.
  static constexpr std::array<uint8_t, 3> kAddressConstant = {0x43, 0x45, 0x46};
  using TRecord = std::array<uint8_t, kRecordSize>;

  TFileCEF() = default;
  TFileCEF(const TFileCEF&) = delete;
  TFileCEF& operator=(const TFileCEF&) = delete;

  // Record `index` of the bytes held; true only when it is whole and framed
  // (";" first, CR LF last).
  bool ReadRecord(TRecord& record, int64_t index);

  // Only the first record: true when it is a framed header record; Sections
  // then holds one section with the header fields and no image. From a file,
  // only its first 20 bytes are read; a shorter file is no header.
  bool LoadHeader(const std::string& fileName);
  bool LoadHeaderFromString(std::string_view bytes);
  // Every section with its image. On failure the reader is left cleared.
  bool LoadFromFile(const std::string& fileName);
  bool LoadFromString(std::string_view bytes);

  // Drops the sections and the bytes held.
  void Clear();

  // The whole file as read.
  platform::TMemoryStream& Data() { return FData; }

  TSectionListCEF Sections;

 private:
  bool ParseHeader();
  bool ParseAll();
  bool AddHeaderSection(const TRecord& record);

  platform::TMemoryStream FData;
};

}  // namespace ostrel
