#include "netmoor/pids/pid000f.h"

#include <mutex>

#include "netmoor/core/class_registry.h"
#include "netmoor/core/config_messages.h"
#include "netmoor/core/debug_log.h"
#include "netmoor/core/result_codes.h"
#include "netmoor/pids/family_handler.h"
#include "netmoor/stack/stack_types.h"
#include "platform/hresult.h"

namespace netmoor {

KV_IMPLEMENT_CLASS_NOPROPS(TKvPID000F_Message, TKvCustomMessage)
KV_IMPLEMENT_PROPS(TKvPID000F_ModemDelayMessage, TKvPID000F_Message, KvProp<&M::FDelay>("Delay", 0))

namespace {

constexpr uint32_t kTrace = FamilyTrace(kPID000F);

void Wrap(TKvMemoryStream& w, uint8_t control, uint16_t type, TKvMemoryStream* payload) {
  w.Clear();
  w.WriteByte(control);
  w.WriteWord(type);
  if (payload && payload->Size() > 0) w.WriteBuffer(payload->Memory(), static_cast<int32_t>(payload->Size()));
  w.SetPosition(0);
}

}  // namespace

// ---- Layer ---------------------------------------------------------------------------------------

TPID000F_ModemControl::TPID000F_ModemControl(TPIDXXXX_Protocol_Config* config) : TPIDXXXX_Protocol(config) {
  PID = kPID000F;
  CurrentPID = kPID000F;
}

uint32_t TPID000F_ModemControl::Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) {
  if (!stream || !message) return E_CN_PACK_FAIL;
  if (auto* delay = dynamic_cast<TKvPID000F_ModemDelayMessage*>(message)) {
    TKvMemoryStream& w = *FWorkStream;
    Wrap(w, 0x01, 0xFFFF, nullptr);
    w.SetPosition(w.Size());
    w.WriteByte(delay->Delay());
    if (stream->Size() > 0) w.WriteBuffer(stream->Memory(), static_cast<int32_t>(stream->Size()));
    w.SetPosition(0);
    return platform::S_OK;
  }
  Wrap(*FWorkStream, 0x00, CurrentType, stream);
  return platform::S_OK;
}

uint32_t TPID000F_ModemControl::WrapData(TKvMemoryStream* stream) {
  if (!stream) return E_CN_PACK_FAIL;
  Wrap(*FWorkStream, 0x00, CurrentType, stream);
  return platform::S_OK;
}

uint32_t TPID000F_ModemControl::Process(TKvMemoryStream* stream, TKvCustomMessage* message) {
  if (!stream) return E_CN_UNPACK_FAIL;
  if (stream->Size() < 3) return E_CN_STACK_INVALID_LENGTH;
  const uint8_t* b = stream->Memory();
  LastControl = b[0];
  CurrentType = static_cast<uint16_t>(b[1] | (b[2] << 8));
  DebugLogFmt(kTrace, "TPID000F_ModemControl.Process: control %0.2x, type %0.4x", LastControl, CurrentType);
  if (LastControl == 0x00) {
    TKvMemoryStream& w = *FWorkStream;
    w.Clear();
    if (stream->Size() > 3) w.WriteBuffer(b + 3, static_cast<int32_t>(stream->Size() - 3));
    w.SetPosition(0);
    return platform::S_OK;
  }
  if (LastControl == 0x01) {
    // The modem delay is answered.
    if (message) {
      message->SetCompleted();
      DoMessageCompleted(message);
    }
    return platform::S_OK;
  }
  if (LastControl < 0x10) return E_CN_STACK_INVALID_COMMAND;
  if (LastControl < 0x30) {
    if (!message) return E_CN_UNPACK_FAIL;
    message->SetResultCode(static_cast<int32_t>(LastControl < 0x20 ? S_PID000F_STATUS_2 : S_PID000F_STATUS_1));
    message->SetCompleted();
    DoMessageCompleted(message);
    return platform::S_OK;
  }
  return E_CN_UNPACK_FAIL;
}

// ---- Stack ---------------------------------------------------------------------------------------

TPID000F_ModemControl_Stack::TPID000F_ModemControl_Stack(TPIDXXXX_Protocol_Config* config)
    : TPIDXXXX_Frame_Stack(config), fModemControl(std::make_unique<TPID000F_ModemControl>(config)) {
  PID = kPID000F;
  CurrentPID = kPID000F;
  ConnectChildEvents(*fModemControl);
}

TPID000F_ModemControl_Stack::~TPID000F_ModemControl_Stack() = default;

uint32_t TPID000F_ModemControl_Stack::Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) {
  if (!stream || !message) return E_CN_PACK_FAIL;
  TKvMemoryStream inner;
  if (!dynamic_cast<TKvPID000F_ModemDelayMessage*>(message)) {
    // The inner handler's packet, and its PID as the layer's type.
    const uint32_t r = PrepareStack(stream, message);
    if (CodeFailed(r)) return r;
    inner.AssignBytes(*FWorkStream);
    fModemControl->CurrentType = CurrentPID;
  }
  uint32_t r = fModemControl->Prepare(&inner, message);
  if (CodeFailed(r)) return r;
  FFrame->CurrentPID = kPID000F;
  r = FFrame->Prepare(&fModemControl->WorkStream(), message);
  if (r != platform::S_OK) return r;
  FWorkStream->AssignBytes(FFrame->WorkStream());
  return platform::S_OK;
}

uint32_t TPID000F_ModemControl_Stack::Process(TKvMemoryStream* stream, TKvCustomMessage* message) {
  uint32_t r = FFrame->Process(stream, message);
  if (r != platform::S_OK) return r;
  r = fModemControl->Process(&FFrame->WorkStream(), message);
  if (r != platform::S_OK || fModemControl->LastControl != 0x00) return r;
  CurrentPID = fModemControl->CurrentType;
  r = ProcessStack(&fModemControl->WorkStream(), message);
  if (r == E_CN_STACK_UNEXPECTED_COMMAND) {
    DebugLog(kStackEvent,
             "TPID000F_ModemControl_Stack.Process: E_CN_STACK_UNEXPECTED_COMMAND, Setting to S_CN_FORCE_WAIT_RETRY");
    r = S_CN_STACK_FORCE_WAIT_RETRY;
  }
  return r;
}

void TPID000F_ModemControl_Stack::DoChildMessageAcknowledge(TPIDXXXX_Protocol& child, TKvCustomMessage* message,
                                                            TKvMemoryStream* stream) {
  if (!stream || !OnMessageAcknowledge) return;
  if (&child == fModemControl.get()) {
    TPIDXXXX_Frame_Stack::DoChildMessageAcknowledge(child, message, stream);
    return;
  }
  // An inner handler's out-of-turn packet goes in the layer's data form, then framed.
  fModemControl->CurrentType = child.GetPID();
  if (fModemControl->WrapData(stream) != platform::S_OK) return;
  stream->AssignBytes(fModemControl->WorkStream());
  TPIDXXXX_Frame_Stack::DoChildMessageAcknowledge(*fModemControl, message, stream);
}

void RegisterPID000FFamily() {
  static std::once_flag once;
  std::call_once(once, [] {
    const TKvClassInfo* classes[] = {&TKvPID000F_Message::StaticClass(), &TKvPID000F_ModemDelayMessage::StaticClass()};
    RegisterClasses(classes);
    RegisterPIDFamily(kPID000F, &TKvPID000F_Message::StaticClass());
    RegisterStackType(csConfigSelectStack_CorvaneNetworkOverModem, false,
                      [](TPIDXXXX_Protocol_Config* config, const TKvStackSelection&) {
                        TKvStackChoice choice;
                        choice.Stack = std::make_unique<TPID000F_ModemControl_Stack>(config);
                        return choice;
                      });
  });
}

}  // namespace netmoor
