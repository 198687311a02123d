#include "netmoor/stack/nk730_messages.h"

#include <mutex>

#include "netmoor/core/class_registry.h"
#include "netmoor/core/result_codes.h"
#include "netmoor/stack/pid_protocol.h"

namespace netmoor {

std::string NK730ResultCodeToStr(uint32_t code) {
  switch (code) {
    case E_NK730_BAD_RESULT: return "E_NK730_BAD_RESULT";
    case E_NK730_WEB_PAGE_IN_USE: return "E_NK730_WEB_PAGE_IN_USE";
    case E_NK730_BAD_USERNAME: return "E_NK730_BAD_USERNAME";
    case E_NK730_BAD_PASSWORD: return "E_NK730_BAD_PASSWORD";
    case E_NK730_TESSARY_IN_USE: return "E_NK730_TESSARY_IN_USE";
    case E_NK730_COMMAND_TIMEOUT: return "E_NK730_COMMAND_TIMEOUT";
    case E_NK730_PACKET_FORMAT: return "E_NK730_PACKET_FORMAT";
    case E_NK730_PACKET_LENGTH: return "E_NK730_PACKET_LENGTH";
    case E_NK730_PACKET_STARTBYTE: return "E_NK730_PACKET_STARTBYTE";
    case E_NK730_PACKET_DESTINATION: return "E_NK730_PACKET_DESTINATION";
    case E_NK730_PACKET_WRONG_COMMAND: return "E_NK730_PACKET_WRONG_COMMAND";
    case E_NK730_USE_CONNECT_EX: return "E_NK730_USE_CONNECT_EX";
    case E_NK730_DATA_LENGTH: return "E_NK730_DATA_LENGTH";
    case E_NK730_ACQUIRE_REFUSED: return "E_NK730_ACQUIRE_REFUSED";
    case E_NK730_IPDUMP_ALREADY: return "E_NK730_IPDUMP_ALREADY";
    case E_NK730_IPDUMP_TOO_MANY: return "E_NK730_IPDUMP_TOO_MANY";
    case E_NK730_IPDUMP_NO_RIGHTS: return "E_NK730_IPDUMP_NO_RIGHTS";
    case E_NK730_IPDUMP_INVALID_TYPE: return "E_NK730_IPDUMP_INVALID_TYPE";
    case E_NK730_IPDUMP_CANNOT_SOCK: return "E_NK730_IPDUMP_CANNOT_SOCK";
    case 0x83000015u: return "E_NK730_USUPPORTED_ENCRYPTION";
    default: return {};
  }
}

KV_IMPLEMENT_CLASS_NOPROPS(TKvNK730_Message, TKvCustomMessage)

std::string TKvNK730_Message::GetResultCodeText(int32_t code) const {
  std::string name = NK730ResultCodeToStr(static_cast<uint32_t>(code));
  return name.empty() ? TKvCustomMessage::GetResultCodeText(code) : name;
}

// ---- Raw command ----------------------------------------------------------------------------

KV_IMPLEMENT_CLASS(TKvNK730_RawCommandMessage, TKvNK730_Message)
TKvNK730_RawCommandMessage::TKvNK730_RawCommandMessage() : FData(std::make_unique<TKvMemoryStream>()) {
  ApplyDefaults(*this, OwnProperties());
}
TKvNK730_RawCommandMessage::~TKvNK730_RawCommandMessage() = default;
std::span<const TKvPropInfo> TKvNK730_RawCommandMessage::OwnProperties() {
  using M = TKvNK730_RawCommandMessage;
  static constexpr TKvPropInfo props[] = {KvProp<&M::FTimeout>("Timeout", 5000)};
  return props;
}
void TKvNK730_RawCommandMessage::Assign(const TKvPersistent& source) {
  TKvNK730_Message::Assign(source);
  const auto* s = dynamic_cast<const TKvNK730_RawCommandMessage*>(&source);
  if (!s || s == this) return;
  CopyProperties(*this, *s, OwnProperties());
  FData->AssignBytes(*s->FData);
}
void TKvNK730_RawCommandMessage::WriteData(TKvWriter& writer) {
  TKvNK730_Message::WriteData(writer);
  WriteMessageBlock(writer, *FData);
}
void TKvNK730_RawCommandMessage::ReadData(TKvReader& reader) {
  TKvNK730_Message::ReadData(reader);
  ReadMessageBlock(reader, *FData);
}

// ---- Log-on and the simple commands ------------------------------------------------------------

KV_IMPLEMENT_PROPS(TKvNK730_ConnectMessage, TKvNK730_Message, KvProp<&M::FInstallerMode>("InstallerMode", false),
                   KvStrProp<&M::FUserName>("UserName", ""), KvStrProp<&M::FPassword>("Password", ""),
                   KvProp<&M::FEncrypted>("Encrypted", true), KvProp<&M::FEncryptionType>("EncryptionType", 1))
KV_IMPLEMENT_CLASS_NOPROPS(TKvVRG_ConnectMessage, TKvNK730_ConnectMessage)
KV_IMPLEMENT_PROPS(TKvNK730_DisconnectMessage, TKvNK730_Message, KvProp<&M::FSilentMode>("SilentMode", false))
KV_IMPLEMENT_PROPS(TKvNK730_UserLabelMessage, TKvNK730_Message, KvStrProp<&M::FUserLabel>("UserLabel", ""))
KV_IMPLEMENT_PROPS(TKvNK730_KeepAliveMessage, TKvNK730_Message, KvProp<&M::FSessionTimeOut>("SessionTimeOut", 0))
KV_IMPLEMENT_PROPS(TKvNK730_AcquireMessage, TKvNK730_Message,
                   KvStrProp<&M::FCurrentUserLabel>("CurrentUserLabel", ""))
KV_IMPLEMENT_CLASS_NOPROPS(TKvNK730_ReleaseMessage, TKvNK730_Message)

// ---- Panel keep-alive ------------------------------------------------------------------------------

KV_IMPLEMENT_CLASS(TKvNK730_PanelKeepAliveMessage, TKvNK730_Message)
TKvNK730_PanelKeepAliveMessage::TKvNK730_PanelKeepAliveMessage() : FData(std::make_unique<TKvMemoryStream>()) {
  ApplyDefaults(*this, OwnProperties());
}
TKvNK730_PanelKeepAliveMessage::~TKvNK730_PanelKeepAliveMessage() = default;
std::span<const TKvPropInfo> TKvNK730_PanelKeepAliveMessage::OwnProperties() {
  using M = TKvNK730_PanelKeepAliveMessage;
  static constexpr TKvPropInfo props[] = {KvProp<&M::FEnable>("Enable", false), KvProp<&M::FDelay>("Delay", 0)};
  return props;
}
void TKvNK730_PanelKeepAliveMessage::Assign(const TKvPersistent& source) {
  TKvNK730_Message::Assign(source);
  const auto* s = dynamic_cast<const TKvNK730_PanelKeepAliveMessage*>(&source);
  if (!s || s == this) return;
  CopyProperties(*this, *s, OwnProperties());
  FData->AssignBytes(*s->FData);
}
void TKvNK730_PanelKeepAliveMessage::WriteData(TKvWriter& writer) {
  TKvNK730_Message::WriteData(writer);
  WriteMessageBlock(writer, *FData);
}
void TKvNK730_PanelKeepAliveMessage::ReadData(TKvReader& reader) {
  TKvNK730_Message::ReadData(reader);
  ReadMessageBlock(reader, *FData);
}

KV_IMPLEMENT_PROPS(TKvNK730_ResetMessage, TKvNK730_Message, KvStrProp<&M::FPassword>("Password", ""))
KV_IMPLEMENT_PROPS(TKvNK730_BaudRateMessage, TKvNK730_Message, KvProp<&M::FBaudRateType>("BaudRateType", 0))
KV_IMPLEMENT_PROPS(TKvNK730_IPDumpMessage, TKvNK730_Message, KvProp<&M::FEnable>("Enable", false),
                   KvProp<&M::FDumpType>("DumpType", 0))
KV_IMPLEMENT_PROPS(TKvNK730_IPDumpExMessage, TKvNK730_IPDumpMessage, KvStrProp<&M::FIPAddress>("IPAddress", ""),
                   KvProp<&M::FIPPort>("IPPort", 0))
KV_IMPLEMENT_PROPS(TKvNK730_WebPageConnectMessage, TKvNK730_Message,
                   KvProp<&M::FConnectionResponse>("ConnectionResponse", 255),
                   KvStrProp<&M::FPanelUserCode>("PanelUserCode", ""))
KV_IMPLEMENT_CLASS_NOPROPS(TKvNK730_WebPageDisconnectMessage, TKvNK730_Message)

void AddNK730MessageClasses(std::vector<const TKvClassInfo*>& out) {
  static const TKvClassInfo* const classes[] = {
      &TKvNK730_Message::StaticClass(),
      &TKvNK730_RawCommandMessage::StaticClass(),
      &TKvNK730_ConnectMessage::StaticClass(),
      &TKvNK730_DisconnectMessage::StaticClass(),
      &TKvNK730_UserLabelMessage::StaticClass(),
      &TKvNK730_KeepAliveMessage::StaticClass(),
      &TKvNK730_AcquireMessage::StaticClass(),
      &TKvNK730_ReleaseMessage::StaticClass(),
      &TKvNK730_PanelKeepAliveMessage::StaticClass(),
      &TKvNK730_ResetMessage::StaticClass(),
      &TKvNK730_BaudRateMessage::StaticClass(),
      &TKvNK730_IPDumpMessage::StaticClass(),
      &TKvNK730_IPDumpExMessage::StaticClass(),
      &TKvNK730_WebPageConnectMessage::StaticClass(),
      &TKvNK730_WebPageDisconnectMessage::StaticClass(),
      &TKvVRG_ConnectMessage::StaticClass(),
  };
  out.insert(out.end(), std::begin(classes), std::end(classes));
}

void RegisterNK730Messages() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::vector<const TKvClassInfo*> classes;
    AddNK730MessageClasses(classes);
    RegisterClasses(classes);
  });
}

}  // namespace netmoor
