#include "netmoor/pids/pid002e.h"

#include <cstring>
#include <mutex>

#include "netmoor/core/class_registry.h"

namespace netmoor {

namespace {

constexpr uint32_t kTrace = FamilyTrace(0x002E);

}  // namespace

// ---- Messages -----------------------------------------------------------------------------------

KV_IMPLEMENT_CLASS(TKvPID002E_Message, TKvStreamMessage)
std::span<const TKvPropInfo> TKvPID002E_Message::OwnProperties() {
  using M = TKvPID002E_Message;
  static constexpr TKvPropInfo props[] = {
      KvProp<&M::FCommand>("Command", 0),   KvProp<&M::FMIT_DST>("MIT_DST", 0),
      KvProp<&M::FMLEN_DST>("MLEN_DST", 0), KvProp<&M::FMIT_SRC>("MIT_SRC", 0),
      KvProp<&M::FMLEN_SRC>("MLEN_SRC", 0)};
  return props;
}
TKvPID002E_Message::TKvPID002E_Message()
    : FMID_DST(std::make_unique<TKvMemoryStream>()), FMID_SRC(std::make_unique<TKvMemoryStream>()) {
  ApplyDefaults(*this, OwnProperties());
}
TKvPID002E_Message::~TKvPID002E_Message() = default;
void TKvPID002E_Message::Assign(const TKvPersistent& source) {
  TKvStreamMessage::Assign(source);
  const auto* s = dynamic_cast<const TKvPID002E_Message*>(&source);
  if (!s || s == this) return;
  CopyProperties(*this, *s, OwnProperties());
  AppendRange(*FMID_DST, *s->FMID_DST, 0, s->FMID_DST->Size());
  AppendRange(*FMID_SRC, *s->FMID_SRC, 0, s->FMID_SRC->Size());
}
void TKvPID002E_Message::WriteData(TKvWriter& writer) {
  TKvStreamMessage::WriteData(writer);
  WriteFamilyBlock(writer, *FMID_DST);
  WriteFamilyBlock(writer, *FMID_SRC);
}
void TKvPID002E_Message::ReadData(TKvReader& reader) {
  TKvStreamMessage::ReadData(reader);
  ReadFamilyBlock(reader, *FMID_DST);
  ReadFamilyBlock(reader, *FMID_SRC);
}

std::string PID002EResultCodeToStr(uint32_t code) {
  switch (code) {
    case E_PID002E_GENERAL_FAILURE: return "E_PID002E_GENERAL_FAILURE";
    case E_PID002E_INVALID_COMMAND: return "E_PID002E_INVALID_COMMAND";
    case E_PID002E_INVALID_DESTINATION: return "E_PID002E_INVALID_DESTINATION";
    case E_PID002E_INVALID_LENGTH: return "E_PID002E_INVALID_LENGTH";
    default: return {};
  }
}

std::string TKvPID002E_Message::GetResultCodeText(int32_t code) const {
  return FamilyCodeText(&PID002EResultCodeToStr, code, *this);
}

KV_IMPLEMENT_OWN_PROPERTIES(TKvPID002E_PIDForwardMessage, TKvPID002E_Message, KvProp<&M::FSubPID>("SubPID", 0))
TKvPID002E_PIDForwardMessage::TKvPID002E_PIDForwardMessage() {
  ApplyDefaults(*this, OwnProperties());
  FCommand = 0;
}
KV_IMPLEMENT_OWN_PROPERTIES(TKvPID002E_RawDataForwardMessage, TKvPID002E_Message, KvProp<&M::FTimeout>("Timeout", 0))
TKvPID002E_RawDataForwardMessage::TKvPID002E_RawDataForwardMessage() {
  ApplyDefaults(*this, OwnProperties());
  FCommand = 1;
}

// ---- Handler ------------------------------------------------------------------------------------

TKvPID002E_Forward::TKvPID002E_Forward(TPIDXXXX_Protocol_Config* config) : TPIDXXXX_Protocol_Crypt(config) {
  RegisterPID002EFamily();
  PID = 0x002E;
  CurrentPID = 0x002E;
}

uint32_t TKvPID002E_Forward::Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) {
  if (!stream || !message) return E_CN_PACK_FAIL;
  const bool pidForward = dynamic_cast<TKvPID002E_PIDForwardMessage*>(message) != nullptr;
  const bool raw = dynamic_cast<TKvPID002E_RawDataForwardMessage*>(message) != nullptr;
  if (!pidForward && !raw) return E_CN_STACK_INVALID_COMMAND;
  auto& m = *static_cast<TKvPID002E_Message*>(message);
  stream->WriteByte(m.ForwardCommand());
  stream->WriteByte(m.DestinationRouting());
  stream->WriteByte(m.SourceRouting());
  AppendRange(*stream, m.MID_DST(), 0, m.MID_DST().Size());
  AppendRange(*stream, m.MID_SRC(), 0, m.MID_SRC().Size());
  if (pidForward)
    stream->WriteVarWord(m.ForwardSubPID());
  else
    stream->WriteByte(m.ForwardTimeout());
  DebugLogFmt(kTrace, "TKvPID002E_Forward.%s (MsgNo: %d, Cmd: %0.2x)",
              pidForward ? "Prepare_PIDForwardMessage" : "Prepare_RawDataForwardMessage", m.MsgNumber(), m.Command());
  return S_PID002E_OK;
}

uint32_t TKvPID002E_Forward::Process(TKvMemoryStream* stream, TKvCustomMessage* message) {
  if (!stream || !message || stream->Size() == 0) return E_CN_UNPACK_FAIL;
  const uint8_t* b = stream->Memory();
  const int64_t size = stream->Size();
  const uint8_t answer = b[0];
  auto* pidForward = dynamic_cast<TKvPID002E_PIDForwardMessage*>(message);
  auto* raw = dynamic_cast<TKvPID002E_RawDataForwardMessage*>(message);
  if (!((answer == 0x80 && pidForward) || (answer == 0x81 && raw))) return E_CN_STACK_INVALID_COMMAND;
  auto& m = *static_cast<TKvPID002E_Message*>(message);
  int64_t pos = 1;
  // Process_PID2EMessage: the echoed command and routing bytes, then both blocks.
  if (size - pos < 3 || b[pos] != m.Command() || b[pos + 1] != m.DestinationRouting() ||
      b[pos + 2] != m.SourceRouting())
    return E_CN_PACK_FAIL;
  pos += 3;
  auto block = [&](TKvMemoryStream& expected, const char* what) {
    const int64_t n = expected.Size();
    if (size - pos < n || (n > 0 && std::memcmp(b + pos, expected.Memory(), static_cast<size_t>(n)) != 0)) {
      DebugLogFmt(kTrace, "ERROR: TKvPID002E_Forward.Process_PID2EMessage (MsgNo: %d, Cmd: %0.2x, %s)", m.MsgNumber(),
                  m.Command(), what);
      return false;
    }
    pos += n;
    return true;
  };
  if (!block(m.MID_DST(), "RX Destination Module Data != TX Destination Module Data")) return E_CN_PACK_FAIL;
  if (!block(m.MID_SRC(), "RX Source Module Data != TX Source Module Data")) return E_CN_PACK_FAIL;
  if (pidForward) {
    if (pos >= size) return E_CN_PACK_FAIL;
    uint16_t sub = b[pos];
    int n = 1;
    if (sub >= 0x80) {
      if (pos + 1 >= size) return E_CN_PACK_FAIL;
      sub = static_cast<uint16_t>(((sub & 0x7F) << 8) | b[pos + 1]);
      n = 2;
    }
    if (sub != m.ForwardSubPID()) {
      DebugLogFmt(kTrace,
                  "ERROR: TKvPID002E_Forward.Process_PIDForwardMessage (MsgNo: %d, Cmd: %0.2x, RX SubPID: %0.2x <> "
                  "SubPID: %0.2x)",
                  m.MsgNumber(), m.Command(), sub, m.ForwardSubPID());
      return E_CN_PACK_FAIL;
    }
    pos += n;
  } else {
    if (pos >= size) return E_CN_PACK_FAIL;
    if (b[pos] != m.ForwardTimeout()) {
      DebugLogFmt(kTrace,
                  "ERROR: TKvPID002E_Forward.Process_RawDataForwardMessage (MsgNo: %d, Cmd: %0.2x, RX Timeout: %0.2x <> "
                  "Timeout: %0.2x)",
                  m.MsgNumber(), m.Command(), b[pos], m.ForwardTimeout());
      return E_CN_PACK_FAIL;
    }
    ++pos;
  }
  DebugLogFmt(kTrace, "TKvPID002E_Forward.%s (MsgNo: %d, Cmd: %0.2x)",
              pidForward ? "Process_PIDForwardMessage" : "Process_RawDataForwardMessage", m.MsgNumber(), m.Command());
  stream->SetPosition(pos);
  return S_PID002E_OK;
}

void RegisterPID002EFamily() {
  static std::once_flag once;
  std::call_once(once, [] {
    const TKvClassInfo* classes[] = {&TKvPID002E_Message::StaticClass(), &TKvPID002E_PIDForwardMessage::StaticClass(),
                                     &TKvPID002E_RawDataForwardMessage::StaticClass()};
    RegisterClasses(classes);
    RegisterPIDFamily(0x002E, &TKvPID002E_Message::StaticClass());
    RegisterPIDResultCodeNamer(0x002E, &PID002EResultCodeToStr);
    RegisterPIDProtocol(0x002E, [](TPIDXXXX_Protocol_Config* c) { return std::make_unique<TKvPID002E_Forward>(c); });
  });
}

}  // namespace netmoor
