// PID 000A, the panel's programming token: acquire it for a time, release it;
// PID 001A is the same enciphered (TPID000A_Token_Factory chooses).
#pragma once

#include <cstdint>
#include <string>

#include "netmoor/core/message_props.h"
#include "netmoor/core/messages.h"
#include "netmoor/pids/family_handler.h"

namespace netmoor {

inline constexpr uint32_t S_PID_000ATOKEN_ALREADY_RELEASED = 0x02000A01u;
inline constexpr uint32_t E_PID_000ATOKEN_ALREADY_USED = 0x82000A03u;
inline constexpr int32_t kPID000AReply = 9;

class TKvPID000A_Message : public TKvActionMessage {
  KV_DECLARE_CLASS(TKvPID000A_Message)
 public:
  std::string GetResultCodeText(int32_t code) const override;
};

class TKvPID000A_AcquireMessage : public TKvPID000A_Message {
  KV_DECLARE_CLASS(TKvPID000A_AcquireMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID000A_AcquireMessage)
  KV_MSG_PROPERTY(uint16_t, TimeOut, 0)
};

class TKvPID000A_ReleaseMessage : public TKvPID000A_Message {
  KV_DECLARE_CLASS(TKvPID000A_ReleaseMessage)
};

std::string PID000AResultCodeToStr(uint32_t code);

class TPID000A_Token : public TPIDXXXX_Protocol_Crypt {
 public:
  explicit TPID000A_Token(TPIDXXXX_Protocol_Config* config);
  uint32_t Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) override;
  uint32_t Process(TKvMemoryStream* stream, TKvCustomMessage* message) override;

 protected:
  uint32_t PrepareAcquire(TKvPID000A_AcquireMessage& message);
  uint32_t PrepareRelease();
  uint32_t ProcessAcquire(TKvMemoryStream& stream, TKvCustomMessage& message);
  uint32_t ProcessRelease(TKvMemoryStream& stream, TKvCustomMessage& message);
  bool FDumpPlain = true;
};

class TPID001A_Token_Crypt : public TPIDCryptedHandler<TPID000A_Token> {
 public:
  explicit TPID001A_Token_Crypt(TPIDXXXX_Protocol_Config* config)
      : TPIDCryptedHandler(config, 0x001A, "TPID001A_Token_Crypt") {}
};

// Registers the classes, the family, its code names and the handlers of
// PIDs 000A and 001A (once).
void RegisterPID000AFamily();

}  // namespace netmoor
