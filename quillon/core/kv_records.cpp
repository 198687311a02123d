#include "quillon/core/kv_records.h"

#include <cstring>
#include <map>
#include <mutex>

#include "quillon/core/kv_utils.h"

namespace quillon {

int32_t TransferRecordSize(TKvTransferRecordTypes type) {
  switch (type) {
    case TKvTransferRecordTypes::recTovaChannelStatus: return 8;
    case TKvTransferRecordTypes::recModuleTable: return 14;
    case TKvTransferRecordTypes::recPartialModuleTable: return 2;
    case TKvTransferRecordTypes::recTovaBlockCounter: return 11;
    case TKvTransferRecordTypes::recUserRecord: return 30;
    case TKvTransferRecordTypes::recZoneRecord: return 26;
    case TKvTransferRecordTypes::recDoorRecord: return 21;
    case TKvTransferRecordTypes::recRBusModuleTable: return 16;
    default: return 0;
  }
}

TKvDownloadRecordInfo::TKvDownloadRecordInfo() : Data(std::make_unique<platform::TMemoryStream>()) {}
TKvDownloadRecordInfo::~TKvDownloadRecordInfo() = default;

TEUDynamicDataDownloadCommand::TEUDynamicDataDownloadCommand()
    : Data(std::make_unique<platform::TMemoryStream>()), Data2(std::make_unique<platform::TMemoryStream>()) {}
TEUDynamicDataDownloadCommand::~TEUDynamicDataDownloadCommand() = default;

TEUQueryCommandStatus::TEUQueryCommandStatus() : Status(std::make_unique<TEUCommandStatus>()) {}
TEUQueryCommandStatus::~TEUQueryCommandStatus() = default;

void InitEUCommandRecord(TEUCommandRecord& record) { InitEUCommandRecord(reinterpret_cast<uint8_t*>(&record)); }

int32_t EUFlashSector(const TEUCommandRecord& record) {
  return record.FlashSector >= 0 && record.FlashSector <= 15 ? record.FlashSector : 0;
}

int32_t EUMemoryType(const TEUCommandRecord& record) { return record.MemoryType == 1 ? 1 : 0; }

namespace {
struct TBufferTable {
  std::mutex Lock;
  std::map<uint32_t, std::span<uint8_t>> Buffers;
  uint32_t Next = 1;
};
TBufferTable& Buffers() {
  static TBufferTable table;
  return table;
}
}  // namespace

uint32_t RegisterCallerBuffer(std::span<uint8_t> buffer) {
  auto& t = Buffers();
  std::lock_guard guard(t.Lock);
  uint32_t ref = t.Next;
  while (ref == 0 || t.Buffers.count(ref) != 0) ++ref;
  t.Next = ref + 1;
  t.Buffers[ref] = buffer;
  return ref;
}

void UnregisterCallerBuffer(uint32_t reference) {
  auto& t = Buffers();
  std::lock_guard guard(t.Lock);
  t.Buffers.erase(reference);
}

std::span<uint8_t> CallerBuffer(uint32_t reference) {
  auto& t = Buffers();
  std::lock_guard guard(t.Lock);
  auto it = t.Buffers.find(reference);
  return it == t.Buffers.end() ? std::span<uint8_t>() : it->second;
}

void ClearBlockList(TKvBlockList& list) {
  for (auto& e : list) {
    e.PanelData = nullptr;
    e.FileData = nullptr;
    e.PanelAddress = 0;
    e.NbBytes = 0;
    e.Flag1 = 0;
    e.Flag2 = 0;
  }
}

}  // namespace quillon
