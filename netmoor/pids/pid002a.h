// PID 002A, central-station control: the library answers a remote operator
// program that logs in, opens a session and sends account, area, zone,
// output, door, video, panel-information, user, receiver and generic
// requests. Each request goes up to the client as a request message; the
// client answers with the matching reply message.
//
// The session: a successful log-in reply makes a random 128-bit session
// token and a new 16-byte session key. Every request carries the token where
// the session number travels; a request without the session's token is
// dropped, never delivered. While the session is enciphered, packets that do
// not decipher are refused, and a log-in packet cannot switch the session to
// clear text. Only the session's own operator's log-out reply ends it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "netmoor/core/message_props.h"
#include "netmoor/core/messages.h"
#include "netmoor/pids/family_handler.h"

namespace netmoor {

inline constexpr uint16_t kPID002A = 0x002A;

inline constexpr uint32_t E_PID002A_RESULT_FAILURE = 0x82002A00u;
inline constexpr uint32_t E_PID002A_INVALID_COMMAND = 0x82002A01u;
inline constexpr uint32_t E_PID002A_INVALID_SESSION = 0x82002A02u;
inline constexpr uint32_t E_PID002A_INVALID_LOGIN_OPERATOR_NAME_LENGTH = 0x82002A04u;
inline constexpr uint32_t E_PID002A_FAILED_TO_CREATE_KEY = 0x82002A09u;
inline constexpr uint32_t E_PID002A_FAILED_TO_CRYPT_PACKET = 0x82002A0Bu;

// Sub-commands.
inline constexpr uint8_t kPID002ALogin = 0;
inline constexpr uint8_t kPID002ALogout = 1;
inline constexpr uint8_t kPID002AGeneric = 255;

// The session token: 16 bytes on the wire, as 32 upper-case hex digits in
// the messages' SessionID (empty: no session).
inline constexpr int32_t kPID002ATokenSize = 16;
using TPID002ASessionToken = std::array<uint8_t, kPID002ATokenSize>;
std::string PID002ATokenToText(const TPID002ASessionToken& token);
bool PID002ATokenIsNull(const TPID002ASessionToken& token);

// Named settings of the handler.
struct TCMSControlSettings {
  // The key of the packets that come before the first log-in, as a GUID
  // text. Never logged.
  std::string DefaultSessionKey = "{3C5E81A7-2B94-4D6F-9E10-A7C4F2D85B36}";
};
TCMSControlSettings CMSControlSettings();
void SetCMSControlSettings(const TCMSControlSettings& settings);

// The 16 key bytes of a GUID: its text without braces and dashes, read as
// hex digit pairs in the order written. False for a text that is no GUID.
bool SessionKeyFromGUIDText(const std::string& text, std::array<uint8_t, 16>& key);

std::string PID002AResultCodeToStr(uint32_t code);

// ---- Messages ---------------------------------------------------------------------------------

class TKvPID002A_Message : public TKvStreamMessage {
  KV_DECLARE_CLASS(TKvPID002A_Message)
 public:
  // No push, no acknowledgement, never retried.
  TKvPID002A_Message();
  std::string GetResultCodeText(int32_t code) const override;
  // The sub-command of the class; -1 when it has none.
  virtual int32_t CommandCode() const { return -1; }
};

class TKvPID002A_BaseMessage : public TKvPID002A_Message {
  KV_DECLARE_CLASS(TKvPID002A_BaseMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID002A_BaseMessage)
  KV_MSG_PROPERTY(std::string, SessionID, {})
  KV_MSG_PROPERTY(int32_t, OperatorID, -1)
  KV_MSG_PROPERTY(uint32_t, AccountNo, 0)
  KV_MSG_PROPERTY(uint8_t, SubCommand, 0)
};

class TKvPID002A_LoginRequestMessage : public TKvPID002A_Message {
  KV_DECLARE_CLASS(TKvPID002A_LoginRequestMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID002A_LoginRequestMessage)
  KV_MSG_PROPERTY(std::string, OperatorLoginName, {})
  KV_MSG_PROPERTY(bool, Encrypted, true)
  KV_MSG_PROPERTY(uint8_t, EncryptionType, 5)
 public:
  int32_t CommandCode() const override { return kPID002ALogin; }
};

class TKvPID002A_LoginRequestReplyMessage : public TKvPID002A_Message {
  KV_DECLARE_CLASS(TKvPID002A_LoginRequestReplyMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID002A_LoginRequestReplyMessage)
  KV_MSG_PROPERTY(std::string, OperatorPassword, {})
  KV_MSG_PROPERTY(uint32_t, SessionTimeout, 0)
  KV_MSG_PROPERTY(uint32_t, OperatorID, 0)
 public:
  int32_t CommandCode() const override { return kPID002ALogin; }
};

class TKvPID002A_LogoutRequestMessage : public TKvPID002A_Message {
  KV_DECLARE_CLASS(TKvPID002A_LogoutRequestMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID002A_LogoutRequestMessage)
  KV_MSG_PROPERTY(std::string, SessionID, {})
  KV_MSG_PROPERTY(uint32_t, OperatorID, 0)
 public:
  int32_t CommandCode() const override { return kPID002ALogout; }
};

class TKvPID002A_LogoutRequestReplyMessage : public TKvPID002A_Message {
  KV_DECLARE_CLASS(TKvPID002A_LogoutRequestReplyMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID002A_LogoutRequestReplyMessage)
  KV_MSG_PROPERTY(std::string, SessionID, {})
  KV_MSG_PROPERTY(uint32_t, OperatorID, 0)
 public:
  int32_t CommandCode() const override { return kPID002ALogout; }
};

// A command request or reply class without properties of its own.
#define KV_PID002A_COMMAND(Cls, Number)                            \
  class Cls : public TKvPID002A_BaseMessage {                      \
    KV_DECLARE_CLASS(Cls)                                          \
   public:                                                         \
    int32_t CommandCode() const override { return Number; }        \
  };
// The reply also takes the base's four properties from its request (through
// the base's Assign); nothing of its own.
KV_PID002A_COMMAND(TKvPID002A_ConnectRequestMessage, 2)
KV_PID002A_COMMAND(TKvPID002A_ConnectRequestReplyMessage, 2)
KV_PID002A_COMMAND(TKvPID002A_DisconnectRequestMessage, 3)
KV_PID002A_COMMAND(TKvPID002A_DisconnectRequestReplyMessage, 3)
KV_PID002A_COMMAND(TKvPID002A_PanelUserRequestMessage, 12)
KV_PID002A_COMMAND(TKvPID002A_PanelUserRequestReplyMessage, 12)
KV_PID002A_COMMAND(TKvPID002A_ReceiverOperatorRequestMessage, 13)
KV_PID002A_COMMAND(TKvPID002A_ReceiverOperatorRequestReplyMessage, 13)
KV_PID002A_COMMAND(TKvPID002A_ReceiverSettingsRequestMessage, 14)
KV_PID002A_COMMAND(TKvPID002A_ReceiverSettingsRequestReplyMessage, 14)
KV_PID002A_COMMAND(TKvPID002A_ReceiverProfileRequestMessage, 15)
KV_PID002A_COMMAND(TKvPID002A_ReceiverProfileRequestReplyMessage, 15)
KV_PID002A_COMMAND(TKvPID002A_ReceiverAccountRequestMessage, 16)
KV_PID002A_COMMAND(TKvPID002A_ReceiverAccountRequestReplyMessage, 16)
#undef KV_PID002A_COMMAND

// Command classes with properties of their own: the request and its reply
// declare the same ones.
#define KV_PID002A_COMMAND_HEAD(Cls, Number)                       \
  class Cls : public TKvPID002A_BaseMessage {                      \
    KV_DECLARE_CLASS(Cls)                                          \
    KV_MSG_CTOR_ASSIGN(Cls)                                        \
   public:                                                         \
    int32_t CommandCode() const override { return Number; }

#define KV_PID002A_AREA(Cls)            \
  KV_PID002A_COMMAND_HEAD(Cls, 4)       \
  KV_MSG_PROPERTY(uint8_t, AreaCommand, 0) \
  };
KV_PID002A_AREA(TKvPID002A_AreaCommandRequestMessage)
KV_PID002A_AREA(TKvPID002A_AreaCommandRequestReplyMessage)
#undef KV_PID002A_AREA

#define KV_PID002A_ZONE(Cls)            \
  KV_PID002A_COMMAND_HEAD(Cls, 5)       \
  KV_MSG_PROPERTY(uint8_t, ZoneCommand, 0) \
  };
KV_PID002A_ZONE(TKvPID002A_ZoneCommandRequestMessage)
KV_PID002A_ZONE(TKvPID002A_ZoneCommandRequestReplyMessage)
#undef KV_PID002A_ZONE

#define KV_PID002A_PGM(Cls)               \
  KV_PID002A_COMMAND_HEAD(Cls, 6)         \
  KV_MSG_PROPERTY(uint16_t, DeviceID, 0)  \
  KV_MSG_PROPERTY(uint8_t, PGMCommand, 0) \
  };
KV_PID002A_PGM(TKvPID002A_PGMCommandRequestMessage)
KV_PID002A_PGM(TKvPID002A_PGMCommandRequestReplyMessage)
#undef KV_PID002A_PGM

#define KV_PID002A_RECORD(Cls, Number)     \
  KV_PID002A_COMMAND_HEAD(Cls, Number)     \
  KV_MSG_PROPERTY(uint32_t, RecordType, 0) \
  };
KV_PID002A_RECORD(TKvPID002A_ReadPanelInfoCommandRequestMessage, 7)
KV_PID002A_RECORD(TKvPID002A_ReadPanelInfoCommandRequestReplyMessage, 7)
KV_PID002A_RECORD(TKvPID002A_WritePanelInfoCommandRequestMessage, 8)
KV_PID002A_RECORD(TKvPID002A_WritePanelInfoCommandRequestReplyMessage, 8)
#undef KV_PID002A_RECORD

#define KV_PID002A_DOOR(Cls)               \
  KV_PID002A_COMMAND_HEAD(Cls, 9)          \
  KV_MSG_PROPERTY(uint8_t, DoorCommand, 0) \
  KV_MSG_PROPERTY(uint16_t, DoorTimer, 0)  \
  };
KV_PID002A_DOOR(TKvPID002A_DoorCommandRequestMessage)
KV_PID002A_DOOR(TKvPID002A_DoorCommandRequestReplyMessage)
#undef KV_PID002A_DOOR

// DateTime is the local time at creation.
#define KV_PID002A_VIDEO(Cls, Number)    \
  KV_PID002A_COMMAND_HEAD(Cls, Number)   \
  KV_MSG_PROPERTY(uint16_t, ZoneNo, 0)   \
  KV_MSG_PROPERTY(double, DateTime, 0)   \
  };
KV_PID002A_VIDEO(TKvPID002A_LiveStreamingCommandRequestMessage, 10)
KV_PID002A_VIDEO(TKvPID002A_LiveStreamingCommandRequestReplyMessage, 10)
KV_PID002A_VIDEO(TKvPID002A_VideoFilesCommandRequestMessage, 11)
KV_PID002A_VIDEO(TKvPID002A_VideoFilesCommandRequestReplyMessage, 11)
#undef KV_PID002A_VIDEO

#define KV_PID002A_GENERIC(Cls)          \
  KV_PID002A_COMMAND_HEAD(Cls, 255)      \
  KV_MSG_PROPERTY(uint16_t, Data1, 0)    \
  KV_MSG_PROPERTY(uint16_t, Data2, 0)    \
  KV_MSG_PROPERTY(uint16_t, Data3, 0)    \
  KV_MSG_PROPERTY(uint16_t, Data4, 0)    \
  };
KV_PID002A_GENERIC(TKvPID002A_GenericRequestMessage)
KV_PID002A_GENERIC(TKvPID002A_GenericRequestReplyMessage)
#undef KV_PID002A_GENERIC
#undef KV_PID002A_COMMAND_HEAD

// ---- Handler -----------------------------------------------------------------------------------

class TPID002A_CMSControl : public TPIDXXXX_Protocol {
 public:
  using TAdapterEvent = std::function<void(TPID002A_CMSControl& sender, TKvCryptoAdapter* adapter)>;

  explicit TPID002A_CMSControl(TPIDXXXX_Protocol_Config* config);
  ~TPID002A_CMSControl() override;

  // Closes the session; enciphered with a new adapter of type 5.
  void ResetIdentity() override;
  // The reply payload for one of the reply classes.
  uint32_t Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) override;
  // One payload of the remote program; Message is not used.
  uint32_t Process(TKvMemoryStream* stream, TKvCustomMessage* message) override;

  bool GetCryptEnabled() const { return FCryptEnabled; }
  void SetCryptEnabled(bool value) { FCryptEnabled = value; }
  uint8_t GetEncryptionType() const { return FEncryptionType; }
  // Stores the type, makes a new adapter for it (none for an unknown type)
  // and raises OnCryptoAdapterChanged.
  void SetEncryptionType(uint8_t value);
  TKvCryptoAdapter* GetCryptoAdapter() const { return FCryptoAdapter.get(); }
  // Frees the old adapter and keeps this one.
  void SetCryptoAdapter(std::unique_ptr<TKvCryptoAdapter> adapter);

  // Enciphers or deciphers the whole stream in place with the session key.
  // Nothing is done while the session is plain; a failure is reported (no
  // adapter while enciphering is on, a stream the adapter refuses).
  uint32_t CryptSession(bool encipher, TKvMemoryStream* stream);

  bool SessionOpen() const { return !PID002ATokenIsNull(FSessionID); }
  const TPID002ASessionToken& SessionID() const { return FSessionID; }
  int32_t OperatorID() const { return FOperatorID; }
  const std::array<uint8_t, 16>& SessionKey() const { return FSessionKey; }

  TAdapterEvent OnCryptoAdapterChanged;

 private:
  uint32_t ProcessLogin(TKvMemoryStream& payload);
  uint32_t ProcessRequest(TKvMemoryStream& payload);
  // Deciphers a copy of a packet that starts with 0 and tells whether it is a
  // request of the open session after all (cipher text may start with 0).
  bool IsSessionRequest(const TKvMemoryStream& payload);
  uint32_t PrepareLoginReply(TKvMemoryStream& stream, TKvPID002A_LoginRequestReplyMessage& reply);
  uint32_t PrepareLogoutReply(TKvMemoryStream& stream, TKvPID002A_LogoutRequestReplyMessage& reply);
  uint32_t PrepareCommandReply(TKvMemoryStream& stream, TKvPID002A_BaseMessage& reply);
  bool NewSessionKey();
  void CloseSession();
  void Deliver(std::unique_ptr<TKvPID002A_Message> message);

  TPID002ASessionToken FSessionID{};
  int32_t FOperatorID = -1;
  std::array<uint8_t, 16> FSessionKey{};
  bool FCryptEnabled = true;
  uint8_t FEncryptionType = 5;
  std::unique_ptr<TKvCryptoAdapter> FCryptoAdapter;
  // What the last log-in request asked for, applied when its reply opens the
  // session (at once when no session is open).
  bool FLoginCryptEnabled = true;
  uint8_t FLoginEncryptionType = 5;
};

// Registers the classes, the family and the handler of PID 002A (once).
void RegisterPID002AFamily();

}  // namespace netmoor
