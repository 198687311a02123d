// Stack detection: before any protocol is chosen the plain detection stack
// sends one fixed 37-byte probe and hands the device's raw answer back in a
// TKvDetectCorvaneDevice; choosing the protocol from it is the caller's.
#pragma once

#include <cstdint>
#include <memory>

#include "netmoor/stack/pid_protocol.h"

namespace netmoor {

inline constexpr int32_t kDetectionProbeSize = 37;

// The probe: 0x72, 35 zero bytes, 0x72 (rewound).
void WriteDetectionProbe(TKvMemoryStream& stream);

class TPIDXXX_Stack_AutoDetect : public TPIDXXXX_Protocol {
 public:
  explicit TPIDXXX_Stack_AutoDetect(TPIDXXXX_Protocol_Config* config);
  ~TPIDXXX_Stack_AutoDetect() override;

  // Makes the TKvAutoDetectChannelFilter.
  void Initialize() override;
  uint32_t Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) override;
  uint32_t Process(TKvMemoryStream* stream, TKvCustomMessage* message) override;
  virtual uint32_t PrepareDetect(TKvMemoryStream* stream, TKvCustomMessage* message);
  virtual uint32_t ProcessDetectAnswer(TKvMemoryStream* stream, TKvCustomMessage* message);

  TKvMemoryStream& AnswerBuffer() { return *FAnswerBuffer; }

 private:
  std::unique_ptr<TKvMemoryStream> FAnswerBuffer;
};

}  // namespace netmoor
