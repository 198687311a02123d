#include "netmoor/pids/pid0005.h"

#include <mutex>

#include "netmoor/core/class_registry.h"
#include "platform/sysutils.h"

namespace netmoor {

KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0005_Message, TKvStreamMessage)

std::string PID0005ResultCodeToStr(uint32_t code) {
  switch (code) {
    case 0x82000500u: return "E_PID0005_GENERAL_FAILURE";
    case 0x82000501u: return "E_PID0005_INVALID_COMMAND";
    case 0x82000502u: return "E_PID0005_INVALID_DESTINATION";
    case 0x82000503u: return "E_PID0005_INVALID_LENGTH";
    default: return {};
  }
}

std::string TKvPID0005_Message::GetResultCodeText(int32_t code) const {
  return FamilyCodeText(&PID0005ResultCodeToStr, code, *this);
}

KV_IMPLEMENT_CLASS(TKvPID0005_CommandMessage, TKvPID0005_Message)
KV_IMPLEMENT_ASSIGN(TKvPID0005_CommandMessage, TKvPID0005_Message)
TKvPID0005_CommandMessage::TKvPID0005_CommandMessage() { ApplyDefaults(*this, OwnProperties()); }
std::span<const TKvPropInfo> TKvPID0005_CommandMessage::OwnProperties() {
  using M = TKvPID0005_CommandMessage;
  static constexpr TKvPropInfo props[] = {KvProp<&M::FDestination>("Destination", 0)};
  return props;
}

std::string TKvPID0005_CommandMessage::GetDescription() const {
  std::string text = TKvPID0005_Message::GetDescription();
  auto& data = const_cast<TKvPID0005_CommandMessage*>(this)->Data();
  if (data.Size() > 3) text += platform::Format(", CMD-A5: %0.2x", static_cast<int32_t>(data.Memory()[3]));
  return text;
}

// ---- Handler -----------------------------------------------------------------------------------

namespace {
constexpr uint32_t kTrace = FamilyTrace(0x0005);
}

TPID0005_BootLoader::TPID0005_BootLoader(TPIDXXXX_Protocol_Config* config) : TPIDXXXX_Protocol(config) {
  PID = 0x0005;
}

uint32_t TPID0005_BootLoader::Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) {
  if (!stream || !message) return E_CN_PACK_FAIL;
  auto* m = dynamic_cast<TKvPID0005_CommandMessage*>(message);
  if (!m) return E_CN_STACK_INVALID_COMMAND;
  const int64_t size = m->Data().Size();
  // The frame length travels in 16 bits: a longer frame is refused, not cut.
  if (size > 0xFFFF) {
    DebugLogFmt(kTrace, "TPID0005_BootLoader.Prepare: frame of %d bytes too long", static_cast<int32_t>(size));
    FWorkStream->Clear();
    return E_CN_INVALID_PROPERTY;
  }
  TKvMemoryStream& w = *FWorkStream;
  w.Clear();
  w.WriteWord(m->Destination());
  w.WriteWord(static_cast<uint16_t>(size));
  AppendRange(w, m->Data(), 0, size);
  w.SetPosition(0);
  return platform::S_OK;
}

uint32_t TPID0005_BootLoader::Process(TKvMemoryStream* stream, TKvCustomMessage* message) {
  if (!stream || !message) return E_CN_UNPACK_FAIL;
  stream->SetPosition(0);
  const int64_t size = stream->Size();
  if (size < kPID0005Header) return E_CN_STACK_INVALID_LENGTH;
  auto* m = dynamic_cast<TKvPID0005_CommandMessage*>(message);
  if (!m) return E_CN_STACK_INVALID_COMMAND;
  const uint8_t* b = stream->Memory();
  const uint16_t destination = PeekWord(b);
  const uint16_t announced = PeekWord(b + 2);
  const uint8_t answer = b[4];
  const int64_t carried = size - kPID0005Header;
  m->Data().Clear();
  if (destination != m->Destination()) {
    m->SetResultCode(static_cast<int32_t>(E_PID0005_INVALID_DESTINATION));
    return E_PID0005_INVALID_DESTINATION;
  }
  if (carried > announced) {
    m->SetResultCode(static_cast<int32_t>(E_PID0005_INVALID_LENGTH));
    return E_PID0005_INVALID_LENGTH;
  }
  m->SetResultCode(MakePIDResult(0x0005, answer));
  if (IsAnswerByteOk(answer)) {
    // A device reply cut short is a failure: no part of it is passed on.
    if (carried < announced) {
      DebugLogFmt(kTrace, "TPID0005_BootLoader.Process: %d bytes announced, %d received", announced,
                  static_cast<int32_t>(carried));
      m->SetResultCode(static_cast<int32_t>(E_PID0005_INVALID_LENGTH));
      return E_PID0005_INVALID_LENGTH;
    }
    AppendRange(m->Data(), *stream, kPID0005Header, carried);
    m->Data().SetPosition(0);
  }
  StreamRemoveHead(stream, size);
  DoMessageReceived(m);
  return platform::S_OK;
}

void RegisterPID0005Family() {
  static std::once_flag once;
  std::call_once(once, [] {
    const TKvClassInfo* classes[] = {&TKvPID0005_Message::StaticClass(), &TKvPID0005_CommandMessage::StaticClass()};
    RegisterClasses(classes);
    RegisterPIDFamily(0x0005, &TKvPID0005_Message::StaticClass());
    RegisterPIDResultCodeNamer(0x0005, &PID0005ResultCodeToStr);
  });
  RegisterPIDProtocol(0x0005, [](TPIDXXXX_Protocol_Config* c) { return std::make_unique<TPID0005_BootLoader>(c); });
}

}  // namespace netmoor
