#include <algorithm>
#include <memory>
#include <string>

#include "kestrel/panelmodels/panelmodel.h"
#include "platform/exception.h"

namespace kestrel {

using TGuard = std::lock_guard<platform::TCriticalSection>;

namespace {

bool Inside(std::span<const uint8_t> buffer, int64_t address, int64_t length) {
  return address >= 0 && length >= 0 && address + length <= int64_t(buffer.size());
}

void CheckBlock(std::span<const uint8_t> first, std::span<const uint8_t> second, int64_t address, int64_t length) {
  if (!Inside(first, address, length) || !Inside(second, address, length))
    throw platform::Exception("THalvardPanel_Ts: block " + std::to_string(address) + ", " + std::to_string(length) +
                              " outside the buffers");
}

int32_t WholeCode(const TTsQueueBlock& block, uint8_t kind) { return kind == 2 ? block.Kind2Whole : block.Kind1Whole; }
int32_t SingleCode(const TTsQueueBlock& block, uint8_t kind) {
  return kind == 2 ? block.Kind2Single : block.Kind1Single;
}

}  // namespace

void THalvardPanel_Ts::AttachCommandList(quillon::TKvCommandList* list) {
  TGuard guard(FLock);
  FCommandList = list;
}

quillon::TKvCommandList* THalvardPanel_Ts::CommandList() const {
  TGuard guard(FLock);
  return FCommandList;
}

void THalvardPanel_Ts::AddCommand(uint8_t parameter, uint8_t kind, int32_t code, int32_t address, int32_t length,
                                  std::span<const uint8_t> first, std::span<const uint8_t> second,
                                  bool skipCovered) {
  TGuard guard(FLock);
  if (FCommandList == nullptr) throw platform::Exception("THalvardPanel_Ts.Quillon_CommandList=nil");
  CheckBlock(first, second, address, length);
  quillon::TKvCommandList& list = *FCommandList;
  list.Lock();
  struct TUnlock {
    quillon::TKvCommandList& List;
    ~TUnlock() { List.Unlock(); }
  } unlock{list};
  if (skipCovered) {
    const int64_t end = int64_t(address) + length;
    for (int32_t i = 0, count = list.Count(); i < count; ++i) {
      const auto* request = dynamic_cast<const THalvardTransferRequest*>(list.GetItem(i));
      if (request == nullptr || request->Parameter != parameter || request->Kind != kind) continue;
      if (request->Address <= address && int64_t(request->Address) + request->Length >= end) return;
    }
  }
  auto request = std::make_unique<THalvardTransferRequest>();
  request->Kind = kind;
  request->Parameter = parameter;
  request->Address = address;
  request->Length = length;
  request->FirstBuffer = first;
  request->SecondBuffer = second;
  request->Code = code;
  request->MadeAt = platform::Now();
  list.Add(std::move(request));
}

int32_t THalvardPanel_Ts::QueueWhole(const TTsQueueBlock& block, uint8_t kind, uint8_t parameter,
                                     std::span<const uint8_t> first, std::span<const uint8_t> second, bool compare) {
  TGuard guard(FLock);
  const int32_t code = WholeCode(block, kind);
  if (!compare) {
    if (block.Count > 0) AddCommand(parameter, kind, code, block.Base, block.Stride * block.Count, first, second, true);
    return 0;
  }
  if (block.Count <= 0) return 0;
  const int32_t compared = block.Compare > 0 ? block.Compare : block.Stride;
  CheckBlock(first, second, block.Base, int64_t(block.Stride) * (block.Count - 1) + std::max(compared, block.Length));
  int32_t added = 0;
  for (int32_t i = 1; i <= block.Count; ++i) {
    const size_t start = size_t(block.Base + (i - 1) * block.Stride);
    const auto a = first.subspan(start, size_t(compared));
    const auto b = second.subspan(start, size_t(compared));
    if (std::equal(a.begin(), a.end(), b.begin())) continue;
    AddCommand(parameter, kind, code, int32_t(start), block.Length, first, second, true);
    ++added;
  }
  return added;
}

bool THalvardPanel_Ts::QueueOne(const TTsQueueBlock& block, uint8_t kind, uint8_t parameter, int32_t n,
                                std::span<const uint8_t> first, std::span<const uint8_t> second) {
  TGuard guard(FLock);
  if (!InRange(n, block.Count)) return false;
  AddCommand(parameter, kind, SingleCode(block, kind), block.Base + (n - 1) * block.Stride, block.Length, first,
             second, true);
  return true;
}

#define KESTREL_TS_QUEUE(All, One, Block)                                                                        \
  int32_t THalvardPanel_Ts::QueueAll##All##Kind2(uint8_t parameter, std::span<const uint8_t> first,             \
                                                 std::span<const uint8_t> second, bool compare) {               \
    return QueueWhole(tsqueue::Block, 2, parameter, first, second, compare);                                    \
  }                                                                                                              \
  int32_t THalvardPanel_Ts::QueueAll##All##Kind1(uint8_t parameter, std::span<const uint8_t> first,             \
                                                 std::span<const uint8_t> second, bool compare) {               \
    return QueueWhole(tsqueue::Block, 1, parameter, first, second, compare);                                    \
  }                                                                                                              \
  bool THalvardPanel_Ts::Queue##One##Kind2(uint8_t parameter, int32_t n, std::span<const uint8_t> first,        \
                                           std::span<const uint8_t> second) {                                   \
    return QueueOne(tsqueue::Block, 2, parameter, n, first, second);                                            \
  }                                                                                                              \
  bool THalvardPanel_Ts::Queue##One##Kind1(uint8_t parameter, int32_t n, std::span<const uint8_t> first,        \
                                           std::span<const uint8_t> second) {                                   \
    return QueueOne(tsqueue::Block, 1, parameter, n, first, second);                                            \
  }
KESTREL_TS_QUEUE(ZoneLabels, ZoneLabel, ZoneLabels)
KESTREL_TS_QUEUE(ZoneSerialNos, ZoneSerialNo, ZoneSerialNos)
KESTREL_TS_QUEUE(ZoneParameters, ZoneParameters, ZoneParameters)
KESTREL_TS_QUEUE(KeyswitchSerialNos, KeyswitchSerialNo, KeyswitchSerialNos)
KESTREL_TS_QUEUE(KeyswitchParameters, KeyswitchParameters, KeyswitchParameters)
KESTREL_TS_QUEUE(DoorLabels, DoorLabel, DoorLabels)
KESTREL_TS_QUEUE(DoorSerialNos, DoorSerialNo, DoorSerialNos)
KESTREL_TS_QUEUE(Holidays, HolidayMonth, HolidayMonths)
KESTREL_TS_QUEUE(DoorModes, DoorMode, DoorModes)
KESTREL_TS_QUEUE(UserLabels, UserLabel, UserLabels)
KESTREL_TS_QUEUE(AccessLevels, AccessLevel, AccessLevels)
KESTREL_TS_QUEUE(PartitionLabels, PartitionLabel, PartitionLabels)
KESTREL_TS_QUEUE(AutoArmTimes, AutoArmTime, AutoArmTimes)
#undef KESTREL_TS_QUEUE

// The schedules' whole area takes the schedule links with it.
int32_t THalvardPanel_Ts::QueueAllSchedulesKind2(uint8_t parameter, std::span<const uint8_t> first,
                                                 std::span<const uint8_t> second, bool compare) {
  TGuard guard(FLock);
  return QueueWhole(tsqueue::Schedules, 2, parameter, first, second, compare) +
         QueueWhole(tsqueue::ScheduleLinks, 2, parameter, first, second, compare);
}

int32_t THalvardPanel_Ts::QueueAllSchedulesKind1(uint8_t parameter, std::span<const uint8_t> first,
                                                 std::span<const uint8_t> second, bool compare) {
  TGuard guard(FLock);
  return QueueWhole(tsqueue::Schedules, 1, parameter, first, second, compare) +
         QueueWhole(tsqueue::ScheduleLinks, 1, parameter, first, second, compare);
}

bool THalvardPanel_Ts::QueueScheduleKind2(uint8_t parameter, int32_t n, std::span<const uint8_t> first,
                                          std::span<const uint8_t> second) {
  return QueueOne(tsqueue::Schedules, 2, parameter, n, first, second);
}

bool THalvardPanel_Ts::QueueScheduleKind1(uint8_t parameter, int32_t n, std::span<const uint8_t> first,
                                          std::span<const uint8_t> second) {
  return QueueOne(tsqueue::Schedules, 1, parameter, n, first, second);
}

int32_t THalvardPanel_Ts::QueueAllUserRecordsKind1(uint8_t parameter, std::span<const uint8_t> first,
                                                   std::span<const uint8_t> second, bool compare) {
  return QueueWhole(tsqueue::UserRecords, 1, parameter, first, second, compare);
}

bool THalvardPanel_Ts::QueueUserRecordKind1(uint8_t parameter, int32_t n, std::span<const uint8_t> first,
                                            std::span<const uint8_t> second) {
  return QueueOne(tsqueue::UserRecords, 1, parameter, n, first, second);
}

int32_t THalvardPanel_Ts::QueuePartitionsEnabledKind1(uint8_t parameter, std::span<const uint8_t> first,
                                                      std::span<const uint8_t> second) {
  AddCommand(parameter, 1, tsqueue::PartitionsEnabledCode, tsqueue::PartitionsEnabledAddress,
             tsqueue::PartitionsEnabledLength, first, second, true);
  return 0;
}

int32_t THalvardPanel_Ts::QueueSystemOptionsKind2(uint8_t parameter, std::span<const uint8_t> first,
                                                  std::span<const uint8_t> second) {
  AddCommand(parameter, 2, 0, tsqueue::SystemOptionsAddress, tsqueue::SystemOptionsKind2Length, first, second, true);
  return 0;
}

int32_t THalvardPanel_Ts::QueueSystemOptionsKind1(uint8_t parameter, std::span<const uint8_t> first,
                                                  std::span<const uint8_t> second) {
  AddCommand(parameter, 1, tsqueue::SystemOptionsKind1Code, tsqueue::SystemOptionsAddress,
             tsqueue::SystemOptionsKind1Length, first, second, true);
  return 0;
}

int32_t THalvardPanel_Ts::QueueLabelsKind2(uint8_t parameter, std::span<const uint8_t> first,
                                           std::span<const uint8_t> second, bool compare) {
  TGuard guard(FLock);
  QueueAllZoneLabelsKind2(parameter, first, second, compare);
  QueueAllPartitionLabelsKind2(parameter, first, second, compare);
  QueueAllDoorLabelsKind2(parameter, first, second, compare);
  return QueueAllUserLabelsKind2(parameter, first, second, compare);
}

int32_t THalvardPanel_Ts::QueueZoneDataKind1(uint8_t parameter, std::span<const uint8_t> first,
                                             std::span<const uint8_t> second, bool compare) {
  TGuard guard(FLock);
  QueueAllZoneSerialNosKind1(parameter, first, second, compare);
  return QueueAllZoneParametersKind1(parameter, first, second, compare);
}

int32_t THalvardPanel_Ts::QueueZoneDataKind2(uint8_t parameter, std::span<const uint8_t> first,
                                             std::span<const uint8_t> second, bool compare) {
  TGuard guard(FLock);
  QueueAllZoneLabelsKind2(parameter, first, second, compare);
  QueueAllZoneParametersKind2(parameter, first, second, compare);
  QueueAllZoneSerialNosKind2(parameter, first, second, compare);
  return QueueAllUserLabelsKind2(parameter, first, second, compare);
}

int32_t THalvardPanel_Ts::QueueAllKind1(uint8_t parameter, std::span<const uint8_t> first,
                                        std::span<const uint8_t> second, bool compare) {
  TGuard guard(FLock);
  QueueSystemOptionsKind1(parameter, first, second);
  QueueAllZoneSerialNosKind1(parameter, first, second, compare);
  QueueAllZoneParametersKind1(parameter, first, second, compare);
  QueueAllZoneLabelsKind1(parameter, first, second, compare);
  QueueAllKeyswitchSerialNosKind1(parameter, first, second, compare);
  QueueAllKeyswitchParametersKind1(parameter, first, second, compare);
  QueueAllDoorLabelsKind1(parameter, first, second, compare);
  QueueAllDoorSerialNosKind1(parameter, first, second, compare);
  QueueAllDoorModesKind1(parameter, first, second, compare);
  QueueAllSchedulesKind1(parameter, first, second, compare);
  QueueAllAccessLevelsKind1(parameter, first, second, compare);
  QueueAllPartitionLabelsKind1(parameter, first, second, compare);
  QueueAllUserRecordsKind1(parameter, first, second, compare);
  return QueueAllUserLabelsKind1(parameter, first, second, compare);
}

}  // namespace kestrel
