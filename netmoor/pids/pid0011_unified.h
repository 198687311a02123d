// The unified stack of the newer devices: the event-driven stack with the
// legacy panel protocol behind it. A 37-byte legacy handler builds the panel
// commands, which travel inside event-driven frames (encapsulated PID 0x04
// with a status byte, or 0x72 for the panel identification), and takes the
// answer blocks out of them; the other families are the event-driven
// stack's. The panel manager builds it for csConfigSelectStack_Unified_LW
// when the stack is not carried over the NK730 layer.
#pragma once

#include <cstdint>
#include <memory>

#include "netmoor/pids/pid0004_pravik.h"
#include "netmoor/pids/pid0011_eventdriven.h"
#include "netmoor/stack/stack_kinds.h"

namespace netmoor {

class TKvPID0000_ModuleDescriptor;

class TPID0011_UnifiedLW : public TPID0011_EventDriven, public IKvConnectionParamsStack {
 public:
  explicit TPID0011_UnifiedLW(TPIDXXXX_Protocol_Config* config);
  ~TPID0011_UnifiedLW() override;

  // The completion notice: the event-driven stack's, then the message leaves
  // the process list with a trace line; 0 (1 without a message).
  uint32_t Cancel(TKvCustomMessage* message, int32_t value, bool flag) override;
  // A legacy message is built by the legacy handler and framed by the
  // event-driven stack (the connection parameters are only taken, nothing
  // is framed); any other message is the event-driven stack's.
  uint32_t Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) override;
  // The event-driven stack's processing; a legacy answer it unwrapped then
  // goes to the legacy handler, whose result is the result.
  uint32_t Process(TKvMemoryStream* stream, TKvCustomMessage* message) override;
  // Inside event-driven frames the legacy commands always take their serial
  // form (37 bytes, 8-bit sum), over a modem too.
  void SetOverModem(bool value) override;

  TPID0004_Pravik37* LegacyHandler() const { return FLegacyHandler.get(); }

  // The module's identification as the legacy handler keeps it (family and
  // product in their low bytes, the confirmation and live-event lengths by
  // family, the legacy product code of family 179, the versions and serial number).
  static void CopyModuleDescriptor(const TKvPID0000_ModuleDescriptor& module, TKvPID0004_COMSessionDescriptor& session);

 protected:
  uint32_t PrepareLegacy(TKvMemoryStream& payload, TKvCustomMessage* message) override;
  uint32_t ProcessLegacy(uint16_t pid, uint8_t status, TKvMemoryStream& payload, TKvCustomMessage* message) override;

 private:
  // The legacy handler reports to the stack's owner: the manager and the
  // disconnect target as they are now.
  void ShareWithLegacy();

  std::unique_ptr<TPID0004_Pravik37> FLegacyHandler;
  // Set by the last Process when the frame carried a legacy answer, with the
  // code its status byte gave.
  bool FLegacyAnswer = false;
  uint32_t FLegacyStatus = 0;
};

// Registers the unified stack as the stack type csConfigSelectStack_Unified_LW
// (without the NK730 layer).
void RegisterPID0011UnifiedStack();

}  // namespace netmoor
