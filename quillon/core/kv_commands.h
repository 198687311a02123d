// Commands for the panel and its bus modules, and the locked first-in
// first-out list that the command cycle works through.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <span>
#include <vector>

#include "platform/datetime.h"
#include "platform/streams.h"
#include "platform/sync.h"
#include "quillon/core/comm_steps.h"
#include "quillon/core/kv_records.h"
#include "quillon/core/kv_stream.h"

namespace quillon {

// Bus module number 0..4095 (0 = the panel itself).
using TPossibleModules = uint16_t;
inline constexpr int32_t MaxPossibleModule = 4095;

enum class TCommandSpecifier : uint8_t {
  AnyOne,
  Upload_SerialNos,
  Upload_SerialLastNos,
  Upload_VersionRevision,
  Upload_LastVersionRevision,
  Upload_ChangeBlockCounters,
  Upload_C,
  Upload_D,
  GlyphonPreEmptiveUploadProcess,
  Upload_ChangeBlockCountersSIQ2_RAM,
};

enum class TMemoryType : uint8_t { MemTypeEEPROM = 0, MemTypeFLASH = 1 };

// Command numbers; those without a name are the families'.
inline constexpr uint8_t cmdPanelInit = 0;
inline constexpr uint8_t cmdPanelConfirm = 1;
inline constexpr uint8_t cmdOptimize = 2;
inline constexpr uint8_t cmdUpload = 5;
inline constexpr uint8_t cmdDownload = 6;
inline constexpr uint8_t cmdTerminateConnection = 7;
inline constexpr uint8_t cmdDynamicDataDownload = 10;
inline constexpr uint8_t cmdUnlock = 12;
inline constexpr uint8_t cmdEventUpload = 14;
inline constexpr uint8_t cmdBusAction = 19;
inline constexpr uint8_t cmdPauseConnection = 20;
inline constexpr uint8_t cmdPanelIdentification = 0x72;
inline constexpr uint8_t cmdTransferRecord = 200;
inline constexpr uint8_t cmdNone = 255;

// The step shown while a command of that number is under way (the operation
// matters for record transfers only); logged.
TCommunicationSteps GetCommandCommunicationStep(uint8_t command, TKvTransferRecordOperations operation);

class TKvCommand {
 public:
  TKvCommand();
  virtual ~TKvCommand();
  TKvCommand(const TKvCommand&) = delete;
  TKvCommand& operator=(const TKvCommand&) = delete;

  TPossibleModules ModuleNo() const { return FModuleNo; }
  // platform::Exception outside 0..4095.
  void SetModuleNo(int32_t module);
  virtual TCommunicationSteps CommunicationStep() const;
  virtual void Dump(std::string_view caption);

  uint8_t Command = cmdNone;
  int32_t StartAddress = 0;
  uint8_t NbBytes = 0;
  uint8_t StartByte = 0;
  int32_t StepNo = 1;
  int32_t NbSteps = 1;
  uint8_t NbAttempts = 0;
  TCommandSpecifier CommandSpecifier = TCommandSpecifier::AnyOne;
  TMemoryType MemoryType = TMemoryType::MemTypeEEPROM;
  int32_t FlashSector = 0;
  int32_t PreEmptiveNo = 0;
  int32_t ClientCmdSpecifier = 0;
  int32_t ClientListNbSteps = 1;
  int32_t ClientListStepNo = 1;
  platform::TDateTime ClientDateTime = 0;
  int32_t ClientTaskID = 0;
  int32_t ClientRecordCount = 0;
  int32_t ClientRecordSize = 0;
  int32_t ClientNbBytes = 0;
  int32_t ClientNbBytesTotal = 0;
  int32_t ClientTarget = 0;
  std::unique_ptr<TKvPacket> StreamTX;
  std::unique_ptr<TKvPacket> StreamRX;
  // The caller's buffers (not owned).
  std::span<uint8_t> DeviceBuffer;
  std::span<const uint8_t> FileBuffer;

 private:
  TPossibleModules FModuleNo = 0;
};

class TKvTransferRecordCommand : public TKvCommand {
 public:
  TKvTransferRecordCommand();
  ~TKvTransferRecordCommand() override;

  TCommunicationSteps CommunicationStep() const override;
  int32_t RecordSize() const { return TransferRecordSize(RecordType); }
  int32_t BlockSize() const { return RecordSize() * RecordCount; }

  TKvTransferRecordTypes RecordType = TKvTransferRecordTypes::recNothing;
  TKvTransferRecordOperations Operation = TKvTransferRecordOperations::rcdDoNothing;
  std::unique_ptr<platform::TMemoryStream> RecordStream;  // records to download (owned)
  int32_t RecordNumber = 0;
  int32_t RecordCount = 0;
};

class TKvDynamicDataDownloadCommand : public TKvCommand {
 public:
  TKvDynamicDataDownloadCommand();
  // The end-user command it was made from (not owned).
  TEUDynamicDataDownloadCommand* OriginalCommand = nullptr;
};

// The list owns its commands and frees each one that leaves it. Every
// operation holds the list's re-entrant lock and catches and logs its own
// failures. Notifications run under the lock.
class TKvCommandList {
 public:
  using TListEvent = std::function<void(TKvCommandList& list)>;
  using TCommandEvent = std::function<void(TKvCommandList& list, TKvCommand* command)>;
  using TTaskEvent = std::function<void(void* sender, TKvCommand* command)>;

  TKvCommandList();
  ~TKvCommandList();
  TKvCommandList(const TKvCommandList&) = delete;
  TKvCommandList& operator=(const TKvCommandList&) = delete;

  // Appended; the index, -1 on failure (the command is then freed).
  int32_t Add(std::unique_ptr<TKvCommand> command);
  // At index 1 behind the command worked on, at 0 in an empty list; -1 on failure.
  int32_t AddQuick(std::unique_ptr<TKvCommand> command);
  // False (and the command freed) for an index outside 0..Count.
  bool Insert(int32_t index, std::unique_ptr<TKvCommand> command);
  void Delete(int32_t index);
  // The former index, -1 when the command is not in the list.
  int32_t Remove(TKvCommand* command);
  TKvCommand* GetItem(int32_t index);
  TKvCommand* First();
  bool IsEmpty();
  int32_t Count();
  int32_t IndexOf(TKvCommand* command);
  void Clear();
  void Lock() { FLock.Enter(); }
  void Unlock() { FLock.Leave(); }

  TKvCommand* CurrentCommand();
  // None, or a command of the list.
  void SetCurrent(TKvCommand* command);
  int32_t MaxAttempts();
  void SetMaxAttempts(int32_t attempts);
  bool CanAttempt(TKvCommand* command);
  bool CanAttemptCurrent();
  int32_t CountTask(int32_t taskId);

  // Deletes the module's commands with that client specifier (module -1: none).
  void CancelByModule(int32_t clientCmdSpecifier, int32_t module);
  // all: every command; module -1: the rest of the operation at the head;
  // otherwise the module's commands.
  void Cancel(bool all, int32_t module);

  // From the head command; with an empty list every field but ClientDateTime is 0.
  void GetOperationStatus(TEUOperationStatus& status);
  void GetOperationStatusEx(TEUOperationStatusEx& status);

  TListEvent OnBeforeClear;
  TListEvent OnAfterClear;
  TCommandEvent OnAdd;
  TCommandEvent OnDelete;
  TCommandEvent OnRemove;
  TCommandEvent OnCurrentChange;
  // The command that ended its task, deleted after the answer.
  TCommandEvent OnTaskCompleted;
  // Once per task whose commands a cancel deleted, with the first of them.
  TCommandEvent OnTaskCancelled;
  // Raised by the communicator when a task fails.
  TTaskEvent OnTaskFailed;

 private:
  // Deletes at a valid index within a cancel: `cancelled` collects the tasks
  // already reported and no completion is reported.
  void DeleteAt(int32_t index, std::set<int32_t>& cancelled);
  bool CompletesTask(const TKvCommand* deleted) const;
  std::unique_ptr<TKvCommand> Detach(int32_t index);
  // A command taken out of the list (under its lock), and whether it ends its task.
  struct TDetached {
    std::unique_ptr<TKvCommand> Command;
    bool Completes = false;
  };
  TDetached DetachAt(int32_t index);
  // After the lock is left: reports the task complete when the command ends
  // it, then raises `event` (OnDelete, OnRemove).
  void Report(TDetached& detached, const TCommandEvent& event);
  void ReportCancelled(TKvCommand* command, std::set<int32_t>& cancelled);
  void ClearInternal(std::set<int32_t>* cancelled);

  platform::TCriticalSection FLock;
  std::vector<std::unique_ptr<TKvCommand>> FItems;
  TKvCommand* FCurrent = nullptr;
  int32_t FMaxAttempts = 3;
};

}  // namespace quillon
