// PID 0005, boot loader frames to a device behind the panel and the device's
// answer back.
#pragma once

#include <cstdint>
#include <string>

#include "netmoor/core/message_props.h"
#include "netmoor/core/messages.h"
#include "netmoor/pids/family_handler.h"

namespace netmoor {

inline constexpr uint32_t E_PID0005_INVALID_DESTINATION = 0x82000502u;
inline constexpr uint32_t E_PID0005_INVALID_LENGTH = 0x82000503u;
inline constexpr int32_t kPID0005Header = 5;

class TKvPID0005_Message : public TKvStreamMessage {
  KV_DECLARE_CLASS(TKvPID0005_Message)
 public:
  std::string GetResultCodeText(int32_t code) const override;
};

class TKvPID0005_CommandMessage : public TKvPID0005_Message {
  KV_DECLARE_CLASS(TKvPID0005_CommandMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID0005_CommandMessage)
  KV_MSG_PROPERTY(uint16_t, Destination, 0)
 public:
  std::string GetDescription() const override;
};

std::string PID0005ResultCodeToStr(uint32_t code);

class TPID0005_BootLoader : public TPIDXXXX_Protocol {
 public:
  explicit TPID0005_BootLoader(TPIDXXXX_Protocol_Config* config);
  uint32_t Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) override;
  uint32_t Process(TKvMemoryStream* stream, TKvCustomMessage* message) override;
};

// Registers the classes, the family, its code names and the handler of PID
// 0005 (once).
void RegisterPID0005Family();

}  // namespace netmoor
