// PID 002A in its event-driven form: a client logs a user in or out of a
// newer device; the answer gives the user's number, options and allowed
// areas. Not the central-station handler of pid002a.h: this one is the
// event-driven stack's child for encapsulated PID 0x2A (its codes carry 0x022B).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "netmoor/core/message_props.h"
#include "netmoor/core/messages.h"
#include "netmoor/pids/family_handler.h"

namespace netmoor {

inline constexpr uint32_t S_PID002A_USER_AUTHENTICATION_OK = 0x02022B00u;
inline constexpr uint32_t E_PID002A_USER_AUTHENTICATION_GENERAL_FAILURE = 0x82022B00u;
inline constexpr uint32_t E_PID002A_USER_AUTHENTICATION_INVALID_COMMAND = 0x82022B01u;
inline constexpr uint32_t E_PID002A_USER_AUTHENTICATION_INVALID_LENGTH = 0x82022B02u;
// A login answered with result byte 1 (the user fields are still read).
inline constexpr uint32_t E_PID002A_USER_AUTHENTICATION_RESULT_1 = 0x82022B03u;
// Result bytes 0x81..0x85 give 0x82022B04..0x82022B08.
inline constexpr uint32_t E_PID002A_USER_AUTHENTICATION_REFUSED_FIRST = 0x82022B04u;

class TKvPID002A_UserAuthenticationBaseMessage : public TKvStreamMessage {
  KV_DECLARE_CLASS(TKvPID002A_UserAuthenticationBaseMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID002A_UserAuthenticationBaseMessage)
  KV_MSG_PROPERTY(uint8_t, Command, 0)
  KV_MSG_PROPERTY(uint8_t, CommandResultCode, 0x80)
  KV_MSG_PROPERTY(uint8_t, TransactionID, 0)
  KV_MSG_PROPERTY(uint8_t, SourceID, 0)
  KV_MSG_PROPERTY(uint8_t, UserDataType, 0)
  KV_MSG_PROPERTY(uint8_t, UserDataLength, 0)
  KV_MSG_PROPERTY(uint16_t, UserNumber, 0)
  KV_MSG_PROPERTY(uint16_t, UserOptions, 0)
  KV_MSG_PROPERTY(uint8_t, AreaAllowedStart, 0)
  KV_MSG_PROPERTY(uint8_t, AreaAllowedMaskLength, 0)
 public:
  ~TKvPID002A_UserAuthenticationBaseMessage() override;
  // What identifies the user (at most 255 bytes go on the wire).
  TKvMemoryStream& UserData() { return *FUserData; }
  // One bit per area from AreaAllowedStart.
  TKvMemoryStream& AreaAllowedMask() { return *FAreaAllowedMask; }
  std::string GetResultCodeText(int32_t code) const override;
  void WriteData(TKvWriter& writer) override;
  void ReadData(TKvReader& reader) override;

 private:
  std::unique_ptr<TKvMemoryStream> FUserData;
  std::unique_ptr<TKvMemoryStream> FAreaAllowedMask;
};

class TKvPID002A_UserAuthenticationLogin : public TKvPID002A_UserAuthenticationBaseMessage {
  KV_DECLARE_CLASS(TKvPID002A_UserAuthenticationLogin)
  KV_MSG_CTOR_ASSIGN(TKvPID002A_UserAuthenticationLogin)
};

class TKvPID002A_UserAuthenticationLogout : public TKvPID002A_UserAuthenticationBaseMessage {
  KV_DECLARE_CLASS(TKvPID002A_UserAuthenticationLogout)
  KV_MSG_CTOR_ASSIGN(TKvPID002A_UserAuthenticationLogout)
};

std::string PID002AUserAuthenticationResultCodeToStr(uint32_t code);

class TKvPID002A_UserAuthentication : public TPIDXXXX_Protocol_Crypt {
 public:
  explicit TKvPID002A_UserAuthentication(TPIDXXXX_Protocol_Config* config);
  // The login or logout request in the stream (cleared first). User data
  // longer than its one-byte length field is refused.
  uint32_t Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) override;
  // The answer (0x80 login, 0x81 logout) into the pending request; a refusal
  // is the message's ResultCode while the result stays a success. An answer
  // with no pending request of this family is dropped (E_CN_UNPACK_FAIL).
  uint32_t Process(TKvMemoryStream* stream, TKvCustomMessage* message) override;
};

// The messages, their family root (added to PID 002A's family beside the
// central-station messages) and the event-driven stack's child.
void RegisterPID002AUserAuthentication();

}  // namespace netmoor
