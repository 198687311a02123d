// Transfer requests of the Halvard Ts model: one block of the panel's
// programming memory (first byte and length) with the two image buffers it
// lies in, appended to the command list that the model's owner attaches.
#pragma once

#include <cstdint>
#include <span>

#include "platform/datetime.h"
#include "quillon/core/kv_commands.h"

namespace kestrel {

class THalvardTransferRequest : public quillon::TKvCommand {
 public:
  uint8_t Kind = 0;  // 1 or 2
  uint8_t Flag = 0;
  uint8_t Parameter = 0;
  int32_t Address = 0;
  int32_t Length = 0;
  // The caller's buffers, laid out like the model's image (not owned).
  std::span<const uint8_t> FirstBuffer;
  std::span<const uint8_t> SecondBuffer;
  int32_t Code = 0;
  platform::TDateTime MadeAt = 0;
  int32_t Further1 = 0;
  int32_t Further2 = 0;
};

// A block of items the queue requests: first address, stride, item count,
// request length and the request codes (kind 2 whole, kind 1 whole, kind 2
// single, kind 1 single), and the bytes of each item compared.
struct TTsQueueBlock {
  int32_t Base;
  int32_t Stride;
  int32_t Count;
  int32_t Length;
  int32_t Kind2Whole, Kind1Whole, Kind2Single, Kind1Single;
  // Bytes of an item compared between the buffers; 0 for the stride.
  int32_t Compare = 0;
};

namespace tsqueue {
inline constexpr TTsQueueBlock ZoneLabels{1072, 16, 96, 16, 514, 513, 535, 536};
inline constexpr TTsQueueBlock ZoneSerialNos{16, 5, 96, 4, 0, 509, 0, 0};
inline constexpr TTsQueueBlock ZoneParameters{497, 2, 96, 2, 537, 511, 538, 510};
inline constexpr TTsQueueBlock KeyswitchSerialNos{2704, 5, 32, 4, 0, 526, 0, 0};
inline constexpr TTsQueueBlock KeyswitchParameters{2865, 2, 32, 2, 0, 527, 0, 0};
inline constexpr TTsQueueBlock DoorLabels{13404, 16, 32, 16, 520, 519, 539, 540};
// Kind-2 whole code 520 is the door labels' code as well.
inline constexpr TTsQueueBlock DoorSerialNos{13244, 4, 32, 4, 520, 515, 0, 0};
inline constexpr TTsQueueBlock HolidayMonths{14328, 4, 12, 4, 530, 530, 530, 529};
inline constexpr TTsQueueBlock DoorModes{13372, 1, 32, 1, 541, 517, 542, 516};
inline constexpr TTsQueueBlock Schedules{13916, 10, 32, 10, 532, 531, 543, 531};
inline constexpr TTsQueueBlock ScheduleLinks{14236, 1, 32, 1, 532, 531, 543, 531};
inline constexpr TTsQueueBlock UserLabels{15810, 16, 999, 16, 508, 506, 507, 505};
inline constexpr TTsQueueBlock UserRecords{3056, 10, 999, 10, 0, 501, 0, 502};
inline constexpr TTsQueueBlock AccessLevels{14268, 4, 15, 4, 534, 533, 0, 533};
inline constexpr TTsQueueBlock PartitionLabels{15166, 64, 8, 16, 525, 524, 544, 545};
inline constexpr TTsQueueBlock AutoArmTimes{15182, 64, 8, 2, 523, 522, 0, 0};

inline constexpr int32_t PartitionsEnabledAddress = 15056;
inline constexpr int32_t PartitionsEnabledLength = 16;
inline constexpr int32_t PartitionsEnabledCode = 547;
inline constexpr int32_t SystemOptionsAddress = 15058;
inline constexpr int32_t SystemOptionsKind2Length = 16;
inline constexpr int32_t SystemOptionsKind1Length = 32;
inline constexpr int32_t SystemOptionsKind1Code = 500;
}  // namespace tsqueue

}  // namespace kestrel
