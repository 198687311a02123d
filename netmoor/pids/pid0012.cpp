#include "netmoor/pids/pid0012.h"

#include <algorithm>
#include <mutex>
#include <string>

#include "netmoor/core/class_registry.h"
#include "netmoor/core/debug_log.h"

namespace netmoor {

// ---- Messages ------------------------------------------------------------------------------

KV_IMPLEMENT_OWN_PROPERTIES(TKvPID0012_Message, TKvBatchMessage,
                            KvProp<&M::FProgressGranularity>("ProgressGranularity", 50))
TKvPID0012_Message::TKvPID0012_Message() {
  ApplyDefaults(*this, OwnProperties());
  SetFlowOptions(static_cast<TKvMessageFlowOptions>(FlowOptions() & ~FlowOpt(moPostWMProgress)));
}

std::string PID0012ResultCodeToStr(uint32_t code) {
  switch (code) {
    case E_PID0012_RESULT_FAILURE: return "E_PID0012_RESULT_FAILURE";
    case E_PID0012_INVALID_COMMAND: return "E_PID0012_INVALID_COMMAND";
    default: return {};
  }
}

std::string TKvPID0012_Message::GetResultCodeText(int32_t code) const {
  return FamilyCodeText(&PID0012ResultCodeToStr, code, *this);
}

KV_IMPLEMENT_OWN_PROPERTIES(TKvPID0012_ExecuteMessage, TKvPID0012_Message,
                            KvProp<&M::FReadOnlyCommand>("ReadOnlyCommand", 1))
TKvPID0012_ExecuteMessage::TKvPID0012_ExecuteMessage() {
  ApplyDefaults(*this, OwnProperties());
  SetFlowOptions(FlowOptions() | FlowOpt(moAssyncTransfer));
  SetState(State() | msAssync);
}

KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0012_ReadBatchMessage, TKvPID0012_ExecuteMessage)
TKvPID0012_ReadBatchMessage::TKvPID0012_ReadBatchMessage() {
  SetReadOnlyCommand(true);
  SetFlowOptions(FlowOptions() | FlowOpt(moNotifyOnPUSH) | FlowOpt(moResetHeartBeat));
}

// ---- Blocks, sections, tasks -------------------------------------------------------------------------

namespace {

constexpr uint32_t kTrace = FamilyTrace(0x0012);

bool IsEncipheredSection(uint16_t pid) { return pid == 0x0017 || pid == 0x001D; }

void PutWordAt(TKvMemoryStream& s, int64_t at, uint16_t v) {
  s.Memory()[at] = static_cast<uint8_t>(v);
  s.Memory()[at + 1] = static_cast<uint8_t>(v >> 8);
}

uint32_t MsgNo(const TKvCustomMessage* m) { return m ? m->MsgNumber() : 0; }

}  // namespace

void TPID0012_MultiCommands_Block::SetHeader(uint16_t number, uint16_t count) {
  if (Size() < kPID0012BlockHeader) return;
  PutWordAt(*this, 1, static_cast<uint16_t>(Size()));
  PutWordAt(*this, 3, number);
  PutWordAt(*this, 5, count);
}

TPID0012_MultiCommands_Section::TPID0012_MultiCommands_Section() = default;

void TPID0012_MultiCommands_Section::Clear() {
  PID = 0xFFFF;
  Result = 0;
  Data.Clear();
  Messages.clear();
}

bool TPID0012_MultiCommands_Section::Append(TKvMemoryStream& data, TKvCustomMessage* item, uint16_t pid) {
  if (!item) return false;
  if (PID != 0xFFFF && PID != pid) return false;
  PID = pid;
  const int64_t held = std::max<int64_t>(0, Data.Size() - kPID0012SectionHeader);
  if (Data.Size() < kPID0012SectionHeader) Data.SetSize(kPID0012SectionHeader);
  PutWordAt(Data, 0, PID);
  PutWordAt(Data, 2, static_cast<uint16_t>(held + data.Size()));
  Data.Seek(0, platform::TSeekOrigin::soEnd);
  AppendRange(Data, data, 0, data.Size());
  Messages.push_back(item);
  return true;
}

void TPID0012_MultiCommands_Section::AppendTo(TPID0012_MultiCommands_Block* block) {
  if (!block) return;
  if (!IsEmpty()) {
    block->Seek(0, platform::TSeekOrigin::soEnd);
    AppendRange(*block, Data, 0, Data.Size());
    block->Messages.insert(block->Messages.end(), Messages.begin(), Messages.end());
  }
  Clear();
}

uint32_t TPID0012_MultiCommands_Section::Extract(TKvMemoryStream& stream) {
  Clear();
  const int64_t at = stream.Position();
  const int64_t left = stream.Size() - at;
  if (left < kPID0012ReplySectionHeader) return platform::S_OK;
  const uint8_t* b = stream.Memory() + at;
  const uint16_t len = PeekWord(b + 2);
  if (len > left - kPID0012ReplySectionHeader) {
    DebugLog(kTrace, "TPID0012_MultiCommands_Section.Extract: OOPS NOT ENOUGH BYTES IN STREAM!");
    return E_CN_STACK_INVALID_LENGTH;
  }
  PID = PeekWord(b);
  Result = b[4];
  AppendRange(Data, stream, at + kPID0012ReplySectionHeader, len);
  Data.SetPosition(0);
  stream.SetPosition(at + kPID0012ReplySectionHeader + len);
  return platform::S_OK;
}

void TPID0012_MultiCommands_Task_List::Add(std::unique_ptr<TPID0012_MultiCommands_Task> task) {
  if (task) FList.push_back(std::move(task));
}

void TPID0012_MultiCommands_Task_List::Remove(TPID0012_MultiCommands_Task* task) {
  std::erase_if(FList, [task](const auto& t) { return t.get() == task; });
}

TPID0012_MultiCommands_Task* TPID0012_MultiCommands_Task_List::GetItem(int32_t index) const {
  return index >= 0 && index < Count() ? FList[static_cast<size_t>(index)].get() : nullptr;
}

TPID0012_MultiCommands_Task* TPID0012_MultiCommands_Task_List::GetTask(const TKvCustomMessage* message) const {
  if (!message) return nullptr;
  DebugLogFmt(kTrace, "TPID0012_MultiCommands_Task_List.GetTask: GUID: %s (#%d), fList.Count = %d",
              message->GUIDStr(), message->MsgNumber(), Count());
  for (size_t i = 0; i < FList.size(); ++i) {
    const TKvCustomMessage* m = FList[i]->Message;
    if (m && m->MsgGUID() == message->MsgGUID()) {
      DebugLogFmt(kTrace, "TPID0012_MultiCommands_Task_List.GetTask: Found \"%s\" (#%d) at index %d", m->ClassName(),
                  m->MsgNumber(), static_cast<int32_t>(i));
      return FList[i].get();
    }
  }
  return nullptr;
}

// ---- Handler -------------------------------------------------------------------------------------

TPID0012_MultiCommands::TPID0012_MultiCommands(TPIDXXXX_Protocol_Config* config)
    : TPIDXXXX_Protocol_Crypt(config),
      FRecordsHandler(std::make_unique<TPID0007_Records>(config)),
      FModuleProgrammingHandler(std::make_unique<TPID000D_ModuleProgramming>(config)) {
  PID = 0x0012;
  CurrentPID = 0x0012;
  ConnectChildEvents(*FRecordsHandler);
  ConnectChildEvents(*FModuleProgrammingHandler);
  if (config && config->CryptoAdapter) SetCryptoAdapter(config->CryptoAdapter);
}

TPID0012_MultiCommands::~TPID0012_MultiCommands() = default;

void TPID0012_MultiCommands::SetCryptoAdapter(TKvCryptoAdapter* adapter) {
  TPIDXXXX_Protocol_Crypt::SetCryptoAdapter(adapter);
  FRecordsHandler->SetCryptoAdapter(adapter);
  FModuleProgrammingHandler->SetCryptoAdapter(adapter);
}

int32_t TPID0012_MultiCommands::MaxDataSize() const { return FConfig ? FConfig->MaxDataSize : 1200; }

uint16_t TPID0012_MultiCommands::GetItemPID(TKvCustomMessage* item) const {
  if (dynamic_cast<TKvPID0007_Message*>(item)) return IsPIDSupported(0x0017) ? 0x0017 : 0x0007;
  if (dynamic_cast<TKvPID000D_Message*>(item)) return IsPIDSupported(0x001D) ? 0x001D : 0x000D;
  return 0xFFFF;
}

TPIDXXXX_Protocol_Crypt* TPID0012_MultiCommands::GetItemHandler(TKvCustomMessage* item) const {
  if (dynamic_cast<TKvPID0007_Message*>(item)) return FRecordsHandler.get();
  if (dynamic_cast<TKvPID000D_Message*>(item)) return FModuleProgrammingHandler.get();
  return nullptr;
}

int64_t TPID0012_MultiCommands::SectionWireSize(uint16_t pid, int64_t dataBytes) const {
  if (!IsEncipheredSection(pid)) return dataBytes;
  // Type and pad bytes, the cipher text with room for the padding of a block cipher.
  const TKvCryptoAdapter* adapter = FRecordsHandler->GetCryptoAdapter();
  const int64_t block = adapter && adapter->IsBlockCipher() ? std::max(1, adapter->BlockSize()) : 0;
  return 2 + dataBytes + 2 * block;
}

uint32_t TPID0012_MultiCommands::PrepareItem(TKvMemoryStream* stream, TKvCustomMessage* item) {
  TPIDXXXX_Protocol_Crypt* handler = GetItemHandler(item);
  if (!item || !stream || !handler) {
    if (item) item->SetResultCode(static_cast<int32_t>(E_CN_PACK_FAIL));
    return E_CN_PACK_FAIL;
  }
  const uint32_t r = handler->Prepare(stream, item);
  if (CodeFailed(r)) {
    item->SetResultCode(static_cast<int32_t>(r));
    return r;
  }
  stream->Clear();
  AppendRange(*stream, handler->WorkStream(), 0, handler->WorkStream().Size());
  stream->SetPosition(0);
  return r;
}

uint32_t TPID0012_MultiCommands::ProcessItem(TKvMemoryStream* stream, TKvCustomMessage* item) {
  if (!item || !stream) return E_CN_PACK_FAIL;
  TPIDXXXX_Protocol_Crypt* handler = GetItemHandler(item);
  if (!handler) return platform::S_OK;
  return handler->Process(stream, item);
}

uint32_t TPID0012_MultiCommands::Prepare_EncryptSection(TPID0012_MultiCommands_Section& section) {
  if (section.IsEmpty() || !IsEncipheredSection(section.PID)) return platform::S_OK;
  TPIDXXXX_Protocol_Crypt* handler =
      section.PID == 0x0017 ? static_cast<TPIDXXXX_Protocol_Crypt*>(FRecordsHandler.get())
                            : static_cast<TPIDXXXX_Protocol_Crypt*>(FModuleProgrammingHandler.get());
  // What is to go enciphered never goes in clear.
  if (!handler->GetCryptoAdapter()) {
    DebugLogFmt(kTrace, "TPID0012_MultiCommands.Prepare_EncryptSection: no session cipher for PID %0.4x",
                section.PID);
    return E_CN_PACK_FAIL;
  }
  TKvMemoryStream scratch;
  AppendRange(scratch, section.Data, kPID0012SectionHeader, section.Data.Size() - kPID0012SectionHeader);
  DebugLogFmt(kTrace, "Prepare_EncryptSection (PLAIN, %d bytes)", static_cast<int32_t>(scratch.Size()));
  const uint32_t r = handler->EncryptPayload(&scratch);
  if (CodeFailed(r)) {
    DebugLogFmt(kTrace, "TPID0012_MultiCommands.Prepare_EncryptSection: PID %0.4x not enciphered ($%0.8x)",
                section.PID, r);
    return r;
  }
  if (scratch.Size() > 0xFFFF) return E_CN_INVALID_PROPERTY;
  DebugLogFmt(kTrace, "Prepare_EncryptSection (CRYPT, %d bytes)", static_cast<int32_t>(scratch.Size()));
  section.Data.SetSize(kPID0012SectionHeader);
  section.Data.Seek(0, platform::TSeekOrigin::soEnd);
  AppendRange(section.Data, scratch, 0, scratch.Size());
  PutWordAt(section.Data, 2, static_cast<uint16_t>(scratch.Size()));
  return platform::S_OK;
}

uint32_t TPID0012_MultiCommands::Prepare_ExecuteBlock(TKvPID0012_ExecuteMessage& message) {
  TKvCustomMessageList& in = message.InList();
  if (in.Count() == 0) {
    DebugLogFmt(kTrace, "TPID0012_MultiCommands.Prepare_ExecuteBlock: MSG #%d HAS NO ITEMS", message.MsgNumber());
    return E_CN_PACK_FAIL;
  }
  const int64_t max = MaxDataSize();
  auto task = std::make_unique<TPID0012_MultiCommands_Task>(&message);
  auto newBlock = [&] {
    auto block = std::make_unique<TPID0012_MultiCommands_Block>();
    block->WriteByte(message.ReadOnlyCommand() ? 1 : 0);
    for (int i = 0; i < 6; ++i) block->WriteByte(0);
    task->BlockList.push_back(std::move(block));
    return task->BlockList.back().get();
  };
  auto logCompleted = [&](const TPID0012_MultiCommands_Block& b) {
    if (b.Messages.empty()) return;
    DebugLogFmt(kTrace, "TPID0012_MultiCommands.Prepare_ExecuteBlock: BLOCK %d COMPLETED (%d messages from %d to %d)",
                static_cast<int32_t>(task->BlockList.size()), static_cast<int32_t>(b.Messages.size()),
                MsgNo(b.Messages.front()), MsgNo(b.Messages.back()));
  };
  TPID0012_MultiCommands_Block* block = newBlock();
  TPID0012_MultiCommands_Section section;
  TKvMemoryStream scratch;
  // Closes the section into the block; a section that cannot be enciphered fails the block.
  auto closeSection = [&]() -> uint32_t {
    const uint32_t e = Prepare_EncryptSection(section);
    if (CodeFailed(e)) {
      for (TKvCustomMessage* item : section.Messages) item->SetResultCode(static_cast<int32_t>(e));
      return e;
    }
    section.AppendTo(block);
    return platform::S_OK;
  };
  for (int32_t i = 0; i < in.Count(); ++i) {
    TKvCustomMessage* item = in.Messages(i);
    uint32_t r = PrepareItem(&scratch, item);
    if (CodeFailed(r)) return r;
    const uint16_t pid = GetItemPID(item);
    const int64_t itemSize = scratch.Size();
    // An item that cannot fit a block of its own is refused.
    if (kPID0012BlockHeader + kPID0012SectionHeader + SectionWireSize(pid, itemSize) > max) {
      DebugLogFmt(kTrace, "TPID0012_MultiCommands.Prepare_ExecuteBlock: MSG #%d TOO LARGE (%d bytes, at most %d)",
                  item->MsgNumber(), static_cast<int32_t>(itemSize), static_cast<int32_t>(max));
      item->SetResultCode(static_cast<int32_t>(E_CN_INVALID_PROPERTY));
      return E_CN_INVALID_PROPERTY;
    }
    const int64_t held = section.IsEmpty() ? 0 : section.Data.Size() - kPID0012SectionHeader;
    const int64_t need =
        section.IsEmpty() || section.PID == pid
            ? kPID0012SectionHeader + SectionWireSize(pid, held + itemSize)
            : kPID0012SectionHeader + SectionWireSize(section.PID, held) + kPID0012SectionHeader +
                  SectionWireSize(pid, itemSize);
    if (block->Size() + need > max) {
      r = closeSection();
      if (CodeFailed(r)) return r;
      logCompleted(*block);
      block = newBlock();
    }
    if (!section.Append(scratch, item, pid)) {
      r = closeSection();
      if (CodeFailed(r)) return r;
      section.Append(scratch, item, pid);
    }
  }
  const uint32_t r = closeSection();
  if (CodeFailed(r)) return r;
  const auto count = static_cast<uint16_t>(task->BlockList.size());
  for (size_t i = 0; i < task->BlockList.size(); ++i)
    task->BlockList[i]->SetHeader(static_cast<uint16_t>(i + 1), count);
  logCompleted(*block);
  TPID0012_MultiCommands_Task* added = task.get();
  FTaskList.Add(std::move(task));
  return PrepareTaskBlock(*added);
}

uint32_t TPID0012_MultiCommands::PrepareTaskBlock(TPID0012_MultiCommands_Task& task) {
  DebugLogFmt(kTrace, "************ Task.BlockIndex_TX = %d, Task.BlockList.Count = %d ************ ",
              task.BlockIndex_TX, static_cast<int32_t>(task.BlockList.size()));
  FWorkStream->Clear();
  if (task.IsAllBlocksSent()) return S_CN_STACK_BATCH_COMPLETE;
  TPID0012_MultiCommands_Block& block = *task.BlockList[static_cast<size_t>(task.BlockIndex_TX)];
  for (TKvCustomMessage* item : block.Messages) task.Message->ItemSent(item);
  AppendRange(*FWorkStream, block, 0, block.Size());
  FWorkStream->SetPosition(0);
  ++task.BlockIndex_TX;
  return S_CN_STACK_MORE_BATCH;
}

uint32_t TPID0012_MultiCommands::Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) {
  if (!stream || !message) return E_CN_PACK_FAIL;
  auto* m = dynamic_cast<TKvPID0012_ExecuteMessage*>(message);
  if (!m) return E_CN_STACK_INVALID_COMMAND;
  uint32_t r;
  TPID0012_MultiCommands_Task* task = FTaskList.GetTask(m);
  if (task) {
    if (task->IsAllBlocksSent()) {
      DebugLogFmt(kTrace,
                  "TPID0012_MultiCommands.Prepare, ERROR WHILE ATTEMPTING TO PREPARE THE COMPLETED TASK (MSG #%d), "
                  "ABORTING",
                  m->MsgNumber());
      FTaskList.Remove(task);
      FWorkStream->Clear();
      return E_CN_PACK_FAIL;
    }
    r = PrepareTaskBlock(*task);
  } else {
    FWorkStream->Clear();
    r = Prepare_ExecuteBlock(*m);
    if (CodeFailed(r)) return r;
    task = FTaskList.GetTask(m);
  }
  if (task && task->IsAllBlocksSent()) {
    DebugLog(kTrace, "TPID0012_MultiCommands.Prepare: lTask.Message.LastPacket := True");
    m->SetAllSent();
  }
  return r;
}

uint32_t TPID0012_MultiCommands::Process(TKvMemoryStream* stream, TKvCustomMessage* message) {
  if (!stream || !message) return E_CN_UNPACK_FAIL;
  stream->SetPosition(0);
  uint32_t result = platform::S_OK;
  while (!CodeFailed(result) && stream->Size() > 0) {
    if (stream->Size() < kPID0012ReplyBlockHeader) return E_CN_STACK_INVALID_LENGTH;
    const uint8_t* b = stream->Memory();
    const uint16_t len = PeekWord(b + 1);
    if (len == kPID0012ReplyBlockHeader) {
      DebugLog(kTrace, "TPID0012_MultiCommands.Process: (PATCH #0001) GOT AN EMPTY COMMAND BLOCK, IGNORING");
      return platform::S_OK;
    }
    if (len < kPID0012ReplyBlockHeader || len > stream->Size()) return E_CN_STACK_INVALID_LENGTH;
    TKvMemoryStream block;
    AppendRange(block, *stream, 0, len);
    block.SetPosition(0);
    auto* execute = dynamic_cast<TKvPID0012_ExecuteMessage*>(message);
    if (b[0] > 1)
      result = E_CN_STACK_INVALID_COMMAND;
    else if (!execute)
      result = E_CN_STACK_INVALID_COMMAND;
    else
      result = Process_ExecuteBlock(block, *execute);
    if (CodeFailed(result)) break;
    StreamRemoveHead(stream, len);
    stream->SetPosition(0);
  }
  return result;
}

void TPID0012_MultiCommands::FailSectionItems(TKvPID0012_ExecuteMessage& message, uint16_t pid, int32_t code) {
  TKvCustomMessageList& in = message.InList();
  const int32_t count = in.Count();
  for (int32_t i = 0; i < count && in.Count() > 0; ++i) {
    TKvCustomMessage* item = in.Messages(0);
    if (GetItemPID(item) != pid) break;
    DebugLogFmt(kTrace, "TPID0012_MultiCommands.Process_ExecuteBlock: FAILED MSG %d", item->MsgNumber());
    item->SetResultCode(code);
    item->SetCompleted();
    message.ItemCompleted(item);
  }
}

uint32_t TPID0012_MultiCommands::Process_DecryptSection(TPID0012_MultiCommands_Section& section) {
  if (!IsEncipheredSection(section.PID)) return platform::S_OK;
  TPIDXXXX_Protocol_Crypt* handler =
      section.PID == 0x0017 ? static_cast<TPIDXXXX_Protocol_Crypt*>(FRecordsHandler.get())
                            : static_cast<TPIDXXXX_Protocol_Crypt*>(FModuleProgrammingHandler.get());
  DebugLogFmt(kTrace, "Process_DecryptSection (CRYPT, %d bytes)", static_cast<int32_t>(section.Data.Size()));
  // An enciphered section is never read as it came.
  if (!handler->GetCryptoAdapter()) return E_CN_UNPACK_FAIL;
  const uint32_t r = handler->DecryptPayload(&section.Data);
  if (CodeFailed(r)) return r;
  DebugLogFmt(kTrace, "Process_DecryptSection (PLAIN, %d bytes)", static_cast<int32_t>(section.Data.Size()));
  section.Data.SetPosition(0);
  return platform::S_OK;
}

uint32_t TPID0012_MultiCommands::Process_ExecuteBlock(TKvMemoryStream& block, TKvPID0012_ExecuteMessage& message) {
  TPID0012_MultiCommands_Task* task = FTaskList.GetTask(&message);
  if (!task) return E_CN_STACK_INVALID_COMMAND;
  if (block.Size() < kPID0012ReplyBlockHeader) return E_CN_STACK_INVALID_LENGTH;
  const uint8_t* h = block.Memory();
  const uint8_t command = h[0];
  const uint16_t length = PeekWord(h + 1);
  const uint8_t blockResult = h[3];
  const uint16_t number = PeekWord(h + 4);
  const uint16_t count = PeekWord(h + 6);
  if (number < task->LastBlockRX) return E_CN_STACK_INVALID_COMMAND;
  task->LastBlockRX = number;
  const auto line = [&](const char* when) {
    DebugLogFmt(kTrace,
                "TPID0012_MultiCommands.Process_ExecuteBlock-%s: COMMAND: %d, CMD_LEN: %d, CMD_RESULT: %0.2x, BLOCK %d "
                "of %d, PACKET LENGTH = %d bytes",
                when, command, length, blockResult, number, count, static_cast<int32_t>(block.Size()));
  };
  line("BEGIN");
  uint32_t result = platform::S_OK;
  uint32_t sectionFailure = platform::S_OK;
  TPID0012_MultiCommands_Section section;
  block.SetPosition(kPID0012ReplyBlockHeader);
  while (block.Position() < block.Size()) {
    const int64_t before = block.Position();
    result = section.Extract(block);
    if (CodeFailed(result)) {
      DebugLog(kTrace, "TPID0012_MultiCommands.Process_ExecuteBlock: E_CN_STACK_INVALID_LENGTH");
      break;
    }
    // Fewer than a section header left: ignored.
    if (block.Position() == before) break;
    DebugLogFmt(kTrace, "TPID0012_MultiCommands.Process_ExecuteBlock: START PID SECTION (PID: %0.4x, LEN: %d, Result: %0.2x)",
                section.PID, static_cast<int32_t>(section.Data.Size()), section.Result);
    const int32_t code = MakePIDResult(0x0012, section.Result);
    if (CodeFailed(static_cast<uint32_t>(code))) {
      DebugLogFmt(kTrace,
                  "TPID0012_MultiCommands.Process_ExecuteBlock: ALL SECTION MESSAGES WILL FAIL FOR PID %0.4x (Result: "
                  "%0.2x)",
                  section.PID, section.Result);
      FailSectionItems(message, section.PID, code);
      continue;
    }
    if (section.Data.Size() == 0) {
      DebugLog(kTrace, "TPID0012_MultiCommands.Process_ExecuteBlock: EMPTY BLOCK BUG FIXED!");
      continue;
    }
    section.Data.SetPosition(0);
    const uint32_t d = Process_DecryptSection(section);
    if (CodeFailed(d)) {
      // A section that does not decipher is not parsed: its items fail.
      DebugLogFmt(kTrace, "TPID0012_MultiCommands.Process_ExecuteBlock: SECTION OF PID %0.4x NOT DECIPHERED ($%0.8x)",
                  section.PID, d);
      FailSectionItems(message, section.PID, static_cast<int32_t>(d));
      if (!CodeFailed(sectionFailure)) sectionFailure = d;
      continue;
    }
    TKvMemoryStream& data = section.Data;
    while (data.Size() > 0) {
      data.SetPosition(0);
      TKvCustomMessageList& in = message.InList();
      if (in.Count() == 0) {
        DebugLogFmt(kTrace, "TPID0012_MultiCommands.Process_ExecuteBlock: NO PENDING ITEM FOR %d BYTES",
                    static_cast<int32_t>(data.Size()));
        break;
      }
      TKvCustomMessage* item = in.Messages(0);
      DebugLogFmt(kTrace, "TPID0012_MultiCommands.Process_ExecuteBlock: ClassName: %s, MsgNumber: %d", item->ClassName(),
                  item->MsgNumber());
      uint32_t r = GetItemPID(item) == section.PID ? platform::S_OK : E_CN_STACK_INVALID_COMMAND;
      const int64_t size = data.Size();
      if (!CodeFailed(r)) r = ProcessItem(&data, item);
      // The bytes the item took: its handler removed them, or the reply's LEN.
      int64_t consumed = size - data.Size();
      if (!CodeFailed(r) && consumed == 0) {
        const int64_t len = data.Size() >= 3 ? PeekWord(data.Memory() + 1) : 0;
        if (len > 0 && len <= data.Size()) {
          StreamRemoveHead(&data, len);
          consumed = len;
        } else {
          r = E_CN_STACK_INVALID_LENGTH;
        }
      }
      if (CodeFailed(r)) {
        DebugLogFmt(kTrace, "TPID0012_MultiCommands.Process_ExecuteBlock: ITEM FAILED: %d", item->MsgNumber());
        if (!CodeFailed(static_cast<uint32_t>(item->ResultCode()))) item->SetResultCode(static_cast<int32_t>(r));
        item->SetCompleted();
        message.ItemCompleted(item);
        result = r;
        break;
      }
      if (item->IsCompleted()) {
        DebugLogFmt(kTrace, "TPID0012_MultiCommands.Process_ExecuteBlock: ITEM COMPLETED: %d", item->MsgNumber());
        message.ItemCompleted(item);
      } else {
        DebugLogFmt(kTrace, "TPID0012_MultiCommands.Process_ExecuteBlock: ITEM NOT COMPLETE YET: %d", item->MsgNumber());
      }
    }
    if (CodeFailed(result)) break;
  }
  if (!CodeFailed(result)) result = sectionFailure;
  if (message.IsCompleted()) {
    DebugLogFmt(kTrace, "TPID0012_MultiCommands.Process_ExecuteBlock: LAST BLOCK PROCESSED, REMOVING TASK FOR MSG #%d",
                message.MsgNumber());
    FTaskList.Remove(task);
  }
  line("END");
  DebugLog(kTrace, std::string(56, '='));
  return result;
}

uint32_t TPID0012_MultiCommands::TaskStatusChanged(TKvCustomMessage* message) {
  auto* m = dynamic_cast<TKvPID0012_ExecuteMessage*>(message);
  if (!m) return static_cast<uint32_t>(platform::E_FAIL);
  TPID0012_MultiCommands_Task* task = FTaskList.GetTask(m);
  if (!task) return E_CN_STACK_INVALID_COMMAND;
  if (m->IsCompleted()) {
    DebugLogFmt(kTrace, "TPID0012_MultiCommands.TaskStatusChanged: TASK COMPLETED, REMOVING TASK FOR MSG #%d",
                m->MsgNumber());
    FTaskList.Remove(task);
  }
  return platform::S_OK;
}

// ---- Registration ----------------------------------------------------------------------------------

void RegisterPID0012Family() {
  static std::once_flag once;
  std::call_once(once, [] {
    const TKvClassInfo* classes[] = {
        &TKvPID0012_Message::StaticClass(),
        &TKvPID0012_ExecuteMessage::StaticClass(),
        &TKvPID0012_ReadBatchMessage::StaticClass(),
    };
    RegisterClasses(classes);
    RegisterPIDFamily(0x0012, &TKvPID0012_Message::StaticClass());
  });
  RegisterPIDProtocol(0x0012, [](TPIDXXXX_Protocol_Config* c) { return std::make_unique<TPID0012_MultiCommands>(c); });
}

}  // namespace netmoor
