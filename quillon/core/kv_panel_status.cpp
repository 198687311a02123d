#include "quillon/core/kv_panel_status.h"

#include "platform/sysutils.h"
#include "quillon/core/kv_debug.h"

namespace quillon {

namespace {
bool ValidPosition(int32_t position) { return position >= 0 && position < BusPositionCount; }
std::string BoolText(bool b) { return platform::BoolToStr(b, true); }
}  // namespace

TKvStatusStream::TKvStatusStream() {
  SetSize(int64_t(RecordCount) * RecordSize);
  Fill(0);
}

uint8_t* TKvStatusStream::GetRecord(int32_t record) { return GetMemory(int64_t(record) * 64); }

void TKvStatusStream::Seek(int32_t record, int32_t offset) { SetPosition(int64_t(record) * 64 + offset); }

void TKvStatusStream::GetDateTime(TKvDateTimeRecord* record) {
  if (record == nullptr) return;
  record->Year = uint16_t(GetByte(18) * 100 + GetByte(19));
  record->Month = GetByte(20);
  record->Day = GetByte(21);
  record->Hour = GetByte(22);
  record->Minute = GetByte(23);
  record->Second = GetByte(24);
}

uint8_t StatusStreamByte(TKvStatusStream& stream, int32_t record, int32_t offset) {
  return stream.GetByte(int64_t(record) * stream.RecordSize + offset);
}

TKvPanelStatus::TKvPanelStatus()
    : StatusStream(std::make_unique<TKvStatusStream>()), SecondStatusStream(std::make_unique<TKvStatusStream>()) {
  ClearBlockList(UploadList);
}

TKvPanelStatus::~TKvPanelStatus() = default;

void TKvPanelStatus::Initialize(int32_t moduleCount, int32_t blockCount, int32_t blockSize) {
  DebugWriteFmt("TKvPanelStatus.Initialize(%d, %d, %d)", moduleCount, blockCount, blockSize);
  CurrentBlock = 0;
  BlockCount = blockCount;
  BlockSize = blockSize;
  ZoneCount = 0;
  StatusStream->Fill(0);
  SecondStatusStream->Fill(0);
  ResetStatus();
}

void TKvPanelStatus::ResetStatus() {
  DebugWrite("TKvPanelStatus.ResetStatus");
  Missing.fill(false);
  Registered.fill(false);
  NotResponding.fill(false);
}

bool TKvPanelStatus::GetMissing(int32_t position) const { return ValidPosition(position) && Missing[size_t(position)]; }
bool TKvPanelStatus::GetRegistered(int32_t position) const {
  return ValidPosition(position) && Registered[size_t(position)];
}
bool TKvPanelStatus::GetNotResponding(int32_t position) const {
  return ValidPosition(position) && NotResponding[size_t(position)];
}

void TKvPanelStatus::SetMissing(int32_t position, bool value) {
  if (!ValidPosition(position)) return;
  Missing[size_t(position)] = value;
  if (value) DebugWriteFmt("TKvPanelStatus.SetMissing(%d, %s)", position, BoolText(value));
}

void TKvPanelStatus::SetRegistered(int32_t position, bool value) {
  if (!ValidPosition(position)) return;
  Registered[size_t(position)] = value;
  if (value) DebugWriteFmt("TKvPanelStatus.SetRegistered(%d, %s)", position, BoolText(value));
}

void TKvPanelStatus::SetNotResponding(int32_t position, bool value) {
  if (!ValidPosition(position)) return;
  NotResponding[size_t(position)] = value;
  if (value) DebugWriteFmt("TKvPanelStatus.SetNotResponding(%d, %s)", position, BoolText(value));
}

bool TKvPanelStatus::IsMissingOrNotResponding(int32_t position) const {
  return GetMissing(position) || GetNotResponding(position);
}

void TKvPanelStatus::SetZonesOffset(int32_t zoneGroup, int32_t offset) {
  if (ValidPosition(zoneGroup)) ZoneOffsets[size_t(zoneGroup)] = offset;
}

int32_t TKvPanelStatus::GetZonesOffset(int32_t zoneGroup) const {
  return ValidPosition(zoneGroup) ? ZoneOffsets[size_t(zoneGroup)] : 0;
}

uint8_t TKvPanelStatus::GetZonesStatus(int32_t zoneGroup) {
  uint8_t value = 0;
  const int32_t offset = GetZonesOffset(zoneGroup);
  if (ValidPosition(zoneGroup) && offset >= 0 && offset < StatusStream->Size()) value = StatusStream->GetByte(offset);
  DebugWriteFmt("TKvPanelStatus.GetZonesStatus(%d): %d", zoneGroup, int32_t(value));
  return value;
}

void TKvPanelStatus::ClearZones() {
  const int32_t count = ZoneCount < BusPositionCount ? ZoneCount : BusPositionCount;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t offset = ZoneOffsets[size_t(i)];
    if (offset >= 0 && offset < StatusStream->Size()) StatusStream->SetByte(offset, 0);
  }
}

void TKvPanelStatus::SetZonesRecord(int32_t entry, int32_t block, int32_t panelAddress) {
  if (entry < 0 || entry >= BlockListSize) return;
  auto& e = UploadList[size_t(entry)];
  e.PanelData = StatusStream->GetRecord(block);
  e.FileData = SecondStatusStream->GetRecord(block);
  e.PanelAddress = panelAddress;
  e.NbBytes = BlockSize;
}

bool TKvPanelStatus::Completed() {
  const bool done = CurrentBlock == BlockCount;
  DebugWriteFmt("TKvPanelStatus.Completed = %s", BoolText(done));
  return done;
}

}  // namespace quillon
