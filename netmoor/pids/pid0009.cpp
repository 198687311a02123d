#include "netmoor/pids/pid0009.h"

#include <mutex>

#include "netmoor/core/class_registry.h"

namespace netmoor {

KV_IMPLEMENT_CLASS(TKvPID0009_Message, TKvStreamMessage)
TKvPID0009_Message::TKvPID0009_Message()
    : FResultSuccess(std::make_unique<TKvMemoryStream>()), FResultFailure(std::make_unique<TKvMemoryStream>()) {
  ApplyDefaults(*this, OwnProperties());
}
TKvPID0009_Message::~TKvPID0009_Message() = default;
std::span<const TKvPropInfo> TKvPID0009_Message::OwnProperties() {
  using M = TKvPID0009_Message;
  static constexpr TKvPropInfo props[] = {
      KvProp<&M::FBusAdd>("BusAdd", 0),
      KvProp<&M::FStartAdd>("StartAdd", 0),
      KvProp<&M::FDataLength>("DataLength", 0),
      KvProp<&M::FFileSize>("FileSize", 0),
  };
  return props;
}
void TKvPID0009_Message::Assign(const TKvPersistent& source) {
  TKvStreamMessage::Assign(source);
  const auto* s = dynamic_cast<const TKvPID0009_Message*>(&source);
  if (!s || s == this) return;
  CopyProperties(*this, *s, OwnProperties());
  FResultSuccess->AssignBytes(*s->FResultSuccess);
  FResultFailure->AssignBytes(*s->FResultFailure);
}
void TKvPID0009_Message::WriteData(TKvWriter& writer) {
  TKvStreamMessage::WriteData(writer);
  WriteMessageBlock(writer, *FResultSuccess);
  WriteMessageBlock(writer, *FResultFailure);
}
void TKvPID0009_Message::ReadData(TKvReader& reader) {
  TKvStreamMessage::ReadData(reader);
  ReadMessageBlock(reader, *FResultSuccess);
  ReadMessageBlock(reader, *FResultFailure);
}

std::string PID0009ResultCodeToStr(uint32_t code) {
  switch (code) {
    case 0x82000900u: return "E_PID0009_RESULT_FAILURE";
    case 0x82000901u: return "E_PID0009_INVALID_BUS_ADR";
    case 0x82000902u: return "E_PID0009_INVALID_START_ADR";
    case 0x82000903u: return "E_PID0009_INVALID_DATA_LEN";
    case 0x82000904u: return "E_PID0009_INVALID_FILE_LEN";
    case 0x82000905u: return "E_PID0009_INVALID_END_ADR";
    case 0x82000906u: return "E_PID0009_CMD_FAIL";
    case 0x82000907u: return "E_PID0009_MOD_NOT_READY";
    case 0x82000908u: return "E_PID0009_UNABLE_RST_DEST";
    case 0x82000909u: return "E_PID0009_UNABLE_SET_DEST";
    case 0x8200090Au: return "E_PID0009_UNKNOWN_CMD";
    default: return {};
  }
}

std::string TKvPID0009_Message::GetResultCodeText(int32_t code) const {
  return FamilyCodeText(&PID0009ResultCodeToStr, code, *this);
}

KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0009_ReadMessage, TKvPID0009_Message)
KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0009_ReadDebugMessage, TKvPID0009_ReadMessage)
KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0009_WriteMessage, TKvPID0009_Message)
KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0009_BroadcastMessage, TKvPID0009_Message)

// ---- Handler ---------------------------------------------------------------------------------

namespace {
constexpr uint32_t kTrace = FamilyTrace(0x0009);
}

TPID0009_RawData::TPID0009_RawData(TPIDXXXX_Protocol_Config* config) : TPIDXXXX_Protocol_Crypt(config) {
  PID = 0x0009;
  CurrentPID = 0x0009;
}

uint32_t TPID0009_RawData::Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) {
  if (!stream || !message) return E_CN_PACK_FAIL;
  auto* m = dynamic_cast<TKvPID0009_Message*>(message);
  const int32_t command = m ? m->Command() : -1;
  if (command == 2) return E_CN_PACK_FAIL;
  if (command < 0) return E_CN_STACK_INVALID_COMMAND;
  const bool write = command == 1;
  if (write) m->SetDataSize(static_cast<uint32_t>(m->Data().Size()));
  TKvMemoryStream& w = *FWorkStream;
  w.Clear();
  w.WriteByte(static_cast<uint8_t>(command));
  w.WriteDWord(m->StartAdd());
  w.WriteWord(m->DataLength());
  w.WriteDWord(m->FileSize());
  w.WriteWord(m->BusAdd());
  if (write) AppendRange(w, m->Data(), 0, m->Data().Size());
  m->Data().SetPosition(0);
  w.SetPosition(0);
  return platform::S_OK;
}

uint32_t TPID0009_RawData::Process(TKvMemoryStream* stream, TKvCustomMessage* message) {
  if (!stream || !message || stream->Size() < kPID0009Header) return E_CN_UNPACK_FAIL;
  stream->SetPosition(0);
  const int64_t size = stream->Size();
  if (size < kPID0009Header + 1) return E_CN_STACK_INVALID_LENGTH;
  const uint8_t* b = stream->Memory();
  auto* m = dynamic_cast<TKvPID0009_Message*>(message);
  if (!m || m->Command() != b[0]) return E_CN_STACK_INVALID_COMMAND;
  const uint32_t start = PeekDWord(b + 1);
  const uint16_t length = PeekWord(b + 5);
  const uint16_t bus = PeekWord(b + 11);
  if (start != m->StartAdd() || bus != m->BusAdd()) {
    DebugLogFmt(kTrace, "TPID0009_RawData.Process: echo mismatch (start %0.8x, bus %d)", start, bus);
    return E_CN_UNPACK_ECHOERROR;
  }
  m->SetResultCode(MakePIDResult(0x0009, b[kPID0009Header]));
  if (b[0] == 0 && !CodeFailed(static_cast<uint32_t>(m->ResultCode())) && length != 0) {
    const int64_t available = size - (kPID0009Header + 1);
    // Fewer bytes than the reply announces: a failure, and nothing is kept.
    if (available < length) {
      DebugLogFmt(kTrace, "TPID0009_RawData.Process: %d bytes announced, %d received", length,
                  static_cast<int32_t>(available));
      m->SetResultCode(static_cast<int32_t>(E_CN_STACK_INVALID_LENGTH));
      return E_CN_STACK_INVALID_LENGTH;
    }
    m->Data().Seek(0, platform::TSeekOrigin::soEnd);
    AppendRange(m->Data(), *stream, kPID0009Header + 1, length);
    m->Data().SetPosition(0);
  }
  return platform::S_OK;
}

void RegisterPID0009Family() {
  static std::once_flag once;
  std::call_once(once, [] {
    const TKvClassInfo* classes[] = {
        &TKvPID0009_Message::StaticClass(),        &TKvPID0009_ReadMessage::StaticClass(),
        &TKvPID0009_WriteMessage::StaticClass(),   &TKvPID0009_BroadcastMessage::StaticClass(),
        &TKvPID0009_ReadDebugMessage::StaticClass(),
    };
    RegisterClasses(classes);
    RegisterPIDFamily(0x0009, &TKvPID0009_Message::StaticClass());
    RegisterPIDResultCodeNamer(0x0009, &PID0009ResultCodeToStr);
  });
  RegisterPIDProtocol(0x0009, [](TPIDXXXX_Protocol_Config* c) { return std::make_unique<TPID0009_RawData>(c); });
  RegisterPIDProtocol(0x0019,
                      [](TPIDXXXX_Protocol_Config* c) { return std::make_unique<TPID0019_RawData_Crypted>(c); });
}

}  // namespace netmoor
