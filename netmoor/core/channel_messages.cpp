#include "netmoor/core/channel_messages.h"

#include "platform/exception.h"

namespace netmoor {

// A class with a property table: class reference, defaults in the constructor, Assign.
#define KV_CHANNEL_CLASS(Cls, ParentCls)            \
  KV_IMPLEMENT_CLASS(Cls, ParentCls)                \
  KV_IMPLEMENT_ASSIGN(Cls, ParentCls)               \
  Cls::Cls() { ApplyDefaults(*this, OwnProperties()); }

KV_IMPLEMENT_CLASS_NOPROPS(TKvChannel_Message, TKvCustomMessage)
KV_IMPLEMENT_CLASS_NOPROPS(TKvChannel_Progress, TKvCustomProgress)
KV_IMPLEMENT_CLASS_NOPROPS(TKvChannel_ModemMessage, TKvChannel_Message)
KV_IMPLEMENT_CLASS_NOPROPS(TKvChannel_ModemRingDetected, TKvChannel_ModemMessage)
KV_IMPLEMENT_CLASS_NOPROPS(TKvChannel_DisconnectMessage, TKvChannel_Message)
KV_IMPLEMENT_CLASS_NOPROPS(TKvChannel_AcceptIncomingSocketConnectionMessage, TKvChannel_ConnectSocketMessage)

TKvChannel_DisconnectMessage::TKvChannel_DisconnectMessage() { FPriority = 0; }

KV_IMPLEMENT_CLASS(TKvChannel_ConnectMessage, TKvChannel_Message)
KV_IMPLEMENT_ASSIGN(TKvChannel_ConnectMessage, TKvChannel_Message)
TKvChannel_ConnectMessage::TKvChannel_ConnectMessage() {
  ApplyDefaults(*this, OwnProperties());
  FPriority = 0;
}
std::span<const TKvPropInfo> TKvChannel_ConnectMessage::OwnProperties() {
  using M = TKvChannel_ConnectMessage;
  static constexpr TKvPropInfo props[] = {KvProp<&M::FInnactivityTimeout>("InnactivityTimeout", 30000)};
  return props;
}

KV_CHANNEL_CLASS(TKvChannel_ConnectSerialMessage, TKvChannel_ConnectMessage)
std::span<const TKvPropInfo> TKvChannel_ConnectSerialMessage::OwnProperties() {
  using M = TKvChannel_ConnectSerialMessage;
  static constexpr TKvPropInfo props[] = {
      KvProp<&M::FSerialPort>("SerialPort", 1),
      KvProp<&M::FSerialAutoDetect>("SerialAutoDetect", false),
      KvProp<&M::FBaudRate>("BaudRate", 0),
      KvProp<&M::FInterCommandDelay>("InterCommandDelay", 0),
      KvProp<&M::FShareMode>("ShareMode", 0),
  };
  return props;
}

KV_CHANNEL_CLASS(TKvChannel_ConnectGPRSModemMessage, TKvChannel_ConnectSerialMessage)
std::span<const TKvPropInfo> TKvChannel_ConnectGPRSModemMessage::OwnProperties() {
  using M = TKvChannel_ConnectGPRSModemMessage;
  static constexpr TKvPropInfo props[] = {
      KvStrProp<&M::FPhoneNumber>("PhoneNumber", ""),
      KvStrProp<&M::FSimCardPIN>("SimCardPIN", ""),
      KvProp<&M::FRSSI>("RSSI", 0),
      KvProp<&M::FChannelBitErrorRate>("ChannelBitErrorRate", 0),
  };
  return props;
}

KV_CHANNEL_CLASS(TKvChannel_ModemConnectMessage, TKvChannel_ConnectSerialMessage)
std::span<const TKvPropInfo> TKvChannel_ModemConnectMessage::OwnProperties() {
  using M = TKvChannel_ModemConnectMessage;
  static constexpr TKvPropInfo props[] = {
      KvStrProp<&M::FModemName>("ModemName", ""),
      KvProp<&M::FModemAlreadyConfigured>("ModemAlreadyConfigured", false),
      KvStrProp<&M::FPanelPhoneNumber>("PanelPhoneNumber", ""),
      KvStrProp<&M::FPCPhoneNumber>("PCPhoneNumber", ""),
      KvProp<&M::FCallBack>("CallBack", false),
      KvProp<&M::FAutoBufferTransmission>("AutoBufferTransmission", false),
      KvProp<&M::FAnsweringMachineOverride>("AnsweringMachineOverride", false),
      KvProp<&M::FModemResponse>("ModemResponse", 10),
      KvProp<&M::FModemSpeakerOptions>("ModemSpeakerOptions", 0),
      KvProp<&M::FModemSpeakerVolume>("ModemSpeakerVolume", 0),
      KvProp<&M::FATCommandMaxDelay>("ATCommandMaxDelay", 0),
      KvProp<&M::FATCharacterDelay>("ATCharacterDelay", 0),
      KvProp<&M::FReverseMode>("ReverseMode", 0),
      KvProp<&M::FDialingCondition>("DialingCondition", 0),
      KvProp<&M::FDialingMethod>("DialingMethod", 0),
      KvProp<&M::FEnableCallWaiting>("EnableCallWaiting", false),
      KvStrProp<&M::FCallWaitingSequence>("CallWaitingSequence", ""),
      KvProp<&M::FNumberOfRingsBeforeAnswer>("NumberOfRingsBeforeAnswer", 0),
      KvStrProp<&M::FConfigurationStrings>("ConfigurationStrings", ""),
      KvProp<&M::FModemId>("ModemId", 0),
      KvProp<&M::FAMODelay>("AMODelay", 0),
  };
  return props;
}

KV_CHANNEL_CLASS(TKvChannel_ModemConfigureMessage, TKvChannel_ModemMessage)
std::span<const TKvPropInfo> TKvChannel_ModemConfigureMessage::OwnProperties() {
  using M = TKvChannel_ModemConfigureMessage;
  static constexpr TKvPropInfo props[] = {KvStrProp<&M::FConfigurationString>("ConfigurationString", "")};
  return props;
}

KV_CHANNEL_CLASS(TKvChannel_ModemDialMessage, TKvChannel_ModemMessage)
std::span<const TKvPropInfo> TKvChannel_ModemDialMessage::OwnProperties() {
  using M = TKvChannel_ModemDialMessage;
  static constexpr TKvPropInfo props[] = {
      KvStrProp<&M::FPanelPhoneNumber>("PanelPhoneNumber", ""),
      KvProp<&M::FModemReverseCommand>("ModemReverseCommand", 0),
      KvProp<&M::FModemDialingMethod>("ModemDialingMethod", 0),
      KvProp<&M::FModemDialingStep>("ModemDialingStep", 0),
  };
  return props;
}

KV_CHANNEL_CLASS(TKvChannel_ModemWaitForCallMessage, TKvChannel_ModemMessage)
std::span<const TKvPropInfo> TKvChannel_ModemWaitForCallMessage::OwnProperties() {
  using M = TKvChannel_ModemWaitForCallMessage;
  static constexpr TKvPropInfo props[] = {KvProp<&M::FNbRingsToAnswer>("NbRingsToAnswer", 2)};
  return props;
}

KV_CHANNEL_CLASS(TKvChannel_ModemSetCommandModeMessage, TKvChannel_ModemMessage)
std::span<const TKvPropInfo> TKvChannel_ModemSetCommandModeMessage::OwnProperties() {
  using M = TKvChannel_ModemSetCommandModeMessage;
  static constexpr TKvPropInfo props[] = {KvStrProp<&M::FConfigurationString>("ConfigurationString", "")};
  return props;
}

KV_CHANNEL_CLASS(TKvChannel_ModemHangupMessage, TKvChannel_ModemMessage)
std::span<const TKvPropInfo> TKvChannel_ModemHangupMessage::OwnProperties() {
  using M = TKvChannel_ModemHangupMessage;
  static constexpr TKvPropInfo props[] = {KvStrProp<&M::FConfigurationString>("ConfigurationString", "")};
  return props;
}

KV_CHANNEL_CLASS(TKvChannel_ModemRequestMessage, TKvChannel_ModemConfigureMessage)
std::span<const TKvPropInfo> TKvChannel_ModemRequestMessage::OwnProperties() {
  using M = TKvChannel_ModemRequestMessage;
  static constexpr TKvPropInfo props[] = {KvStrProp<&M::FModemAnswer>("ModemAnswer", "")};
  return props;
}

KV_CHANNEL_CLASS(TKvChannel_ConnectSocketMessage, TKvChannel_ConnectMessage)
std::span<const TKvPropInfo> TKvChannel_ConnectSocketMessage::OwnProperties() {
  using M = TKvChannel_ConnectSocketMessage;
  static constexpr TKvPropInfo props[] = {
      KvStrProp<&M::FAddress, &M::SetAddress>("Address"),
      KvProp<&M::FPort>("Port", 11000),
      KvProp<&M::FUDP>("UDP", false),
      KvProp<&M::FUseKeepAlive>("UseKeepAlive", false),
      KvProp<&M::FKeepAliveTime>("KeepAliveTime", 10000),
      KvProp<&M::FKeepAliveInterval>("KeepAliveInterval", 1000),
      KvProp<&M::FUseTurnServer>("UseTurnServer", false),
      KvStrProp<&M::FTurnServerAddr>("TurnServerAddr", kDefaultTurnServerHost),
      KvProp<&M::FTurnServerPort>("TurnServerPort", 3478),
      KvStrProp<&M::FTurnXorAddr>("TurnXorAddr", ""),
      KvProp<&M::FTurnPollingInterval>("TurnPollingInterval", 600),
  };
  return props;
}

KV_CHANNEL_CLASS(TKvChannel_ListenSocketMessage, TKvChannel_ConnectMessage)
std::span<const TKvPropInfo> TKvChannel_ListenSocketMessage::OwnProperties() {
  using M = TKvChannel_ListenSocketMessage;
  static constexpr TKvPropInfo props[] = {
      KvProp<&M::FPort>("Port", 15000),
      KvProp<&M::FUDP>("UDP", false),
      KvProp<&M::FEnableAccept>("EnableAccept", true),
      KvStrProp<&M::FBindAddress>("BindAddress", ""),
  };
  return props;
}

KV_IMPLEMENT_CLASS(TKvChannel_RawCommandMessage, TKvChannel_Message)
KV_IMPLEMENT_ASSIGN(TKvChannel_RawCommandMessage, TKvChannel_Message)
TKvChannel_RawCommandMessage::TKvChannel_RawCommandMessage() : FData(std::make_unique<TKvMemoryStream>()) {
  ApplyDefaults(*this, OwnProperties());
}
TKvChannel_RawCommandMessage::~TKvChannel_RawCommandMessage() = default;
std::span<const TKvPropInfo> TKvChannel_RawCommandMessage::OwnProperties() {
  using M = TKvChannel_RawCommandMessage;
  static constexpr TKvPropInfo props[] = {KvProp<&M::FTimeout>("Timeout", 5000)};
  return props;
}

void TKvChannel_RawCommandMessage::WriteData(TKvWriter& writer) {
  TKvChannel_Message::WriteData(writer);
  const int64_t size = FData->Size();
  writer.WriteInt64(size);
  if (size > 0) writer.Write(FData->Memory(), size);
}

void TKvChannel_RawCommandMessage::ReadData(TKvReader& reader) {
  TKvChannel_Message::ReadData(reader);
  FData->Clear();
  if (!reader.AtEnd()) {
    const int64_t size = reader.ReadInt64();
    if (size < 0 || size > reader.Remaining()) throw platform::EReadError("Stream read error");
    FData->SetSize(size);
    if (size > 0) reader.Read(FData->Memory(), size);
  }
  FData->SetPosition(0);
}

KV_CHANNEL_CLASS(TKvChannel_ServerMessage, TKvBatchMessage)
std::span<const TKvPropInfo> TKvChannel_ServerMessage::OwnProperties() {
  using M = TKvChannel_ServerMessage;
  static constexpr TKvPropInfo props[] = {
      KvStrProp<&M::FIPAddress>("IPAddress", ""),
      KvProp<&M::FIPPort>("IPPort", 0),
      KvStrProp<&M::FMACAddress>("MACAddress", ""),
  };
  return props;
}

KV_CHANNEL_CLASS(TKvChannel_SerialBaudrateSelectMessage, TKvChannel_Message)
std::span<const TKvPropInfo> TKvChannel_SerialBaudrateSelectMessage::OwnProperties() {
  using M = TKvChannel_SerialBaudrateSelectMessage;
  static constexpr TKvPropInfo props[] = {KvProp<&M::FBaudRate>("BaudRate", 115200)};
  return props;
}

KV_IMPLEMENT_CLASS(TKvChannel_ConnectGPRSSocketMessage, TKvChannel_ConnectSocketMessage)
KV_IMPLEMENT_ASSIGN(TKvChannel_ConnectGPRSSocketMessage, TKvChannel_ConnectSocketMessage)
TKvChannel_ConnectGPRSSocketMessage::TKvChannel_ConnectGPRSSocketMessage() {
  ApplyDefaults(*this, OwnProperties());
  FPort = 10000;
}
std::span<const TKvPropInfo> TKvChannel_ConnectGPRSSocketMessage::OwnProperties() {
  using M = TKvChannel_ConnectGPRSSocketMessage;
  static constexpr TKvPropInfo props[] = {
      KvProp<&M::FCallBackPort>("CallBackPort", 15000),
      KvStrProp<&M::FCallBackAddress>("CallBackAddress", "192.168.0.1"),
  };
  return props;
}

KV_CHANNEL_CLASS(TKvChannel_SocketClosedMessage, TKvChannel_Progress)
std::span<const TKvPropInfo> TKvChannel_SocketClosedMessage::OwnProperties() {
  using M = TKvChannel_SocketClosedMessage;
  static constexpr TKvPropInfo props[] = {KvProp<&M::FReason>("Reason", 0)};
  return props;
}

KV_CHANNEL_CLASS(TKvChannel_SwitchServerMode, TKvChannel_Message)
std::span<const TKvPropInfo> TKvChannel_SwitchServerMode::OwnProperties() {
  using M = TKvChannel_SwitchServerMode;
  static constexpr TKvPropInfo props[] = {KvProp<&M::FServerMode>("ServerMode", false)};
  return props;
}

void AddChannelMessageClasses(std::vector<const TKvClassInfo*>& out) {
  const TKvClassInfo* classes[] = {
      &TKvChannel_Message::StaticClass(),
      &TKvChannel_Progress::StaticClass(),
      &TKvChannel_ConnectMessage::StaticClass(),
      &TKvChannel_ConnectSerialMessage::StaticClass(),
      &TKvChannel_ConnectGPRSModemMessage::StaticClass(),
      &TKvChannel_ModemConnectMessage::StaticClass(),
      &TKvChannel_ModemMessage::StaticClass(),
      &TKvChannel_ModemConfigureMessage::StaticClass(),
      &TKvChannel_ModemDialMessage::StaticClass(),
      &TKvChannel_ModemWaitForCallMessage::StaticClass(),
      &TKvChannel_ModemRingDetected::StaticClass(),
      &TKvChannel_ModemSetCommandModeMessage::StaticClass(),
      &TKvChannel_ModemHangupMessage::StaticClass(),
      &TKvChannel_ModemRequestMessage::StaticClass(),
      &TKvChannel_ConnectSocketMessage::StaticClass(),
      &TKvChannel_ListenSocketMessage::StaticClass(),
      &TKvChannel_DisconnectMessage::StaticClass(),
      &TKvChannel_RawCommandMessage::StaticClass(),
      &TKvChannel_ServerMessage::StaticClass(),
      &TKvChannel_SerialBaudrateSelectMessage::StaticClass(),
      &TKvChannel_ConnectGPRSSocketMessage::StaticClass(),
      &TKvChannel_AcceptIncomingSocketConnectionMessage::StaticClass(),
      &TKvChannel_SocketClosedMessage::StaticClass(),
      &TKvChannel_SwitchServerMode::StaticClass(),
  };
  out.insert(out.end(), std::begin(classes), std::end(classes));
}

}  // namespace netmoor
