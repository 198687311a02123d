// PID 0001, log-in and session: the log-in (two versions), log-out and
// session-refresh messages and the handler that opens, refreshes and closes
// the session and keys the connection's cipher adapter.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "netmoor/core/message_props.h"
#include "netmoor/core/messages.h"
#include "netmoor/stack/pid_protocol.h"

namespace netmoor {

inline constexpr uint32_t S_PID0001_ALREADY_CONNECTED = 0x02000105u;
inline constexpr uint32_t E_PID0001_RESULT_FAILURE = 0x82000100u;
inline constexpr uint32_t E_PID0001_INVALID_SESSION = 0x82000101u;
inline constexpr uint32_t E_PID0001_INVALID_LOGIN = 0x82000103u;
// Refused before sending: a password over 32 bytes or a name over 255.
inline constexpr uint32_t E_PID0001_PASSWORD_TOO_LONG = 0x8100000Cu;  // E_CN_INVALID_PROPERTY
inline constexpr uint32_t E_PID0001_NAME_TOO_LONG = 0x8100000Cu;
// Refused before sending: an encryption type whose cipher is not here (the
// password would go in clear though the caller asked for a cipher). Type 0
// asks for the clear block and gets it.
inline constexpr uint32_t E_PID0001_CLEAR_PASSWORD = 0x8100000Bu;  // E_CN_ACCESS_DENIED

inline constexpr int32_t kPID0001PasswordBlock = 32;

class TKvPID0001_Message : public TKvCustomMessage {
  KV_DECLARE_CLASS(TKvPID0001_Message)
 public:
  std::string GetResultCodeText(int32_t code) const override;
};

class TKvPID0001_LoginMessage : public TKvPID0001_Message {
  KV_DECLARE_CLASS(TKvPID0001_LoginMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID0001_LoginMessage)
  KV_MSG_PROPERTY(std::string, LoginName, {})
  KV_MSG_PROPERTY(std::string, Password, {})
  KV_MSG_PROPERTY(bool, Encrypted, true)
  KV_MSG_PROPERTY(uint8_t, Timeout, 0)
  KV_MSG_PROPERTY(uint8_t, ProfileID, 0)
  KV_MSG_PROPERTY(uint32_t, SessionID, 0)
  KV_MSG_PROPERTY(uint8_t, EncryptionType, 1)
 public:
  ~TKvPID0001_LoginMessage() override;
  TKvMemoryStream& ProfileData() { return *FProfileData; }
  const TKvMemoryStream& ProfileData() const { return *FProfileData; }
  void ReadData(TKvReader& reader) override;
  void WriteData(TKvWriter& writer) override;

 private:
  std::unique_ptr<TKvMemoryStream> FProfileData;
};

class TKvPID0001_LoginV2Message : public TKvPID0001_LoginMessage {
  KV_DECLARE_CLASS(TKvPID0001_LoginV2Message)
  KV_MSG_CTOR_ASSIGN(TKvPID0001_LoginV2Message)
  KV_MSG_PROPERTY(uint16_t, PC_Compatibility_ID, 1)
  KV_MSG_PROPERTY(uint16_t, PC_Radical_Compatibility_ID, 1)
 public:
  ~TKvPID0001_LoginV2Message() override;
  TKvMemoryStream& SourceAddress() { return *FSourceAddress; }
  const TKvMemoryStream& SourceAddress() const { return *FSourceAddress; }
  void ReadData(TKvReader& reader) override;
  void WriteData(TKvWriter& writer) override;

 private:
  std::unique_ptr<TKvMemoryStream> FSourceAddress;
};

class TKvPID0001_LogoutMessage : public TKvPID0001_Message {
  KV_DECLARE_CLASS(TKvPID0001_LogoutMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID0001_LogoutMessage)
  KV_MSG_PROPERTY(bool, SilentMode, false)
};

class TKvPID0001_RefreshSessionMessage : public TKvPID0001_Message {
  KV_DECLARE_CLASS(TKvPID0001_RefreshSessionMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID0001_RefreshSessionMessage)
  KV_MSG_PROPERTY(uint32_t, SessionID, 0)
};

std::string PID0001ResultCodeToStr(uint32_t code);
// Registers the classes, the family of PID 0001 and its code names (once).
void RegisterPID0001Family();

class TPID0001_Authentify : public TPIDXXXX_Protocol_Crypt {
 public:
  using TSessionEvent = std::function<void(TPID0001_Authentify& sender, uint16_t sessionID)>;
  using TAdapterEvent = std::function<void(TPID0001_Authentify& sender, TKvCryptoAdapter* adapter)>;

  explicit TPID0001_Authentify(TPIDXXXX_Protocol_Config* config);

  void ResetIdentity() override;
  uint32_t Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) override;
  uint32_t Process(TKvMemoryStream* stream, TKvCustomMessage* message) override;
  // Frees the old adapter, makes one for the type, raises OnCryptoAdapterChanged.
  void SetEncryptionType(uint8_t value) override;
  // Keeps the given adapter (owned from now on).
  void SetOwnedCryptoAdapter(std::unique_ptr<TKvCryptoAdapter> adapter);

  uint16_t SessionID = 0xFFFF;
  TSessionEvent OnSessionID;
  TAdapterEvent OnCryptoAdapterChanged;

 private:
  uint32_t PrepareLogin(TKvMemoryStream* stream, TKvPID0001_LoginMessage& login);
  uint32_t PasswordBlock(const TKvPID0001_LoginMessage& login, uint8_t block[kPID0001PasswordBlock]);
  uint32_t ProcessLogin(TKvMemoryStream* stream, TKvCustomMessage* message, bool v2);
  uint32_t ProcessLogout(TKvMemoryStream* stream, TKvCustomMessage* message);
  uint32_t ProcessRefresh(TKvMemoryStream* stream, TKvCustomMessage* message);
};

}  // namespace netmoor
