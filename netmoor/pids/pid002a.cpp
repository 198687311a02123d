#include "netmoor/pids/pid002a.h"

#include <cstring>
#include <iterator>
#include <mutex>
#include <span>
#include <string_view>

#include "netmoor/core/class_registry.h"
#include "netmoor/core/crypto_utils.h"
#include "platform/datetime.h"
#include "platform/guid.h"
#include "platform/random.h"

namespace netmoor {

namespace {

constexpr uint32_t kTrace = FamilyTrace(kPID002A);

std::mutex& SettingsLock() {
  static std::mutex lock;
  return lock;
}
TCMSControlSettings& SettingsValue() {
  static TCMSControlSettings settings;
  return settings;
}

// Copies the properties of the table from a source of another class to the
// properties of the same names of dest.
void CopyPropertiesByName(TKvPersistent& dest, const TKvPersistent& source, std::span<const TKvPropInfo> props) {
  for (const TKvPropInfo& p : props) {
    const TKvPropInfo* q = FindProperty(dest.ClassType(), p.Name);
    if (!q || q->Kind != p.Kind) continue;
    switch (p.Kind) {
      case TKvPropKind::String:
        q->SetStr(dest, p.GetStr(source));
        break;
      case TKvPropKind::DateTime:
        q->SetFloat(dest, p.GetFloat(source));
        break;
      case TKvPropKind::Object:
        break;
      default:
        q->SetOrd(dest, p.GetOrd(source));
        break;
    }
  }
}

bool SameToken(const uint8_t* a, const TPID002ASessionToken& b) {
  uint8_t diff = 0;
  for (int32_t i = 0; i < kPID002ATokenSize; ++i) diff |= static_cast<uint8_t>(a[i] ^ b[i]);
  return diff == 0;
}

uint64_t PeekLE(const uint8_t* p, int32_t width) {
  uint64_t v = 0;
  for (int32_t i = width - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

void WriteLE(TKvMemoryStream& s, uint64_t v, int32_t width) {
  for (int32_t i = 0; i < width; ++i) s.WriteByte(static_cast<uint8_t>(v >> (8 * i)));
}

// ---- Wire layouts ---------------------------------------------------------------------------

// A field after the sub-command and the session token: a property of the
// message by name, or (empty name) the length of the data that follow.
struct TField {
  std::string_view Name;
  int32_t Width;
};

constexpr int32_t kHead = 1 + kPID002ATokenSize;

constexpr TField kAccount[] = {{"AccountNo", 4}};
constexpr TField kAreaReq[] = {{"AccountNo", 4}, {"AreaCommand", 1}, {"", 2}};
constexpr TField kZoneReq[] = {{"AccountNo", 4}, {"ZoneCommand", 1}, {"", 2}};
constexpr TField kPGMReq[] = {{"AccountNo", 4}, {"DeviceID", 2}, {"PGMCommand", 1}, {"", 2}};
constexpr TField kRecordRead[] = {{"AccountNo", 4}, {"RecordType", 4}};
constexpr TField kRecordData[] = {{"AccountNo", 4}, {"RecordType", 4}, {"", 4}};
constexpr TField kDoorReq[] = {{"AccountNo", 4}, {"DoorCommand", 1}, {"DoorTimer", 2}, {"", 2}};
constexpr TField kDoorRep[] = {{"AccountNo", 4}, {"DoorCommand", 1}, {"", 2}};
constexpr TField kVideoReq[] = {{"AccountNo", 4}, {"ZoneNo", 2}, {"DateTime", 8}};
constexpr TField kVideoRep[] = {{"AccountNo", 4}, {"ZoneNo", 2}, {"DateTime", 8}, {"", 4}};
constexpr TField kAccountSub[] = {{"AccountNo", 4}, {"SubCommand", 1}, {"", 4}};
constexpr TField kSub[] = {{"SubCommand", 1}, {"", 4}};
constexpr TField kGeneric[] = {{"SubCommand", 1}, {"", 4}, {"Data1", 2}, {"Data2", 2}, {"Data3", 2}, {"Data4", 2}};
constexpr TField kAccountData[] = {{"AccountNo", 4}, {"", 4}};

struct TLayout {
  uint8_t Sub;
  const TKvClassInfo& (*Request)();
  const TKvClassInfo& (*Reply)();
  std::span<const TField> RequestFields;
  std::span<const TField> ReplyFields;
};

const TLayout kLayouts[] = {
    {2, &TKvPID002A_ConnectRequestMessage::StaticClass, &TKvPID002A_ConnectRequestReplyMessage::StaticClass, kAccount,
     kAccountData},
    {3, &TKvPID002A_DisconnectRequestMessage::StaticClass, &TKvPID002A_DisconnectRequestReplyMessage::StaticClass,
     kAccount, kAccount},
    {4, &TKvPID002A_AreaCommandRequestMessage::StaticClass, &TKvPID002A_AreaCommandRequestReplyMessage::StaticClass,
     kAreaReq, kAreaReq},
    {5, &TKvPID002A_ZoneCommandRequestMessage::StaticClass, &TKvPID002A_ZoneCommandRequestReplyMessage::StaticClass,
     kZoneReq, kZoneReq},
    {6, &TKvPID002A_PGMCommandRequestMessage::StaticClass, &TKvPID002A_PGMCommandRequestReplyMessage::StaticClass,
     kPGMReq, kPGMReq},
    {7, &TKvPID002A_ReadPanelInfoCommandRequestMessage::StaticClass,
     &TKvPID002A_ReadPanelInfoCommandRequestReplyMessage::StaticClass, kRecordRead, kRecordData},
    {8, &TKvPID002A_WritePanelInfoCommandRequestMessage::StaticClass,
     &TKvPID002A_WritePanelInfoCommandRequestReplyMessage::StaticClass, kRecordData, kRecordData},
    {9, &TKvPID002A_DoorCommandRequestMessage::StaticClass, &TKvPID002A_DoorCommandRequestReplyMessage::StaticClass,
     kDoorReq, kDoorRep},
    {10, &TKvPID002A_LiveStreamingCommandRequestMessage::StaticClass,
     &TKvPID002A_LiveStreamingCommandRequestReplyMessage::StaticClass, kVideoReq, kVideoRep},
    {11, &TKvPID002A_VideoFilesCommandRequestMessage::StaticClass,
     &TKvPID002A_VideoFilesCommandRequestReplyMessage::StaticClass, kVideoReq, kVideoRep},
    {12, &TKvPID002A_PanelUserRequestMessage::StaticClass, &TKvPID002A_PanelUserRequestReplyMessage::StaticClass,
     kAccountSub, kAccountSub},
    {13, &TKvPID002A_ReceiverOperatorRequestMessage::StaticClass,
     &TKvPID002A_ReceiverOperatorRequestReplyMessage::StaticClass, kSub, kSub},
    {14, &TKvPID002A_ReceiverSettingsRequestMessage::StaticClass,
     &TKvPID002A_ReceiverSettingsRequestReplyMessage::StaticClass, kSub, kSub},
    {15, &TKvPID002A_ReceiverProfileRequestMessage::StaticClass,
     &TKvPID002A_ReceiverProfileRequestReplyMessage::StaticClass, kSub, kSub},
    {16, &TKvPID002A_ReceiverAccountRequestMessage::StaticClass,
     &TKvPID002A_ReceiverAccountRequestReplyMessage::StaticClass, kAccountSub, kAccountSub},
    {255, &TKvPID002A_GenericRequestMessage::StaticClass, &TKvPID002A_GenericRequestReplyMessage::StaticClass,
     kGeneric, kGeneric},
};

const TLayout* LayoutOf(uint8_t sub) {
  for (const TLayout& l : kLayouts)
    if (l.Sub == sub) return &l;
  return nullptr;
}

int32_t FixedSize(std::span<const TField> fields) {
  int32_t size = kHead;
  for (const TField& f : fields) size += f.Width;
  return size;
}


bool ValidRequestCommand(uint8_t sub) { return sub == kPID002ALogout || LayoutOf(sub) != nullptr; }

}  // namespace

// ---- Tokens, keys, settings --------------------------------------------------------------------

std::string PID002ATokenToText(const TPID002ASessionToken& token) {
  if (PID002ATokenIsNull(token)) return {};
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (uint8_t b : token) {
    text += kHex[b >> 4];
    text += kHex[b & 15];
  }
  return text;
}

bool PID002ATokenIsNull(const TPID002ASessionToken& token) {
  for (uint8_t b : token)
    if (b) return false;
  return true;
}

TCMSControlSettings CMSControlSettings() {
  std::lock_guard g(SettingsLock());
  return SettingsValue();
}

void SetCMSControlSettings(const TCMSControlSettings& settings) {
  std::lock_guard g(SettingsLock());
  SettingsValue() = settings;
}

bool SessionKeyFromGUIDText(const std::string& text, std::array<uint8_t, 16>& key) {
  platform::TGUID g;
  if (!platform::TryStringToGUID(text, g)) return false;
  // The digits in the order written: the three first groups most significant first.
  key[0] = static_cast<uint8_t>(g.Data1 >> 24);
  key[1] = static_cast<uint8_t>(g.Data1 >> 16);
  key[2] = static_cast<uint8_t>(g.Data1 >> 8);
  key[3] = static_cast<uint8_t>(g.Data1);
  key[4] = static_cast<uint8_t>(g.Data2 >> 8);
  key[5] = static_cast<uint8_t>(g.Data2);
  key[6] = static_cast<uint8_t>(g.Data3 >> 8);
  key[7] = static_cast<uint8_t>(g.Data3);
  std::memcpy(key.data() + 8, g.Data4, 8);
  return true;
}

std::string PID002AResultCodeToStr(uint32_t code) {
  static constexpr std::string_view kNames[] = {
      "E_PID002A_RESULT_FAILURE",
      "E_PID002A_INVALID_COMMAND",
      "E_PID0001_INVALID_SESSION",
      "E_PID002A_INVALID_LOGIN_OPERATOR_NAME",
      "E_PID002A_INVALID_LOGIN_OPERATOR_NAME_LENGTH",
      "E_PID002A_INVALID_LOGIN_OPERATOR_PASSWORD",
      "E_PID002A_INVALID_OPERATOR_RIGHTS",
      "E_PID002A_INVALID_OPERATOR_DISABLED",
      "E_PID002A_ALREADY_CONNECTED",
      "E_PID002A_FAILED_TO_CREATE_KEY",
      "E_PID002A_INVALID_OPERATOR_ID",
      "E_PID002A_FAILED_TO_CRYPT_PACKET",
      "E_PID002A_INVALID_ACCOUNT_NO",
      "E_PID002A_INVALID_ACCOUNT_CONTROL_DISABLED",
      "E_PID002A_INVALID_ACCOUNT_NOT_CONNECTED",
      "E_PID002A_INVALID_COMMAND_NOT_SUPPORTED",
      "E_PID002A_SESSION_TIMEOUT",
      "E_PID002A_INVALID_DATETIME_FORMAT",
  };
  if (code < E_PID002A_RESULT_FAILURE || code - E_PID002A_RESULT_FAILURE >= std::size(kNames)) return {};
  return std::string(kNames[code - E_PID002A_RESULT_FAILURE]);
}

// ---- Messages ------------------------------------------------------------------------------------

KV_IMPLEMENT_CLASS_NOPROPS(TKvPID002A_Message, TKvStreamMessage)
TKvPID002A_Message::TKvPID002A_Message() {
  SetFlowOptions(0);
  SetRetryCountMax(0);
}
std::string TKvPID002A_Message::GetResultCodeText(int32_t code) const {
  return FamilyCodeText(&PID002AResultCodeToStr, code, *this);
}

KV_IMPLEMENT_OWN_PROPERTIES(TKvPID002A_BaseMessage, TKvPID002A_Message, KvStrProp<&M::FSessionID>("SessionID", ""),
                            KvProp<&M::FOperatorID>("OperatorID", -1), KvProp<&M::FAccountNo>("AccountNo", 0),
                            KvProp<&M::FSubCommand>("SubCommand", 0))
TKvPID002A_BaseMessage::TKvPID002A_BaseMessage() {
  ApplyDefaults(*this, OwnProperties());
  SetFlowOptions(0);
  SetRetryCountMax(0);
}

KV_IMPLEMENT_PROPS(TKvPID002A_LoginRequestMessage, TKvPID002A_Message,
                   KvStrProp<&M::FOperatorLoginName>("OperatorLoginName", ""), KvProp<&M::FEncrypted>("Encrypted", 1),
                   KvProp<&M::FEncryptionType>("EncryptionType", 5))
KV_IMPLEMENT_PROPS(TKvPID002A_LoginRequestReplyMessage, TKvPID002A_Message,
                   KvStrProp<&M::FOperatorPassword>("OperatorPassword", ""),
                   KvProp<&M::FSessionTimeout>("SessionTimeout", 0), KvProp<&M::FOperatorID>("OperatorID", 0))
KV_IMPLEMENT_PROPS(TKvPID002A_LogoutRequestMessage, TKvPID002A_Message, KvStrProp<&M::FSessionID>("SessionID", ""),
                   KvProp<&M::FOperatorID>("OperatorID", 0))

KV_IMPLEMENT_CLASS(TKvPID002A_LogoutRequestReplyMessage, TKvPID002A_Message)
std::span<const TKvPropInfo> TKvPID002A_LogoutRequestReplyMessage::OwnProperties() {
  using M = TKvPID002A_LogoutRequestReplyMessage;
  static constexpr TKvPropInfo props[] = {KvStrProp<&M::FSessionID>("SessionID", ""),
                                          KvProp<&M::FOperatorID>("OperatorID", 0)};
  return props;
}
TKvPID002A_LogoutRequestReplyMessage::TKvPID002A_LogoutRequestReplyMessage() { ApplyDefaults(*this, OwnProperties()); }
void TKvPID002A_LogoutRequestReplyMessage::Assign(const TKvPersistent& source) {
  TKvPID002A_Message::Assign(source);
  if (&source == this) return;
  if (const auto* s = dynamic_cast<const TKvPID002A_LogoutRequestReplyMessage*>(&source))
    CopyProperties(*this, *s, OwnProperties());
  else if (dynamic_cast<const TKvPID002A_LogoutRequestMessage*>(&source))
    CopyPropertiesByName(*this, source, TKvPID002A_LogoutRequestMessage::OwnProperties());
}

KV_IMPLEMENT_CLASS_NOPROPS(TKvPID002A_ConnectRequestMessage, TKvPID002A_BaseMessage)
KV_IMPLEMENT_CLASS_NOPROPS(TKvPID002A_ConnectRequestReplyMessage, TKvPID002A_BaseMessage)
KV_IMPLEMENT_CLASS_NOPROPS(TKvPID002A_DisconnectRequestMessage, TKvPID002A_BaseMessage)
KV_IMPLEMENT_CLASS_NOPROPS(TKvPID002A_DisconnectRequestReplyMessage, TKvPID002A_BaseMessage)
KV_IMPLEMENT_CLASS_NOPROPS(TKvPID002A_PanelUserRequestMessage, TKvPID002A_BaseMessage)
KV_IMPLEMENT_CLASS_NOPROPS(TKvPID002A_PanelUserRequestReplyMessage, TKvPID002A_BaseMessage)
KV_IMPLEMENT_CLASS_NOPROPS(TKvPID002A_ReceiverOperatorRequestMessage, TKvPID002A_BaseMessage)
KV_IMPLEMENT_CLASS_NOPROPS(TKvPID002A_ReceiverOperatorRequestReplyMessage, TKvPID002A_BaseMessage)
KV_IMPLEMENT_CLASS_NOPROPS(TKvPID002A_ReceiverSettingsRequestMessage, TKvPID002A_BaseMessage)
KV_IMPLEMENT_CLASS_NOPROPS(TKvPID002A_ReceiverSettingsRequestReplyMessage, TKvPID002A_BaseMessage)
KV_IMPLEMENT_CLASS_NOPROPS(TKvPID002A_ReceiverProfileRequestMessage, TKvPID002A_BaseMessage)
KV_IMPLEMENT_CLASS_NOPROPS(TKvPID002A_ReceiverProfileRequestReplyMessage, TKvPID002A_BaseMessage)
KV_IMPLEMENT_CLASS_NOPROPS(TKvPID002A_ReceiverAccountRequestMessage, TKvPID002A_BaseMessage)
KV_IMPLEMENT_CLASS_NOPROPS(TKvPID002A_ReceiverAccountRequestReplyMessage, TKvPID002A_BaseMessage)

// A command class with properties: its own are copied from its class and
// from Other (the matching request of a reply, or the reply of a request).
#define KV_PID002A_IMPLEMENT_INIT(Cls, Other, Init, ...)                                   \
  KV_IMPLEMENT_CLASS(Cls, TKvPID002A_BaseMessage)                                          \
  std::span<const TKvPropInfo> Cls::OwnProperties() {                                      \
    using M = Cls;                                                                         \
    static constexpr TKvPropInfo props[] = {__VA_ARGS__};                                  \
    return props;                                                                          \
  }                                                                                        \
  Cls::Cls() {                                                                             \
    ApplyDefaults(*this, OwnProperties());                                                 \
    Init;                                                                                  \
  }                                                                                        \
  void Cls::Assign(const TKvPersistent& source) {                                          \
    TKvPID002A_BaseMessage::Assign(source);                                                \
    if (&source == this) return;                                                           \
    if (const auto* s = dynamic_cast<const Cls*>(&source))                                 \
      CopyProperties(*this, *s, OwnProperties());                                          \
    else if (dynamic_cast<const Other*>(&source))                                          \
      CopyPropertiesByName(*this, source, Other::OwnProperties());                         \
  }
#define KV_PID002A_IMPLEMENT(Cls, Other, ...) KV_PID002A_IMPLEMENT_INIT(Cls, Other, (void)0, __VA_ARGS__)

KV_PID002A_IMPLEMENT(TKvPID002A_AreaCommandRequestMessage, TKvPID002A_AreaCommandRequestMessage,
                     KvProp<&M::FAreaCommand>("AreaCommand", 0))
KV_PID002A_IMPLEMENT(TKvPID002A_AreaCommandRequestReplyMessage, TKvPID002A_AreaCommandRequestMessage,
                     KvProp<&M::FAreaCommand>("AreaCommand", 0))
KV_PID002A_IMPLEMENT(TKvPID002A_ZoneCommandRequestMessage, TKvPID002A_ZoneCommandRequestMessage,
                     KvProp<&M::FZoneCommand>("ZoneCommand", 0))
KV_PID002A_IMPLEMENT(TKvPID002A_ZoneCommandRequestReplyMessage, TKvPID002A_ZoneCommandRequestMessage,
                     KvProp<&M::FZoneCommand>("ZoneCommand", 0))
KV_PID002A_IMPLEMENT(TKvPID002A_PGMCommandRequestMessage, TKvPID002A_PGMCommandRequestMessage,
                     KvProp<&M::FDeviceID>("DeviceID", 0), KvProp<&M::FPGMCommand>("PGMCommand", 0))
KV_PID002A_IMPLEMENT(TKvPID002A_PGMCommandRequestReplyMessage, TKvPID002A_PGMCommandRequestMessage,
                     KvProp<&M::FDeviceID>("DeviceID", 0), KvProp<&M::FPGMCommand>("PGMCommand", 0))
KV_PID002A_IMPLEMENT(TKvPID002A_ReadPanelInfoCommandRequestMessage, TKvPID002A_ReadPanelInfoCommandRequestMessage,
                     KvProp<&M::FRecordType>("RecordType", 0))
KV_PID002A_IMPLEMENT(TKvPID002A_ReadPanelInfoCommandRequestReplyMessage,
                     TKvPID002A_ReadPanelInfoCommandRequestMessage, KvProp<&M::FRecordType>("RecordType", 0))
KV_PID002A_IMPLEMENT(TKvPID002A_WritePanelInfoCommandRequestMessage,
                     TKvPID002A_WritePanelInfoCommandRequestReplyMessage, KvProp<&M::FRecordType>("RecordType", 0))
KV_PID002A_IMPLEMENT(TKvPID002A_WritePanelInfoCommandRequestReplyMessage,
                     TKvPID002A_WritePanelInfoCommandRequestMessage, KvProp<&M::FRecordType>("RecordType", 0))
KV_PID002A_IMPLEMENT(TKvPID002A_DoorCommandRequestMessage, TKvPID002A_DoorCommandRequestMessage,
                     KvProp<&M::FDoorCommand>("DoorCommand", 0), KvProp<&M::FDoorTimer>("DoorTimer", 0))
KV_PID002A_IMPLEMENT(TKvPID002A_DoorCommandRequestReplyMessage, TKvPID002A_DoorCommandRequestMessage,
                     KvProp<&M::FDoorCommand>("DoorCommand", 0), KvProp<&M::FDoorTimer>("DoorTimer", 0))
KV_PID002A_IMPLEMENT_INIT(TKvPID002A_LiveStreamingCommandRequestMessage,
                          TKvPID002A_LiveStreamingCommandRequestMessage, FDateTime = platform::Now(),
                          KvProp<&M::FZoneNo>("ZoneNo", 0), KvDateProp<&M::FDateTime>("DateTime"))
KV_PID002A_IMPLEMENT_INIT(TKvPID002A_LiveStreamingCommandRequestReplyMessage,
                          TKvPID002A_LiveStreamingCommandRequestMessage, FDateTime = platform::Now(),
                          KvProp<&M::FZoneNo>("ZoneNo", 0), KvDateProp<&M::FDateTime>("DateTime"))
KV_PID002A_IMPLEMENT_INIT(TKvPID002A_VideoFilesCommandRequestMessage, TKvPID002A_VideoFilesCommandRequestMessage,
                          FDateTime = platform::Now(), KvProp<&M::FZoneNo>("ZoneNo", 0),
                          KvDateProp<&M::FDateTime>("DateTime"))
KV_PID002A_IMPLEMENT_INIT(TKvPID002A_VideoFilesCommandRequestReplyMessage, TKvPID002A_VideoFilesCommandRequestMessage,
                          FDateTime = platform::Now(), KvProp<&M::FZoneNo>("ZoneNo", 0),
                          KvDateProp<&M::FDateTime>("DateTime"))
KV_PID002A_IMPLEMENT(TKvPID002A_GenericRequestMessage, TKvPID002A_GenericRequestMessage, KvProp<&M::FData1>("Data1", 0),
                     KvProp<&M::FData2>("Data2", 0), KvProp<&M::FData3>("Data3", 0), KvProp<&M::FData4>("Data4", 0))
KV_PID002A_IMPLEMENT(TKvPID002A_GenericRequestReplyMessage, TKvPID002A_GenericRequestMessage,
                     KvProp<&M::FData1>("Data1", 0), KvProp<&M::FData2>("Data2", 0), KvProp<&M::FData3>("Data3", 0),
                     KvProp<&M::FData4>("Data4", 0))
#undef KV_PID002A_IMPLEMENT
#undef KV_PID002A_IMPLEMENT_INIT

// ---- Handler ---------------------------------------------------------------------------------------

TPID002A_CMSControl::TPID002A_CMSControl(TPIDXXXX_Protocol_Config* config) : TPIDXXXX_Protocol(config) {
  ResetIdentity();
  if (!SessionKeyFromGUIDText(CMSControlSettings().DefaultSessionKey, FSessionKey)) {
    // Never a fixed fall-back: packets before the log-in then match no key.
    DebugLog(kTrace, "TPID002A_CMSControl.Create: the default session key setting is not a GUID");
    platform::RandomBytes(FSessionKey.data(), FSessionKey.size());
  }
}

TPID002A_CMSControl::~TPID002A_CMSControl() = default;

void TPID002A_CMSControl::ResetIdentity() {
  TPIDXXXX_Protocol::ResetIdentity();
  PID = kPID002A;
  CurrentPID = kPID002A;
  CloseSession();
  FCryptEnabled = true;
  FLoginCryptEnabled = true;
  FLoginEncryptionType = 5;
  SetEncryptionType(5);
}

void TPID002A_CMSControl::SetEncryptionType(uint8_t value) {
  FEncryptionType = value;
  FCryptoAdapter = SelectCryptoAdapter(value);
  if (!FCryptoAdapter) DebugLogFmt(kTrace, "TPID002A_CMSControl.SetEncryptionType: no cipher for type %d", value);
  if (OnCryptoAdapterChanged) OnCryptoAdapterChanged(*this, FCryptoAdapter.get());
}

void TPID002A_CMSControl::SetCryptoAdapter(std::unique_ptr<TKvCryptoAdapter> adapter) {
  FCryptoAdapter = std::move(adapter);
}

void TPID002A_CMSControl::CloseSession() {
  FSessionID.fill(0);
  FOperatorID = -1;
}

uint32_t TPID002A_CMSControl::CryptSession(bool encipher, TKvMemoryStream* stream) {
  if (!stream || !FCryptEnabled) return platform::S_OK;
  if (!FCryptoAdapter) return E_PID002A_FAILED_TO_CRYPT_PACKET;
  FCryptoAdapter->SetKey(FSessionKey.data(), static_cast<int32_t>(FSessionKey.size()));
  const uint32_t r = encipher ? FCryptoAdapter->EncryptStream(stream) : FCryptoAdapter->DecryptStream(stream);
  stream->SetPosition(0);
  return CryptoFailed(r) ? E_PID002A_FAILED_TO_CRYPT_PACKET : platform::S_OK;
}

bool TPID002A_CMSControl::NewSessionKey() {
  try {
    return SessionKeyFromGUIDText(platform::GUIDToString(platform::CreateGUID()), FSessionKey);
  } catch (const std::exception& e) {
    DebugLogException(e, "TPID002A_CMSControl.NewSessionKey");
    return false;
  }
}

void TPID002A_CMSControl::Deliver(std::unique_ptr<TKvPID002A_Message> message) {
  DebugLogFmt(kTrace, "TPID002A_CMSControl.Process: %s delivered, result %0.8x", message->ClassName(),
              static_cast<uint32_t>(message->ResultCode()));
  DoQueueResult(std::move(message));
}

// ---- Receiving ------------------------------------------------------------------------------------

uint32_t TPID002A_CMSControl::Process(TKvMemoryStream* stream, TKvCustomMessage*) {
  if (!stream || stream->Size() == 0) return E_CN_UNPACK_FAIL;
  uint32_t r;
  try {
    stream->SetPosition(0);
    if (stream->Memory()[0] == kPID002ALogin && !IsSessionRequest(*stream)) {
      r = ProcessLogin(*stream);
    } else if (CodeFailed(CryptSession(false, stream))) {
      DebugLogFmt(kTrace, "TPID002A_CMSControl.Process: a packet of %d bytes does not decipher, refused",
                  static_cast<int32_t>(stream->Size()));
      r = E_PID002A_FAILED_TO_CRYPT_PACKET;
    } else {
      r = ProcessRequest(*stream);
    }
  } catch (const std::exception& e) {
    DebugLogException(e, "TPID002A_CMSControl.Process");
    r = E_CN_UNPACK_FAIL;
  }
  stream->Clear();
  FWorkStream->Clear();
  return r;
}

bool TPID002A_CMSControl::IsSessionRequest(const TKvMemoryStream& payload) {
  if (!SessionOpen() || !FCryptEnabled || !FCryptoAdapter) return false;
  TKvMemoryStream copy;
  copy.AssignBytes(payload);
  if (CodeFailed(CryptSession(false, &copy)) || copy.Size() < kHead) return false;
  return ValidRequestCommand(copy.Memory()[0]) && SameToken(copy.Memory() + 1, FSessionID);
}

uint32_t TPID002A_CMSControl::ProcessLogin(TKvMemoryStream& payload) {
  auto m = std::make_unique<TKvPID002A_LoginRequestMessage>();
  const int64_t size = payload.Size();
  const uint8_t* b = payload.Memory();
  if (size < 5) {
    m->SetResultCode(static_cast<int32_t>(E_CN_STACK_INVALID_LENGTH));
    Deliver(std::move(m));
    return platform::S_OK;
  }
  const bool encrypted = b[1] != 0;
  const uint8_t type = b[2];
  const int64_t blockSize = PeekWord(b + 3);
  if (SessionOpen()) {
    // The open session keeps its cipher; what the log-in asks for applies to
    // the session its reply opens, never a clear one in place of an
    // enciphered one.
    if (FCryptEnabled && !encrypted) {
      DebugLog(kTrace, "TPID002A_CMSControl.Process: a clear log-in during an enciphered session, refused");
      return E_PID002A_INVALID_COMMAND;
    }
  } else {
    SetCryptEnabled(encrypted);
    SetEncryptionType(type);
  }
  FLoginCryptEnabled = encrypted;
  FLoginEncryptionType = type;
  const int64_t nameLength = blockSize >= 4 && size >= 9 ? static_cast<int64_t>(PeekDWord(b + 5)) : -1;
  if (size - 5 < blockSize || nameLength < 0 || nameLength > blockSize - 4) {
    m->SetResultCode(static_cast<int32_t>(E_PID002A_INVALID_LOGIN_OPERATOR_NAME_LENGTH));
    Deliver(std::move(m));
    return platform::S_OK;
  }
  m->SetEncrypted(encrypted);
  m->SetEncryptionType(type);
  m->SetOperatorLoginName(std::string(reinterpret_cast<const char*>(b + 9), static_cast<size_t>(nameLength)));
  const int64_t rest = size - 5 - blockSize;
  if (rest <= 0) {
    m->SetResultCode(static_cast<int32_t>(E_CN_PACK_FAIL));
  } else {
    AppendRange(m->Data(), payload, 5 + blockSize, rest);
    m->Data().SetPosition(0);
    m->SetResultCode(platform::S_OK);
  }
  Deliver(std::move(m));
  return platform::S_OK;
}

uint32_t TPID002A_CMSControl::ProcessRequest(TKvMemoryStream& payload) {
  const int64_t size = payload.Size();
  const uint8_t* b = payload.Memory();
  const uint8_t sub = b[0];
  const TLayout* layout = LayoutOf(sub);
  if (!layout && sub != kPID002ALogout) {
    DebugLogFmt(kTrace, "TPID002A_CMSControl.Process: unknown sub-command %d", sub);
    return E_CN_STACK_INVALID_COMMAND;
  }
  if ((sub == 3 && size < kHead + 4) || (sub == 4 && size < kHead + 7)) return E_CN_PACK_FAIL;
  // Only the open session's own requests go up.
  if (!SessionOpen() || size < kHead || !SameToken(b + 1, FSessionID)) {
    DebugLogFmt(kTrace, "TPID002A_CMSControl.Process: sub-command %d without the session's token, dropped", sub);
    return E_CN_INVALID_SESSION;
  }
  const std::string token = PID002ATokenToText(FSessionID);
  if (sub == kPID002ALogout) {
    auto m = std::make_unique<TKvPID002A_LogoutRequestMessage>();
    m->SetSessionID(token);
    m->SetOperatorID(static_cast<uint32_t>(FOperatorID));
    m->SetResultCode(platform::S_OK);
    Deliver(std::move(m));
    return platform::S_OK;
  }
  std::unique_ptr<TKvPersistent> object = layout->Request().Create();
  std::unique_ptr<TKvPID002A_BaseMessage> m(dynamic_cast<TKvPID002A_BaseMessage*>(object.get()));
  if (!m) return E_CN_STACK_INVALID_COMMAND;
  object.release();
  const int32_t fixed = FixedSize(layout->RequestFields);
  if (size < fixed) {
    m->SetResultCode(static_cast<int32_t>(E_CN_STACK_INVALID_LENGTH));
    Deliver(std::move(m));
    return platform::S_OK;
  }
  // The fields into the message, the data length aside.
  int64_t offset = kHead;
  int64_t dataLength = -1;
  for (const TField& f : layout->RequestFields) {
    const uint8_t* p = b + offset;
    offset += f.Width;
    if (f.Name.empty()) {
      dataLength = static_cast<int64_t>(PeekLE(p, f.Width));
      continue;
    }
    const TKvPropInfo* prop = FindProperty(m->ClassType(), f.Name);
    if (!prop) continue;
    if (prop->Kind == TKvPropKind::DateTime) {
      double value;
      std::memcpy(&value, p, sizeof value);
      prop->SetFloat(*m, value);
    } else {
      prop->SetOrd(*m, static_cast<int64_t>(PeekLE(p, f.Width)));
    }
  }
  if (dataLength == 0 || dataLength > size - fixed) {
    // Reset to what a new message holds: no field of a refused request is filled.
    std::unique_ptr<TKvPersistent> fresh = layout->Request().Create();
    m.reset(static_cast<TKvPID002A_BaseMessage*>(fresh.release()));
    m->SetResultCode(static_cast<int32_t>(E_CN_STACK_INVALID_LENGTH));
    Deliver(std::move(m));
    return platform::S_OK;
  }
  m->SetSessionID(token);
  m->SetOperatorID(FOperatorID);
  if (dataLength > 0) {
    AppendRange(m->Data(), payload, fixed, dataLength);
    m->Data().SetPosition(0);
  }
  m->SetResultCode(platform::S_OK);
  Deliver(std::move(m));
  return platform::S_OK;
}

// ---- Replying ---------------------------------------------------------------------------------------

uint32_t TPID002A_CMSControl::Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) {
  if (!stream || !message) return E_CN_PACK_FAIL;
  stream->Clear();
  FWorkStream->Clear();
  uint32_t r = E_CN_STACK_INVALID_COMMAND;
  try {
    if (auto* login = dynamic_cast<TKvPID002A_LoginRequestReplyMessage*>(message)) {
      r = PrepareLoginReply(*stream, *login);
    } else if (auto* logout = dynamic_cast<TKvPID002A_LogoutRequestReplyMessage*>(message)) {
      r = PrepareLogoutReply(*stream, *logout);
    } else if (auto* command = dynamic_cast<TKvPID002A_BaseMessage*>(message)) {
      const TLayout* layout = LayoutOf(static_cast<uint8_t>(command->CommandCode()));
      if (layout && &command->ClassType() == &layout->Reply()) r = PrepareCommandReply(*stream, *command);
    }
  } catch (const std::exception& e) {
    DebugLogException(e, "TPID002A_CMSControl.Prepare");
    r = E_CN_PACK_FAIL;
  }
  if (CodeFailed(r)) stream->Clear();
  stream->SetPosition(0);
  FWorkStream->Clear();
  return r;
}

uint32_t TPID002A_CMSControl::PrepareLoginReply(TKvMemoryStream& stream, TKvPID002A_LoginRequestReplyMessage& reply) {
  uint32_t result = static_cast<uint32_t>(reply.ResultCode());
  TKvMemoryStream block;
  TPID002ASessionToken token{};
  if (!CodeFailed(result)) {
    const std::array<uint8_t, 16> oldKey = FSessionKey;
    bool made = false;
    try {
      do platform::RandomBytes(token.data(), token.size());
      while (PID002ATokenIsNull(token));
      made = NewSessionKey();
    } catch (const std::exception& e) {
      DebugLogException(e, "TPID002A_CMSControl.PrepareLoginReply");
    }
    if (!made) {
      result = E_PID002A_FAILED_TO_CREATE_KEY;
    } else if (FLoginCryptEnabled || (SessionOpen() && FCryptEnabled)) {
      SetCryptEnabled(true);
      SetEncryptionType(FLoginEncryptionType);
      // The key block goes out under the operator's password only: without a
      // cipher or a password it is not sent at all.
      if (!FCryptoAdapter) {
        result = E_PID002A_FAILED_TO_CREATE_KEY;
      } else if (reply.OperatorPassword().empty()) {
        result = 0x82002A05u;  // E_PID002A_INVALID_LOGIN_OPERATOR_PASSWORD
      } else {
        FCryptoAdapter->SetKey(std::string_view(reply.OperatorPassword()));
        block.WriteBuffer(token.data(), kPID002ATokenSize);
        block.WriteBuffer(FSessionKey.data(), static_cast<int32_t>(FSessionKey.size()));
        if (CryptoFailed(FCryptoAdapter->EncryptStream(&block))) result = E_PID002A_FAILED_TO_CRYPT_PACKET;
      }
    } else {
      SetCryptEnabled(false);
      block.WriteBuffer(token.data(), kPID002ATokenSize);
    }
    if (CodeFailed(result)) {
      FSessionKey = oldKey;
      block.Clear();
    } else {
      FSessionID = token;
      FOperatorID = static_cast<int32_t>(reply.OperatorID());
    }
  }
  stream.WriteDWord(result);
  stream.WriteByte(kPID002ALogin);
  if (block.Size() > 0) stream.WriteBuffer(block.Memory(), static_cast<int32_t>(block.Size()));
  DebugLogFmt(kTrace, "TPID002A_CMSControl.Prepare: log-in reply %0.8x, session %s", result,
              CodeFailed(result) ? "not opened" : "opened");
  return platform::S_OK;
}

uint32_t TPID002A_CMSControl::PrepareLogoutReply(TKvMemoryStream& stream,
                                                 TKvPID002A_LogoutRequestReplyMessage& reply) {
  const uint32_t result = static_cast<uint32_t>(reply.ResultCode());
  const bool own = SessionOpen() && FOperatorID >= 0 && static_cast<uint32_t>(FOperatorID) == reply.OperatorID() &&
                   (reply.SessionID().empty() || reply.SessionID() == PID002ATokenToText(FSessionID));
  stream.WriteDWord(result);
  if (own && !CodeFailed(result)) {
    TKvMemoryStream body;
    body.WriteByte(kPID002ALogout);
    body.WriteBuffer(FSessionID.data(), kPID002ATokenSize);
    if (!CodeFailed(CryptSession(true, &body))) stream.WriteBuffer(body.Memory(), static_cast<int32_t>(body.Size()));
  }
  if (own) {
    CloseSession();
    DebugLog(kTrace, "TPID002A_CMSControl.Prepare: log-out reply, session closed");
  } else {
    DebugLog(kTrace, "TPID002A_CMSControl.Prepare: log-out reply for another operator, the session stays");
  }
  return platform::S_OK;
}

uint32_t TPID002A_CMSControl::PrepareCommandReply(TKvMemoryStream& stream, TKvPID002A_BaseMessage& reply) {
  // Nothing goes out for no session: it would travel under the default key.
  if (!SessionOpen()) return E_CN_INVALID_SESSION;
  const TLayout* layout = LayoutOf(static_cast<uint8_t>(reply.CommandCode()));
  const int64_t dataSize = reply.Data().Size();
  TKvMemoryStream body;
  body.WriteByte(layout->Sub);
  body.WriteBuffer(FSessionID.data(), kPID002ATokenSize);
  bool withData = false;
  for (const TField& f : layout->ReplyFields) {
    if (f.Name.empty()) {
      if (f.Width < 8 && dataSize >= (int64_t{1} << (8 * f.Width))) return E_CN_PACK_FAIL;
      WriteLE(body, static_cast<uint64_t>(dataSize), f.Width);
      withData = true;
      continue;
    }
    const TKvPropInfo* prop = FindProperty(reply.ClassType(), f.Name);
    if (!prop) return E_CN_PACK_FAIL;
    if (prop->Kind == TKvPropKind::DateTime) {
      const double value = prop->GetFloat(reply);
      body.WriteBuffer(&value, sizeof value);
    } else {
      WriteLE(body, static_cast<uint64_t>(prop->GetOrd(reply)), f.Width);
    }
  }
  if (withData && dataSize > 0) body.WriteBuffer(reply.Data().Memory(), static_cast<int32_t>(dataSize));
  if (CodeFailed(CryptSession(true, &body))) return E_PID002A_FAILED_TO_CRYPT_PACKET;
  stream.WriteDWord(static_cast<uint32_t>(reply.ResultCode()));
  stream.WriteBuffer(body.Memory(), static_cast<int32_t>(body.Size()));
  return platform::S_OK;
}

void RegisterPID002AFamily() {
  static std::once_flag once;
  std::call_once(once, [] {
    const TKvClassInfo* classes[] = {
        &TKvPID002A_Message::StaticClass(),
        &TKvPID002A_LoginRequestMessage::StaticClass(),
        &TKvPID002A_LoginRequestReplyMessage::StaticClass(),
        &TKvPID002A_LogoutRequestMessage::StaticClass(),
        &TKvPID002A_LogoutRequestReplyMessage::StaticClass(),
        &TKvPID002A_ConnectRequestMessage::StaticClass(),
        &TKvPID002A_ConnectRequestReplyMessage::StaticClass(),
        &TKvPID002A_DisconnectRequestMessage::StaticClass(),
        &TKvPID002A_DisconnectRequestReplyMessage::StaticClass(),
        &TKvPID002A_AreaCommandRequestMessage::StaticClass(),
        &TKvPID002A_AreaCommandRequestReplyMessage::StaticClass(),
        &TKvPID002A_ZoneCommandRequestMessage::StaticClass(),
        &TKvPID002A_ZoneCommandRequestReplyMessage::StaticClass(),
        &TKvPID002A_PGMCommandRequestMessage::StaticClass(),
        &TKvPID002A_PGMCommandRequestReplyMessage::StaticClass(),
        &TKvPID002A_ReadPanelInfoCommandRequestMessage::StaticClass(),
        &TKvPID002A_ReadPanelInfoCommandRequestReplyMessage::StaticClass(),
        &TKvPID002A_WritePanelInfoCommandRequestMessage::StaticClass(),
        &TKvPID002A_WritePanelInfoCommandRequestReplyMessage::StaticClass(),
        &TKvPID002A_DoorCommandRequestMessage::StaticClass(),
        &TKvPID002A_DoorCommandRequestReplyMessage::StaticClass(),
        &TKvPID002A_LiveStreamingCommandRequestMessage::StaticClass(),
        &TKvPID002A_LiveStreamingCommandRequestReplyMessage::StaticClass(),
        &TKvPID002A_VideoFilesCommandRequestMessage::StaticClass(),
        &TKvPID002A_VideoFilesCommandRequestReplyMessage::StaticClass(),
        &TKvPID002A_PanelUserRequestMessage::StaticClass(),
        &TKvPID002A_PanelUserRequestReplyMessage::StaticClass(),
        &TKvPID002A_ReceiverOperatorRequestMessage::StaticClass(),
        &TKvPID002A_ReceiverOperatorRequestReplyMessage::StaticClass(),
        &TKvPID002A_ReceiverSettingsRequestMessage::StaticClass(),
        &TKvPID002A_ReceiverSettingsRequestReplyMessage::StaticClass(),
        &TKvPID002A_ReceiverProfileRequestMessage::StaticClass(),
        &TKvPID002A_ReceiverProfileRequestReplyMessage::StaticClass(),
        &TKvPID002A_ReceiverAccountRequestMessage::StaticClass(),
        &TKvPID002A_ReceiverAccountRequestReplyMessage::StaticClass(),
        &TKvPID002A_GenericRequestMessage::StaticClass(),
        &TKvPID002A_GenericRequestReplyMessage::StaticClass(),
    };
    RegisterClasses(classes);
    RegisterPIDFamily(kPID002A, &TKvPID002A_Message::StaticClass());
  });
  RegisterPIDProtocol(kPID002A, [](TPIDXXXX_Protocol_Config* c) { return std::make_unique<TPID002A_CMSControl>(c); });
}

}  // namespace netmoor
