#include "netmoor/pids/pid0004_autodetect.h"

#include "netmoor/core/channel_filters.h"
#include "netmoor/core/config_messages.h"
#include "netmoor/core/debug_log.h"
#include "netmoor/core/result_codes.h"
#include "netmoor/pids/pid0004_pravik.h"
#include "netmoor/stack/autodetect.h"
#include "platform/hresult.h"

namespace netmoor {

namespace {

// The panel's greeting: 06 00, any byte, then the variable-length word 0x7FFE.
bool IsGreeting(TKvMemoryStream& s) {
  const uint8_t* b = s.Memory();
  return s.Size() >= 5 && b[0] == 0x06 && b[1] == 0x00 && b[3] == 0xFF && b[4] == 0xFE;
}

}  // namespace

TPIDXXX_Stack_AutoDetectModem::TPIDXXX_Stack_AutoDetectModem(TPIDXXXX_Protocol_Config* config)
    : TPIDXXXX_Protocol(config),
      FAnswerBuffer(std::make_unique<TKvMemoryStream>()),
      FSessionDescriptor(std::make_unique<TKvPID0004_COMSessionDescriptor>()) {}

TPIDXXX_Stack_AutoDetectModem::~TPIDXXX_Stack_AutoDetectModem() = default;

void TPIDXXX_Stack_AutoDetectModem::Initialize() {
  FChannelFilter = std::make_unique<TKvAutoDetectModemChannelFilter>();
  FChannelFilter->ChannelType = ctChannelModem;
}

uint32_t TPIDXXX_Stack_AutoDetectModem::Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) {
  if (!stream || !message) return E_CN_PACK_FAIL;
  if (dynamic_cast<TKvDetectCorvaneDevice*>(message)) return PrepareDetect(stream, message);
  if (dynamic_cast<TKvPID0004_InitiateAutoDetectModemConnectionMessage*>(message))
    return PrepareModemLogin(stream, message);
  return E_CN_PACK_FAIL;
}

uint32_t TPIDXXX_Stack_AutoDetectModem::PrepareDetect(TKvMemoryStream*, TKvCustomMessage*) {
  // The panel speaks first: nothing goes until its greeting, and the
  // request waits for the detection it brings.
  FWorkStream->Clear();
  return S_CN_STACK_MORE_DATA;
}

uint32_t TPIDXXX_Stack_AutoDetectModem::PrepareModemLogin(TKvMemoryStream*, TKvCustomMessage* message) {
  auto* m = static_cast<TKvPID0004_InitiateAutoDetectModemConnectionMessage*>(message);
  TKvPID0004_COMSessionDescriptor& s = *FSessionDescriptor;
  s.SetLoginMode(m->LoginMode());
  s.SetSourceID(m->SourceID());
  s.PanelDescriptor().SetPanelId(m->PanelId());
  FEnteredPanelId = m->PanelId();
  s.PanelDescriptor().SetPCPassword(m->PCPassword());
  s.LoginInfoEx().Clear();
  FWorkStream->Clear();
  return platform::S_OK;
}

uint32_t TPIDXXX_Stack_AutoDetectModem::Process(TKvMemoryStream* stream, TKvCustomMessage* message) {
  if (!stream) return E_CN_UNPACK_FAIL;
  TKvMemoryStream& a = *FAnswerBuffer;
  a.SetPosition(a.Size());
  if (stream->Size() > 0) a.WriteBuffer(stream->Memory(), static_cast<int32_t>(stream->Size()));
  if (IsGreeting(a)) {
    a.Clear();
    DebugLog(kStackTrace, "TPIDXXX_Stack_AutoDetectModem.Process: greeting, sending the probe");
    TKvMemoryStream probe;
    WriteDetectionProbe(probe);
    DoMessageAcknowledge(message, &probe);
  }
  if (a.Size() < kDetectionProbeSize) return S_CN_STACK_MORE_DATA;
  TKvMemoryStream answer;
  answer.AssignBytes(a);
  // The answer is handed on whole; the next detection starts afresh.
  a.Clear();
  if (auto* waiting = dynamic_cast<TKvDetectCorvaneDevice*>(message)) {
    // A detection request waits for it: the request takes it and ends.
    ProcessDetectAnswer(&answer, waiting);
    return platform::S_OK;
  }
  auto detect = std::make_unique<TKvDetectCorvaneDevice>();
  const uint32_t r = ProcessDetectAnswer(&answer, detect.get());
  DoQueueResult(std::move(detect));
  return r;
}

uint32_t TPIDXXX_Stack_AutoDetectModem::ProcessDetectAnswer(TKvMemoryStream* stream, TKvCustomMessage* message) {
  auto* m = dynamic_cast<TKvDetectCorvaneDevice*>(message);
  if (!m || !stream) return E_CN_UNPACK_FAIL;
  m->Data().AssignBytes(*stream);
  m->SetResultCode(platform::S_OK);
  m->SetCompleted();
  const uint8_t* b = stream->Memory();
  if (stream->Size() == kDetectionProbeSize && GetCommand(b[0]) == 0x00) {
    TKvPID0004_COMSessionDescriptor& s = *FSessionDescriptor;
    TKvPID0004_PanelDescriptor& d = s.PanelDescriptor();
    s.LoginInfoEx().AssignBytes(*stream);
    d.SetPravikProductID(b[4]);
    d.SetFirmVersion(b[5]);
    d.SetFirmRevision(b[6]);
    if (s.LoginMode() == lmInstaller) {
      d.SetPnlPanelID(PID0004HexByte(b[8]) + PID0004HexByte(b[9]));
      switch (d.PravikProductID()) {
        case 0: case 1: case 2: case 3: case 4: case 5: case 7: case 29:
          d.SetPanelId(FEnteredPanelId);
          break;
        default:
          d.SetPanelId(ConvertPanelId(FEnteredPanelId));
          break;
      }
      if (d.PnlPanelID() != d.PanelId()) m->SetResultCode(static_cast<int32_t>(E_PID0004_ERROR_AUTHFAIL_PNLID));
    } else {
      d.SetLoggedUserCode({});
    }
  }
  return S_CN_STACK_LIVE_EVENT;
}

}  // namespace netmoor
