#include "netmoor/pids/pid0003.h"

#include <mutex>

#include "netmoor/core/class_registry.h"

namespace netmoor {

namespace {

constexpr std::string_view kGroupNames[] = {"eg_Roruvura", "eg_Access", "eg_Tova",  "eg_Diagnostic",
                                            "eg_PC",       "eg_Bank6",  "eg_Bank7", "eg_Bank8"};
constexpr std::string_view kOptionNames[] = {"ero_ReverseSearch"};

constexpr uint32_t kTrace = FamilyTrace(0x0003);

// Reply heads.
constexpr int64_t kV1Head = 17;
constexpr int64_t kV2Head = 15;
constexpr int64_t kSyncReply = 14;
constexpr int64_t kSyncExRecord = 14;
constexpr int64_t kRegisterHead = 3;

}  // namespace

// ---- Bank ranges --------------------------------------------------------------------------------

KV_IMPLEMENT_CLASS(TKvPID0003_BankInfo, TKvPersistent)
TKvPID0003_BankInfo::TKvPID0003_BankInfo() { ApplyDefaults(*this, OwnProperties()); }
TKvPID0003_BankInfo::TKvPID0003_BankInfo(uint8_t bankID, uint32_t lowerID, uint32_t upperID)
    : TKvPID0003_BankInfo() {
  FBankID = bankID;
  FLowerID = lowerID;
  FUpperID = upperID;
}
std::span<const TKvPropInfo> TKvPID0003_BankInfo::OwnProperties() {
  using M = TKvPID0003_BankInfo;
  static constexpr TKvPropInfo props[] = {
      KvProp<&M::FBankID>("BankID", 0), KvProp<&M::FLowerID>("LowerID", 0),
      KvProp<&M::FUpperID>("UpperID", 0xFFFFFFFFu), KvProp<&M::FCount>("Count", 0xFFFFFFFFu),
      KvProp<&M::FError>("Error", 0)};
  return props;
}
void TKvPID0003_BankInfo::Assign(const TKvPersistent& source) {
  const auto* s = dynamic_cast<const TKvPID0003_BankInfo*>(&source);
  if (!s) return TKvPersistent::Assign(source);
  if (s != this) CopyProperties(*this, *s, OwnProperties());
}

KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0003_BankInfoList, TKvPersistent)
TKvPID0003_BankInfo* TKvPID0003_BankInfoList::Add(uint8_t bankID, uint32_t lowerID, uint32_t upperID) {
  FItems.push_back(std::make_unique<TKvPID0003_BankInfo>(bankID, lowerID, upperID));
  return FItems.back().get();
}
void TKvPID0003_BankInfoList::Assign(const TKvPersistent& source) {
  const auto* s = dynamic_cast<const TKvPID0003_BankInfoList*>(&source);
  if (!s) return TKvPersistent::Assign(source);
  if (s == this) return;
  FItems.clear();
  for (const auto& e : s->FItems) {
    auto copy = std::make_unique<TKvPID0003_BankInfo>();
    copy->Assign(*e);
    FItems.push_back(std::move(copy));
  }
}
void TKvPID0003_BankInfoList::WriteTo(TKvWriter& writer) const {
  writer.WriteInteger(Count());
  for (const auto& e : FItems) {
    writer.WriteString(e->ClassName());
    WriteTaggedProperties(writer, *e);
  }
}
void TKvPID0003_BankInfoList::ReadFrom(TKvReader& reader) {
  ReadClassNamedList<TKvPID0003_BankInfo>(reader, FItems,
                                          [&](TKvPID0003_BankInfo& entry) { ReadTaggedProperties(reader, entry); });
}

// ---- Messages ---------------------------------------------------------------------------------------

KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0003_Message, TKvStreamMessage)
TKvPID0003_Message::TKvPID0003_Message()
    : FResultSuccess(std::make_unique<TKvMemoryStream>()), FResultFailure(std::make_unique<TKvMemoryStream>()) {}
TKvPID0003_Message::~TKvPID0003_Message() = default;
void TKvPID0003_Message::Assign(const TKvPersistent& source) {
  TKvStreamMessage::Assign(source);
  const auto* s = dynamic_cast<const TKvPID0003_Message*>(&source);
  if (!s || s == this) return;
  FResultSuccess->AssignBytes(*s->FResultSuccess);
  FResultFailure->AssignBytes(*s->FResultFailure);
}
void TKvPID0003_Message::WriteData(TKvWriter& writer) {
  TKvStreamMessage::WriteData(writer);
  WriteMessageBlock(writer, *FResultSuccess);
  WriteMessageBlock(writer, *FResultFailure);
}
void TKvPID0003_Message::ReadData(TKvReader& reader) {
  TKvStreamMessage::ReadData(reader);
  ReadMessageBlock(reader, *FResultSuccess);
  ReadMessageBlock(reader, *FResultFailure);
}

std::string PID0003ResultCodeToStr(uint32_t code) {
  switch (code) {
    case E_PID0003_RESULT_FAILURE: return "E_PID0003_RESULT_FAILURE";
    case E_PID0003_NO_EVENTS: return "E_PID0003_NO_EVENTS";
    case E_PID0003_INVALID_COMMAND: return "E_PID0003_INVALID_COMMAND";
    default: return {};
  }
}
std::string TKvPID0003_Message::GetResultCodeText(int32_t code) const {
  return FamilyCodeText(&PID0003ResultCodeToStr, code, *this);
}

KV_IMPLEMENT_PROPS(TKvPID0003_BufferEventMessage, TKvPID0003_Message,
                   KvProp<&M::FChunkEnabled>("ChunkEnabled", 0),
                   KvProp<&M::FChunkParentMsgNumber>("ChunkParentMsgNumber", 0))
KV_IMPLEMENT_PROPS(TKvPID0003_BufferEvent_V1_Message, TKvPID0003_BufferEventMessage,
                   KvSetProp<&M::FBanks>("Banks", kGroupNames, 0), KvSetProp<&M::FOptions>("Options", kOptionNames, 0),
                   KvProp<&M::FLowerID>("LowerID", 0), KvProp<&M::FUpperID>("UpperID", 0xFFFFFFFFu),
                   KvProp<&M::FCount>("Count", 0xFFFFFFFFu))
KV_IMPLEMENT_PROPS(TKvPID0003_BufferEvent_V2_Message, TKvPID0003_BufferEventMessage, KvProp<&M::FBank>("Bank", 0),
                   KvProp<&M::FLowerID>("LowerID", 0), KvProp<&M::FUpperID>("UpperID", 0),
                   KvProp<&M::FCount>("Count", 0))
KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0003_LiveEventMessage, TKvPID0003_Message)
KV_IMPLEMENT_PROPS(TKvPID0003_RegisterLiveMessage, TKvPID0003_Message,
                   KvSetProp<&M::FEventGroup>("EventGroup", kGroupNames, 0))

KV_IMPLEMENT_CLASS(TKvPID0003_FirstSyncMessage, TKvPID0003_Message)
TKvPID0003_FirstSyncMessage::TKvPID0003_FirstSyncMessage() : FBankParams(std::make_unique<TKvPID0003_BankInfo>()) {}
TKvPID0003_FirstSyncMessage::~TKvPID0003_FirstSyncMessage() = default;
std::span<const TKvPropInfo> TKvPID0003_FirstSyncMessage::OwnProperties() {
  using M = TKvPID0003_FirstSyncMessage;
  static constexpr TKvPropInfo props[] = {KvObjProp<&M::FBankParams>("BankParams")};
  return props;
}
void TKvPID0003_FirstSyncMessage::Assign(const TKvPersistent& source) {
  TKvPID0003_Message::Assign(source);
  const auto* s = dynamic_cast<const TKvPID0003_FirstSyncMessage*>(&source);
  if (s && s != this) FBankParams->Assign(*s->FBankParams);
}

KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0003_FirstSyncExMessage, TKvPID0003_Message)
TKvPID0003_FirstSyncExMessage::TKvPID0003_FirstSyncExMessage()
    : FBankList(std::make_unique<TKvPID0003_BankInfoList>()) {}
TKvPID0003_FirstSyncExMessage::~TKvPID0003_FirstSyncExMessage() = default;
void TKvPID0003_FirstSyncExMessage::Assign(const TKvPersistent& source) {
  TKvPID0003_Message::Assign(source);
  const auto* s = dynamic_cast<const TKvPID0003_FirstSyncExMessage*>(&source);
  if (s && s != this) FBankList->Assign(*s->FBankList);
}
void TKvPID0003_FirstSyncExMessage::WriteData(TKvWriter& writer) {
  TKvPID0003_Message::WriteData(writer);
  FBankList->WriteTo(writer);
}
void TKvPID0003_FirstSyncExMessage::ReadData(TKvReader& reader) {
  TKvPID0003_Message::ReadData(reader);
  FBankList->ReadFrom(reader);
}

// ---- Handler -----------------------------------------------------------------------------------

TPID0003_Events::TPID0003_Events(TPIDXXXX_Protocol_Config* config) : TPIDXXXX_Protocol(config) { PID = 0x0003; }

uint32_t TPID0003_Events::Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) {
  if (!stream || !message) return E_CN_PACK_FAIL;
  TKvMemoryStream& w = WorkStream();
  if (auto* m = dynamic_cast<TKvPID0003_BufferEvent_V1_Message*>(message)) {
    w.Clear();
    w.WriteByte(0);
    w.WriteByte(m->Banks());
    w.WriteByte(m->Options());
    w.WriteDWord(m->LowerID());
    w.WriteDWord(m->UpperID());
    w.WriteDWord(m->Count());
  } else if (auto* m = dynamic_cast<TKvPID0003_FirstSyncMessage*>(message)) {
    w.Clear();
    w.WriteByte(2);
    w.WriteDWord(m->BankParams().LowerID());
    w.WriteDWord(m->BankParams().UpperID());
  } else if (auto* m = dynamic_cast<TKvPID0003_FirstSyncExMessage*>(message)) {
    w.Clear();
    w.WriteByte(4);
    for (int32_t i = 0; i < m->BankList().Count(); ++i) {
      const TKvPID0003_BankInfo* b = m->BankList().Item(i);
      w.WriteByte(b->BankID());
      w.WriteDWord(b->LowerID());
      w.WriteDWord(b->UpperID());
    }
  } else if (auto* m = dynamic_cast<TKvPID0003_RegisterLiveMessage*>(message)) {
    w.Clear();
    w.WriteByte(3);
    w.WriteByte(m->EventGroup());
    AppendRange(w, *stream, 0, stream->Size());
  } else if (auto* m = dynamic_cast<TKvPID0003_BufferEvent_V2_Message*>(message)) {
    w.Clear();
    w.WriteByte(5);
    w.WriteByte(m->Bank());
    w.WriteDWord(m->LowerID());
    w.WriteDWord(m->UpperID());
    w.WriteDWord(m->Count());
  } else {
    return E_CN_STACK_INVALID_COMMAND;
  }
  w.SetPosition(0);
  return platform::S_OK;
}

uint32_t TPID0003_Events::Process(TKvMemoryStream* stream, TKvCustomMessage* message) {
  if (!stream) return E_CN_UNPACK_FAIL;
  uint32_t result = platform::S_OK;
  stream->SetPosition(0);
  while (stream->Size() > 0) {
    const uint8_t command = stream->Memory()[0];
    int64_t used = 0;
    switch (command) {
      case 0: result = ProcessBufferedV1(*stream, message, used); break;
      case 1: result = ProcessLiveEvent(*stream, used); break;
      case 2: result = ProcessFirstSync(*stream, message, used); break;
      case 3: result = ProcessRegisterLive(*stream, message, used); break;
      case 4: result = ProcessFirstSyncEx(*stream, message, used); break;
      case 5: result = ProcessBufferedV2(*stream, message, used); break;
      default: return E_CN_STACK_INVALID_COMMAND;
    }
    if (CodeFailed(result)) return result;
    // A step always takes bytes, so the loop ends.
    StreamRemoveHead(stream, used > 0 ? used : stream->Size());
    stream->SetPosition(0);
  }
  return result;
}

uint32_t TPID0003_Events::ProcessBufferedV1(TKvMemoryStream& stream, TKvCustomMessage* message, int64_t& used) {
  auto* request = dynamic_cast<TKvPID0003_BufferEvent_V1_Message*>(message);
  if (!request) return E_CN_UNPACK_FAIL;
  const int64_t size = stream.Size();
  if (size < kV1Head) return E_CN_STACK_INVALID_LENGTH;
  const uint8_t* b = stream.Memory();
  std::unique_ptr<TKvPID0003_BufferEvent_V1_Message> chunk;
  TKvPID0003_BufferEvent_V1_Message* target = request;
  if (request->ChunkEnabled()) {
    chunk = std::make_unique<TKvPID0003_BufferEvent_V1_Message>();
    chunk->SetBanks(request->Banks());
    chunk->SetOptions(request->Options());
    chunk->SetLowerID(request->LowerID());
    chunk->SetUpperID(request->UpperID());
    chunk->SetCount(request->Count());
    chunk->SetChunkEnabled(true);
    chunk->SetChunkParentMsgNumber(request->MsgNumber());
    target = chunk.get();
  }
  const uint8_t bank = b[16];
  target->SetResultCode(MakePIDResult(0x0003, b[15]));
  if (IsAnswerByteOk(b[15])) {
    target->Data().WriteByte(bank);
    AppendRange(target->Data(), stream, kV1Head, size - kV1Head);
    DebugLogFmt(kTrace, "TPID0003_Events.ProcessRequestBuffered_V1: Stream Size = %d, GRP=%d, LO=%d, HI=%d, CNT = %d",
                static_cast<int32_t>(target->Data().Size()), target->Banks(), target->LowerID(), target->UpperID(),
                target->Count());
    if (chunk) {
      // The lowest bank bit names the chunk's bank.
      uint8_t lowest = 0;
      while (lowest < 8 && !(bank & (1u << lowest))) ++lowest;
      chunk->SetBanks(bank == 0 ? EventGroup(eg_Roruvura) : static_cast<TKvEventGroup>(1u << lowest));
      if (bank != 0 && (bank & (bank - 1)) != 0)
        DebugLogFmt(kTrace, "TPID0003_Events.ProcessRequestBuffered_V1: Invalid bank# : %d", bank);
      chunk->SetLowerID(PeekDWord(b + 3));
      chunk->SetUpperID(PeekDWord(b + 7));
      chunk->SetCount(PeekDWord(b + 11));
    }
  }
  used = size;
  if (chunk) {
    DoQueueResult(std::move(chunk));
    return S_CN_STACK_MORE_DATA;
  }
  DoMessageReceived(request);
  return platform::S_OK;
}

uint32_t TPID0003_Events::ProcessBufferedV2(TKvMemoryStream& stream, TKvCustomMessage* message, int64_t& used) {
  auto* request = dynamic_cast<TKvPID0003_BufferEvent_V2_Message*>(message);
  if (!request) return E_CN_UNPACK_FAIL;
  const int64_t size = stream.Size();
  if (size < kV2Head) return E_CN_STACK_INVALID_LENGTH;
  const uint8_t* b = stream.Memory();
  std::unique_ptr<TKvPID0003_BufferEvent_V2_Message> chunk;
  TKvPID0003_BufferEvent_V2_Message* target = request;
  if (request->ChunkEnabled()) {
    chunk = std::make_unique<TKvPID0003_BufferEvent_V2_Message>();
    chunk->SetBank(b[2]);
    chunk->SetLowerID(PeekDWord(b + 3));
    chunk->SetUpperID(PeekDWord(b + 7));
    chunk->SetCount(PeekDWord(b + 11));
    chunk->SetChunkEnabled(true);
    chunk->SetChunkParentMsgNumber(request->MsgNumber());
    target = chunk.get();
  }
  target->SetResultCode(MakePIDResult(0x0003, b[1]));
  if (!IsAnswerByteOk(b[1])) {
    DebugLogFmt(kTrace, "TPID0003_Events.ProcessRequestBuffered_V2: Message HResult Failed (%0.8x)",
                target->ResultCode());
    return E_CN_UNPACK_FAIL;  // a chunk message goes with it
  }
  AppendRange(target->Data(), stream, kV2Head, size - kV2Head);
  used = size;
  if (chunk) {
    DoQueueResult(std::move(chunk));
    return S_CN_STACK_MORE_DATA;
  }
  DoMessageReceived(request);
  return platform::S_OK;
}

uint32_t TPID0003_Events::ProcessLiveEvent(TKvMemoryStream& stream, int64_t& used) {
  const int64_t size = stream.Size();
  if (size < 2) return E_CN_UNPACK_FAIL;
  auto live = std::make_unique<TKvPID0003_LiveEventMessage>();
  live->SetResultCode(kPID0003LiveEventResult);
  AppendRange(live->Data(), stream, 1, size - 1);
  live->Data().SetPosition(0);
  live->SetCompleted();
  used = size;
  DoQueueResult(std::move(live));
  return S_CN_STACK_LIVE_EVENT;
}

uint32_t TPID0003_Events::ProcessFirstSync(TKvMemoryStream& stream, TKvCustomMessage* message, int64_t& used) {
  auto* request = dynamic_cast<TKvPID0003_FirstSyncMessage*>(message);
  if (!request) return E_CN_UNPACK_FAIL;
  if (stream.Size() < kSyncReply) {
    request->SetCompleted();
    return E_CN_STACK_INVALID_LENGTH;
  }
  const uint8_t* b = stream.Memory();
  request->SetResultCode(MakePIDResult(0x0003, b[1]));
  if (IsAnswerByteOk(b[1])) {
    request->BankParams().SetLowerID(PeekDWord(b + 2));
    request->BankParams().SetUpperID(PeekDWord(b + 6));
    request->BankParams().SetCount(PeekDWord(b + 10));
  }
  used = kSyncReply;  // what follows is another reply
  DoMessageReceived(request);
  request->SetCompleted();
  return platform::S_OK;
}

uint32_t TPID0003_Events::ProcessFirstSyncEx(TKvMemoryStream& stream, TKvCustomMessage* message, int64_t& used) {
  auto* request = dynamic_cast<TKvPID0003_FirstSyncExMessage*>(message);
  if (!request) return E_CN_UNPACK_FAIL;
  const int64_t size = stream.Size();
  if (size < 2) {
    request->SetCompleted();
    return E_CN_STACK_INVALID_LENGTH;
  }
  const uint8_t* b = stream.Memory();
  request->SetResultCode(MakePIDResult(0x0003, b[1]));
  request->SetCompleted();
  if (IsAnswerByteOk(b[1])) {
    request->Data().Clear();
    int64_t at = 2;
    for (int32_t i = 0; i < request->BankList().Count() && size - at >= kSyncExRecord; ++i, at += kSyncExRecord) {
      TKvPID0003_BankInfo* bank = request->BankList().Item(i);
      bank->SetBankID(b[at]);
      bank->SetError(MakePIDResult(0x0003, b[at + 1]));
      bank->SetLowerID(PeekDWord(b + at + 2));
      bank->SetUpperID(PeekDWord(b + at + 6));
      bank->SetCount(PeekDWord(b + at + 10));
    }
  }
  DoMessageReceived(request);
  used = size;  // the stream is emptied
  return platform::S_OK;
}

uint32_t TPID0003_Events::ProcessRegisterLive(TKvMemoryStream& stream, TKvCustomMessage* message, int64_t& used) {
  auto* request = dynamic_cast<TKvPID0003_RegisterLiveMessage*>(message);
  if (!request) return E_CN_UNPACK_FAIL;
  const int64_t size = stream.Size();
  if (size < kRegisterHead) {
    request->SetCompleted();
    return E_CN_STACK_INVALID_LENGTH;
  }
  const uint8_t* b = stream.Memory();
  request->SetResultCode(MakePIDResult(0x0003, b[2]));
  if (IsAnswerByteOk(b[2])) {
    request->ResultSuccess().Clear();
    request->ResultFailure().Clear();
    AppendRange(request->ResultFailure(), stream, kRegisterHead, size - kRegisterHead);
    request->ResultFailure().SetPosition(0);
  }
  used = size;
  DoMessageReceived(request);
  request->SetCompleted();
  return platform::S_OK;
}

void RegisterPID0003Family() {
  static std::once_flag once;
  std::call_once(once, [] {
    const TKvClassInfo* classes[] = {
        &TKvPID0003_BankInfo::StaticClass(),
        &TKvPID0003_BankInfoList::StaticClass(),
        &TKvPID0003_Message::StaticClass(),
        &TKvPID0003_BufferEventMessage::StaticClass(),
        &TKvPID0003_BufferEvent_V1_Message::StaticClass(),
        &TKvPID0003_BufferEvent_V2_Message::StaticClass(),
        &TKvPID0003_LiveEventMessage::StaticClass(),
        &TKvPID0003_FirstSyncMessage::StaticClass(),
        &TKvPID0003_FirstSyncExMessage::StaticClass(),
        &TKvPID0003_RegisterLiveMessage::StaticClass(),
    };
    RegisterClasses(classes);
    RegisterPIDFamily(0x0003, &TKvPID0003_Message::StaticClass());
    RegisterPIDResultCodeNamer(0x0003, &PID0003ResultCodeToStr);
  });
  RegisterPIDProtocol(0x0003, [](TPIDXXXX_Protocol_Config* c) { return std::make_unique<TPID0003_Events>(c); });
}

}  // namespace netmoor
