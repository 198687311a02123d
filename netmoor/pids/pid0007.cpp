#include "netmoor/pids/pid0007.h"

#include <algorithm>
#include <mutex>

#include "netmoor/core/class_registry.h"
#include "netmoor/core/msg_bytes.h"

namespace netmoor {

// ---- Messages ------------------------------------------------------------------------------

KV_IMPLEMENT_CLASS(TKvPID0007_Message, TKvStreamMessage)
TKvPID0007_Message::TKvPID0007_Message()
    : FResultSuccess(std::make_unique<TKvMemoryStream>()), FResultFailure(std::make_unique<TKvMemoryStream>()) {
  ApplyDefaults(*this, OwnProperties());
}
TKvPID0007_Message::~TKvPID0007_Message() = default;
std::span<const TKvPropInfo> TKvPID0007_Message::OwnProperties() {
  using M = TKvPID0007_Message;
  static constexpr TKvPropInfo props[] = {KvProp<&M::FRecordType>("RecordType", 0),
                                          KvProp<&M::FRecordNoStart>("RecordNoStart", 0)};
  return props;
}
void TKvPID0007_Message::Assign(const TKvPersistent& source) {
  TKvStreamMessage::Assign(source);
  const auto* s = dynamic_cast<const TKvPID0007_Message*>(&source);
  if (!s || s == this) return;
  CopyProperties(*this, *s, OwnProperties());
  FResultSuccess->AssignBytes(*s->FResultSuccess);
  FResultFailure->AssignBytes(*s->FResultFailure);
}
void TKvPID0007_Message::WriteData(TKvWriter& writer) {
  TKvStreamMessage::WriteData(writer);
  WriteMessageBlock(writer, *FResultSuccess);
  WriteMessageBlock(writer, *FResultFailure);
}
void TKvPID0007_Message::ReadData(TKvReader& reader) {
  TKvStreamMessage::ReadData(reader);
  ReadMessageBlock(reader, *FResultSuccess);
  ReadMessageBlock(reader, *FResultFailure);
}

std::string PID0007ResultCodeToStr(uint32_t code) {
  switch (code) {
    case 0x0200070Du: return "S_PID0007_NO_MORE_DATA";
    case 0x0200070Eu: return "S_PID0007_PROGRAMMING_IN_PROGRESS";
    case 0x82000700u: return "E_PID0007_RESULT_FAILURE";
    case 0x82000701u: return "E_PID0007_INVALID_COMMAND";
    case 0x82000702u: return "E_PID0007_INVALID_FEATURE_GROUP";
    case 0x82000703u: return "E_PID0007_INVALID_RECORD_TYPE";
    case 0x82000704u: return "E_PID0007_EEPROM_FAIL";
    case 0x82000705u: return "E_PID0007_RECORD_OVERFLOW";
    case 0x82000706u: return "E_PID0007_RECORD_WRITE_FAIL";
    case 0x82000707u: return "E_PID0007_FEATURE_WRITE_FAIL";
    case 0x82000708u: return "E_PID0007_TOKEN_DENIED";
    case 0x82000709u: return "E_PID0007_FLASH_FAIL";
    case 0x8200070Au: return "E_PID0007_CMD_TOO_LONG";
    case 0x8200070Bu: return "E_PID0007_INVALID_GROUP_ID_LENGTH";
    case 0x8200070Cu: return "E_PID0007_FGID_READ_DENIED";
    case 0x82000741u: return "E_PID0007_UNEXPECTED_COMMAND";
    case 0x82000742u: return "E_PID0007_UNEXPECTED_COMMAND_LENGTH";
    case 0x82000743u: return "E_PID0007_UNEXPECTED_RECORD_TYPE";
    case 0x82000744u: return "E_PID0007_UNEXPECTED_RECORD_NO";
    case 0x82000745u: return "E_PID0007_UNEXPECTED_RECORD_COUNT";
    default: return {};
  }
}

std::string TKvPID0007_Message::GetResultCodeText(int32_t code) const {
  return FamilyCodeText(&PID0007ResultCodeToStr, code, *this);
}

KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0007_ReadMessage, TKvPID0007_Message)
TKvPID0007_ReadMessage::TKvPID0007_ReadMessage() = default;
void TKvPID0007_ReadMessage::Assign(const TKvPersistent& source) {
  TKvPID0007_Message::Assign(source);
  const auto* s = dynamic_cast<const TKvPID0007_ReadMessage*>(&source);
  if (!s || s == this) return;
  CurrentFGIDIndex = s->CurrentFGIDIndex;
  FGIDCount = s->FGIDCount;
}

KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0007_WriteMessage, TKvPID0007_Message)

KV_IMPLEMENT_CLASS(TKvPID0007_CopyMessage, TKvPID0007_Message)
TKvPID0007_CopyMessage::TKvPID0007_CopyMessage() : FAffectedRecordMask(std::make_unique<TKvMemoryStream>()) {
  ApplyDefaults(*this, OwnProperties());
}
TKvPID0007_CopyMessage::~TKvPID0007_CopyMessage() = default;
std::span<const TKvPropInfo> TKvPID0007_CopyMessage::OwnProperties() {
  using M = TKvPID0007_CopyMessage;
  static constexpr TKvPropInfo props[] = {KvProp<&M::FDestRecordNoStart>("DestRecordNoStart", 0)};
  return props;
}
void TKvPID0007_CopyMessage::Assign(const TKvPersistent& source) {
  TKvPID0007_Message::Assign(source);
  const auto* s = dynamic_cast<const TKvPID0007_CopyMessage*>(&source);
  if (!s || s == this) return;
  CopyProperties(*this, *s, OwnProperties());
  FAffectedRecordMask->AssignBytes(*s->FAffectedRecordMask);
}
void TKvPID0007_CopyMessage::WriteData(TKvWriter& writer) {
  TKvPID0007_Message::WriteData(writer);
  WriteMessageBlock(writer, *FAffectedRecordMask);
}
void TKvPID0007_CopyMessage::ReadData(TKvReader& reader) {
  TKvPID0007_Message::ReadData(reader);
  ReadMessageBlock(reader, *FAffectedRecordMask);
}

KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0007_DefaultMessage, TKvPID0007_Message)
TKvPID0007_DefaultMessage::TKvPID0007_DefaultMessage() : FAffectedRecordMask(std::make_unique<TKvMemoryStream>()) {}
TKvPID0007_DefaultMessage::~TKvPID0007_DefaultMessage() = default;
void TKvPID0007_DefaultMessage::Assign(const TKvPersistent& source) {
  TKvPID0007_Message::Assign(source);
  const auto* s = dynamic_cast<const TKvPID0007_DefaultMessage*>(&source);
  if (!s || s == this) return;
  FAffectedRecordMask->AssignBytes(*s->FAffectedRecordMask);
}
void TKvPID0007_DefaultMessage::WriteData(TKvWriter& writer) {
  TKvPID0007_Message::WriteData(writer);
  WriteMessageBlock(writer, *FAffectedRecordMask);
}
void TKvPID0007_DefaultMessage::ReadData(TKvReader& reader) {
  TKvPID0007_Message::ReadData(reader);
  ReadMessageBlock(reader, *FAffectedRecordMask);
}

KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0007_RecordListMessage, TKvPID0007_Message)
TKvPID0007_RecordListMessage::TKvPID0007_RecordListMessage() : FItems(std::make_unique<TKvCustomMessageList>()) {}
TKvPID0007_RecordListMessage::~TKvPID0007_RecordListMessage() = default;
void TKvPID0007_RecordListMessage::Assign(const TKvPersistent& source) {
  TKvPID0007_Message::Assign(source);
  const auto* s = dynamic_cast<const TKvPID0007_RecordListMessage*>(&source);
  if (!s || s == this) return;
  FItems->Assign(*s->FItems);
}
void TKvPID0007_RecordListMessage::WriteData(TKvWriter& writer) {
  TKvPID0007_Message::WriteData(writer);
  WriteHeader(writer);
  writer.WriteString(ClassName());
  FItems->WriteToWriter(writer);
}
void TKvPID0007_RecordListMessage::ReadData(TKvReader& reader) {
  TKvPID0007_Message::ReadData(reader);
  if (ReadMarker(reader, ClassName())) {
    ReadProperties(reader, *this);
    if (ReadMarker(reader, ClassName())) FItems->ReadFromReader(reader);
  }
}

KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0007_RegisteredModuleInfoMessage, TKvPID0007_RecordListMessage)

KV_IMPLEMENT_CLASS(TKvPID0007_WriteWithBlockCounterMessage, TKvPID0007_WriteMessage)
KV_IMPLEMENT_ASSIGN(TKvPID0007_WriteWithBlockCounterMessage, TKvPID0007_WriteMessage)
TKvPID0007_WriteWithBlockCounterMessage::TKvPID0007_WriteWithBlockCounterMessage() {
  ApplyDefaults(*this, OwnProperties());
}
std::span<const TKvPropInfo> TKvPID0007_WriteWithBlockCounterMessage::OwnProperties() {
  using M = TKvPID0007_WriteWithBlockCounterMessage;
  static constexpr TKvPropInfo props[] = {KvProp<&M::FBlockCounterLevel1>("BlockCounterLevel1", 0),
                                          KvProp<&M::FBlockCounterLevel2>("BlockCounterLevel2", 0)};
  return props;
}

KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0007_ZoneStatusMessage, TKvPID0007_ReadMessage)
KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0007_VirtualInputStatusMessage, TKvPID0007_ReadMessage)
KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0007_DoorStatusMessage, TKvPID0007_ReadMessage)
KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0007_PGMStatusMessage, TKvPID0007_ReadMessage)
KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0007_AreaStatusMessage, TKvPID0007_ReadMessage)
KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0007_ModuleStatusMessage, TKvPID0007_ReadMessage)

// ---- Handler -------------------------------------------------------------------------------------

namespace {

constexpr uint32_t kTrace = FamilyTrace(0x0007);

struct TReplyHeader {
  uint8_t Command = 0;
  uint16_t Len = 0;
  uint16_t RecordType = 0;
  uint16_t RecordNo = 0;
  uint8_t Answer = 0;
};

TReplyHeader PeekHeader(TKvMemoryStream& s) {
  const uint8_t* b = s.Memory();
  return {b[0], PeekWord(b + 1), PeekWord(b + 3), PeekWord(b + 5), b[7]};
}

void Rewind(TKvPID0007_Message& m) {
  m.ResultSuccess().SetPosition(0);
  m.ResultFailure().SetPosition(0);
}

// The bytes a batch step takes off the head: the reply's LEN when it is a
// whole reply within the stream, else everything (so the loop always ends).
int64_t ConsumedLength(TKvMemoryStream& s) {
  const int64_t size = s.Size();
  if (size <= kPID0007ReplyHeader) return size;
  const uint16_t len = PeekWord(s.Memory() + 1);
  return (len >= kPID0007ReplyHeader && len <= size) ? len : size;
}

}  // namespace

TPID0007_Records::TPID0007_Records(TPIDXXXX_Protocol_Config* config) : TPIDXXXX_Protocol_Crypt(config) {
  PID = 0x0007;
  CurrentPID = 0x0007;
}

uint32_t TPID0007_Records::Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) {
  if (!stream || !message) return E_CN_PACK_FAIL;
  if (auto* batch = dynamic_cast<TKvBatchMessage*>(message)) return PrepareBatch(stream, batch);
  TKvCustomBatchMessage* parent = message->ParentBatch();
  if (parent && IsMessageOfPIDFamily(parent, 0x0012)) return Prepare_Command(stream, message);
  if (auto* batch = dynamic_cast<TKvBatchMessage*>(parent)) return PrepareBatch(stream, batch);
  return Prepare_Command(stream, message);
}

uint32_t TPID0007_Records::Process(TKvMemoryStream* stream, TKvCustomMessage* message) {
  if (!stream || !message) return E_CN_UNPACK_FAIL;
  if (auto* batch = dynamic_cast<TKvBatchMessage*>(message)) return ProcessBatch(stream, batch);
  TKvCustomBatchMessage* parent = message->ParentBatch();
  if (parent && !IsMessageOfPIDFamily(parent, 0x0012))
    if (auto* batch = dynamic_cast<TKvBatchMessage*>(parent)) return ProcessBatch(stream, batch);
  return Process_Command(stream, message);
}

uint32_t TPID0007_Records::Prepare_Command(TKvMemoryStream* stream, TKvCustomMessage* message) {
  if (!stream || !message) return E_CN_PACK_FAIL;
  auto* m = dynamic_cast<TKvPID0007_Message*>(message);
  if (!m) return E_CN_STACK_INVALID_COMMAND;
  uint8_t command;
  TKvMemoryStream* mask = nullptr;
  if (auto* read = dynamic_cast<TKvPID0007_ReadMessage*>(m)) {
    command = 0;
    read->FGIDCount = static_cast<int32_t>(m->Data().Size() / 2);
    read->CurrentFGIDIndex = 0;
  } else if (dynamic_cast<TKvPID0007_WriteWithBlockCounterMessage*>(m)) {
    command = 5;
  } else if (dynamic_cast<TKvPID0007_WriteMessage*>(m)) {
    command = 1;
  } else if (auto* copy = dynamic_cast<TKvPID0007_CopyMessage*>(m)) {
    command = 2;
    mask = &copy->AffectedRecordMask();
  } else if (auto* def = dynamic_cast<TKvPID0007_DefaultMessage*>(m)) {
    command = 3;
    mask = &def->AffectedRecordMask();
  } else if (dynamic_cast<TKvPID0007_RegisteredModuleInfoMessage*>(m)) {
    command = 4;
  } else {
    return E_CN_STACK_INVALID_COMMAND;
  }
  const int64_t maskSize = mask ? mask->Size() : 0;
  const int64_t dataSize = m->Data().Size();
  const int64_t len = 7 + (command == 2 ? 3 : command == 3 ? 1 : 0) + maskSize + dataSize;
  // The mask length is one byte and LEN 16 bits: what they cannot count is refused.
  if (maskSize > kPID0007MaxMask || len > 0xFFFF) {
    DebugLogFmt(kTrace, "TPID0007_Records.Prepare_Command: command too long (mask %d, length %d bytes)",
                static_cast<int32_t>(maskSize), static_cast<int32_t>(len));
    FWorkStream->Clear();
    return E_CN_INVALID_PROPERTY;
  }
  TKvMemoryStream& w = *FWorkStream;
  w.Clear();
  w.WriteByte(command);
  w.WriteWord(static_cast<uint16_t>(len));
  w.WriteWord(command == 4 ? 0xFFFF : m->RecordType());
  w.WriteWord(command == 4 ? 0xFFFF : m->RecordNoStart());
  if (command == 2) w.WriteWord(static_cast<TKvPID0007_CopyMessage*>(m)->DestRecordNoStart());
  if (mask) {
    w.WriteByte(static_cast<uint8_t>(maskSize));
    AppendRange(w, *mask, 0, maskSize);
  }
  AppendRange(w, m->Data(), 0, dataSize);
  w.SetPosition(0);
  return platform::S_OK;
}

uint32_t TPID0007_Records::ValidateAnswer(TKvMemoryStream* stream, TKvCustomMessage* message) {
  if (!stream || stream->Size() < kPID0007ReplyHeader) return E_CN_STACK_INVALID_LENGTH;
  const TReplyHeader h = PeekHeader(*stream);
  if (h.Len < kPID0007ReplyHeader || h.Len > stream->Size()) return E_CN_STACK_INVALID_LENGTH;
  auto* m = dynamic_cast<TKvPID0007_Message*>(message);
  if (!m) return E_CN_INVALID_MESSAGE;
  if (dynamic_cast<TKvPID0007_RecordListMessage*>(m)) return platform::S_OK;
  if (h.RecordType != m->RecordType()) return E_PID0007_UNEXPECTED_RECORD_TYPE;
  if (h.RecordNo != m->RecordNoStart()) return E_PID0007_UNEXPECTED_RECORD_NO;
  return platform::S_OK;
}

uint32_t TPID0007_Records::Process_Command(TKvMemoryStream* stream, TKvCustomMessage* message) {
  const uint32_t v = ValidateAnswer(stream, message);
  if (CodeFailed(v)) return v;
  auto& m = static_cast<TKvPID0007_Message&>(*message);
  const TReplyHeader h = PeekHeader(*stream);
  if (FDumpPlain && DebugLogActive()) {
    TKvMemoryStream reply;
    AppendRange(reply, *stream, 0, h.Len);
    DebugLogFmt(kTrace, "TPID0007_Records.Process_Command: %d bytes [%s]", h.Len, StreamToHexStr(reply));
  } else {
    DebugLogFmt(kTrace, "TPID0007_Records.Process_Command: %d bytes", h.Len);
  }
  if (!IsAnswerByteOk(h.Answer)) {
    DebugLogFmt(kTrace, "TPID0007_Records.Process_Command: class: %s, MsgNumber: %d, CommandResult: $%0.2x (ERROR)",
                m.ClassName(), m.MsgNumber(), h.Answer);
    m.SetResultCode(MakePIDResult(0x0007, h.Answer));
    m.SetCompleted();
    return platform::S_OK;
  }
  // The reply's command picks its layout; it must be one the message can take.
  switch (h.Command) {
    case 0:
      if (auto* read = dynamic_cast<TKvPID0007_ReadMessage*>(&m)) return Process_Read(*stream, *read);
      break;
    case 1:
      if (dynamic_cast<TKvPID0007_WriteMessage*>(&m)) return Process_Write(*stream, m, false);
      break;
    case 5:
      if (dynamic_cast<TKvPID0007_WriteWithBlockCounterMessage*>(&m)) return Process_Write(*stream, m, true);
      break;
    case 2:
      if (dynamic_cast<TKvPID0007_CopyMessage*>(&m)) return Process_CopyDefault(*stream, m);
      break;
    case 3:
      if (dynamic_cast<TKvPID0007_DefaultMessage*>(&m)) return Process_CopyDefault(*stream, m);
      break;
    case 4:
      if (auto* list = dynamic_cast<TKvPID0007_RecordListMessage*>(&m)) return Process_RecordList(*stream, *list);
      break;
    default:
      break;
  }
  return E_CN_STACK_INVALID_COMMAND;
}

uint32_t TPID0007_Records::Process_Read(TKvMemoryStream& stream, TKvPID0007_ReadMessage& m) {
  const uint32_t v = ValidateAnswer(&stream, &m);
  if (CodeFailed(v)) return v;
  const TReplyHeader h = PeekHeader(stream);
  m.SetResultCode(MakePIDResult(0x0007, h.Answer));
  DebugLogFmt(kTrace, "TPID0007_Records.Process_Read: RT: %d, RN: %d, RES: %d, CL: %d", h.RecordType, h.RecordNo,
              h.Answer, h.Len);
  if (!IsAnswerByteOk(h.Answer)) {
    m.SetCompleted();
    return platform::S_OK;
  }
  const uint8_t* b = stream.Memory();
  TKvMemoryStream& asked = m.Data();
  int64_t pos = kPID0007ReplyHeader;
  uint32_t result = platform::S_OK;
  m.ResultSuccess().Seek(0, platform::TSeekOrigin::soEnd);
  m.ResultFailure().Seek(0, platform::TSeekOrigin::soEnd);
  while (pos < h.Len) {
    if (pos + 4 > h.Len) {
      result = E_CN_STACK_INVALID_LENGTH;
      break;
    }
    const uint16_t id = PeekWord(b + pos);
    const uint8_t status = b[pos + 2];
    const uint8_t length = b[pos + 3];
    if ((status & 0x80) == 0) {
      if (pos + 4 + length > h.Len) {
        result = E_CN_STACK_INVALID_LENGTH;
        break;
      }
      AppendRange(m.ResultSuccess(), stream, pos, 2);
      m.ResultSuccess().WriteByte(length);
      AppendRange(m.ResultSuccess(), stream, pos + 4, length);
      pos += 4 + length;
    } else {
      AppendRange(m.ResultFailure(), stream, pos, 3);
      pos += 4;
    }
    const int64_t at = static_cast<int64_t>(m.CurrentFGIDIndex) * 2;
    if (m.CurrentFGIDIndex < m.FGIDCount && at + 2 <= asked.Size() && PeekWord(asked.Memory() + at) == id)
      ++m.CurrentFGIDIndex;
  }
  Rewind(m);
  if (CodeFailed(result)) return result;
  if (m.CurrentFGIDIndex >= m.FGIDCount) {
    DebugLogFmt(kTrace, "TPID0007_Records.Process_Read: MsgCompleted, Msg.CurrentFGIDIndex: %d of total asked (%d)",
                m.CurrentFGIDIndex, m.FGIDCount);
    m.CurrentFGIDIndex = 0;
    m.FGIDCount = 0;
    m.SetCompleted();
  }
  return platform::S_OK;
}

uint32_t TPID0007_Records::Process_Write(TKvMemoryStream& stream, TKvPID0007_Message& m, bool blockCounter) {
  const TReplyHeader h = PeekHeader(stream);
  m.SetResultCode(MakePIDResult(0x0007, h.Answer));
  uint32_t result = platform::S_OK;
  if (IsAnswerByteOk(h.Answer)) {
    m.ResultSuccess().Clear();
    m.ResultFailure().Clear();
    const uint8_t* b = stream.Memory();
    int64_t pos = kPID0007ReplyHeader;
    if (blockCounter) {
      if (pos + 2 > h.Len) {
        result = E_CN_STACK_INVALID_LENGTH;
      } else {
        auto& w = static_cast<TKvPID0007_WriteWithBlockCounterMessage&>(m);
        w.SetBlockCounterLevel1(b[pos]);
        w.SetBlockCounterLevel2(b[pos + 1]);
        pos += 2;
      }
    }
    for (; result == platform::S_OK && pos < h.Len; pos += 3) {
      if (pos + 3 > h.Len) {
        result = E_CN_STACK_INVALID_LENGTH;
        break;
      }
      AppendRange((b[pos + 2] & 0x80) ? m.ResultFailure() : m.ResultSuccess(), stream, pos, 3);
    }
    Rewind(m);
  }
  m.SetCompleted();
  return result;
}

uint32_t TPID0007_Records::Process_CopyDefault(TKvMemoryStream& stream, TKvPID0007_Message& m) {
  const TReplyHeader h = PeekHeader(stream);
  if (h.Len < 10) return E_CN_STACK_INVALID_LENGTH;
  m.SetResultCode(MakePIDResult(0x0007, h.Answer));
  if (IsAnswerByteOk(h.Answer)) {
    m.ResultFailure().Clear();
    AppendRange(m.ResultFailure(), stream, 10, h.Len - 10);
    m.ResultFailure().SetPosition(0);
    DoMessageReceived(&m);
  }
  m.SetCompleted();
  return platform::S_OK;
}

uint32_t TPID0007_Records::Process_RecordList(TKvMemoryStream& stream, TKvPID0007_RecordListMessage& list) {
  list.SetResultCode(static_cast<int32_t>(0x02000700u));
  uint32_t result = platform::S_OK;
  while (stream.Size() > 0) {
    stream.SetPosition(0);
    if (stream.Size() < kPID0007ReplyHeader) return E_CN_STACK_INVALID_LENGTH;
    const TReplyHeader h = PeekHeader(stream);
    if (h.Len < kPID0007ReplyHeader || h.Len > stream.Size()) return E_CN_STACK_INVALID_LENGTH;
    if (h.RecordType == 0xFFFF && h.RecordNo == 0xFFFF) {
      list.SetCompleted();
      StreamRemoveHead(&stream, h.Len);
      break;
    }
    auto* item = dynamic_cast<TKvPID0007_ReadMessage*>(list.Items().Last());
    if (!item || item->RecordType() != h.RecordType || item->RecordNoStart() != h.RecordNo) {
      auto fresh = std::make_unique<TKvPID0007_ReadMessage>();
      fresh->SetRecordType(h.RecordType);
      fresh->SetRecordNoStart(h.RecordNo);
      fresh->Data().AssignBytes(list.Data());
      fresh->FGIDCount = static_cast<int32_t>(list.Data().Size() / 2);
      item = fresh.get();
      list.Items().Add(std::move(fresh));
    }
    item->SetResultCode(MakePIDResult(0x0007, h.Answer));
    if (IsAnswerByteOk(h.Answer)) {
      stream.Memory()[0] = 0;
      result = Process_Read(stream, *item);
    }
    StreamRemoveHead(&stream, h.Len);
  }
  return result;
}

TKvPID0007_Message* TPID0007_Records::Process_Search(TKvMemoryStream* stream, TKvCustomMessageList& list) {
  if (!stream || stream->Size() < kPID0007ReplyHeader) return nullptr;
  const TReplyHeader h = PeekHeader(*stream);
  for (int32_t i = 0; i < list.Count(); ++i)
    if (auto* m = dynamic_cast<TKvPID0007_Message*>(list.Messages(i)))
      if (m->RecordType() == h.RecordType && m->RecordNoStart() == h.RecordNo) return m;
  return nullptr;
}

uint32_t TPID0007_Records::PrepareBatch(TKvMemoryStream* stream, TKvCustomBatchMessage* batchBase) {
  auto* batch = dynamic_cast<TKvBatchMessage*>(batchBase);
  if (!stream || !batch) return E_CN_PACK_FAIL;
  TKvCustomMessageList& in = batch->InList();
  int32_t index = in.IndexOf(batch->GetNextItem());
  DebugLogFmt(kTrace, "TPID0007_Records.Prepare_Batch: next item index %d", index);
  FWorkStream->Clear();
  if (index < 0) return E_CN_PACK_FAIL;
  uint32_t result = E_CN_PACK_FAIL;
  TKvMemoryStream collected;
  for (; index < in.Count(); ++index) {
    FWorkStream->Clear();
    TKvCustomMessage* item = in.Messages(index);
    if (item && item->IsSent()) item = in.Messages(++index);
    if (!item || !dynamic_cast<TKvPID0007_Message*>(item)) {
      DebugLog(kTrace, "TPID0007_Records.Prepare_Batch: Item is either not assigned or not a PID0007 message, Leaving!");
      break;
    }
    result = Prepare_Command(stream, item);
    if (CodeFailed(result)) {
      DebugLog(kTrace, "TPID0007_Records.Prepare_Batch: PrepareCommand Failed, Leaving!");
      FWorkStream->Clear();
      return result;
    }
    const int32_t size = static_cast<int32_t>(collected.Size() + FWorkStream->Size());
    // Without an owner's answer, what fits the config's data size may go.
    bool append = !FConfig || size <= FConfig->MaxDataSize;
    DoMessageCanAppend(static_cast<int32_t>(collected.Size()), append, size);
    if (!append) break;
    batch->ItemSent(item);
    collected.AppendBytes(*FWorkStream);
  }
  FWorkStream->AssignBytes(collected);
  const TPersistentList& pack = batch->PackList();
  if (pack.Count() > 0) {
    const auto* first = dynamic_cast<const TKvCustomMessage*>(pack.First());
    const auto* last = dynamic_cast<const TKvCustomMessage*>(pack.Last());
    DebugLogFmt(kTrace,
                "TPID0007_Records.Prepare_Batch: Processing Messages #%d to #%d of batch #%d (incl. pending messages",
                first ? first->MsgNumber() : 0, last ? last->MsgNumber() : 0, batch->MsgNumber());
  }
  return result;
}

uint32_t TPID0007_Records::ProcessBatch(TKvMemoryStream* stream, TKvCustomBatchMessage* batch) {
  if (!stream || !batch) return E_CN_UNPACK_FAIL;
  uint32_t result = E_CN_INVALID_MESSAGE;
  stream->SetPosition(0);
  while (stream->Size() > 0) {
    TKvPID0007_Message* item = Process_Search(stream, batch->InList());
    if (!item) {
      DebugLog(kTrace, "TPID0007_Records.Process_Batch: Process_Search, ITEM SKIPPED");
    } else {
      result = Process_Command(stream, item);
      if (result == E_CN_STACK_INVALID_LENGTH) {
        // A reply cut short fails its item; the others of the payload are still read.
        DebugLog(kTrace, "TPID0007_Records.Process_Batch: ProcessCommand, INVALID LENGTH, ITEM FAILED");
        item->SetResultCode(static_cast<int32_t>(E_CN_STACK_INVALID_LENGTH));
        item->SetCompleted();
        result = platform::S_OK;
      } else if (CodeFailed(result)) {
        DebugLog(kTrace, "TPID0007_Records.Process_Batch: ProcessCommand, FAILED");
      }
      if (item->IsCompleted()) {
        DebugLogFmt(kTrace, "TPID0007_Records.Process_Batch: [RT=%d, RN=%d, RES=%0.8x, MsgNo=%d, PackMsgList.Count=%d]",
                    item->RecordType(), item->RecordNoStart(), static_cast<uint32_t>(item->ResultCode()),
                    item->MsgNumber(), batch->InList().Count());
        batch->ItemCompleted(item);
      } else {
        DebugLogFmt(kTrace, "TPID0007_Records.Process_Batch: INCOMPLETE [RT=%d, RN=%d, RES=%0.8x, MsgNo=%d]",
                    item->RecordType(), item->RecordNoStart(), static_cast<uint32_t>(item->ResultCode()),
                    item->MsgNumber());
      }
    }
    StreamRemoveHead(stream, ConsumedLength(*stream));
  }
  return result;
}

// ---- Registration ----------------------------------------------------------------------------------

void RegisterPID0007Family() {
  static std::once_flag once;
  std::call_once(once, [] {
    const TKvClassInfo* classes[] = {
        &TKvPID0007_Message::StaticClass(),
        &TKvPID0007_RecordListMessage::StaticClass(),
        &TKvPID0007_WriteMessage::StaticClass(),
        &TKvPID0007_ReadMessage::StaticClass(),
        &TKvPID0007_CopyMessage::StaticClass(),
        &TKvPID0007_DefaultMessage::StaticClass(),
        &TKvPID0007_WriteWithBlockCounterMessage::StaticClass(),
        &TKvPID0007_RegisteredModuleInfoMessage::StaticClass(),
        &TKvPID0007_ZoneStatusMessage::StaticClass(),
        &TKvPID0007_VirtualInputStatusMessage::StaticClass(),
        &TKvPID0007_DoorStatusMessage::StaticClass(),
        &TKvPID0007_PGMStatusMessage::StaticClass(),
        &TKvPID0007_AreaStatusMessage::StaticClass(),
        &TKvPID0007_ModuleStatusMessage::StaticClass(),
    };
    RegisterClasses(classes);
    RegisterPIDFamily(0x0007, &TKvPID0007_Message::StaticClass());
    RegisterPIDResultCodeNamer(0x0007, &PID0007ResultCodeToStr);
  });
  RegisterPIDProtocol(0x0007, [](TPIDXXXX_Protocol_Config* c) { return std::make_unique<TPID0007_Records>(c); });
  RegisterPIDProtocol(0x0017,
                      [](TPIDXXXX_Protocol_Config* c) { return std::make_unique<TPID0017_Records_Crypted>(c); });
}

}  // namespace netmoor
