// What the library knows of a panel's state: per bus position whether the
// module is missing, registered or not responding, and the panel's RAM status
// blocks with the offsets of the zone status bytes inside them.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "quillon/core/kv_records.h"
#include "quillon/core/kv_stream.h"

namespace quillon {

// The panel's date and time as the status block carries it.
struct TKvDateTimeRecord {
  uint16_t Year = 0;
  uint16_t Month = 0;
  uint16_t Day = 0;
  uint16_t Hour = 0;
  uint16_t Minute = 0;
  uint16_t Second = 0;
};

// 18 records of 64 bytes, created zeroed.
class TKvStatusStream : public TKvStream {
 public:
  TKvStatusStream();

  int32_t RecordCount = 18;
  int32_t RecordSize = 64;

  // The first byte of the record (the stream's range error beyond its end).
  uint8_t* GetRecord(int32_t record);
  using TKvStream::Seek;
  // Position := record * 64 + offset.
  void Seek(int32_t record, int32_t offset);
  // Year from bytes 18 (century) and 19, then month, day, hour, minute and
  // second from bytes 20..24; nothing for a null record.
  void GetDateTime(TKvDateTimeRecord* record);
};

// The byte at record * RecordSize + offset.
uint8_t StatusStreamByte(TKvStatusStream& stream, int32_t record, int32_t offset);

inline constexpr int32_t BusPositionCount = 256;

class TKvPanelStatus {
 public:
  TKvPanelStatus();
  ~TKvPanelStatus();
  TKvPanelStatus(const TKvPanelStatus&) = delete;
  TKvPanelStatus& operator=(const TKvPanelStatus&) = delete;

  void Initialize(int32_t moduleCount, int32_t blockCount, int32_t blockSize);
  void ResetStatus();

  // False outside 0..255.
  bool GetMissing(int32_t position) const;
  bool GetRegistered(int32_t position) const;
  bool GetNotResponding(int32_t position) const;
  // Ignored outside 0..255.
  void SetMissing(int32_t position, bool value);
  void SetRegistered(int32_t position, bool value);
  void SetNotResponding(int32_t position, bool value);
  // False outside 0..255.
  bool IsMissingOrNotResponding(int32_t position) const;

  // Zone groups 0..255; others are ignored (offset) or give 0 (status).
  void SetZonesOffset(int32_t zoneGroup, int32_t offset);
  int32_t GetZonesOffset(int32_t zoneGroup) const;
  uint8_t GetZonesStatus(int32_t zoneGroup);
  // Zeroes the status bytes of the first ZoneCount groups.
  void ClearZones();
  // UploadList[entry] := the block in both streams, the panel address and
  // BlockSize (entries outside the list are ignored).
  void SetZonesRecord(int32_t entry, int32_t block, int32_t panelAddress);
  bool Completed();

  int32_t BlockSize = 0;
  int32_t BlockCount = 0;
  int32_t CurrentBlock = 0;
  int32_t ZoneCount = 0;
  std::unique_ptr<TKvStatusStream> StatusStream;
  std::unique_ptr<TKvStatusStream> SecondStatusStream;
  std::array<bool, BusPositionCount> Missing{};
  std::array<bool, BusPositionCount> Registered{};
  std::array<bool, BusPositionCount> NotResponding{};
  std::array<int32_t, BusPositionCount> ZoneOffsets{};
  TKvBlockList UploadList{};
};

}  // namespace quillon
