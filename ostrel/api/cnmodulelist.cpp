#include "ostrel/api/cnmodulelist.h"

#include "netmoor/core/messages.h"
#include "netmoor/core/result_codes.h"
#include "netmoor/pids/pid0007.h"
#include "netmoor/pids/pid0012.h"
#include "platform/exception.h"

namespace ostrel {

namespace {

// Item types of a module record.
constexpr uint16_t kIdentityItem = 0;
constexpr uint16_t kFlagItem = 3;
constexpr int64_t kIdentitySize = 15;
constexpr int64_t kFlagSize = 7;
constexpr uint16_t kModuleRecordType = 21;

void AddFlags(TCNModuleInfo& info, const uint8_t* b) {
  const uint32_t word = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  const uint16_t half = static_cast<uint16_t>(b[4] | b[5] << 8);
  info.Flags |= word & 0x3FFFFu;
  info.Flags2 |= half & 0xFFu;
  if (half & 0x8000u) info.Flags2 |= 0x100u;
  info.Flags3 |= b[6] & 0x03u;
}

}  // namespace

std::unique_ptr<netmoor::TKvCustomMessage> CreateModuleListReadMessage(TCNModuleList& list, int32_t first,
                                                                      int32_t last, bool readOnly) {
  if (last <= first) return nullptr;
  std::unique_ptr<netmoor::TKvCustomBatchMessage> batch;
  if (readOnly) {
    auto execute = std::make_unique<netmoor::TKvPID0012_ExecuteMessage>();
    execute->SetReadOnlyCommand(true);
    batch = std::move(execute);
  } else {
    batch = std::make_unique<netmoor::TKvBatchMessage>();
  }
  list.SetLastRequest(batch->MsgNumber());
  for (int32_t n = first; n <= last; ++n) {
    auto read = std::make_unique<netmoor::TKvPID0007_ReadMessage>();
    read->SetRecordType(kModuleRecordType);
    read->SetRecordNoStart(static_cast<uint16_t>(n));
    for (uint8_t b : {0x00, 0x00, 0x03, 0x00}) read->Data().WriteByte(b);
    read->Data().SetPosition(0);
    batch->InList().Add(std::move(read));
  }
  return batch;
}

bool ReadModuleListFromMessage(TCNModuleList& list, netmoor::TKvCustomMessage* message) {
  if (message && message->MsgNumber() != list.LastRequest()) throw platform::Exception("wrong message for module list");
  list.Clear();
  auto* batch = dynamic_cast<netmoor::TKvCustomBatchMessage*>(message);
  if (!batch || batch->ResultCode() < 0) return false;
  const netmoor::TKvCustomMessageList& items = batch->OutList();
  for (int32_t i = 0; i < items.Count(); ++i) {
    auto* read = dynamic_cast<netmoor::TKvPID0007_Message*>(items.Messages(i));
    if (!read) continue;
    // The record as the library reports it: items of type, length, data.
    netmoor::TKvMemoryStream& data = read->ResultSuccess();
    data.SetPosition(0);
    const int64_t size = data.Size();
    if (size == 0) continue;
    const uint8_t* b = data.Memory();
    auto info = std::make_unique<TCNModuleInfo>();
    info->RecordNumber = read->RecordNoStart();
    bool serial = false;
    int64_t pos = 0;
    while (pos < size) {
      if (size - pos < 3) return false;
      const uint16_t type = static_cast<uint16_t>(b[pos] | b[pos + 1] << 8);
      const uint8_t length = b[pos + 2];
      pos += 3;
      if (type == kIdentityItem) {
        if (size - pos >= kIdentitySize) {
          for (int k = 0; k < 4; ++k) info->Identity[static_cast<size_t>(4 + k)] = b[pos + k];
          for (int k = 0; k < 11; ++k) info->ModuleData[static_cast<size_t>(k)] = b[pos + 4 + k];
          serial = info->Serial() != 0;
        }
        pos += kIdentitySize;
      } else if (type == kFlagItem) {
        if (size - pos >= kFlagSize) AddFlags(*info, b + pos);
        pos += kFlagSize;
      } else {
        pos += length;
      }
    }
    if (serial) list.Add(std::move(info));
  }
  return true;
}

}  // namespace ostrel
