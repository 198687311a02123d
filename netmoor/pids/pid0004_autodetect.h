// Stack detection over a modem, where the panel speaks first: the stack waits
// for the panel's greeting, answers with the detection probe at once, and
// decodes a legacy panel's identification from the answer (panel ID check in
// installer mode). The detection reaches the caller as a new
// TKvDetectCorvaneDevice in the event queue.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "netmoor/pids/pid0004.h"
#include "netmoor/stack/pid_protocol.h"
#include "netmoor/stack/stack_kinds.h"

namespace netmoor {

class TPIDXXX_Stack_AutoDetectModem : public TPIDXXXX_Protocol, public IKvAutoDetectModemStack {
 public:
  explicit TPIDXXX_Stack_AutoDetectModem(TPIDXXXX_Protocol_Config* config);
  ~TPIDXXX_Stack_AutoDetectModem() override;

  // Makes the TKvAutoDetectModemChannelFilter.
  void Initialize() override;
  // A TKvDetectCorvaneDevice: nothing to send; the log-in values of a
  // TKvPID0004_InitiateAutoDetectModemConnectionMessage: kept for the answer.
  uint32_t Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) override;
  uint32_t Process(TKvMemoryStream* stream, TKvCustomMessage* message) override;
  virtual uint32_t PrepareDetect(TKvMemoryStream* stream, TKvCustomMessage* message);
  virtual uint32_t ProcessDetectAnswer(TKvMemoryStream* stream, TKvCustomMessage* message);
  virtual uint32_t PrepareModemLogin(TKvMemoryStream* stream, TKvCustomMessage* message);

  TKvMemoryStream& AnswerBuffer() { return *FAnswerBuffer; }
  TKvPID0004_COMSessionDescriptor& SessionDescriptor() { return *FSessionDescriptor; }

 private:
  std::unique_ptr<TKvMemoryStream> FAnswerBuffer;
  std::unique_ptr<TKvPID0004_COMSessionDescriptor> FSessionDescriptor;
  // The panel ID as entered: each detection converts it afresh.
  std::string FEnteredPanelId;
};

}  // namespace netmoor
