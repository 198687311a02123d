#include "netmoor/core/config_messages.h"

#include "netmoor/core/channel_messages.h"
#include "netmoor/core/debug_messages.h"
#include "netmoor/core/msg_bytes.h"
#include "platform/exception.h"
#include "platform/guid.h"

namespace netmoor {

KV_IMPLEMENT_CLASS_NOPROPS(TKvCancelAllMessage, TKvCancelMessage)

void AddConfigMessageClasses(std::vector<const TKvClassInfo*>& out) {
  out.push_back(&TKvCancelAllMessage::StaticClass());
  AddLocalMessageClasses(out);
}

}  // namespace netmoor

// ---- Cancel, configuration, notification and local-task messages -------------------

namespace netmoor {
namespace {

// The size as a 64-bit integer value, then the bytes (none when 0).
void WriteStreamTail(TKvWriter& writer, const TKvMemoryStream& stream) {
  const int64_t size = const_cast<TKvMemoryStream&>(stream).Size();
  writer.WriteInt64(size);
  if (size > 0) writer.Write(stream.Memory(), size);
}

// Nothing at the end of the input; a negative size or one beyond the input
// raises EReadError.
void ReadStreamTail(TKvReader& reader, TKvMemoryStream& stream) {
  stream.Clear();
  if (reader.AtEnd()) return;
  const int64_t size = reader.ReadInt64();
  if (size < 0 || size > reader.Remaining()) throw platform::EReadError("Stream read error");
  if (size > 0) {
    stream.SetSize(size);
    reader.Read(stream.Memory(), size);
  }
  stream.SetPosition(0);
}

}  // namespace

#define KV_LOCAL_CLASS(Cls, ParentCls) \
  KV_IMPLEMENT_CLASS(Cls, ParentCls)   \
  KV_IMPLEMENT_ASSIGN(Cls, ParentCls)  \
  Cls::Cls() { ApplyDefaults(*this, OwnProperties()); }

// Cancel one request.
KV_IMPLEMENT_CLASS_NOPROPS(TKvCancelMsgMessage, TKvCancelMessage)

void TKvCancelMsgMessage::Assign(const TKvPersistent& source) {
  TKvCancelMessage::Assign(source);
  if (const auto* s = dynamic_cast<const TKvCancelMsgMessage*>(&source)) FTargetGUID = s->FTargetGUID;
}

void TKvCancelMsgMessage::WriteData(TKvWriter& writer) {
  TKvCancelMessage::WriteData(writer);
  writer.WriteString(platform::GUIDToString(FTargetGUID));
}

void TKvCancelMsgMessage::ReadData(TKvReader& reader) {
  TKvCancelMessage::ReadData(reader);
  if (reader.AtEnd() || reader.NextValue() != platform::TValueType::vaString) return;
  const std::string text = reader.ReadString();
  try {
    FTargetGUID = platform::StringToGUID(text);
  } catch (const platform::Exception&) {
    // Not a GUID: the target stays as it is.
  }
}

// Configuration.
KV_LOCAL_CLASS(TKvConfigPanelMessage, TKvConfigMessage)
std::span<const TKvPropInfo> TKvConfigPanelMessage::OwnProperties() {
  using M = TKvConfigPanelMessage;
  static constexpr TKvPropInfo props[] = {
      KvProp<&M::FQueueLowRatio>("QueueLowRatio", 10),
      KvProp<&M::FHeartBeatTimeout>("HeartBeatTimeout", 10000),
      KvProp<&M::FDisconnectionTimeout>("DisconnectionTimeout", 2500),
      KvProp<&M::FEnableMultiCommands>("EnableMultiCommands", true),
      KvProp<&M::FSessionTimeOut>("SessionTimeOut", 0),
  };
  return props;
}

namespace {
constexpr std::string_view kStackTypeNames[] = {
    "csConfigSelectStack_Detect",        "csConfigSelectStack_CorvaneNetwork",
    "csConfigSelectStack_Pravik_37",     "csConfigSelectStack_Pravik_Variable",
    "csConfigSelectStack_IPVANE",        "csConfigSelectStack_CorvaneNetworkOverModem",
    "csConfigSelectStack_RKT3",          "csConfigSelectStack_SMS",
    "csConfigSelectStack_AutSoft",       "csConfigSelectStack_CSMControl",
    "csConfigSelectStack_DetectModem",   "csConfigSelectStack_Unified_LW",
};
constexpr std::string_view kStreamingOptionNames[] = {"csStreaming_NO_ACK_StreamingMode",
                                                      "csStreaming_Use_MSB_InSequence"};
}  // namespace

KV_LOCAL_CLASS(TKvConfigSelectStackMessage, TKvConfigMessage)
std::span<const TKvPropInfo> TKvConfigSelectStackMessage::OwnProperties() {
  using M = TKvConfigSelectStackMessage;
  static constexpr TKvPropInfo props[] = {
      KvProp<&M::FStackOverNK730>("StackOverNK730", true),
      KvEnumProp<&M::FStackType>("StackType", kStackTypeNames, csConfigSelectStack_CorvaneNetwork),
      KvProp<&M::FChannelType>("ChannelType", 0),
      KvProp<&M::FMaxPacketSize>("MaxPacketSize", 0),
      KvSetProp<&M::FStreamingOptions>("StreamingOptions", kStreamingOptionNames, 0),
      KvProp<&M::FEncryptionEnabled>("EncryptionEnabled", true),
  };
  return props;
}

KV_IMPLEMENT_CLASS_NOPROPS(TKvConfigSelectStack_V2_Message, TKvConfigSelectStackMessage)
TKvConfigSelectStack_V2_Message::TKvConfigSelectStack_V2_Message() : FPIDList(std::make_unique<TKvMemoryStream>()) {}
TKvConfigSelectStack_V2_Message::~TKvConfigSelectStack_V2_Message() = default;
void TKvConfigSelectStack_V2_Message::Assign(const TKvPersistent& source) {
  TKvConfigSelectStackMessage::Assign(source);
  if (const auto* s = dynamic_cast<const TKvConfigSelectStack_V2_Message*>(&source); s && s != this)
    FPIDList->AssignBytes(*s->FPIDList);
}
void TKvConfigSelectStack_V2_Message::WriteData(TKvWriter& writer) {
  TKvConfigSelectStackMessage::WriteData(writer);
  WriteStreamTail(writer, *FPIDList);
}
void TKvConfigSelectStack_V2_Message::ReadData(TKvReader& reader) {
  TKvConfigSelectStackMessage::ReadData(reader);
  ReadStreamTail(reader, *FPIDList);
}

// Notifications.
KV_LOCAL_CLASS(TKvNotifyErrorMessage, TKvNotifyMessage)
std::span<const TKvPropInfo> TKvNotifyErrorMessage::OwnProperties() {
  using M = TKvNotifyErrorMessage;
  static constexpr TKvPropInfo props[] = {KvProp<&M::FErrorCode>("ErrorCode", 0)};
  return props;
}

KV_IMPLEMENT_CLASS_NOPROPS(TKvNotifyTasksPendingMessage, TKvNotifyMessage)
TKvNotifyTasksPendingMessage::TKvNotifyTasksPendingMessage() : FTaskList(std::make_unique<TKvMemoryStream>()) {}
TKvNotifyTasksPendingMessage::~TKvNotifyTasksPendingMessage() = default;
void TKvNotifyTasksPendingMessage::Assign(const TKvPersistent& source) {
  TKvNotifyMessage::Assign(source);
  if (const auto* s = dynamic_cast<const TKvNotifyTasksPendingMessage*>(&source); s && s != this)
    FTaskList->AssignBytes(*s->FTaskList);
}
void TKvNotifyTasksPendingMessage::WriteData(TKvWriter& writer) {
  TKvNotifyMessage::WriteData(writer);
  WriteStreamTail(writer, *FTaskList);
}
void TKvNotifyTasksPendingMessage::ReadData(TKvReader& reader) {
  TKvNotifyMessage::ReadData(reader);
  ReadStreamTail(reader, *FTaskList);
}

KV_IMPLEMENT_CLASS_NOPROPS(TKvDetectCorvaneDevice, TKvStreamMessage)

// Local tasks.
KV_LOCAL_CLASS(TKvHearthMessage, TKvAssyncTaskMessage)
std::span<const TKvPropInfo> TKvHearthMessage::OwnProperties() {
  using M = TKvHearthMessage;
  static constexpr TKvPropInfo props[] = {
      KvStrProp<&M::FServerName>("ServerName", kDefaultHomeServiceHost),
      KvProp<&M::FServerPort>("ServerPort", 80),
      KvStrProp<&M::FUserName>("UserName", ""),
      KvStrProp<&M::FPassword>("Password", ""),
      KvStrProp<&M::FMacAddress>("MacAddress", ""),
      KvStrProp<&M::FSiteID>("SiteID", ""),
      KvStrProp<&M::FServerAPIName>("ServerAPIName", kDefaultHomeServiceAPI),
      KvStrProp<&M::FEmailAddress>("EmailAddress", ""),
      KvStrProp<&M::FModuleType>("ModuleType", "NK374"),
      KvStrProp<&M::FTurnServerAddr>("TurnServerAddr", kDefaultHearthTurnHost),
      KvProp<&M::FTurnServerPort>("TurnServerPort", 3478),
      KvStrProp<&M::FTurnXORaddr>("TurnXORaddr", ""),
      KvProp<&M::FTurnPollingInterval>("TurnPollingInterval", 600),
      KvStrProp<&M::FPanelSerialNo>("PanelSerialNo", ""),
      KvProp<&M::FUseSiteID>("UseSiteID", true),
  };
  return props;
}

KV_IMPLEMENT_CLASS(TKvQueryDNSMessage, TKvHearthMessage)
KV_IMPLEMENT_ASSIGN(TKvQueryDNSMessage, TKvHearthMessage)
TKvQueryDNSMessage::TKvQueryDNSMessage() {
  ApplyDefaults(*this, OwnProperties());
  FEmailAddress.clear();
  FTurnXORaddr.clear();
  FPanelSerialNo.clear();
}
std::span<const TKvPropInfo> TKvQueryDNSMessage::OwnProperties() {
  using M = TKvQueryDNSMessage;
  static constexpr TKvPropInfo props[] = {
      KvStrProp<&M::FIPAddress>("IPAddress", ""),
      KvProp<&M::FIPPort>("IPPort", 0),
      KvProp<&M::FTask>("Task", 0),
  };
  return props;
}

KV_LOCAL_CLASS(TKvHearthRegisterMessage, TKvHearthMessage)
std::span<const TKvPropInfo> TKvHearthRegisterMessage::OwnProperties() {
  using M = TKvHearthRegisterMessage;
  static constexpr TKvPropInfo props[] = {
      KvStrProp<&M::FProductType>("ProductType", ""),
      KvProp<&M::FPCPort>("PCPort", 11000),
      KvProp<&M::FHTTPPort>("HTTPPort", 80),
  };
  return props;
}

KV_LOCAL_CLASS(TKvBroadcastMessage, TKvAssyncTaskMessage)
std::span<const TKvPropInfo> TKvBroadcastMessage::OwnProperties() {
  using M = TKvBroadcastMessage;
  static constexpr TKvPropInfo props[] = {
      KvStrProp<&M::FAddress>("Address", "255.255.255.255"),
      KvProp<&M::FPort>("Port", 10000),
      KvStrProp<&M::FCommand>("Command", "corvaneip?"),
      KvStrProp<&M::FModuleList>("ModuleList", ""),
  };
  return props;
}

KV_LOCAL_CLASS(TKvIPConfigMessage, TKvAssyncTaskMessage)
std::span<const TKvPropInfo> TKvIPConfigMessage::OwnProperties() {
  using M = TKvIPConfigMessage;
  static constexpr TKvPropInfo props[] = {
      KvStrProp<&M::FAddress>("Address", "255.255.255.255"),
      KvProp<&M::FPort>("Port", 10000),
      KvProp<&M::FConfigure>("Configure", false),
      KvStrProp<&M::FPassword>("Password", ""),
      KvStrProp<&M::FModAddress>("ModAddress", ""),
      KvStrProp<&M::FModType>("ModType", ""),
      KvStrProp<&M::FModSubnet>("ModSubnet", ""),
      KvStrProp<&M::FModGateway>("ModGateway", ""),
      KvStrProp<&M::FModDNS>("ModDNS", ""),
      KvProp<&M::FModHTTPPort>("ModHTTPPort", 80),
      KvProp<&M::FModUseHTTPS>("ModUseHTTPS", false),
      KvProp<&M::FModHTTPSPort>("ModHTTPSPort", 443),
      KvProp<&M::FModPCPort>("ModPCPort", 0),
      KvProp<&M::FModDHCP>("ModDHCP", true),
      KvProp<&M::FModEnableService>("ModEnableService", false),
      KvProp<&M::FModPollingTime>("ModPollingTime", 5),
      KvStrProp<&M::FModSystemInfo>("ModSystemInfo", ""),
      KvStrProp<&M::FModSiteName>("ModSiteName", ""),
      KvStrProp<&M::FModMacAddress>("ModMacAddress", ""),
      KvStrProp<&M::FModSoftwareVersion>("ModSoftwareVersion", ""),
      KvStrProp<&M::FModLanguage>("ModLanguage", ""),
      KvProp<&M::FCameraPIRData>("CameraPIRData", false),
      KvProp<&M::FTimeOut>("TimeOut", 60),
  };
  return props;
}

KV_IMPLEMENT_CLASS(TKvEncryptBufferMessage, TKvActionMessage)
TKvEncryptBufferMessage::TKvEncryptBufferMessage()
    : FEncryptionKey(std::make_unique<TKvMemoryStream>()), FEncryptionBuffer(std::make_unique<TKvMemoryStream>()) {
  ApplyDefaults(*this, OwnProperties());
}
TKvEncryptBufferMessage::~TKvEncryptBufferMessage() = default;
std::span<const TKvPropInfo> TKvEncryptBufferMessage::OwnProperties() {
  using M = TKvEncryptBufferMessage;
  static constexpr TKvPropInfo props[] = {KvProp<&M::FEncryptionType>("EncryptionType", 1)};
  return props;
}
void TKvEncryptBufferMessage::Assign(const TKvPersistent& source) {
  TKvActionMessage::Assign(source);
  if (const auto* s = dynamic_cast<const TKvEncryptBufferMessage*>(&source)) FEncryptionType = s->FEncryptionType;
}
void TKvEncryptBufferMessage::SetKeyText(const std::string& text, bool isHex) {
  FEncryptionKey->Clear();
  if (isHex) {
    MsgUUDecode(text, *FEncryptionKey);
  } else if (!text.empty()) {
    FEncryptionKey->WriteBuffer(text.data(), static_cast<int32_t>(text.size()));
    FEncryptionKey->SetPosition(0);
  }
}

KV_IMPLEMENT_CLASS(TKvEncryptRegisterPanelMessage, TKvEncryptBufferMessage)
KV_IMPLEMENT_ASSIGN(TKvEncryptRegisterPanelMessage, TKvEncryptBufferMessage)
TKvEncryptRegisterPanelMessage::TKvEncryptRegisterPanelMessage() {
  ApplyDefaults(*this, OwnProperties());
  SetKeyText(kDefaultRegistrationKeyText, true);
}
std::span<const TKvPropInfo> TKvEncryptRegisterPanelMessage::OwnProperties() {
  using M = TKvEncryptRegisterPanelMessage;
  static constexpr TKvPropInfo props[] = {
      KvStrProp<&M::FServerAddress>("ServerAddress", kDefaultRegistrationHost),
      KvProp<&M::FServerPort>("ServerPort", 80),
      KvStrProp<&M::FServerPage>("ServerPage", "SovraRegistration/Registration.asp"),
      KvStrProp<&M::FSerialNo>("SerialNo", ""),
      KvStrProp<&M::FURL>("URL", ""),
  };
  return props;
}

// The classes of this unit after TKvCancelAllMessage, in registration order.
void AddLocalMessageClasses(std::vector<const TKvClassInfo*>& out) {
  const TKvClassInfo* classes[] = {
      &TKvConfigPanelMessage::StaticClass(),         &TKvConfigSelectStackMessage::StaticClass(),
      &TKvConfigSelectStack_V2_Message::StaticClass(), &TKvCancelMsgMessage::StaticClass(),
      &TKvHearthMessage::StaticClass(),              &TKvQueryDNSMessage::StaticClass(),
      &TKvBroadcastMessage::StaticClass(),           &TKvIPConfigMessage::StaticClass(),
      &TKvHearthRegisterMessage::StaticClass(),      &TKvEncryptBufferMessage::StaticClass(),
      &TKvEncryptRegisterPanelMessage::StaticClass(), &TKvDetectCorvaneDevice::StaticClass(),
      &TKvNotifyErrorMessage::StaticClass(),         &TKvNotifyTasksPendingMessage::StaticClass(),
  };
  out.insert(out.end(), std::begin(classes), std::end(classes));
  AddChannelMessageClasses(out);
  AddDebugMessageClasses(out);
}

}  // namespace netmoor
