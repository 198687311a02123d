#include "netmoor/stack/autodetect.h"

#include <cstring>

#include "netmoor/core/config_messages.h"
#include "netmoor/core/debug_log.h"
#include "netmoor/core/result_codes.h"
#include "platform/hresult.h"

namespace netmoor {

void WriteDetectionProbe(TKvMemoryStream& stream) {
  stream.Clear();
  stream.SetSize(kDetectionProbeSize);
  std::memset(stream.Memory(), 0, kDetectionProbeSize);
  stream.Memory()[0] = 0x72;
  stream.Memory()[kDetectionProbeSize - 1] = 0x72;
  stream.SetPosition(0);
}

TPIDXXX_Stack_AutoDetect::TPIDXXX_Stack_AutoDetect(TPIDXXXX_Protocol_Config* config)
    : TPIDXXXX_Protocol(config), FAnswerBuffer(std::make_unique<TKvMemoryStream>()) {}

TPIDXXX_Stack_AutoDetect::~TPIDXXX_Stack_AutoDetect() = default;

void TPIDXXX_Stack_AutoDetect::Initialize() { FChannelFilter = std::make_unique<TKvAutoDetectChannelFilter>(); }

uint32_t TPIDXXX_Stack_AutoDetect::Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) {
  if (!stream || !dynamic_cast<TKvDetectCorvaneDevice*>(message)) return E_CN_PACK_FAIL;
  return PrepareDetect(stream, message);
}

uint32_t TPIDXXX_Stack_AutoDetect::PrepareDetect(TKvMemoryStream*, TKvCustomMessage*) {
  // Each probe starts a new answer: what an earlier device sent is not this one's.
  FAnswerBuffer->Clear();
  WriteDetectionProbe(*FWorkStream);
  return platform::S_OK;
}

uint32_t TPIDXXX_Stack_AutoDetect::Process(TKvMemoryStream* stream, TKvCustomMessage* message) {
  if (!stream) return E_CN_UNPACK_FAIL;
  if (stream->Size() == 0 || stream->Memory()[0] != 0x72) return S_CN_STACK_MORE_DATA;
  FAnswerBuffer->SetPosition(FAnswerBuffer->Size());
  FAnswerBuffer->WriteBuffer(stream->Memory(), static_cast<int32_t>(stream->Size()));
  if (FAnswerBuffer->Size() < kDetectionProbeSize) return S_CN_STACK_MORE_DATA;
  if (!message) return E_CN_UNPACK_FAIL;
  return ProcessDetectAnswer(stream, message);
}

uint32_t TPIDXXX_Stack_AutoDetect::ProcessDetectAnswer(TKvMemoryStream*, TKvCustomMessage* message) {
  auto* m = dynamic_cast<TKvDetectCorvaneDevice*>(message);
  if (!m) return E_CN_UNPACK_FAIL;
  m->Data().AssignBytes(*FAnswerBuffer);
  m->SetResultCode(platform::S_OK);
  m->SetCompleted();
  DebugLogFmt(kStackTrace, "TPIDXXX_Stack_AutoDetect.ProcessDetectAnswer: %d bytes",
              static_cast<int32_t>(FAnswerBuffer->Size()));
  return platform::S_OK;
}

}  // namespace netmoor
