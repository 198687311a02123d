#include "quillon/core/kv_commands.h"

#include <mutex>

#include "platform/exception.h"
#include "platform/messages.h"
#include "platform/sysutils.h"
#include "quillon/core/exception_log.h"
#include "quillon/core/kv_debug.h"

namespace quillon {

TCommunicationSteps GetCommandCommunicationStep(uint8_t command, TKvTransferRecordOperations operation) {
  using S = TCommunicationSteps;
  S step = S::NotInitialized;
  switch (command) {
    case cmdPanelInit: step = S::WaitingForPanelConfirmation_1; break;
    case cmdOptimize: step = S::ModemSpeedOptimization_1; break;
    case 3:
    case cmdDownload:
    case 8:
    case 9:
    case cmdDynamicDataDownload:
    case 11:
    case cmdUnlock:
    case 13: step = S::DownloadingGeneral_1; break;
    case 4: step = S::ReceivePanelArm_1; break;
    case cmdUpload: step = S::UploadingGeneral_1; break;
    case cmdTerminateConnection: step = S::HangingUpLevel1_1; break;
    case cmdEventUpload: step = S::UploadingEvents_1; break;
    case cmdTransferRecord:
      if (operation == TKvTransferRecordOperations::rcdRecordUpload) step = S::TransferRecordsUploading_1;
      else if (operation == TKvTransferRecordOperations::rcdRecordDownload) step = S::TransferRecordsDownloading_1;
      break;
    default: break;
  }
  DebugWrite("GetCommandCommunicationStep: " + CommunicationStepName(step));
  return step;
}

// ---- commands ----
TKvCommand::TKvCommand()
    : ClientDateTime(platform::Now()), StreamTX(std::make_unique<TKvPacket>()), StreamRX(std::make_unique<TKvPacket>()) {}

TKvCommand::~TKvCommand() = default;

void TKvCommand::SetModuleNo(int32_t module) {
  if (module < 0 || module > MaxPossibleModule)
    throw platform::Exception(platform::Format("TKvCommand.SetModuleNo: Invalid module number %d", module));
  FModuleNo = TPossibleModules(module);
}

TCommunicationSteps TKvCommand::CommunicationStep() const {
  return GetCommandCommunicationStep(Command, TKvTransferRecordOperations::rcdDoNothing);
}

void TKvCommand::Dump(std::string_view) {}

TKvTransferRecordCommand::TKvTransferRecordCommand() { Command = cmdTransferRecord; }
TKvTransferRecordCommand::~TKvTransferRecordCommand() = default;

TCommunicationSteps TKvTransferRecordCommand::CommunicationStep() const {
  return GetCommandCommunicationStep(Command, Operation);
}

TKvDynamicDataDownloadCommand::TKvDynamicDataDownloadCommand() { Command = cmdDynamicDataDownload; }

// ---- the list ----
TKvCommandList::TKvCommandList() = default;

TKvCommandList::~TKvCommandList() {
  std::lock_guard guard(FLock);
  FCurrent = nullptr;
  FItems.clear();
}

int32_t TKvCommandList::Add(std::unique_ptr<TKvCommand> command) {
  return KvGuard("TKvCommandList.Add", 0, int32_t(-1), [&]() -> int32_t {
    std::lock_guard guard(FLock);
    if (!command) return -1;
    DebugWriteFmt("TKvCommandList.Add: CommandAddress = $%p", static_cast<const void*>(command.get()));
    if (OnAdd) OnAdd(*this, command.get());
    FItems.push_back(std::move(command));
    return int32_t(FItems.size()) - 1;
  });
}

int32_t TKvCommandList::AddQuick(std::unique_ptr<TKvCommand> command) {
  return KvGuard("TKvCommandList.AddQuick", 0, int32_t(-1), [&]() -> int32_t {
    std::lock_guard guard(FLock);
    if (!command) return -1;
    DebugWriteFmt("TKvCommandList.AddQuick: CommandAddress = $%p", static_cast<const void*>(command.get()));
    const int32_t index = FItems.empty() ? 0 : 1;
    return Insert(index, std::move(command)) ? index : -1;
  });
}

bool TKvCommandList::Insert(int32_t index, std::unique_ptr<TKvCommand> command) {
  return KvGuard("TKvCommandList.Insert", 0, false, [&] {
    std::lock_guard guard(FLock);
    if (!command) return false;
    if (index < 0 || index > int32_t(FItems.size()))
      throw platform::EListError(platform::Format("List index out of bounds (%d)", index));
    if (OnAdd) OnAdd(*this, command.get());
    if (index > int32_t(FItems.size())) index = int32_t(FItems.size());  // a handler may have deleted
    FItems.insert(FItems.begin() + index, std::move(command));
    return true;
  });
}

bool TKvCommandList::CompletesTask(const TKvCommand* deleted) const {
  // The deleted command ends its task when it was being worked on and is the
  // last step of the caller's list.
  return deleted != nullptr && deleted == FCurrent && deleted->ClientTaskID != 0 &&
         deleted->ClientListStepNo == deleted->ClientListNbSteps;
}

std::unique_ptr<TKvCommand> TKvCommandList::Detach(int32_t index) {
  std::unique_ptr<TKvCommand> command = std::move(FItems[size_t(index)]);
  FItems.erase(FItems.begin() + index);
  if (command.get() == FCurrent) FCurrent = nullptr;
  return command;
}

TKvCommandList::TDetached TKvCommandList::DetachAt(int32_t index) {
  TDetached d;
  d.Completes = CompletesTask(FItems[size_t(index)].get());
  d.Command = Detach(index);
  return d;
}

void TKvCommandList::Report(TDetached& detached, const TCommandEvent& event) {
  // The command has left the list and the list's lock is free: a handler
  // that ends the session (and fails what is still queued) does not fail the
  // task that has just been done, and a handler that pumps messages holds no
  // lock of the list.
  if (detached.Completes) {
    DebugWriteFmt("TKvCommandList.CheckTaskCompleted: TaskID(%d) Completed", detached.Command->ClientTaskID);
    if (OnTaskCompleted) OnTaskCompleted(*this, detached.Command.get());
  }
  if (event) event(*this, detached.Command.get());
}

void TKvCommandList::ReportCancelled(TKvCommand* command, std::set<int32_t>& cancelled) {
  if (command->ClientTaskID == 0 || !cancelled.insert(command->ClientTaskID).second) return;
  DebugWriteFmt("TKvCommandList.Cancel: TaskID(%d) Cancelled", command->ClientTaskID);
  if (OnTaskCancelled) OnTaskCancelled(*this, command);
}

void TKvCommandList::DeleteAt(int32_t index, std::set<int32_t>& cancelled) {
  TKvCommand* command = FItems[size_t(index)].get();
  if (command == FCurrent) DebugWrite("TKvCommandList.Delete: Deleting CurrentCommand");
  ReportCancelled(command, cancelled);
  // A handler may have changed the list.
  index = IndexOf(command);
  if (index < 0) return;
  if (command == FCurrent) FCurrent = nullptr;
  if (OnDelete) OnDelete(*this, command);
  index = IndexOf(command);
  if (index < 0) return;
  if (command == FCurrent) FCurrent = nullptr;
  FItems.erase(FItems.begin() + index);
}

void TKvCommandList::Delete(int32_t index) {
  KvGuard("TKvCommandList.Delete", 0, [&] {
    TDetached detached;
    {
      std::lock_guard guard(FLock);
      if (index < 0 || index >= int32_t(FItems.size())) return;
      if (FItems[size_t(index)].get() == FCurrent) DebugWrite("TKvCommandList.Delete: Deleting CurrentCommand");
      detached = DetachAt(index);
    }
    Report(detached, OnDelete);
  });
}

int32_t TKvCommandList::Remove(TKvCommand* command) {
  return KvGuard("TKvCommandList.Remove", 0, int32_t(-1), [&]() -> int32_t {
    TDetached detached;
    int32_t index = -1;
    {
      std::lock_guard guard(FLock);
      index = IndexOf(command);
      if (index < 0) return -1;
      detached = DetachAt(index);
    }
    Report(detached, OnRemove);
    return index;
  });
}

TKvCommand* TKvCommandList::GetItem(int32_t index) {
  return KvGuard("TKvCommandList.GetItem", 0, static_cast<TKvCommand*>(nullptr), [&]() -> TKvCommand* {
    std::lock_guard guard(FLock);
    if (index < 0 || index >= int32_t(FItems.size())) {
      DebugWrite("TKvCommandList.GetItem: Index out of bound " + std::to_string(index) + "/" +
                 std::to_string(FItems.size()));
      return nullptr;
    }
    return FItems[size_t(index)].get();
  });
}

TKvCommand* TKvCommandList::First() {
  return KvGuard("TKvCommandList.First", 0, static_cast<TKvCommand*>(nullptr), [&]() -> TKvCommand* {
    std::lock_guard guard(FLock);
    return FItems.empty() ? nullptr : FItems.front().get();
  });
}

bool TKvCommandList::IsEmpty() {
  std::lock_guard guard(FLock);
  return FItems.empty();
}

int32_t TKvCommandList::Count() {
  std::lock_guard guard(FLock);
  return int32_t(FItems.size());
}

int32_t TKvCommandList::IndexOf(TKvCommand* command) {
  std::lock_guard guard(FLock);
  if (command == nullptr) return -1;
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].get() == command) return int32_t(i);
  return -1;
}

void TKvCommandList::ClearInternal(std::set<int32_t>* cancelled) {
  if (OnBeforeClear) OnBeforeClear(*this);
  if (cancelled != nullptr)
    for (size_t i = 0; i < FItems.size(); ++i) ReportCancelled(FItems[i].get(), *cancelled);
  FCurrent = nullptr;
  auto items = std::move(FItems);
  FItems.clear();
  items.clear();
  if (OnAfterClear) OnAfterClear(*this);
}

void TKvCommandList::Clear() {
  KvGuard("TKvCommandList.Clear", 0, [&] {
    std::lock_guard guard(FLock);
    ClearInternal(nullptr);
  });
}

TKvCommand* TKvCommandList::CurrentCommand() {
  std::lock_guard guard(FLock);
  return FCurrent;
}

void TKvCommandList::SetCurrent(TKvCommand* command) {
  KvGuard("TKvCommandList.SetCurrent", 0, [&] {
    std::lock_guard guard(FLock);
    if (command == FCurrent) {
      DebugWriteFmt("TKvCommandList.SetCurrent: Setting same pointer (CommandAddress = $%p)",
                    static_cast<const void*>(command));
      return;
    }
    if (command != nullptr && IndexOf(command) < 0) {
      DebugWriteFmt("TKvCommandList.SetCurrent: Command not in list (CommandAddress = $%p)",
                    static_cast<const void*>(command));
      return;
    }
    if (OnCurrentChange) OnCurrentChange(*this, command);
    if (command != nullptr && IndexOf(command) < 0) return;
    FCurrent = command;
    DebugWriteFmt("TKvCommandList.SetCurrent: CommandAddress = $%p", static_cast<const void*>(command));
  });
}

int32_t TKvCommandList::MaxAttempts() {
  std::lock_guard guard(FLock);
  return FMaxAttempts;
}

void TKvCommandList::SetMaxAttempts(int32_t attempts) {
  std::lock_guard guard(FLock);
  FMaxAttempts = attempts;
}

bool TKvCommandList::CanAttempt(TKvCommand* command) {
  std::lock_guard guard(FLock);
  if (command == nullptr) return false;
  return FMaxAttempts >= int32_t(command->NbAttempts);
}

bool TKvCommandList::CanAttemptCurrent() {
  std::lock_guard guard(FLock);
  return CanAttempt(FCurrent);
}

int32_t TKvCommandList::CountTask(int32_t taskId) {
  std::lock_guard guard(FLock);
  int32_t n = 0;
  for (const auto& c : FItems)
    if (c->ClientTaskID == taskId) ++n;
  return n;
}

void TKvCommandList::CancelByModule(int32_t clientCmdSpecifier, int32_t module) {
  KvGuard("TKvCommandList.Cancel", 0, [&] {
    std::lock_guard guard(FLock);
    DebugWriteFmt("TKvCommandList.Cancel(%d, %d)", clientCmdSpecifier, module);
    if (module == -1) return;
    std::set<int32_t> cancelled;
    for (int32_t i = int32_t(FItems.size()) - 1; i >= 0; --i) {
      if (i >= int32_t(FItems.size())) continue;  // a message handler took commands away
      TKvCommand* c = FItems[size_t(i)].get();
      if (c->ModuleNo() != module || c->ClientCmdSpecifier != clientCmdSpecifier) continue;
      DeleteAt(i, cancelled);
      platform::ProcessMessage();
    }
  });
}

void TKvCommandList::Cancel(bool all, int32_t module) {
  KvGuard("TKvCommandList.Cancel", 0, [&] {
    std::lock_guard guard(FLock);
    DebugWriteFmt("TKvCommandList.Cancel(%s, %d)", platform::BoolToStr(all, true), module);
    std::set<int32_t> cancelled;
    if (all) {
      ClearInternal(&cancelled);
      return;
    }
    if (module == -1) {
      if (FItems.empty()) return;
      const int64_t count = int64_t(FItems.front()->NbSteps) - FItems.front()->StepNo + 1;
      for (int64_t k = 0; k < count && !FItems.empty(); ++k) {
        DeleteAt(0, cancelled);
        platform::ProcessMessage();
      }
      return;
    }
    for (int32_t i = int32_t(FItems.size()) - 1; i >= 0; --i) {
      if (i >= int32_t(FItems.size())) continue;
      if (FItems[size_t(i)]->ModuleNo() != module) continue;
      DeleteAt(i, cancelled);
      platform::ProcessMessage();
    }
  });
}

void TKvCommandList::GetOperationStatus(TEUOperationStatus& status) {
  std::lock_guard guard(FLock);
  TEUOperationStatusEx ex{};
  ex.ClientDateTime = status.ClientDateTime;
  GetOperationStatusEx(ex);
  status.Operation = ex.Operation;
  status.ClientCmdSpecifier = ex.ClientCmdSpecifier;
  status.ClientListNbSteps = ex.ClientListNbSteps;
  status.ClientListStepNo = ex.ClientListStepNo;
  status.ClientDateTime = ex.ClientDateTime;
}

void TKvCommandList::GetOperationStatusEx(TEUOperationStatusEx& status) {
  std::lock_guard guard(FLock);
  const platform::TDateTime passed = status.ClientDateTime;
  status = TEUOperationStatusEx{};
  status.ClientDateTime = passed;
  if (FItems.empty()) return;
  const TKvCommand& head = *FItems.front();
  status.Operation = head.Command == cmdUpload ? 1 : head.Command == cmdDownload ? 2 : 0;
  status.ClientCmdSpecifier = head.ClientCmdSpecifier;
  status.ClientListNbSteps = head.ClientListNbSteps;
  status.ClientListStepNo = head.ClientListStepNo;
  status.ClientDateTime = head.ClientDateTime;
  status.ClientNbBytes = head.ClientNbBytes;
  status.ClientNbBytesTotal = head.ClientNbBytesTotal;
}

}  // namespace quillon
