// PID 0032, system control actions of the newer devices: arming, PGM
// control, zone bypass, zone-to-module assignment, clock, receiver
// registration, keypad beep, statistics, doors and the walk test. Carried by
// the event-driven stack (encapsulated PID 0x32).
//
// The device's result byte: 0..3 accepted (kept as is in ResultCode),
// 0x81..0x8D refused (ResultCode the failure code 0x82003200 | (byte & 0x7F),
// so that a refusal never reads as a success); the byte itself stays in
// DeviceResult.
#pragma once

#include <cstdint>
#include <string>

#include "netmoor/core/message_props.h"
#include "netmoor/core/messages.h"
#include "netmoor/pids/family_handler.h"

namespace netmoor {

inline constexpr uint32_t S_PID0032_OK = 0x02003200u;
inline constexpr uint32_t E_PID0032_GENERAL_FAILURE = 0x82003200u;
inline constexpr uint32_t E_PID0032_INVALID_COMMAND = 0x82003201u;
inline constexpr uint32_t E_PID0032_INVALID_LENGTH = 0x82003202u;
inline constexpr uint32_t E_PID0032_MISSING_DATA = 0x82003203u;

// The ResultCode of a device result byte (see above).
constexpr int32_t PID0032DeviceResultCode(uint8_t r) {
  return r >= 0x81 && r <= 0x8D ? static_cast<int32_t>(0x82003200u | (r & 0x7Fu)) : r;
}

class TKvPID0032_Message : public TKvStreamMessage {
  KV_DECLARE_CLASS(TKvPID0032_Message)
  KV_MSG_CTOR_ASSIGN(TKvPID0032_Message)
  KV_MSG_PROPERTY(uint8_t, Command, 0)
  KV_MSG_PROPERTY(uint8_t, SourceID, 0)
 public:
  std::string GetResultCodeText(int32_t code) const override;
  // The device's result byte of the last answer.
  uint8_t DeviceResult() const { return FDeviceResult; }
  void SetDeviceResult(uint8_t value) { FDeviceResult = value; }

 private:
  uint8_t FDeviceResult = 0;
};

#define KV_PID0032_MESSAGE(Cls) \
  KV_DECLARE_CLASS(Cls)         \
  KV_MSG_CTOR_ASSIGN(Cls)

class TKvPID0032_ArmingMessage : public TKvPID0032_Message {
  KV_PID0032_MESSAGE(TKvPID0032_ArmingMessage)
  KV_MSG_PROPERTY(uint8_t, SUB, 0)
  KV_MSG_PROPERTY(uint8_t, AreaStart, 0)
  KV_MSG_PROPERTY(uint8_t, AreaMaskLength, 0)
};

class TKvPID0032_PGMControlMessage : public TKvPID0032_Message {
  KV_PID0032_MESSAGE(TKvPID0032_PGMControlMessage)
  KV_MSG_PROPERTY(uint8_t, SUB, 0)
  KV_MSG_PROPERTY(uint16_t, DELAY, 0)
  KV_MSG_PROPERTY(uint8_t, PERC, 0)
  KV_MSG_PROPERTY(uint8_t, MOUT, 0)
  KV_MSG_PROPERTY(uint8_t, MIT, 0)
  KV_MSG_PROPERTY(uint8_t, MLEN, 0)
  KV_MSG_PROPERTY(uint8_t, STATUS, 0)
};

class TKvPID0032_ZoneControlMessage : public TKvPID0032_Message {
  KV_PID0032_MESSAGE(TKvPID0032_ZoneControlMessage)
  KV_MSG_PROPERTY(uint8_t, SUB, 0)
  KV_MSG_PROPERTY(uint8_t, ZoneStart, 0)
  KV_MSG_PROPERTY(uint8_t, ZoneMaskLength, 0)
};

class TKvPID0032_ZoneModuleAssignMessage : public TKvPID0032_Message {
  KV_PID0032_MESSAGE(TKvPID0032_ZoneModuleAssignMessage)
  KV_MSG_PROPERTY(uint8_t, MINP, 0)
  KV_MSG_PROPERTY(uint16_t, ZN, 0)
  KV_MSG_PROPERTY(uint8_t, AreaStart, 0)
  KV_MSG_PROPERTY(uint8_t, AreaMaskLength, 0)
  KV_MSG_PROPERTY(uint8_t, MIT, 0)
  KV_MSG_PROPERTY(uint8_t, MLEN, 0)
};

class TKvPID0032_SetTimeMessage : public TKvPID0032_Message {
  KV_PID0032_MESSAGE(TKvPID0032_SetTimeMessage)
  KV_MSG_PROPERTY(uint8_t, SUB, 0)
  KV_MSG_PROPERTY(uint8_t, LEN, 0)
  KV_MSG_PROPERTY(uint8_t, HR, 0)
  KV_MSG_PROPERTY(uint8_t, MIN, 0)
  KV_MSG_PROPERTY(uint8_t, DAY, 0)
  KV_MSG_PROPERTY(uint8_t, MTH, 0)
  KV_MSG_PROPERTY(uint8_t, SEC, 0)
  KV_MSG_PROPERTY(uint8_t, YR, 0)
  KV_MSG_PROPERTY(uint16_t, MS, 0)
  KV_MSG_PROPERTY(uint8_t, CENT, 0)
};

class TKvPID0032_ReceiverRegistrationMessage : public TKvPID0032_Message {
  KV_PID0032_MESSAGE(TKvPID0032_ReceiverRegistrationMessage)
  KV_MSG_PROPERTY(uint8_t, SUB, 2)
  KV_MSG_PROPERTY(uint8_t, RCV, 255)
  KV_MSG_PROPERTY(uint8_t, MED, 0)
  KV_MSG_PROPERTY(uint8_t, STAT, 0)
};

class TKvPID0032_KeypadBeepMessage : public TKvPID0032_Message {
  KV_PID0032_MESSAGE(TKvPID0032_KeypadBeepMessage)
  KV_MSG_PROPERTY(uint8_t, SUB, 0)
};

class TKvPID0032_StatisticMessage : public TKvPID0032_Message {
  KV_PID0032_MESSAGE(TKvPID0032_StatisticMessage)
  KV_MSG_PROPERTY(uint8_t, SUB, 0)
  KV_MSG_PROPERTY(uint16_t, STATID, 0)
  KV_MSG_PROPERTY(uint16_t, STATLEN, 0)
  KV_MSG_PROPERTY(uint8_t, MIT, 0)
  KV_MSG_PROPERTY(uint8_t, MLEN, 0)
};

class TKvPID0032_DoorControlMessage : public TKvPID0032_Message {
  KV_PID0032_MESSAGE(TKvPID0032_DoorControlMessage)
  KV_MSG_PROPERTY(uint8_t, SUB, 0)
  KV_MSG_PROPERTY(uint8_t, MIT, 0)
  KV_MSG_PROPERTY(uint8_t, MLEN, 0)
};

class TKvPID0032_WalkTestMessage : public TKvPID0032_Message {
  KV_PID0032_MESSAGE(TKvPID0032_WalkTestMessage)
  KV_MSG_PROPERTY(uint8_t, SUB, 0)
};

std::string PID0032ResultCodeToStr(uint32_t code);

class TKvPID0032_SystemControlAction : public TPIDXXXX_Protocol_Crypt {
 public:
  explicit TKvPID0032_SystemControlAction(TPIDXXXX_Protocol_Config* config);
  // The request payload of the message's class in the stream (cleared first).
  uint32_t Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) override;
  // Bytes before the pending class's answer byte are skipped (result
  // E_CN_STACK_INVALID_COMMAND when no answer byte follows); the stream is emptied.
  uint32_t Process(TKvMemoryStream* stream, TKvCustomMessage* message) override;
};

void RegisterPID0032Family();

}  // namespace netmoor
