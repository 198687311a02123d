// Records that the host and the communicator exchange for record transfers and
// end-user operations: the transfer-record descriptions, the end-user command
// objects, the 40-byte end-user command record, the operation status records
// and the block list of uploads and downloads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/datetime.h"
#include "platform/streams.h"

namespace quillon {

enum class TKvTransferRecordOperations : uint8_t {
  rcdDoNothing = 0,
  rcdDoNothing1 = 1,
  rcdDoNothing2 = 2,
  rcdRecordUpload = 3,
  rcdRecordDownload = 4,
};

enum class TKvTransferRecordTypes : uint8_t {
  recNothing = 0,
  recTovaChannelStatus = 1,
  recModuleTable = 2,
  recPartialModuleTable = 3,
  recTovaBlockCounter = 4,
  recUserRecord = 5,
  recZoneRecord = 6,
  recDoorRecord = 7,
  recRBusModuleTable = 8,
};
inline constexpr int32_t TransferRecordTypeCount = 9;

// Bytes of one record of the type (0 for recNothing and unknown values).
int32_t TransferRecordSize(TKvTransferRecordTypes type);

class TKvTransferRecordInfo {
 public:
  TKvTransferRecordInfo() = default;
  virtual ~TKvTransferRecordInfo() = default;

  int32_t TaskID = 0;
  TKvTransferRecordOperations Operation = TKvTransferRecordOperations::rcdDoNothing;
  TKvTransferRecordTypes RecordType = TKvTransferRecordTypes::recNothing;
  int32_t FirstRecord = 0;
  int32_t RecordCount = 0;
  int32_t ClientCmdSpecifier = 0;
};

// The records to download, back to back, in Data.
class TKvDownloadRecordInfo : public TKvTransferRecordInfo {
 public:
  TKvDownloadRecordInfo();
  ~TKvDownloadRecordInfo() override;

  std::unique_ptr<platform::TMemoryStream> Data;
};

// ---- end-user command objects ----
class TEUObject {
 public:
  virtual ~TEUObject() = default;
};

class TEUCustomCommand : public TEUObject {
 public:
  TEUCustomCommand() = default;

  int32_t TaskID = 0;
  int32_t ClientCmdSpecifier = 0;
  int32_t Value1 = 0;
  int32_t Value2 = 0;
};

// Data is downloaded to a bus module in blocks of 16 bytes.
class TEUDynamicDataDownloadCommand : public TEUCustomCommand {
 public:
  TEUDynamicDataDownloadCommand();
  ~TEUDynamicDataDownloadCommand() override;

  std::unique_ptr<platform::TMemoryStream> Data;
  std::unique_ptr<platform::TMemoryStream> Data2;
  int32_t Value3 = 0;
  int32_t ModuleNo = 0;
};
inline constexpr int32_t DynamicDataBlockSize = 16;

class TEUCommandStatus : public TEUObject {
 public:
  std::array<uint8_t, 16> Block1{};
  std::array<uint8_t, 16> Block2{};
};

class TEUQueryCommandStatus : public TEUObject {
 public:
  TEUQueryCommandStatus();
  ~TEUQueryCommandStatus() override;

  int32_t TaskID = 0;
  std::unique_ptr<TEUCommandStatus> Status;
};

// ---- the 40-byte end-user command record ----
// DataIn and DataOut hold 32-bit buffer references (RegisterCallerBuffer), so
// the record keeps its size and offsets on a 64-bit host.
struct TEUCommandRecord {
  uint8_t Operation;      // 1 read, 2 write, 3 and 4 module operations
  uint8_t Kind;           // at most 8; 6 = module location
  uint8_t BusAddress;
  uint8_t Block;          // 16 for module location
  int32_t StartAddress;   // 0..65535
  int32_t NbBytes;
  uint32_t DataIn;        // buffer receiving data
  uint32_t DataOut;       // buffer with data to send
  int32_t Task;           // task id or marker
  int32_t FamilyValue1;   // kept by InitEUCommandRecord
  int32_t FamilyValue2;
  int32_t FlashSector;    // 0..15
  int32_t MemoryType;     // 0 EEPROM, 1 flash
};
static_assert(sizeof(TEUCommandRecord) == 40);
static_assert(offsetof(TEUCommandRecord, StartAddress) == 4);
static_assert(offsetof(TEUCommandRecord, DataIn) == 12);
static_assert(offsetof(TEUCommandRecord, Task) == 20);
static_assert(offsetof(TEUCommandRecord, FlashSector) == 32);
static_assert(offsetof(TEUCommandRecord, MemoryType) == 36);

inline constexpr uint8_t EUOperationRead = 1;
inline constexpr uint8_t EUOperationWrite = 2;
inline constexpr uint8_t EUMaxOperation = 4;
inline constexpr uint8_t EUMaxKind = 8;
inline constexpr uint8_t EUKindLocateModule = 6;
inline constexpr int32_t EUTaskLocateModule = 0x1E240;

// Clears every field but FamilyValue1 and FamilyValue2.
void InitEUCommandRecord(TEUCommandRecord& record);
// The record's flash sector (0 when above 15 or negative) and memory type
// (0 when not 0 or 1).
int32_t EUFlashSector(const TEUCommandRecord& record);
int32_t EUMemoryType(const TEUCommandRecord& record);

// ---- buffer references ----
// The host hands buffers by a 32-bit reference; a reference names the buffer
// and its size, so nothing is read or written outside it. 0 = none.
uint32_t RegisterCallerBuffer(std::span<uint8_t> buffer);
void UnregisterCallerBuffer(uint32_t reference);
// The registered buffer (empty for 0 or an unknown reference).
std::span<uint8_t> CallerBuffer(uint32_t reference);

// ---- operation status records ----
// `EUGetOperationsStatus`: 24 bytes.
struct TEUOperationStatus {
  int32_t Operation;  // 0 none, 1 upload, 2 download
  int32_t ClientCmdSpecifier;
  int32_t ClientListNbSteps;
  int32_t ClientListStepNo;
  platform::TDateTime ClientDateTime;
};
static_assert(sizeof(TEUOperationStatus) == 24);
static_assert(offsetof(TEUOperationStatus, ClientListStepNo) == 12);
static_assert(offsetof(TEUOperationStatus, ClientDateTime) == 16);

// `EUGetOperationsStatusEx`: 32 bytes.
struct TEUOperationStatusEx {
  int32_t Operation;
  int32_t ClientCmdSpecifier;
  int32_t ClientListNbSteps;
  int32_t ClientListStepNo;
  platform::TDateTime ClientDateTime;
  int32_t ClientNbBytes;
  int32_t ClientNbBytesTotal;
};
static_assert(sizeof(TEUOperationStatusEx) == 32);
static_assert(offsetof(TEUOperationStatusEx, ClientDateTime) == 16);
static_assert(offsetof(TEUOperationStatusEx, ClientNbBytes) == 24);
static_assert(offsetof(TEUOperationStatusEx, ClientNbBytesTotal) == 28);

// ---- block list ----
// One block of an upload or download: panel-side and file-side data, the
// panel address, the byte count and two flags. The list stays inside the
// library, so its references are plain pointers.
struct TKvBlockEntry {
  uint8_t* PanelData = nullptr;
  uint8_t* FileData = nullptr;
  int32_t PanelAddress = 0;
  int32_t NbBytes = 0;
  uint8_t Flag1 = 0;
  uint8_t Flag2 = 0;
  uint8_t Reserved[2] = {0, 0};
};
inline constexpr int32_t BlockListSize = 1200;
using TKvBlockList = std::array<TKvBlockEntry, BlockListSize>;

// Clears the references, values and flags of every entry (not the reserved bytes).
void ClearBlockList(TKvBlockList& list);

}  // namespace quillon
