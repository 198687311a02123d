// PID 000C, the diagnostic handler: registers the client for diagnostic
// sources of a device (and unregisters it) and turns the device's dumps into
// dump messages for the client. The registration carries a 16-character
// password: neither it nor the command that holds it is logged.
#pragma once

#include <cstdint>

#include "netmoor/pids/pid000c.h"
#include "netmoor/stack/pid_protocol.h"

namespace netmoor {

inline constexpr uint16_t kPID000C = 0x000C;
inline constexpr int32_t kPID000CPasswordSize = 16;
inline constexpr int32_t kPID000CRegisterHeader = 7;
inline constexpr int32_t kPID000CUnRegisterHeader = 6;
// Command, category, source, length.
inline constexpr int32_t kPID000CDumpRecordHeader = 4;

// The PID 000C result code of a device status byte.
uint32_t PID000CResultCode(uint8_t status);

class TPID000C_Diagnostic : public TPIDXXXX_Protocol {
 public:
  explicit TPID000C_Diagnostic(TPIDXXXX_Protocol_Config* config);
  // The register or unregister command into WorkStream; more than 255 source
  // bytes cannot be counted in the command and are refused.
  uint32_t Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) override;
  uint32_t Process(TKvMemoryStream* stream, TKvCustomMessage* message) override;

 protected:
  uint32_t ProcessAnswer(TKvMemoryStream& stream, TKvCustomMessage* message, int32_t header);
  uint32_t ProcessDump(TKvMemoryStream& stream);
};

// Registers the handler of PID 000C (once the family is registered).
void RegisterPID000CDiagnostic();

}  // namespace netmoor
