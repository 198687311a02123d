// PID 002B, event notification of the newer devices: a client asks for the
// events of a bank between two unique event numbers, acknowledges processed
// events with a status message, and the device pushes new events on its own.
// Carried by the event-driven stack (encapsulated PID 0x2B).
#pragma once

#include <cstdint>
#include <string>

#include "netmoor/core/message_props.h"
#include "netmoor/core/messages.h"
#include "netmoor/pids/family_handler.h"

namespace netmoor {

inline constexpr uint32_t S_PID002B_OK = 0x02002B00u;
inline constexpr uint32_t E_PID002B_GENERAL_FAILURE = 0x82002B00u;
inline constexpr uint32_t E_PID002B_INVALID_COMMAND = 0x82002B01u;
inline constexpr uint32_t E_PID002B_INVALID_LENGTH = 0x82002B02u;

// Unique event IDs travel in 3 bytes: larger ones cannot be sent.
inline constexpr uint32_t kPID002BMaxUniqueID = 0x00FFFFFFu;

class TKvPID002B_Message : public TKvStreamMessage {
  KV_DECLARE_CLASS(TKvPID002B_Message)
  KV_MSG_CTOR_ASSIGN(TKvPID002B_Message)
  KV_MSG_PROPERTY(uint8_t, Command, 0)
  KV_MSG_PROPERTY(uint8_t, CommandResultCode, 0)
 public:
  std::string GetResultCodeText(int32_t code) const override;
};

class TKvPID002B_EventQueryMessage : public TKvPID002B_Message {
  KV_DECLARE_CLASS(TKvPID002B_EventQueryMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID002B_EventQueryMessage)
  KV_MSG_PROPERTY(uint8_t, Append, 0)
  KV_MSG_PROPERTY(uint8_t, Bank, 255)
  KV_MSG_PROPERTY(uint32_t, UniqueIDStart, 0)
  KV_MSG_PROPERTY(uint32_t, UniqueIDEnd, 0)
  KV_MSG_PROPERTY(uint8_t, NumberOfEventReceived, 0)
};

class TKvPID002B_EventStatusMessage : public TKvPID002B_Message {
  KV_DECLARE_CLASS(TKvPID002B_EventStatusMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID002B_EventStatusMessage)
  KV_MSG_PROPERTY(uint8_t, NumberOfEvent, 0)
};

std::string PID002BResultCodeToStr(uint32_t code);

class TKvPID002B_EventNotification : public TPIDXXXX_Protocol_Crypt {
 public:
  explicit TKvPID002B_EventNotification(TPIDXXXX_Protocol_Config* config);
  // The request payload in the stream (cleared first). A unique ID above
  // 24 bits is refused (E_CN_PACK_FAIL): it would wrap on the wire.
  uint32_t Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) override;
  // One answer (0x80 query, 0x81 status) from offset 0. A query answer
  // without a pending query is a push: a new query message with Bank 1.
  // The events go up to the client as a message in every case.
  uint32_t Process(TKvMemoryStream* stream, TKvCustomMessage* message) override;

 private:
  uint32_t ProcessEventQuery(TKvMemoryStream& stream, TKvCustomMessage* message);
  uint32_t ProcessEventStatus(TKvMemoryStream& stream, TKvPID002B_EventStatusMessage& message);
};

void RegisterPID002BFamily();

}  // namespace netmoor
