// The unified stack behind an NK730 module: the newer panels' families ride
// in the module's data packets behind a one-byte marker (0xDD) and their PID
// byte, with no event-driven frame around them. A 37-byte legacy handler
// builds and reads the legacy panel commands (prefix DD 04 00, or DD 72 for
// the panel identification); the families 002A, 002B, 002C, 002D, 0032, 0000
// and 0006 have their own handlers; boot-loader packets (PID 00A5) go bare.
// The module's exchange counter numbers the requests: it moves on with each
// new message, and an answer that carries an older one is taken as late.
// Answers may come several in one container (PID 0x2F: a count, then per
// part a 16-bit length, a PID byte and the bytes).
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "netmoor/pids/pid0004_pravik.h"
#include "netmoor/stack/nk730.h"
#include "netmoor/stack/stack_kinds.h"

namespace netmoor {

class TPIDXXXX_NK730_Unified_LW_Stack : public TPIDXXXX_NK730, public IKvConnectionParamsStack {
 public:
  explicit TPIDXXXX_NK730_Unified_LW_Stack(TPIDXXXX_Protocol_Config* config);
  ~TPIDXXXX_NK730_Unified_LW_Stack() override;

  void Initialize() override;
  uint32_t Cancel(TKvCustomMessage* message, int32_t value, bool flag) override;
  // The request of the message's family, prefixed, in a data packet; the
  // connection parameters only go to the legacy handler (nothing is sent).
  uint32_t PrepareData(TKvMemoryStream* stream, TKvCustomMessage* message) override;
  // The data packet's parts, each to the handler of its PID.
  uint32_t ProcessData(TKvMemoryStream* stream, TKvCustomMessage* message) override;
  // A connect reply may carry a data block behind the connect record.
  uint32_t ProcessConnect(TKvMemoryStream* stream, TKvCustomMessage* message) override;
  // The boot-update reply carries the device's boot-loader answer: besides
  // the copy in the message's data, it is read as that answer, so a refusal
  // is in the message's answer fields and a damaged answer fails it.
  uint32_t ProcessBootUpdate(TKvMemoryStream* stream, TKvCustomMessage* message) override;

  TPID0004_Pravik37* LegacyHandler() const { return FLegacy.get(); }
  TPIDXXXX_Protocol* Child(uint16_t pid) const;

 private:
  // The handler takes the stack's owner and events as they are now.
  void Share(TPIDXXXX_Protocol& handler);
  uint32_t ProcessPart(uint8_t pid, TKvMemoryStream& part, TKvCustomMessage* message);
  uint32_t ProcessPayload(TKvMemoryStream& payload, TKvCustomMessage* message);

  std::unique_ptr<TPID0004_Pravik37> FLegacy;
  std::vector<std::pair<uint16_t, std::unique_ptr<TPIDXXXX_Protocol>>> FChildren;
};

// Registers the unified stack behind the module (csConfigSelectStack_Unified_LW over NK730).
void RegisterNK730UnifiedStack();

}  // namespace netmoor
