#include "netmoor/pids/pid000d.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "netmoor/core/class_registry.h"
#include "netmoor/core/msg_bytes.h"
#include "netmoor/pids/pid0008.h"

namespace netmoor {

// ---- Messages ------------------------------------------------------------------------------

KV_IMPLEMENT_PROPS(TKvPID000D_Message, TKvStreamMessage, KvStrProp<&M::FSerialNo>("SerialNo", "0000000000000000"))

std::string PID000DResultCodeToStr(uint32_t code) {
  switch (code) {
    case 0x02000D00u: return "S_PID000D_SUCCESS";
    case 0x02000D01u: return "S_PID000D_FILE_EXIST";
    case 0x02000D02u: return "S_PID000D_POSSIBLE_WRITE";
    case 0x02000D03u: return "S_PID000D_NO_DATA_IN_FILE";
    case 0x02000D04u: return "S_PID000D_NO_FILE";
    case 0x02000D05u: return "S_PID000D_ALREADY_OPEN";
    case 0x82000D00u: return "E_PID000D_RESULT_FAILURE";
    case 0x82000D01u: return "E_PID000D_INVALID_COMMAND";
    case 0x82000D02u: return "E_PID000D_INVALID_TYPE";
    case 0x82000D03u: return "E_PID000D_ALREADY_IN_USE";
    case 0x82000D04u: return "E_PID000D_CANT_OPEN_FILE";
    case 0x82000D05u: return "E_PID000D_NO_MORE_FILE";
    case 0x82000D06u: return "E_PID000D_TOKEN_OWNED";
    case 0x82000D07u: return "E_PID000D_PACKET_SIZE";
    case 0x82000D08u: return "E_PID000D_CANT_SORT_INDEX";
    case 0x82000D09u: return "E_PID000D_SESSION_NOT_OPEN";
    case 0x82000D0Au: return "E_PID000D_FILE_ERROR";
    default: return {};
  }
}

std::string TKvPID000D_Message::GetResultCodeText(int32_t code) const {
  return FamilyCodeText(&PID000DResultCodeToStr, code, *this);
}

KV_IMPLEMENT_PROPS(TKvPID000D_BeginMessage, TKvPID000D_Message, KvProp<&M::FTimeout>("Timeout", 30))
KV_IMPLEMENT_CLASS_NOPROPS(TKvPID000D_EndMessage, TKvPID000D_Message)
KV_IMPLEMENT_PROPS(TKvPID000D_EndWithBlockCounterMessage, TKvPID000D_EndMessage,
                   KvProp<&M::FBlockCounterLevel1>("BlockCounterLevel1", 0),
                   KvProp<&M::FBlockCounterLevel2>("BlockCounterLevel2", 0))
KV_IMPLEMENT_CLASS_NOPROPS(TKvPID000D_ReadMessage, TKvPID000D_Message)
KV_IMPLEMENT_PROPS(TKvPID000D_ReadFunctionMessage, TKvPID000D_ReadMessage,
                   KvProp<&M::FStatusNumber>("StatusNumber", 0))
KV_IMPLEMENT_PROPS(TKvPID000D_ReadPhysicalMessage, TKvPID000D_ReadMessage, KvProp<&M::FAddress>("Address", 0),
                   KvProp<&M::FLength>("Length", 0))
KV_IMPLEMENT_PROPS(TKvPID000D_ReadVirtualMessage, TKvPID000D_ReadMessage, KvProp<&M::FDataType>("DataType", 0),
                   KvProp<&M::FNumber>("Number", 0))
KV_IMPLEMENT_PROPS(TKvPID000D_WriteMessage, TKvPID000D_Message, KvProp<&M::FWriteToModule>("WriteToModule", 1))
KV_IMPLEMENT_PROPS(TKvPID000D_WriteFunctionMessage, TKvPID000D_WriteMessage,
                   KvProp<&M::FStatusNumber>("StatusNumber", 0))
KV_IMPLEMENT_PROPS(TKvPID000D_WritePhysicalMessage, TKvPID000D_WriteMessage, KvProp<&M::FAddress>("Address", 0))
KV_IMPLEMENT_PROPS(TKvPID000D_WriteVirtualMessage, TKvPID000D_WriteMessage, KvProp<&M::FDataType>("DataType", 0),
                   KvProp<&M::FNumber>("Number", 0))
KV_IMPLEMENT_CLASS_NOPROPS(TKvPID000D_DeleteMessage, TKvPID000D_Message)
KV_IMPLEMENT_PROPS(TKvPID000D_DeleteWithBlockCounterMessage, TKvPID000D_DeleteMessage,
                   KvProp<&M::FBlockCounterLevel1>("BlockCounterLevel1", 0),
                   KvProp<&M::FBlockCounterLevel2>("BlockCounterLevel2", 0))
KV_IMPLEMENT_PROPS(TKvPID000D_CopyMessage, TKvPID000D_Message,
                   KvStrProp<&M::FDestinationSerialNo>("DestinationSerialNo", ""))
KV_IMPLEMENT_CLASS_NOPROPS(TKvPID000D_GetListMessage, TKvPID000D_Message)
KV_IMPLEMENT_CLASS_NOPROPS(TKvPID000D_SyncModuleMessage, TKvPID000D_Message)

KV_IMPLEMENT_CLASS(TKvPID000D_WriteXPhysicalMessage, TKvPID000D_WritePhysicalMessage)
TKvPID000D_WriteXPhysicalMessage::TKvPID000D_WriteXPhysicalMessage() : FDataMap(std::make_unique<TKvMemoryStream>()) {
  ApplyDefaults(*this, OwnProperties());
}
TKvPID000D_WriteXPhysicalMessage::~TKvPID000D_WriteXPhysicalMessage() = default;
std::span<const TKvPropInfo> TKvPID000D_WriteXPhysicalMessage::OwnProperties() {
  using M = TKvPID000D_WriteXPhysicalMessage;
  static constexpr TKvPropInfo props[] = {KvProp<&M::FDataMapSize>("DataMapSize")};
  return props;
}
void TKvPID000D_WriteXPhysicalMessage::Assign(const TKvPersistent& source) {
  TKvPID000D_WritePhysicalMessage::Assign(source);
  const auto* s = dynamic_cast<const TKvPID000D_WriteXPhysicalMessage*>(&source);
  if (!s || s == this) return;
  CopyProperties(*this, *s, OwnProperties());
  FDataMap->AssignBytes(*s->FDataMap);
}
void TKvPID000D_WriteXPhysicalMessage::WriteData(TKvWriter& writer) {
  FDataMapSize = static_cast<uint32_t>(FDataMap->Size());
  TKvPID000D_WritePhysicalMessage::WriteData(writer);
  if (FDataMapSize > 0) writer.Write(FDataMap->Memory(), FDataMapSize);
}
void TKvPID000D_WriteXPhysicalMessage::ReadData(TKvReader& reader) {
  TKvPID000D_WritePhysicalMessage::ReadData(reader);
  FDataMap->Clear();
  if (FDataMapSize > static_cast<uint64_t>(std::max<int64_t>(0, reader.Remaining())))
    throw platform::EReadError("Stream read error");
  FDataMap->SetSize(FDataMapSize);
  if (FDataMapSize > 0) reader.Read(FDataMap->Memory(), FDataMapSize);
  FDataMap->SetPosition(0);
}

KV_IMPLEMENT_CLASS(TKvPID000D_ReadAllMessage, TKvPID000D_Message)
TKvPID000D_ReadAllMessage::TKvPID000D_ReadAllMessage() : FMsgList(std::make_unique<TKvCustomMessageList>()) {
  ApplyDefaults(*this, OwnProperties());
}
TKvPID000D_ReadAllMessage::~TKvPID000D_ReadAllMessage() = default;
std::span<const TKvPropInfo> TKvPID000D_ReadAllMessage::OwnProperties() {
  using M = TKvPID000D_ReadAllMessage;
  static constexpr TKvPropInfo props[] = {KvProp<&M::FTimeout>("Timeout", 0)};
  return props;
}
void TKvPID000D_ReadAllMessage::Assign(const TKvPersistent& source) {
  TKvPID000D_Message::Assign(source);
  const auto* s = dynamic_cast<const TKvPID000D_ReadAllMessage*>(&source);
  if (!s || s == this) return;
  CopyProperties(*this, *s, OwnProperties());
  FMsgList->Assign(*s->FMsgList);
}
void TKvPID000D_ReadAllMessage::WriteData(TKvWriter& writer) {
  WriteHeader(writer);
  writer.WriteString(ClassName());
  FMsgList->WriteToWriter(writer);
}
void TKvPID000D_ReadAllMessage::ReadData(TKvReader& reader) {
  ReadHeader(reader);
  FMsgList->Clear();
  if (ReadMarker(reader, ClassName())) FMsgList->ReadFromReader(reader);
}

KV_IMPLEMENT_PROPS(TKvPID000D_ReadProgress, TKvCustomProgress, KvStrProp<&M::FReadSerialNo>("ReadSerialNo", ""),
                   KvProp<&M::FReadLength>("ReadLength", 0))
void TKvPID000D_ReadProgress::FillFromMessage(const TKvCustomMessage& message) {
  const auto* read = dynamic_cast<const TKvPID000D_ReadMessage*>(&message);
  if (!read) return;
  FReadSerialNo = read->SerialNo();
  FReadLength = static_cast<uint16_t>(const_cast<TKvPID000D_ReadMessage*>(read)->Data().Size());
}
KV_IMPLEMENT_PROPS(TKvPID000D_ReadFunctionProgress, TKvPID000D_ReadProgress, KvProp<&M::FStatus>("Status", 0))
void TKvPID000D_ReadFunctionProgress::FillFromMessage(const TKvCustomMessage& message) {
  TKvPID000D_ReadProgress::FillFromMessage(message);
  if (const auto* m = dynamic_cast<const TKvPID000D_ReadFunctionMessage*>(&message)) FStatus = m->StatusNumber();
}
KV_IMPLEMENT_PROPS(TKvPID000D_ReadPhysicalProgress, TKvPID000D_ReadProgress, KvProp<&M::FAddress>("Address", 0))
void TKvPID000D_ReadPhysicalProgress::FillFromMessage(const TKvCustomMessage& message) {
  TKvPID000D_ReadProgress::FillFromMessage(message);
  if (const auto* m = dynamic_cast<const TKvPID000D_ReadPhysicalMessage*>(&message)) FAddress = m->Address();
}
KV_IMPLEMENT_PROPS(TKvPID000D_ReadVirtualProgress, TKvPID000D_ReadProgress, KvProp<&M::FDataType>("DataType", 0),
                   KvProp<&M::FDataNumber>("DataNumber", 0))
void TKvPID000D_ReadVirtualProgress::FillFromMessage(const TKvCustomMessage& message) {
  TKvPID000D_ReadProgress::FillFromMessage(message);
  if (const auto* m = dynamic_cast<const TKvPID000D_ReadVirtualMessage*>(&message)) {
    FDataType = static_cast<uint16_t>(m->DataType());
    FDataNumber = static_cast<uint16_t>(m->Number());
  }
}

bool ModuleSerialToBytes(const std::string& serial, uint8_t bytes[8]) {
  uint16_t mask = 0;
  return SerialToMaskedBytes(serial, bytes, mask);
}

std::string ModuleSerialFromBytes(const uint8_t bytes[8]) {
  std::string text;
  MaskedBytesToHex(bytes, 0xFFFF, text);
  return text;
}

// ---- Handler -------------------------------------------------------------------------------------

namespace {

constexpr uint32_t kTrace = FamilyTrace(0x000D);
constexpr uint32_t kDump = FamilyDump(0x000D);

int32_t Code(uint8_t answer) { return MakePIDResult(0x000D, answer); }

// A read or write reply of type 0xFF carries the module's result and completes the message; a type above 2 is
// refused. True when the type ends the reply, with its result.
bool EndsOnReplyType(const uint8_t* b, int64_t len, TKvPID000D_Message& m, uint32_t& result) {
  const uint8_t type = b[11];
  if (type == 0xFF) {
    if (len < 13) {
      result = E_CN_STACK_INVALID_LENGTH;
      return true;
    }
    m.SetResultCode(Code(b[12]));
    m.SetCompleted();
    result = platform::S_OK;
    return true;
  }
  if (type > 2) {
    m.SetResultCode(static_cast<int32_t>(E_PID000D_INVALID_COMMAND));
    result = E_PID000D_INVALID_COMMAND;
    return true;
  }
  return false;
}

// The 11-byte header: command, LEN, serial number.
uint32_t WriteCommandHeader(TKvMemoryStream& w, uint8_t command, int64_t len, const std::string& serial) {
  uint8_t bytes[8];
  if (!ModuleSerialToBytes(serial, bytes)) {
    DebugLogFmt(kTrace, "TPID000D_ModuleProgramming.Prepare: invalid serial number '%s'", serial);
    return E_CN_INVALID_PROPERTY;
  }
  // LEN is 16 bits: a longer command cannot be told.
  if (len > 0xFFFF) {
    DebugLogFmt(kTrace, "TPID000D_ModuleProgramming.Prepare: command too long (%d bytes)", static_cast<int32_t>(len));
    return E_CN_INVALID_PROPERTY;
  }
  w.WriteByte(command);
  w.WriteWord(static_cast<uint16_t>(len));
  w.WriteBuffer(bytes, 8);
  return platform::S_OK;
}

// The read reply inside a read-all sub-reply of len bytes at the head of the
// stream: its first 11 bytes, the type byte and the body, LEN set to its size.
void SubReplyToRead(TKvMemoryStream& stream, int64_t len, TKvMemoryStream& reply) {
  AppendRange(reply, stream, 0, 11);
  reply.WriteByte(stream.Memory()[11]);
  AppendRange(reply, stream, kPID000DSubReplyHead, len - kPID000DSubReplyHead);
  reply.Memory()[1] = static_cast<uint8_t>(reply.Size());
  reply.Memory()[2] = static_cast<uint8_t>(reply.Size() >> 8);
  reply.SetPosition(0);
}

// The read message of a read-all item type; nil for another type.
std::unique_ptr<TKvPID000D_ReadMessage> NewReadItem(uint8_t type) {
  switch (type) {
    case 0: return std::make_unique<TKvPID000D_ReadFunctionMessage>();
    case 1: return std::make_unique<TKvPID000D_ReadPhysicalMessage>();
    case 2: return std::make_unique<TKvPID000D_ReadVirtualMessage>();
    default: return nullptr;
  }
}

bool SameSerial(const uint8_t* reply, const std::string& serial) {
  uint8_t bytes[8];
  return ModuleSerialToBytes(serial, bytes) && std::memcmp(reply, bytes, 8) == 0;
}

}  // namespace

TPID000D_ModuleProgramming::TPID000D_ModuleProgramming(TPIDXXXX_Protocol_Config* config)
    : TPIDXXXX_Protocol_Crypt(config) {
  PID = 0x000D;
  CurrentPID = 0x000D;
}

uint32_t TPID000D_ModuleProgramming::Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) {
  if (!stream || !message) return E_CN_PACK_FAIL;
  TKvMemoryStream& w = *FWorkStream;
  w.Clear();
  auto* m = dynamic_cast<TKvPID000D_Message*>(message);
  if (!m) return E_CN_STACK_INVALID_COMMAND;
  const std::string& serial = m->SerialNo();
  const int64_t dataSize = m->Data().Size();
  uint32_t r = E_CN_STACK_INVALID_COMMAND;
  // A write: header, type and identifiers, data length, map and data.
  auto write = [&](uint8_t command, uint8_t type, auto identifiers, int32_t idSize, TKvMemoryStream* map) {
    const int64_t mapSize = map ? map->Size() : 0;
    if (mapSize + dataSize > 0xFFFF) return E_CN_INVALID_PROPERTY;
    uint32_t h = WriteCommandHeader(w, command, kPID000DHeader + 1 + idSize + 2 + mapSize + dataSize, serial);
    if (CodeFailed(h)) return h;
    w.WriteByte(type);
    identifiers();
    w.WriteWord(static_cast<uint16_t>(mapSize + dataSize));
    if (map) AppendRange(w, *map, 0, mapSize);
    AppendRange(w, m->Data(), 0, dataSize);
    return static_cast<uint32_t>(platform::S_OK);
  };
  const auto writeCommand = [](const TKvPID000D_WriteMessage& wm) -> uint8_t { return wm.WriteToModule() ? 3 : 8; };

  if (auto* begin = dynamic_cast<TKvPID000D_BeginMessage*>(m)) {
    r = WriteCommandHeader(w, 0, 12, serial);
    if (!CodeFailed(r)) w.WriteByte(static_cast<uint8_t>(begin->Timeout()));
  } else if (dynamic_cast<TKvPID000D_EndWithBlockCounterMessage*>(m)) {
    r = WriteCommandHeader(w, 17, 11, serial);
  } else if (dynamic_cast<TKvPID000D_EndMessage*>(m)) {
    r = WriteCommandHeader(w, 1, 11, serial);
  } else if (auto* rf = dynamic_cast<TKvPID000D_ReadFunctionMessage*>(m)) {
    r = WriteCommandHeader(w, 2, 16, serial);
    if (!CodeFailed(r)) {
      w.WriteByte(0);
      w.WriteDWord(rf->StatusNumber());
    }
  } else if (auto* rp = dynamic_cast<TKvPID000D_ReadPhysicalMessage*>(m)) {
    r = WriteCommandHeader(w, 2, 18, serial);
    if (!CodeFailed(r)) {
      w.WriteByte(1);
      w.WriteDWord(rp->Address());
      w.WriteWord(static_cast<uint16_t>(rp->Length()));
    }
  } else if (auto* rv = dynamic_cast<TKvPID000D_ReadVirtualMessage*>(m)) {
    r = WriteCommandHeader(w, 2, 16, serial);
    if (!CodeFailed(r)) {
      w.WriteByte(2);
      w.WriteWord(static_cast<uint16_t>(rv->DataType()));
      w.WriteWord(static_cast<uint16_t>(rv->Number()));
    }
  } else if (auto* wf = dynamic_cast<TKvPID000D_WriteFunctionMessage*>(m)) {
    r = write(writeCommand(*wf), 0, [&] { w.WriteDWord(wf->StatusNumber()); }, 4, nullptr);
  } else if (auto* wx = dynamic_cast<TKvPID000D_WriteXPhysicalMessage*>(m)) {
    wx->SetDataMapSize(static_cast<uint32_t>(wx->DataMap().Size()));
    r = write(10, 1, [&] { w.WriteDWord(wx->Address()); }, 4, &wx->DataMap());
    if (!CodeFailed(r) && FDumpPlain) DebugLogStream(kDump, &m->Data(), "Prepare_Write_XPhysical: DATA = ");
  } else if (auto* wp = dynamic_cast<TKvPID000D_WritePhysicalMessage*>(m)) {
    r = write(writeCommand(*wp), 1, [&] { w.WriteDWord(wp->Address()); }, 4, nullptr);
    if (!CodeFailed(r) && FDumpPlain) DebugLogStream(kDump, &m->Data(), "Prepare_Write_Physical: DATA = ");
  } else if (auto* wv = dynamic_cast<TKvPID000D_WriteVirtualMessage*>(m)) {
    r = write(writeCommand(*wv), 2,
              [&] {
                w.WriteWord(static_cast<uint16_t>(wv->DataType()));
                w.WriteWord(static_cast<uint16_t>(wv->Number()));
              },
              4, nullptr);
  } else if (dynamic_cast<TKvPID000D_DeleteWithBlockCounterMessage*>(m)) {
    r = WriteCommandHeader(w, 18, 11, serial);
  } else if (dynamic_cast<TKvPID000D_DeleteMessage*>(m)) {
    r = WriteCommandHeader(w, 4, 11, serial);
  } else if (auto* copy = dynamic_cast<TKvPID000D_CopyMessage*>(m)) {
    uint8_t destination[8];
    if (!ModuleSerialToBytes(copy->DestinationSerialNo(), destination)) {
      DebugLogFmt(kTrace, "TPID000D_ModuleProgramming.Prepare: invalid destination serial number '%s'",
                  copy->DestinationSerialNo());
      r = E_CN_INVALID_PROPERTY;
    } else {
      r = WriteCommandHeader(w, 5, 19, serial);
      if (!CodeFailed(r)) w.WriteBuffer(destination, 8);
    }
  } else if (dynamic_cast<TKvPID000D_GetListMessage*>(m)) {
    r = WriteCommandHeader(w, 6, 11, serial);
  } else if (dynamic_cast<TKvPID000D_ReadAllMessage*>(m)) {
    DebugLogFmt(kTrace, "TPID000D_ModuleProgramming.Prepare_ReadAll: ClassName: %s, MsgNumber: %d, SerialNo: %s",
                m->ClassName(), m->MsgNumber(), serial);
    r = WriteCommandHeader(w, 7, 11, serial);
  } else if (dynamic_cast<TKvPID000D_SyncModuleMessage*>(m)) {
    r = WriteCommandHeader(w, 16, 11, serial);
  }
  if (CodeFailed(r)) w.Clear();
  w.SetPosition(0);
  return r;
}

uint32_t TPID000D_ModuleProgramming::Process(TKvMemoryStream* stream, TKvCustomMessage* message) {
  if (!stream || !message) return E_CN_UNPACK_FAIL;
  stream->SetPosition(0);
  if (stream->Size() < kPID000DReplyHead) return E_CN_STACK_INVALID_LENGTH;
  const uint8_t* b = stream->Memory();
  const uint8_t command = b[0];
  const uint16_t len = PeekWord(b + 1);
  // A reply cut short is not read in part.
  if (len < kPID000DReplyHead || len > stream->Size()) return E_CN_STACK_INVALID_LENGTH;
  auto* m = dynamic_cast<TKvPID000D_Message*>(message);
  if (!m) return E_CN_STACK_UNEXPECTED_COMMAND;
  // The reply must name the module of the message, all of its serial number.
  if (command != 7 && !SameSerial(b + 3, m->SerialNo())) {
    DebugLogFmt(kTrace, "TPID000D_ModuleProgramming.Process: reply for module %s, message for %s",
                ModuleSerialFromBytes(b + 3), m->SerialNo());
    return E_CN_INVALID_MESSAGE;
  }
  uint32_t r = platform::S_OK;
  auto simple = [&](bool complete) {
    m->SetResultCode(Code(b[11]));
    if (complete) m->SetCompleted();
    return static_cast<uint32_t>(platform::S_OK);
  };
  auto counters = [&](auto* target, bool complete) -> uint32_t {
    const int32_t code = Code(b[11]);
    if (target && !CodeFailed(static_cast<uint32_t>(code))) {
      if (len < 14) return E_CN_STACK_INVALID_LENGTH;
      target->SetBlockCounterLevel1(b[12]);
      target->SetBlockCounterLevel2(b[13]);
    }
    m->SetResultCode(code);
    if (complete) m->SetCompleted();
    return platform::S_OK;
  };
  switch (command) {
    case 0:
    case 1:
      r = simple(true);
      break;
    case 4:
    case 16:
      r = simple(false);
      break;
    case 17:
      r = counters(dynamic_cast<TKvPID000D_EndWithBlockCounterMessage*>(m), true);
      break;
    case 18:
      r = counters(dynamic_cast<TKvPID000D_DeleteWithBlockCounterMessage*>(m), false);
      break;
    case 2:
      r = Process_Read(*stream, *m, false);
      break;
    case 3:
    case 8:
    case 10:
      r = Process_Write(*stream, *m);
      break;
    case 5:
      if (len < 20) {
        r = E_CN_STACK_INVALID_LENGTH;
      } else {
        m->SetResultCode(Code(b[19]));
      }
      break;
    case 6:
      r = Process_GetList(*stream, *m);
      break;
    case 7:
      if (auto* all = dynamic_cast<TKvPID000D_ReadAllMessage*>(m)) {
        // Each sub-reply is taken off the stream as it is read.
        return Process_ReadAll(*stream, *all);
      }
      r = E_CN_STACK_INVALID_COMMAND;
      break;
    default:
      r = E_CN_STACK_INVALID_COMMAND;
      break;
  }
  StreamRemoveHead(stream, len);
  stream->SetPosition(0);
  if (!CodeFailed(r)) m->SetCompleted();
  return r;
}

uint32_t TPID000D_ModuleProgramming::Process_Read(TKvMemoryStream& stream, TKvPID000D_Message& m, bool readAll) {
  stream.SetPosition(0);
  const uint8_t* b = stream.Memory();
  const int64_t len = std::min<int64_t>(PeekWord(b + 1), stream.Size());
  if (len < kPID000DReplyHead) return E_CN_STACK_INVALID_LENGTH;
  const uint8_t type = b[11];
  m.Data().Clear();
  if (uint32_t r; EndsOnReplyType(b, len, m, r)) return r;
  if (len < 19) return E_CN_STACK_INVALID_LENGTH;
  const uint32_t id32 = PeekDWord(b + 12);
  const uint16_t dataType = PeekWord(b + 12);
  const uint16_t number = PeekWord(b + 14);
  const uint16_t dataLength = type == 0 ? PeekWord(b + 17) : PeekWord(b + 16);
  const uint8_t answer = type == 0 ? b[16] : b[18];
  auto* rf = dynamic_cast<TKvPID000D_ReadFunctionMessage*>(&m);
  auto* rp = dynamic_cast<TKvPID000D_ReadPhysicalMessage*>(&m);
  auto* rv = dynamic_cast<TKvPID000D_ReadVirtualMessage*>(&m);
  // The reply's type must be the read asked.
  if ((type == 0 && !rf) || (type == 1 && !rp) || (type == 2 && !rv)) return E_CN_INVALID_MESSAGE;
  if (!readAll) {
    if (rf && id32 != rf->StatusNumber()) {
      DebugLogFmt(kTrace,
                  "TPID000D_ModuleProgramming.Process_Read_Function Received Status #(%d)  <> Msg Status #: (%d). "
                  "Msg Failed",
                  id32, rf->StatusNumber());
      m.SetResultCode(static_cast<int32_t>(E_CN_INVALID_MESSAGE));
      return platform::S_OK;
    }
    if (rp && id32 != rp->Address()) return E_CN_INVALID_MESSAGE;
    if (rv && (dataType != rv->DataType() || number != rv->Number())) return E_CN_INVALID_MESSAGE;
  }
  if (rp)
    DebugLogFmt(kTrace, "TPID000D_ModuleProgramming.Process_Read_Physical: MsgNumber: %d, SerialNo: %s, Address: %0.8x",
                m.MsgNumber(), m.SerialNo(), id32);
  const int32_t code = Code(answer);
  m.SetResultCode(code);
  if (CodeFailed(static_cast<uint32_t>(code))) return platform::S_OK;
  // Data shorter than announced is a failure, not a short read.
  if (19 + static_cast<int64_t>(dataLength) > len) {
    DebugLogFmt(kTrace, "TPID000D_ModuleProgramming.Process_Read: %d data bytes announced, %d received", dataLength,
                static_cast<int32_t>(len - 19));
    m.SetResultCode(static_cast<int32_t>(E_CN_STACK_INVALID_LENGTH));
    m.SetCompleted();
    return E_CN_STACK_INVALID_LENGTH;
  }
  AppendRange(m.Data(), stream, 19, dataLength);
  m.Data().SetPosition(0);
  if (readAll) {
    m.SetSerialNo(ModuleSerialFromBytes(b + 3));
    if (rf) rf->SetStatusNumber(id32);
    if (rp) {
      rp->SetAddress(id32);
      rp->SetLength(dataLength);
    }
    if (rv) {
      rv->SetDataType(dataType);
      rv->SetNumber(number);
    }
  }
  return platform::S_OK;
}

uint32_t TPID000D_ModuleProgramming::Process_Write(TKvMemoryStream& stream, TKvPID000D_Message& m) {
  const uint8_t* b = stream.Memory();
  const int64_t len = PeekWord(b + 1);
  if (uint32_t r; EndsOnReplyType(b, len, m, r)) return r;
  if (len < 17) return E_CN_STACK_INVALID_LENGTH;
  m.SetResultCode(Code(b[16]));
  return platform::S_OK;
}

uint32_t TPID000D_ModuleProgramming::Process_GetList(TKvMemoryStream& stream, TKvPID000D_Message& m) {
  const uint8_t* b = stream.Memory();
  const int64_t len = PeekWord(b + 1);
  m.Data().Clear();
  const int32_t code = Code(b[11]);
  m.SetResultCode(code);
  if (CodeFailed(static_cast<uint32_t>(code))) return platform::S_OK;
  if (len < 14) return E_CN_STACK_INVALID_LENGTH;
  const int64_t bytes = static_cast<int64_t>(PeekWord(b + 12)) * 8;
  // A list shorter than its count is a failure.
  if (14 + bytes > len) {
    m.SetResultCode(static_cast<int32_t>(E_CN_STACK_INVALID_LENGTH));
    return E_CN_STACK_INVALID_LENGTH;
  }
  AppendRange(m.Data(), stream, 14, bytes);
  m.Data().SetPosition(0);
  return platform::S_OK;
}

uint32_t TPID000D_ModuleProgramming::Process_ReadAll(TKvMemoryStream& stream, TKvPID000D_ReadAllMessage& all) {
  if (IsMessageOfPIDFamily(GetBatchRoot(&all), 0x0012)) return Process_ReadAll_Batch(stream, all);
  uint32_t result = platform::S_OK;
  // The sub-replies of a read-all (command 7) back to back; each step takes one off.
  while (stream.Size() > 0 && stream.Memory()[0] == 7) {
    stream.SetPosition(0);
    const uint8_t* b = stream.Memory();
    const int64_t len = stream.Size() >= kPID000DSubReplyHead ? PeekWord(b + 1) : 0;
    if (len < kPID000DSubReplyHead || len > stream.Size()) {
      result = E_CN_STACK_INVALID_LENGTH;
      StreamRemoveHead(&stream, stream.Size());
      break;
    }
    const uint8_t type = b[11];
    const uint16_t itemNumber = PeekWord(b + 12);
    const uint16_t itemCount = PeekWord(b + 14);
    TKvMemoryStream reply;
    SubReplyToRead(stream, len, reply);
    StreamRemoveHead(&stream, len);
    std::unique_ptr<TKvPID000D_ReadMessage> item = NewReadItem(type);
    result = item ? Process_Read(reply, *item, true) : E_PID000D_INVALID_COMMAND;
    all.SetResultCode(CodeFailed(result) ? static_cast<int32_t>(result) : item->ResultCode());
    if (CodeFailed(result)) continue;
    std::unique_ptr<TKvPID000D_ReadProgress> progress;
    if (type == 0) progress = std::make_unique<TKvPID000D_ReadFunctionProgress>();
    if (type == 1) progress = std::make_unique<TKvPID000D_ReadPhysicalProgress>();
    if (type == 2) progress = std::make_unique<TKvPID000D_ReadVirtualProgress>();
    progress->FillFromMessage(*item);
    progress->SetMsgNumber(all.MsgNumber());
    progress->SetItemMsgNumber(all.MsgNumber());
    progress->SetItemNumber(itemNumber);
    progress->SetItemCount(itemCount);
    all.MsgList().Add(std::move(item));
    DoEvent(std::move(progress));
  }
  stream.SetPosition(0);
  return result;
}

uint32_t TPID000D_ModuleProgramming::Process_ReadAll_Batch(TKvMemoryStream& stream, TKvPID000D_ReadAllMessage& all) {
  TKvCustomMessage* root = GetBatchRoot(&all);
  const bool notify = (root->FlowOptions() & FlowOpt(moNotifyOnPUSH)) != 0;
  std::unique_ptr<TKvBatchProcessProgress> progress;
  uint32_t result = platform::S_OK;
  auto send = [&] {
    if (progress && notify) {
      if (progress->ProcessItems().Count() == 0) {
        DebugLog(kTrace,
                 "TPID000D_ModuleProgramming.SendProgressNotification: No items in progress message, ignored");
      } else {
        progress->UpdateMessageNumbers();
        DebugLogFmt(kTrace, "TPID000D_ModuleProgramming.SendProgressNotification: %s", progress->GetDescription());
        DoEvent(std::move(progress));
      }
    }
    progress.reset();
  };
  while (stream.Size() > 0 && stream.Memory()[0] == 7) {
    stream.SetPosition(0);
    const uint8_t* b = stream.Memory();
    const int64_t len = stream.Size() >= kPID000DSubReplyHead ? PeekWord(b + 1) : 0;
    if (len < kPID000DSubReplyHead || len > stream.Size()) {
      result = E_CN_STACK_INVALID_LENGTH;
      break;
    }
    const uint8_t type = b[11];
    const uint16_t itemNumber = PeekWord(b + 12);
    const uint16_t itemCount = PeekWord(b + 14);
    if (!progress) {
      progress = std::make_unique<TKvBatchProcessProgress>();
      progress->SetItemMsgNumber(root->MsgNumber());
      progress->SetTag(root->Tag());
      progress->SetItemNumber(itemNumber);
      progress->SetItemCount(itemCount);
    }
    TKvMemoryStream reply;
    SubReplyToRead(stream, len, reply);
    StreamRemoveHead(&stream, len);
    std::unique_ptr<TKvPID000D_ReadMessage> item = NewReadItem(type);
    result = item ? Process_Read(reply, *item, true) : E_PID000D_INVALID_COMMAND;
    all.SetResultCode(CodeFailed(result) ? static_cast<int32_t>(result) : item->ResultCode());
    if (CodeFailed(result)) {
      progress.reset();
    } else if (notify && progress) {
      progress->ProcessItems().Add(std::move(item));
    } else {
      all.MsgList().Add(std::move(item));
    }
    if (itemNumber == itemCount) {
      send();
      // The read-all is whole: it leaves the block's pending items.
      all.SetCompleted();
    }
  }
  stream.SetPosition(0);
  return result;
}

// ---- Registration ----------------------------------------------------------------------------------

void RegisterPID000DFamily() {
  static std::once_flag once;
  std::call_once(once, [] {
    const TKvClassInfo* classes[] = {
        &TKvPID000D_Message::StaticClass(),
        &TKvPID000D_BeginMessage::StaticClass(),
        &TKvPID000D_EndMessage::StaticClass(),
        &TKvPID000D_ReadMessage::StaticClass(),
        &TKvPID000D_ReadProgress::StaticClass(),
        &TKvPID000D_ReadFunctionProgress::StaticClass(),
        &TKvPID000D_ReadPhysicalProgress::StaticClass(),
        &TKvPID000D_ReadVirtualProgress::StaticClass(),
        &TKvPID000D_ReadFunctionMessage::StaticClass(),
        &TKvPID000D_ReadPhysicalMessage::StaticClass(),
        &TKvPID000D_ReadVirtualMessage::StaticClass(),
        &TKvPID000D_WriteMessage::StaticClass(),
        &TKvPID000D_WriteFunctionMessage::StaticClass(),
        &TKvPID000D_WritePhysicalMessage::StaticClass(),
        &TKvPID000D_WriteVirtualMessage::StaticClass(),
        &TKvPID000D_DeleteMessage::StaticClass(),
        &TKvPID000D_CopyMessage::StaticClass(),
        &TKvPID000D_GetListMessage::StaticClass(),
        &TKvPID000D_ReadAllMessage::StaticClass(),
        &TKvPID000D_SyncModuleMessage::StaticClass(),
        &TKvPID000D_EndWithBlockCounterMessage::StaticClass(),
        &TKvPID000D_DeleteWithBlockCounterMessage::StaticClass(),
        &TKvPID000D_WriteXPhysicalMessage::StaticClass(),
    };
    RegisterClasses(classes);
    RegisterPIDFamily(0x000D, &TKvPID000D_Message::StaticClass());
    RegisterPIDResultCodeNamer(0x000D, &PID000DResultCodeToStr);
  });
  RegisterPIDProtocol(0x000D,
                      [](TPIDXXXX_Protocol_Config* c) { return std::make_unique<TPID000D_ModuleProgramming>(c); });
  RegisterPIDProtocol(0x001D, [](TPIDXXXX_Protocol_Config* c) {
    return std::make_unique<TPID001D_ModuleProgramming_Crypted>(c);
  });
}

}  // namespace netmoor
