// PID 000F, the modem control layer: over a dial-up modem every CorvaneNetwork
// packet carries PID 000F, and its payload starts with a 3-byte header (control
// byte, inner PID little-endian) in front of the inner handler's packet. The
// layer's own request is the modem delay (inner PID 0xFFFF, one byte).
#pragma once

#include <cstdint>
#include <memory>

#include "netmoor/core/message_props.h"
#include "netmoor/core/messages.h"
#include "netmoor/stack/frame.h"
#include "netmoor/stack/pid_protocol.h"

namespace netmoor {

inline constexpr uint16_t kPID000F = 0x000F;
inline constexpr uint32_t S_PID000F_STATUS_1 = 0x02000F01u;
inline constexpr uint32_t S_PID000F_STATUS_2 = 0x02000F02u;

class TKvPID000F_Message : public TKvCustomMessage {
  KV_DECLARE_CLASS(TKvPID000F_Message)
};

class TKvPID000F_ModemDelayMessage : public TKvPID000F_Message {
  KV_DECLARE_CLASS(TKvPID000F_ModemDelayMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID000F_ModemDelayMessage)
  KV_MSG_PROPERTY(uint8_t, Delay, 0)
};

class TPID000F_ModemControl : public TPIDXXXX_Protocol {
 public:
  explicit TPID000F_ModemControl(TPIDXXXX_Protocol_Config* config);
  // The header in front of the payload into WorkStream (a modem delay: 01 FF FF Delay).
  uint32_t Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) override;
  // Reads the header; for data the inner packet is left in WorkStream.
  uint32_t Process(TKvMemoryStream* stream, TKvCustomMessage* message) override;
  // The data form for a packet without a message (acknowledgements).
  uint32_t WrapData(TKvMemoryStream* stream);

  // The inner PID last sent or received.
  uint16_t CurrentType = kPID000F;
  // The control byte of the last packet read.
  uint8_t LastControl = 0;
};

// The CorvaneNetwork frame stack with the modem control layer between the
// frame and the PID handlers.
class TPID000F_ModemControl_Stack : public TPIDXXXX_Frame_Stack {
 public:
  explicit TPID000F_ModemControl_Stack(TPIDXXXX_Protocol_Config* config);
  ~TPID000F_ModemControl_Stack() override;

  void DoChildMessageAcknowledge(TPIDXXXX_Protocol& child, TKvCustomMessage* message,
                                 TKvMemoryStream* stream) override;
  uint32_t Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) override;
  uint32_t Process(TKvMemoryStream* stream, TKvCustomMessage* message) override;

  TPID000F_ModemControl& ModemControl() { return *fModemControl; }

 private:
  std::unique_ptr<TPID000F_ModemControl> fModemControl;
};

// Registers the classes and the stack type of the CorvaneNetwork protocol over a modem (once).
void RegisterPID000FFamily();

}  // namespace netmoor
