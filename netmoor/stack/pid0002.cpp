#include "netmoor/stack/pid0002.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "netmoor/core/class_registry.h"
#include "netmoor/core/debug_log.h"
#include "netmoor/core/result_codes.h"
#include "netmoor/stack/stack_kinds.h"
#include "platform/hresult.h"
#include "platform/sysutils.h"

namespace netmoor {

namespace {

constexpr uint8_t kMsgBusy = 0x80;  // busy bit of a message's state

bool Failed(uint32_t code) { return (code & 0x80000000u) != 0; }

void PutWord(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
uint16_t GetWord(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t MsgNo(const TKvCustomMessage* m) { return m ? m->MsgNumber() : 0; }

// Nothing more to send now: a batch whose items are all sent, or a single message.
bool NothingMoreToSend(TKvCustomMessage* message) {
  if (auto* batch = dynamic_cast<TKvBatchMessage*>(message)) return batch->IsAllSent();
  return true;
}

}  // namespace

// ---- Task ---------------------------------------------------------------------------------------

bool TPID0002_Validate_Task::IsEndOfData(uint16_t sequence) const {
  return IsMSB() ? (sequence & 0x8000u) != 0 : sequence == 0xFFFF;
}

uint16_t TPID0002_Validate_Task::MarkEndOfData(uint16_t sequence) const {
  if (!IsMSB()) return 0xFFFF;
  // A task that never counted (a single message) is packet 1.
  if (sequence == 0xFFFF) sequence = 1;
  return static_cast<uint16_t>(sequence | 0x8000u);
}

bool TPID0002_Validate_Task::IsPanelRetry() const { return (RxFlags & flagPUSH) && RxSequence <= LastRxSequence; }

bool TPID0002_Validate_Task::TxDone() const { return NothingMoreToSend(Message) && IsEndOfData(TxSequence); }

// ---- Task list ----------------------------------------------------------------------------------

uint16_t TPID0002_Validate_TaskList::NextTaskID() {
  ++FCounter;
  if (FCounter == 0xFFFF) FCounter = 1;
  if (FCounter == 0) FCounter = 1;
  return FCounter;
}

TPID0002_Validate_Task& TPID0002_Validate_TaskList::Add(TKvCustomMessage* message, uint16_t sessionID) {
  auto task = std::make_unique<TPID0002_Validate_Task>();
  task->TaskID = NextTaskID();
  task->SessionID = sessionID;
  task->Message = message;
  FItems.push_back(std::move(task));
  TPID0002_Validate_Task& t = *FItems.back();
  if (OnCreated) OnCreated(t);
  return t;
}

TPID0002_Validate_Task* TPID0002_Validate_TaskList::FindByID(uint16_t taskID) const {
  for (const auto& t : FItems)
    if (t->TaskID == taskID) return t.get();
  return nullptr;
}

TPID0002_Validate_Task* TPID0002_Validate_TaskList::FindByMessage(uint32_t msgNumber) const {
  for (const auto& t : FItems)
    if (t->Message && t->Message->MsgNumber() == msgNumber) return t.get();
  return nullptr;
}

void TPID0002_Validate_TaskList::Remove(TPID0002_Validate_Task* task) {
  FItems.erase(std::remove_if(FItems.begin(), FItems.end(), [task](const auto& t) { return t.get() == task; }),
               FItems.end());
}

// ---- Layer --------------------------------------------------------------------------------------

TPID0002_Validate::TPID0002_Validate(TPIDXXXX_Protocol_Config* config)
    : TPIDXXXX_Protocol_Crypt(config),
      FTasks(std::make_unique<TPID0002_Validate_TaskList>()),
      FAckStream(std::make_unique<TKvMemoryStream>()) {
  PID = 0x0002;
  CurrentPID = 0x0002;
  FTasks->OnCreated = [this](TPID0002_Validate_Task& t) { TaskCreated(t); };
}

TPID0002_Validate::~TPID0002_Validate() = default;

void TPID0002_Validate::TaskLog(const TPID0002_Validate_Task& task, const std::string& text) {
  DebugLogFmt(kStackTrace, "[TASK ID: %d, MSG: %d] %s", task.TaskID, MsgNo(task.Message), text);
}

void TPID0002_Validate::TaskCreated(TPID0002_Validate_Task& task) {
  if (FConfig && FConfig->GetUseMSBInSequence()) task.Options |= TPID0002_Validate_Task::optMSB;
}

uint32_t TPID0002_Validate::Cancel(TKvCustomMessage* message, int32_t, bool) {
  if (!message) return 1;
  for (int32_t i = FTasks->Count() - 1; i >= 0; --i) {
    TPID0002_Validate_Task* t = FTasks->Items(i);
    if (t->Message && t->Message->MsgGUID() == message->MsgGUID()) {
      DebugLogFmt(kStackTrace, "TASK ID %d: CANCELED (MSG #%d)", t->TaskID, MsgNo(t->Message));
      FTasks->Remove(t);
    }
  }
  return 0;
}

uint32_t TPID0002_Validate::Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) {
  if (!stream || !message) return E_CN_INVALID_MESSAGE;
  return E_CN_INVALID_MESSAGE;
}

void TPID0002_Validate::AdvanceSequence(TPID0002_Validate_Task& task) {
  if (NothingMoreToSend(task.Message))
    task.TxSequence = task.MarkEndOfData(task.TxSequence);
  else if (task.IsEndOfData(task.TxSequence))
    task.TxSequence = 1;
  else
    ++task.TxSequence;
  TaskLog(task, platform::Format("SEQUENCE SET TO 0x%.4x", task.TxSequence));
}

TPID0002_Validate_Task* TPID0002_Validate::GetTask(TKvCustomMessage* message) {
  auto create = [&](TKvCustomMessage* m) -> TPID0002_Validate_Task& {
    TPID0002_Validate_Task& t = FTasks->Add(m, SessionID);
    TaskLog(t, platform::Format("CREATED (MSG #%d)", MsgNo(m)));
    return t;
  };
  TKvBatchMessage* batch = GetBatchMessage(message);
  if (!batch) return &create(message);
  TPID0002_Validate_Task* task = FTasks->FindByMessage(batch->MsgNumber());
  if (!task) {
    if (batch->OutList().Count() > 0) {
      DebugLogFmt(kStackTrace, "TASK CREATION ERROR: MSG #%d HAS OUT ITEMS BUT NO CORRESPONDING TASK",
                  batch->MsgNumber());
      return nullptr;
    }
    task = &create(batch);
  }
  AdvanceSequence(*task);
  return task;
}

uint32_t TPID0002_Validate::Prepare_Validate(TKvMemoryStream* stream, TKvCustomMessage* message,
                                             TPIDXXXX_Protocol* child, uint16_t childPID) {
  if (!stream || !message) return E_CN_INVALID_MESSAGE;
  TPID0002_Validate_Task* task = GetTask(message);
  if (!task) return E_CN_INVALID_MESSAGE;
  if (task->TaskID == kPID0002RefreshTaskID && OnValidateRefreshSession) OnValidateRefreshSession(*this);
  if (!child) return E_CN_INVALID_MESSAGE;
  const uint32_t r = child->Prepare(stream, message);
  if (Failed(r)) return r;
  // The batch's current item is sent (the records and multi-command handlers mark their own).
  if (auto* batch = dynamic_cast<TKvBatchMessage*>(task->Message); batch && !IsMessageOfPIDFamily(batch, 0x0012)) {
    TKvCustomMessage* item = batch->GetNextItem();
    if (item && !item->IsSent() && !IsMessageOfPIDFamily(item, 0x0007) && !IsMessageOfPIDFamily(item, 0x0012)) {
      const int32_t index = batch->InList().IndexOf(item);
      batch->ItemSent(item);
      DebugLogFmt(kStackTrace, "Prepare_MarkItemPrepare: Item %d of Batch %d Marked Prepared", index,
                  batch->MsgNumber());
    }
  }
  if (NothingMoreToSend(task->Message)) {
    task->TxSequence = task->MarkEndOfData(task->TxSequence);
    TaskLog(*task, platform::Format("SEQUENCE SET TO 0x%.4x", task->TxSequence));
  }
  if ((task->State & 1) == 0 && OnValidateTaskStarted) OnValidateTaskStarted(*this, task->TaskID, task->Message);
  TKvMemoryStream& out = child->WorkStream();
  if (out.Size() == 0) {
    DebugLog(kStackEvent, "TPID0002_Validate.Prepare_Validate: Child PID returned an empty stream!!");
    return E_CN_PACK_FAIL;
  }
  task->TxPID = childPID;
  task->TxFlags = flagPUSH;
  FWorkStream->AssignBytes(out);
  TPID0002_Header h;
  h.SessionID = task->SessionID;
  h.TaskID = task->TaskID;
  h.Sequence = task->TxSequence;
  h.Flags = flagPUSH;
  h.PID = childPID;
  return WriteHeader(FWorkStream.get(), h);
}

uint32_t TPID0002_Validate::WriteHeader(TKvMemoryStream* stream, const TPID0002_Header& header) {
  if (!stream || stream->Size() == 0) return E_CN_PACK_FAIL;
  StreamReserveHead(stream, kPID0002HeaderSize);
  uint8_t* p = stream->Memory();
  PutWord(p, header.SessionID);
  PutWord(p + 2, header.TaskID);
  PutWord(p + 4, header.Sequence);
  p[6] = header.Flags;
  PutWord(p + 7, header.PID);
  stream->SetPosition(0);
  return platform::S_OK;
}

uint32_t TPID0002_Validate::ReadHeader(TKvMemoryStream* stream, TPID0002_Header& header) {
  if (!stream) return E_CN_UNPACK_FAIL;
  if (stream->Size() < kPID0002HeaderSize) return E_CN_STACK_INVALID_LENGTH;
  const uint8_t* p = stream->Memory();
  TPID0002_Header h;
  h.SessionID = GetWord(p);
  h.TaskID = GetWord(p + 2);
  h.Sequence = GetWord(p + 4);
  h.Flags = p[6];
  h.PID = GetWord(p + 7);
  if (h.SessionID != SessionID) return E_PID0002_INVALID_SESSION;
  StreamRemoveHead(stream, kPID0002HeaderSize);
  header = h;
  return platform::S_OK;
}

void TPID0002_Validate::UpdateTask(TPID0002_Validate_Task& task, const TPID0002_Header& header) {
  if ((task.RxFlags & flagPUSH) && !task.IsPanelRetry())
    task.LastRxSequence = task.IsEndOfData(task.RxSequence) ? 0 : task.RxSequence;
  task.RxFlags = header.Flags;
  task.RxSequence = header.Sequence;
  task.RxPID = header.PID;
  if (TKvCustomMessage* root = GetBatchRoot(task.Message)) {
    const uint8_t s = root->State();
    root->SetState(static_cast<uint8_t>((header.Flags & flagBUSY) ? (s | kMsgBusy) : (s & ~kMsgBusy)));
  }
}

uint32_t TPID0002_Validate::Process(TKvMemoryStream* stream, TKvCustomMessage*) {
  if (!stream) return E_CN_UNPACK_FAIL;
  stream->SetPosition(0);
  TPID0002_Header h;
  const uint32_t r = ReadHeader(stream, h);
  if (r != platform::S_OK) return r;
  fLastHeader = h;
  FWorkStream->AssignBytes(*stream);
  TPID0002_Validate_Task* task = FTasks->FindByID(h.TaskID);
  if (task) {
    UpdateTask(*task, h);
    DoValidateEvents(h, task);
    return Process_Validate(FWorkStream.get(), task);
  }
  DoValidateEvents(h, nullptr);
  return Process_Unattended(FWorkStream.get(), h);
}

void TPID0002_Validate::DoValidateEvents(const TPID0002_Header& header, TPID0002_Validate_Task* task) {
  if (!task) {
    if (OnValidateTaskReset) OnValidateTaskReset(*this, header, nullptr);
    return;
  }
  if (header.Flags & flagBUSY) {
    if (OnValidateTaskBusy) OnValidateTaskBusy(*this, header, task->Message);
  } else if ((header.Flags & flagACK) && !(header.Flags & flagPUSH)) {
    if (task->IsEndOfData(header.Sequence)) task->State = 1;
    if (OnValidateTaskAck) OnValidateTaskAck(*this, header, task->Message);
  }
  if ((header.Flags & flagPUSH) && !task->IsPanelRetry()) {
    if (task->IsEndOfData(header.Sequence)) {
      if (OnValidateTaskPushClear)
        OnValidateTaskPushClear(*this, header, task->Message);
      else if (OnValidateTaskPushEOF)
        OnValidateTaskPushEOF(*this, header, task->Message);
      else if (OnValidateTaskPush)
        OnValidateTaskPush(*this, header, task->Message);
    } else if (OnValidateTaskPush) {
      OnValidateTaskPush(*this, header, task->Message);
    }
  }
}

uint32_t TPID0002_Validate::Process_Validate(TKvMemoryStream* payload, TPID0002_Validate_Task* task) {
  if (!task) return E_CN_INVALID_MESSAGE;
  const uint8_t flags = task->RxFlags;
  const bool push = (flags & flagPUSH) != 0;
  const bool retry = task->IsPanelRetry();
  TKvCustomMessage* message = task->Message;
  uint32_t result = platform::S_OK;
  bool skip = false;
  if (push && (flags & flagACK)) DebugLog(kStackTrace, "PUSH + ACK RECEIVED");
  if (flags & flagBUSY) {
    if (!message || message->CanRetry()) {
      DebugLog(kStackTrace, "TPID0002_Validate_Stack.Process: BUSY RECEIVED, WILL RETRANSMIT");
      result = S_CN_STACK_FORCE_WAIT_RETRY;
    } else {
      DebugLog(kStackTrace, "TPID0002_Validate_Stack.Process: BUSY RECEIVED BUT CANRETRY IS FALSE, ABORTING");
      result = E_PID0002_BUSY_NO_RETRY;
      message->SetResultCode(static_cast<int32_t>(E_PID0002_BUSY_NO_RETRY));
    }
  } else if ((flags & flagACK) && !push) {
    // A pure acknowledge without its result byte cannot be judged.
    const uint32_t code = payload && payload->Size() > 0
                              ? static_cast<uint32_t>(MakePIDResult(0x0002, payload->Memory()[0]))
                              : E_CN_STACK_INVALID_LENGTH;
    task->ResultCode = code;
    if (Failed(code) && code != 0x82000206u) {
      result = code;
      skip = true;
    }
  } else if (!(flags & flagACK)) {
    if (retry) {
      DebugLogFmt(kStackTrace, "PANEL RETRY (EX: %.4x, RX: %.4x)", task->LastRxSequence, task->RxSequence);
      result = E_PID0002_INVALID_SEQUENCE;
    } else if (task->RxPID == 0xFFFF) {
      DebugLog(kStackEvent, "TPID0002_Validate.Process_Validate: ACCESS DENIED!");
      result = E_CN_ACCESS_DENIED;
    }
  }
  if (!skip && push) {
    const bool eof = task->IsEndOfData(task->RxSequence);
    if (eof) DebugLog(kStackTrace, "TPID0002_Validate.Process_Validate: REACHED EOF(RX)");
    if (flags & flagNOACK)
      DebugLog(kStackTrace, "TPID0002_Validate.Process_Validate: REQUESTED NO-ACK");
    else
      Prepare_Acknowledge(FAckStream.get(), message, result);
    if (!retry && task->RxPID != 0xFFFF) {
      result = Process_Child(payload, message, task->RxPID);
      if (auto* batch = dynamic_cast<TKvBatchMessage*>(message)) {
        TKvCustomMessage* item = GetCurrentBatchItem(batch);
        if (item && item->IsSent() && !IsMessageOfPIDFamily(item, 0x0003) && !IsMessageOfPIDFamily(item, 0x0007) &&
            !IsMessageOfPIDFamily(item, 0x000D) && !IsMessageOfPIDFamily(item, 0x0020) &&
            !IsMessageOfPIDFamily(item, 0x0025)) {
          const int32_t index = batch->InList().IndexOf(item);
          batch->ItemCompleted(item);
          DebugLogFmt(kStackTrace, "Prepare_MarkItemProcess: Item %d of Batch %d Marked Processed", index,
                      batch->MsgNumber());
        }
      }
      CheckDone(*task);
      if (message && message->IsCompleted()) Process_ChildCompleted(message, task->RxPID);
      if (!Failed(result) && !eof) result = S_CN_STACK_MORE_DATA;
    }
  }
  if (!skip && !Failed(result) && !retry) ReportProgress(*task, fLastHeader);
  if (task->State == 2) {
    const uint16_t id = task->TaskID;
    DebugLogFmt(kStackTrace, "TASK ID %d: BEEING COMPLETED (MSG #%d)", id, MsgNo(message));
    FTasks->Remove(task);
    DebugLogFmt(kStackTrace, "TASK ID %d: COMPLETED (MSG #%d)", id, MsgNo(message));
    if (OnValidateTaskCompleted) OnValidateTaskCompleted(*this, id, message);
  }
  return result;
}

void TPID0002_Validate::CheckDone(TPID0002_Validate_Task& task) {
  const bool tx = task.TxDone();
  const bool rx = task.RxDone();
  if (tx && rx) {
    TaskLog(task, "TX + RX DONE");
    if (auto* batch = dynamic_cast<TKvCustomBatchMessage*>(task.Message)) {
      for (int32_t i = 0; i < batch->InList().Count(); ++i) batch->InList().Messages(i)->SetCompleted();
      for (int32_t i = 0; i < batch->OutList().Count(); ++i) batch->OutList().Messages(i)->SetCompleted();
    }
    if (task.Message) task.Message->SetCompleted();
    task.State = 2;
  } else if (tx) {
    TaskLog(task, "TX EOF");
  } else if (rx) {
    TaskLog(task, "RX EOF");
  }
}

void TPID0002_Validate::ReportProgress(TPID0002_Validate_Task& task, const TPID0002_Header& header) {
  auto* batch = dynamic_cast<TKvBatchMessage*>(task.Message);
  if (!batch) return;
  const TKvMessageFlowOptions fo = batch->FlowOptions();
  const int32_t completed = batch->OutList().Count();
  const int32_t sent = batch->PackList().Count();
  const int32_t pending = batch->InList().Count();
  if ((header.Flags & flagACK) && (fo & FlowOpt(moNotifyOnACK))) {
    auto p = std::make_unique<TKvBatchTransferProgress>();
    p->SetTag(batch->Tag());
    p->SetItemMsgNumber(batch->MsgNumber());
    p->SetItemNumber(static_cast<uint32_t>(completed + sent));
    p->SetItemCount(static_cast<uint32_t>(completed + pending));
    if (sent > 0) {
      const TPersistentList& pack = batch->PackList();
      int32_t first = task.LastTransferItem ? pack.IndexOf(task.LastTransferItem) + 1 : 0;
      if (first >= sent) first = sent - 1;
      auto* a = dynamic_cast<TKvCustomMessage*>(pack.Items(first));
      auto* b = dynamic_cast<TKvCustomMessage*>(pack.Items(sent - 1));
      p->SetMessageNumberStart(MsgNo(a));
      p->SetMessageNumberEnd(MsgNo(b));
      task.LastTransferItem = b;
    }
    DebugLogFmt(kStackTrace, "<< TRANSFER PROGRESS >> MSG #%d, Items: %d, Count: %d (MsgNumber %d to %d)",
                batch->MsgNumber(), p->ItemNumber(), p->ItemCount(), p->MessageNumberStart(), p->MessageNumberEnd());
    DoEvent(std::move(p));
  }
  if ((header.Flags & flagPUSH) && (fo & FlowOpt(moNotifyOnPUSH))) {
    auto p = std::make_unique<TKvBatchProcessProgress>();
    p->SetTag(batch->Tag());
    p->SetItemMsgNumber(batch->MsgNumber());
    p->SetItemNumber(static_cast<uint32_t>(completed));
    p->SetItemCount(static_cast<uint32_t>(completed + pending));
    const TKvCustomMessageList& out = batch->OutList();
    int32_t from = 0;
    if (task.LastProcessItem) {
      const int32_t i = out.IndexOf(task.LastProcessItem);
      from = i < 0 ? out.Count() : i + 1;
    }
    for (int32_t i = from; i < out.Count(); ++i)
      if (auto copy = CloneMessage(out.Messages(i))) p->ProcessItems().Add(std::move(copy));
    if (p->ProcessItems().Count() == 0) return;
    p->UpdateMessageNumbers();
    task.LastProcessItem = out.Messages(out.Count() - 1);
    DebugLogFmt(kStackTrace,
                "<< PROCESS PROGRESS >> Msg #%d, %d items in progress message list (Batch Status: In = %d items, "
                "Out =  %d items, MsgNumber %d to %d)",
                batch->MsgNumber(), p->ProcessItems().Count(), pending, completed, p->MessageNumberStart(),
                p->MessageNumberEnd());
    DoEvent(std::move(p));
  }
}

uint32_t TPID0002_Validate::Process_Child(TKvMemoryStream*, TKvCustomMessage*, uint16_t) { return platform::S_OK; }
uint32_t TPID0002_Validate::Process_ChildCompleted(TKvCustomMessage*, uint16_t) { return platform::S_OK; }

uint32_t TPID0002_Validate::Prepare_Acknowledge(TKvMemoryStream* stream, TKvCustomMessage* message,
                                                uint32_t resultCode) {
  if (!stream) return resultCode;
  stream->Clear();
  if (!(fLastHeader.Flags & flagPUSH) || fLastHeader.TaskID == 0) return resultCode;
  DebugLogFmt(kStackTrace, "TPID0002_Validate.Prepare_Acknowledge, flagPUSH in Flags, fLastHeader.TaskID = %d",
              fLastHeader.TaskID);
  TPID0002_Header h = fLastHeader;
  uint8_t byte = 0x00;
  h.Flags = flagACK;
  if (resultCode == E_PID0002_INVALID_SESSION || resultCode == E_PID0002_INVALID_TASK_ID ||
      resultCode == E_PID0002_INVALID_PID) {
    h.Flags = flagACK | flagREJECT;
    byte = static_cast<uint8_t>(resultCode - E_PID0002_RESULT_FAILURE);
  } else if (resultCode == E_PID0002_INVALID_SEQUENCE) {
    byte = 0x83;
  } else if (Failed(resultCode)) {
    byte = 0x80;
  }
  stream->WriteByte(byte);
  WriteHeader(stream, h);
  DoMessageAcknowledge(message, stream);
  if (message)
    DebugLogFmt(kStackTrace, "TPID0002_Validate.Prepare_Acknowledge Msg #%d, ResultCode = %.8x ", message->MsgNumber(),
                resultCode);
  else
    DebugLogFmt(kStackTrace, "TPID0002_Validate.Prepare_Acknowledge ** Msg = nil **, ResultCode = %.8x ", resultCode);
  return resultCode;
}

uint32_t TPID0002_Validate::Process_Unattended(TKvMemoryStream* payload, const TPID0002_Header& header) {
  if (!(header.Flags & flagPUSH)) return S_PID0002_UNATTENDED_COMMAND;
  if (header.TaskID != 0) {
    if (header.Flags & flagNOACK)
      DebugLog(kStackTrace, "TPID0002_Validate.Process_Unattended: REQUESTED NO-ACK");
    else
      Prepare_Acknowledge(FAckStream.get(), nullptr, E_PID0002_INVALID_TASK_ID);
    return E_PID0002_INVALID_TASK_ID;
  }
  if (header.Sequence != 0xFFFF) return S_PID0002_UNATTENDED_COMMAND;
  const uint32_t r = Process_Child(payload, nullptr, header.PID);
  if (!Failed(r) && (header.PID == 0x0003 || header.PID == 0x000C)) return S_CN_STACK_LIVE_EVENT;
  return r;
}

// ---- Stack ----------------------------------------------------------------------------------------

namespace {
// Families in the order messages are matched when sent.
constexpr uint16_t kSendOrder[] = {0x0003, 0x0005, 0x0007, 0x0008, 0x0009, 0x000A,
                                   0x000D, 0x0010, 0x0020, 0x0025, 0x0028};

// The family slot of a received PID; 0xFFFF for none.
uint16_t SlotOfPID(uint16_t pid) {
  switch (pid) {
    case 0x0003: case 0x0005: case 0x0010: case 0x0012: case 0x0025:
      return pid;
    case 0x0007: case 0x0017: return 0x0007;
    case 0x0008: case 0x0018: return 0x0008;
    case 0x0009: case 0x0019: return 0x0009;
    case 0x000A: case 0x001A: return 0x000A;
    case 0x000D: case 0x001D: return 0x000D;
    case 0x0020: case 0x0022: return 0x0020;
    case 0x0028: case 0x0029: return 0x0028;
    default: return 0xFFFF;
  }
}
}  // namespace

TPID0002_Validate_Stack::TPID0002_Validate_Stack(TPIDXXXX_Protocol_Config* config) : TPID0002_Validate(config) {
  auto choice = [&](uint16_t plain, uint16_t crypted) {
    return CreatePIDProtocol(IsPIDSupported(crypted) ? crypted : plain, config);
  };
  FChildren.push_back({0x0003, CreatePIDProtocol(0x0003, config)});
  FChildren.push_back({0x0005, CreatePIDProtocol(0x0005, config)});
  FChildren.push_back({0x000A, TPID000A_Token_Factory::CreateProtocol(this, config)});
  FChildren.push_back({0x0010, CreatePIDProtocol(0x0010, config)});
  FChildren.push_back({0x0012, CreatePIDProtocol(0x0012, config)});
  FChildren.push_back({0x0007, choice(0x0007, 0x0017)});
  FChildren.push_back({0x0008, choice(0x0008, 0x0018)});
  FChildren.push_back({0x0009, choice(0x0009, 0x0019)});
  FChildren.push_back({0x000D, choice(0x000D, 0x001D)});
  FChildren.push_back({0x0020, TPID0020_EventControl_Factory::CreateProtocol(this, config)});
  FChildren.push_back({0x0025, CreatePIDProtocol(0x0025, config)});
  FChildren.push_back({0x0028, CreatePIDProtocol(0x0028, config)});
  for (uint16_t slot : {0x0003, 0x0005, 0x0007, 0x0008, 0x0009, 0x000A, 0x000D, 0x0010, 0x0012, 0x0020, 0x0025,
                        0x0028}) {
    TPIDXXXX_Protocol* c = Child(slot);
    if (!c) continue;
    ConnectChildEvents(*c);
    if (slot == 0x0007 || slot == 0x0012)
      c->OnMessageCanAppend = [this](TPIDXXXX_Protocol&, int32_t v, bool& append, int32_t size) {
        DoMessageCanAppend(v, append, size);
      };
  }
}

TPID0002_Validate_Stack::~TPID0002_Validate_Stack() {
  for (auto it = FChildren.rbegin(); it != FChildren.rend(); ++it) it->Handler.reset();
}

TPIDXXXX_Protocol* TPID0002_Validate_Stack::Child(uint16_t slot) const {
  for (const TSlot& s : FChildren)
    if (s.Family == slot) return s.Handler.get();
  return nullptr;
}

void TPID0002_Validate_Stack::DoChildMessageReceived(TPIDXXXX_Protocol& child, TKvCustomMessage* message) {
  if (&child == Child(0x0007)) {
    if (message && FTasks->FindByID(fLastHeader.TaskID))
      if (auto copy = CloneMessage(message)) DoQueueResult(std::move(copy));
    return;
  }
  TPID0002_Validate::DoChildMessageReceived(child, message);
}

uint32_t TPID0002_Validate_Stack::Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) {
  if (!stream || !message) return E_CN_INVALID_MESSAGE;
  TKvCustomMessage* root = GetBatchRoot(message);
  if (IsMessageOfPIDFamily(root, 0x0012)) {
    TPIDXXXX_Protocol* c = Child(0x0012);
    return Prepare_Validate(stream, root, c, c ? c->GetPID() : 0x0012);
  }
  TKvCustomMessage* item = GetCurrentBatchItem(message);
  if (auto* batch = dynamic_cast<TKvBatchMessage*>(message)) item = batch->GetNextItem();
  if (!item) item = message;
  for (uint16_t family : kSendOrder)
    if (IsMessageOfPIDFamily(item, family)) {
      TPIDXXXX_Protocol* c = Child(family);
      return Prepare_Validate(stream, message, c, c ? c->GetPID() : family);
    }
  return E_CN_INVALID_MESSAGE;
}

uint32_t TPID0002_Validate_Stack::Process(TKvMemoryStream* stream, TKvCustomMessage* message) {
  uint32_t r = TPID0002_Validate::Process(stream, message);
  DebugLogFmt(kStackTrace, "TPID0002_Validate_Stack.Process: Result = %.8x)", r);
  if (!Failed(r) && (fLastHeader.Flags & flagACK) && !(fLastHeader.Flags & flagPUSH)) r = S_CN_STACK_ACK_RECEIVED;
  return r;
}

uint32_t TPID0002_Validate_Stack::Process_Child(TKvMemoryStream* payload, TKvCustomMessage* message, uint16_t pid) {
  const uint16_t slot = SlotOfPID(pid);
  if (slot == 0xFFFF) return E_PID0002_INVALID_PID;
  TPIDXXXX_Protocol* c = Child(slot);
  if (!c) return E_PID0002_INVALID_PID;
  TKvCustomMessage* target = message;
  if (slot != 0x0007 && slot != 0x0012 && message) {
    target = GetCurrentBatchItem(message);
    if (!target) target = message;
  }
  return c->Process(payload, target);
}

uint32_t TPID0002_Validate_Stack::Process_ChildCompleted(TKvCustomMessage* message, uint16_t pid) {
  if (pid != 0x0012) return E_PID0002_RESULT_FAILURE;
  // The multi-command handler drops the task of a batch that is done.
  if (auto* owner = dynamic_cast<IKvBatchTaskOwner*>(Child(0x0012))) owner->TaskStatusChanged(message);
  return platform::S_OK;
}

// ---- PID 0024 --------------------------------------------------------------------------------------

TPID0024_Validate_Stack_Crypted::TPID0024_Validate_Stack_Crypted(TPIDXXXX_Protocol_Config* config)
    : TPID0002_Validate_Stack(config) {
  PID = 0x0024;
  CurrentPID = 0x0024;
  FCryptEnabled = true;
  if (config && config->CryptoAdapter) FCryptoAdapter = config->CryptoAdapter;
}

uint32_t TPID0024_Validate_Stack_Crypted::WriteHeader(TKvMemoryStream* stream, const TPID0002_Header& header) {
  if (!stream || stream->Size() == 0) return E_CN_PACK_FAIL;
  if (!FCryptoAdapter || SessionID == 0xFFFF) {
    // No session (none yet, or a log-in was refused): the adapter holds no
    // session key, whatever a log-in left in it.
    DebugLog(kStackEvent, "TPID0024_Validate_Stack_Crypted.WriteHeader: no session cipher");
    return E_CN_PACK_FAIL;
  }
  TKvMemoryStream block;
  block.WriteWord(header.TaskID);
  block.WriteWord(header.Sequence);
  block.WriteByte(header.Flags);
  block.WriteWord(header.PID);
  block.WriteWord(header.SessionID);
  DebugLogStream(kStackDump, &block, "BEFORE CRYPT: ");
  const uint32_t r = FCryptoAdapter->EncryptStream(&block);
  if (CryptoFailed(r) || block.Size() < kPID0002HeaderSize) return E_CN_PACK_FAIL;
  DebugLogStream(kStackDump, &block,
                 platform::Format("AFTER CRYPT using: EncryptionType = %d: ", FCryptoAdapter->EncryptionType()));
  // The session key is never dumped.
  const int64_t n = block.Size();
  StreamReserveHead(stream, n + 2);
  uint8_t* p = stream->Memory();
  PutWord(p, header.SessionID);
  std::memcpy(p + 2, block.Memory(), static_cast<size_t>(n));
  stream->SetPosition(0);
  return platform::S_OK;
}

uint32_t TPID0024_Validate_Stack_Crypted::ReadHeader(TKvMemoryStream* stream, TPID0002_Header& header) {
  if (!stream || stream->Size() == 0) return E_CN_UNPACK_FAIL;
  if (!FCryptoAdapter) {
    DebugLog(kStackEvent, "TPID0024_Validate_Stack_Crypted.ReadHeader: no session cipher");
    return E_CN_UNPACK_FAIL;
  }
  const int32_t blockSize = FCryptoAdapter->BlockSize();
  const int32_t n = std::max(blockSize, kPID0002HeaderSize);
  if (stream->Size() < 2 + n) return E_CN_STACK_INVALID_LENGTH;
  // Deciphered in a copy: a refused packet leaves the stream as it came.
  std::vector<uint8_t> block(stream->Memory() + 2, stream->Memory() + 2 + n);
  DebugLogStream(kStackDump, stream, platform::Format("Process_Packet (CRYPT, %d bytes)", n));
  try {
    if (CryptoFailed(FCryptoAdapter->Decrypt(block.data(), n))) return E_CN_UNPACK_FAIL;
  } catch (const ECryptoError&) {
    return E_CN_UNPACK_FAIL;
  }
  TPID0002_Header h;
  const uint16_t clear = GetWord(stream->Memory());
  h.TaskID = GetWord(&block[0]);
  h.Sequence = GetWord(&block[2]);
  h.Flags = block[4];
  h.PID = GetWord(&block[5]);
  h.SessionID = GetWord(&block[7]);
  {
    TKvMemoryStream plain;
    plain.WriteBuffer(block.data(), n);
    DebugLogStream(kStackDump, &plain, platform::Format("Process_Packet (PLAIN, %d bytes)", n));
  }
  // Both copies must name this layer's own session.
  if (clear != h.SessionID || h.SessionID != SessionID) return E_PID0002_INVALID_SESSION;
  std::memcpy(stream->Memory() + 2, block.data(), static_cast<size_t>(n));
  StreamRemoveHead(stream, 2 + kPID0002HeaderSize);
  const int32_t pad = blockSize - kPID0002HeaderSize;
  if (pad > 0) {
    const bool pureAck = (h.Flags & flagACK) && !(h.Flags & flagPUSH);
    // Never past the end of what came (nor over the result byte).
    const int64_t from = pureAck ? 1 : 0;
    const int64_t count = std::min<int64_t>(pad, std::max<int64_t>(0, stream->Size() - from));
    if (count > 0 && count < stream->Size())
      StreamDelete(stream, from, count);
    else if (count > 0)
      stream->Clear();
    stream->SetPosition(0);
  }
  header = h;
  return platform::S_OK;
}

// ---- Family base -----------------------------------------------------------------------------------

KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0002_Message, TKvCustomMessage)

std::string PID0002ResultCodeToStr(uint32_t code) {
  switch (code) {
    case S_PID0002_UNATTENDED_COMMAND: return "S_PID0002_UNATTENDED_COMMAND";
    case S_PID0002_TASK_IN_PROGRESS: return "S_PID0002_TASK_IN_PROGRESS";
    case E_PID0002_RESULT_FAILURE: return "E_PID0002_RESULT_FAILURE";
    case E_PID0002_INVALID_SESSION: return "E_PID0002_INVALID_SESSION";
    case E_PID0002_INVALID_TASK_ID: return "E_PID0002_INVALID_TASK_ID";
    case E_PID0002_INVALID_SEQUENCE: return "E_PID0002_INVALID_SEQUENCE";
    case E_PID0002_INVALID_PID: return "E_PID0002_INVALID_PID";
    default: return {};
  }
}

std::string TKvPID0002_Message::GetResultCodeText(int32_t code) const {
  const std::string name = PID0002ResultCodeToStr(static_cast<uint32_t>(code));
  return name.empty() ? TKvCustomMessage::GetResultCodeText(code) : name;
}

}  // namespace netmoor
