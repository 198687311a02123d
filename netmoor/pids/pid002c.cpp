#include "netmoor/pids/pid002c.h"

#include <mutex>

#include "netmoor/core/class_registry.h"

namespace netmoor {

namespace {

constexpr uint32_t kTrace = FamilyTrace(0x002C);
constexpr char kDataAnswerTag[] = "DataAnswer";

// Reads from a payload; false once a field does not fit.
struct TEchoReader {
  const uint8_t* Data;
  int64_t Size;
  int64_t Pos = 0;
  bool Byte(uint8_t& v) {
    if (Pos >= Size) return false;
    v = Data[Pos++];
    return true;
  }
  bool Word(uint16_t& v) {
    if (Size - Pos < 2) return false;
    v = PeekWord(Data + Pos);
    Pos += 2;
    return true;
  }
  bool VarWord(uint16_t& v) {
    uint8_t b = 0;
    if (!Byte(b)) return false;
    if (b < 0x80) {
      v = b;
      return true;
    }
    uint8_t lo = 0;
    if (!Byte(lo)) return false;
    v = static_cast<uint16_t>(((b & 0x7F) << 8) | lo);
    return true;
  }
};

void ReplaceAnswer(TKvPID002C_Message& m, const uint8_t* data, int64_t count) {
  m.DataAnswer().Clear();
  if (count > 0) m.DataAnswer().WriteBuffer(data, static_cast<int32_t>(count));
  m.DataAnswer().SetPosition(0);
  m.SetDataAnswerLength(static_cast<int64_t>(count));
}

}  // namespace

// ---- Messages -----------------------------------------------------------------------------------

KV_IMPLEMENT_CLASS(TKvPID002C_Message, TKvStreamMessage)
std::span<const TKvPropInfo> TKvPID002C_Message::OwnProperties() {
  using M = TKvPID002C_Message;
  static constexpr TKvPropInfo props[] = {KvProp<&M::FCommand>("Command", 0),
                                          KvProp<&M::FNumberOFRecord>("NumberOFRecord", 0),
                                          KvProp<&M::FDataAnswerLength>("DataAnswerLength", 0)};
  return props;
}
TKvPID002C_Message::TKvPID002C_Message() : FDataAnswer(std::make_unique<TKvMemoryStream>()) {
  ApplyDefaults(*this, OwnProperties());
}
TKvPID002C_Message::~TKvPID002C_Message() = default;
void TKvPID002C_Message::Assign(const TKvPersistent& source) {
  TKvStreamMessage::Assign(source);
  const auto* s = dynamic_cast<const TKvPID002C_Message*>(&source);
  if (!s || s == this) return;
  CopyProperties(*this, *s, OwnProperties());
  AppendRange(*FDataAnswer, *s->FDataAnswer, 0, s->FDataAnswer->Size());
}

void TKvPID002C_Message::WriteData(TKvWriter& writer) {
  FDataAnswerLength = static_cast<int64_t>(FDataAnswer->Size());
  TKvStreamMessage::WriteData(writer);
  writer.WriteString(kDataAnswerTag);
  writer.Write(FDataAnswer->Memory(), FDataAnswer->Size());
}

void TKvPID002C_Message::ReadData(TKvReader& reader) {
  TKvStreamMessage::ReadData(reader);
  FDataAnswer->Clear();
  if (reader.NextValue() != platform::TValueType::vaString) return;
  if (reader.ReadString() != kDataAnswerTag) throw platform::EReadError(platform::SInvalidStreamFormat);
  if (FDataAnswerLength < 0 || FDataAnswerLength > static_cast<int64_t>(reader.Remaining())) throw platform::EReadError(platform::SReadError);
  const int64_t count = static_cast<int64_t>(FDataAnswerLength);
  FDataAnswer->SetSize(count);
  if (count > 0) reader.Read(FDataAnswer->Memory(), count);
  FDataAnswer->SetPosition(0);
}

std::string PID002CResultCodeToStr(uint32_t code) {
  switch (code) {
    case E_PID002C_GENERAL_FAILURE: return "E_PID002C_GENERAL_FAILURE";
    case E_PID002C_INVALID_COMMAND: return "E_PID002C_INVALID_COMMAND";
    case E_PID002C_INVALID_LENGTH: return "E_PID002C_INVALID_LENGTH";
    default: return {};
  }
}

std::string TKvPID002C_Message::GetResultCodeText(int32_t code) const {
  return FamilyCodeText(&PID002CResultCodeToStr, code, *this);
}

#define KV_PID002C_IMPLEMENT(Cls, CommandCode, ...)                   \
  KV_IMPLEMENT_OWN_PROPERTIES(Cls, TKvPID002C_Message, __VA_ARGS__)  \
  Cls::Cls() {                                                       \
    ApplyDefaults(*this, OwnProperties());                           \
    FCommand = CommandCode;                                          \
  }

KV_PID002C_IMPLEMENT(TKvPID002C_ReadMesssage, 0, KvProp<&M::FNumberOfFGID>("NumberOfFGID", 0),
                     KvProp<&M::FRecordType>("RecordType", 0), KvProp<&M::FRecordNumberStart>("RecordNumberStart", 0))
KV_PID002C_IMPLEMENT(TKvPID002C_WriteMesssage, 1, KvProp<&M::FNumberOfFGID>("NumberOfFGID", 0),
                     KvProp<&M::FRecordTypeBlockCounter>("RecordTypeBlockCounter", 0),
                     KvProp<&M::FRecordType>("RecordType", 0), KvProp<&M::FRecordNumberStart>("RecordNumberStart", 0))
KV_PID002C_IMPLEMENT(TKvPID002C_ReadRecordTypeBlockCounterMesssage, 2, KvProp<&M::FRecordType>("RecordType", 0),
                     KvProp<&M::FRecordTypeBlockCounterResult>("RecordTypeBlockCounterResult", 0),
                     KvProp<&M::FRecordTypeBlockCounter>("RecordTypeBlockCounter", 0))
KV_PID002C_IMPLEMENT(TKvPID002C_GetMaximumRecordNumberMesssage, 3, KvProp<&M::FRecordType>("RecordType", 0),
                     KvProp<&M::FMaximumRecordNumberResult>("MaximumRecordNumberResult", 0),
                     KvProp<&M::FMaximumRecordNumber>("MaximumRecordNumber", 0))

// ---- Handler ------------------------------------------------------------------------------------

TKvPID002C_record::TKvPID002C_record(TPIDXXXX_Protocol_Config* config) : TPIDXXXX_Protocol_Crypt(config) {
  RegisterPID002CFamily();
  PID = 0x002C;
  CurrentPID = 0x002C;
}

uint32_t TKvPID002C_record::Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) {
  if (!stream || !message) return E_CN_PACK_FAIL;
  auto* m = dynamic_cast<TKvPID002C_Message*>(message);
  if (!m) return E_CN_STACK_INVALID_COMMAND;
  auto header = [&] {
    stream->WriteByte(m->Command());
    stream->WriteByte(m->NumberOFRecord());
  };
  if (auto* r = dynamic_cast<TKvPID002C_ReadMesssage*>(m)) {
    header();
    stream->WriteByte(r->NumberOfFGID());
    stream->WriteVarWord(r->RecordType());
    stream->WriteVarWord(r->RecordNumberStart());
    AppendRange(*stream, r->Data(), 0, r->Data().Size());
  } else if (auto* w = dynamic_cast<TKvPID002C_WriteMesssage*>(m)) {
    header();
    stream->WriteByte(w->NumberOfFGID());
    stream->WriteVarWord(w->RecordType());
    stream->WriteVarWord(w->RecordNumberStart());
    AppendRange(*stream, w->Data(), 0, w->Data().Size());
  } else if (auto* c = dynamic_cast<TKvPID002C_ReadRecordTypeBlockCounterMesssage*>(m)) {
    header();
    stream->WriteVarWord(c->RecordType());
  } else if (auto* x = dynamic_cast<TKvPID002C_GetMaximumRecordNumberMesssage*>(m)) {
    header();
    stream->WriteVarWord(x->RecordType());
  } else {
    return E_CN_STACK_INVALID_COMMAND;
  }
  DebugLogFmt(kTrace, "TKvPID002C_record.Prepare (MsgNo: %d, Cmd: %0.2x)", m->MsgNumber(), m->Command());
  stream->SetPosition(0);
  return S_PID002C_OK;
}

uint32_t TKvPID002C_record::Process(TKvMemoryStream* stream, TKvCustomMessage* message) {
  if (!stream || !message || stream->Size() == 0) return E_CN_UNPACK_FAIL;
  const uint8_t* b = stream->Memory();
  const int64_t size = stream->Size();
  const uint8_t answer = b[0];
  auto* read = dynamic_cast<TKvPID002C_ReadMesssage*>(message);
  auto* write = dynamic_cast<TKvPID002C_WriteMesssage*>(message);
  auto* counter = dynamic_cast<TKvPID002C_ReadRecordTypeBlockCounterMesssage*>(message);
  auto* maximum = dynamic_cast<TKvPID002C_GetMaximumRecordNumberMesssage*>(message);
  if ((answer == 0x82 && counter) || (answer == 0x83 && maximum)) {
    // The whole payload, answer byte included.
    ReplaceAnswer(*static_cast<TKvPID002C_Message*>(message), b, size);
    return S_PID002C_OK;
  }
  if (!((answer == 0x80 && read) || (answer == 0x81 && write))) return E_CN_STACK_INVALID_COMMAND;
  auto* m = static_cast<TKvPID002C_Message*>(message);
  const uint8_t fgid = read ? read->NumberOfFGID() : write->NumberOfFGID();
  const uint16_t recordType = read ? read->RecordType() : write->RecordType();
  const uint16_t recordStart = read ? read->RecordNumberStart() : write->RecordNumberStart();
  TEchoReader r{b, size};
  uint8_t v = 0;
  uint16_t w = 0;
  uint16_t blockCounter = 0;
  // The answer byte is the request's command with bit 7 set.
  bool ok = r.Byte(v) && (v & 0x7F) == m->Command();
  ok = ok && r.Byte(v) && v == m->NumberOFRecord();
  ok = ok && r.Byte(v) && v == fgid;
  if (ok && write) ok = r.Word(blockCounter);
  ok = ok && r.VarWord(w) && w == recordType;
  ok = ok && r.VarWord(w) && w == recordStart;
  if (!ok) {
    DebugLogFmt(kTrace, "TKvPID002C_record.Process (MsgNo: %d, Cmd: %0.2x): answer does not echo the request",
                m->MsgNumber(), m->Command());
    return E_CN_PACK_FAIL;
  }
  if (write) write->SetRecordTypeBlockCounter(blockCounter);
  ReplaceAnswer(*m, b + r.Pos, size - r.Pos);
  return S_PID002C_OK;
}

void RegisterPID002CFamily() {
  static std::once_flag once;
  std::call_once(once, [] {
    const TKvClassInfo* classes[] = {&TKvPID002C_Message::StaticClass(), &TKvPID002C_ReadMesssage::StaticClass(),
                                     &TKvPID002C_WriteMesssage::StaticClass(),
                                     &TKvPID002C_ReadRecordTypeBlockCounterMesssage::StaticClass(),
                                     &TKvPID002C_GetMaximumRecordNumberMesssage::StaticClass()};
    RegisterClasses(classes);
    RegisterPIDFamily(0x002C, &TKvPID002C_Message::StaticClass());
    RegisterPIDResultCodeNamer(0x002C, &PID002CResultCodeToStr);
    RegisterPIDProtocol(0x002C, [](TPIDXXXX_Protocol_Config* c) { return std::make_unique<TKvPID002C_record>(c); });
  });
}

}  // namespace netmoor
