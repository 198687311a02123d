#include "netmoor/core/debug_messages.h"

namespace netmoor {

#define KV_DEBUG_CLASS(Cls, ParentCls) \
  KV_IMPLEMENT_CLASS(Cls, ParentCls)   \
  KV_IMPLEMENT_ASSIGN(Cls, ParentCls)  \
  Cls::Cls() { ApplyDefaults(*this, OwnProperties()); }

KV_DEBUG_CLASS(TKvDebugMessage, TKvCustomMessage)
std::span<const TKvPropInfo> TKvDebugMessage::OwnProperties() {
  using M = TKvDebugMessage;
  static constexpr TKvPropInfo props[] = {
      KvProp<&M::FEnable>("Enable", false),
      KvProp<&M::FEncrypted>("Encrypted", false),
  };
  return props;
}

KV_IMPLEMENT_CLASS_NOPROPS(TKvDebugODSMessage, TKvDebugMessage)

KV_DEBUG_CLASS(TKvDebugFileMessage, TKvDebugMessage)
std::span<const TKvPropInfo> TKvDebugFileMessage::OwnProperties() {
  using M = TKvDebugFileMessage;
  static constexpr TKvPropInfo props[] = {
      KvStrProp<&M::FDirectory>("Directory", ""),
      KvStrProp<&M::FFileName>("FileName", ""),
      KvStrProp<&M::FFileExtension>("FileExtension", "cnlog"),
      KvProp<&M::FMaxDiskSizeInMB>("MaxDiskSizeInMB", 2048),
      KvProp<&M::FFileLifeTimeInDays>("FileLifeTimeInDays", 30),
      KvProp<&M::FFileIntervalHourMinutes>("FileIntervalHourMinutes", 0),
  };
  return props;
}

KV_DEBUG_CLASS(TKvDebugSocketMessage, TKvDebugMessage)
std::span<const TKvPropInfo> TKvDebugSocketMessage::OwnProperties() {
  using M = TKvDebugSocketMessage;
  static constexpr TKvPropInfo props[] = {
      KvStrProp<&M::FAddress>("Address", ""),
      KvProp<&M::FPort>("Port", 22000),
      KvProp<&M::FUDP>("UDP", true),
  };
  return props;
}

KV_IMPLEMENT_CLASS_NOPROPS(TKvDebugApplicationDelegateMessage, TKvDebugMessage)
TKvDebugApplicationDelegateMessage::TKvDebugApplicationDelegateMessage() = default;
void TKvDebugApplicationDelegateMessage::Assign(const TKvPersistent& source) {
  TKvDebugMessage::Assign(source);
  if (const auto* s = dynamic_cast<const TKvDebugApplicationDelegateMessage*>(&source); s && s != this)
    FDelegate = s->FDelegate;
}

KV_DEBUG_CLASS(TKvDebugChannelMessage, TKvDebugMessage)
std::span<const TKvPropInfo> TKvDebugChannelMessage::OwnProperties() {
  using M = TKvDebugChannelMessage;
  static constexpr TKvPropInfo props[] = {
      KvProp<&M::FPostConnect>("PostConnect", false),
      KvProp<&M::FPostDisconnect>("PostDisconnect", false),
      KvProp<&M::FPostTransmit>("PostTransmit", false),
      KvProp<&M::FPostReceive>("PostReceive", false),
  };
  return props;
}

KV_DEBUG_CLASS(TKvDebugConfigMessage, TKvDebugMessage)
std::span<const TKvPropInfo> TKvDebugConfigMessage::OwnProperties() {
  using M = TKvDebugConfigMessage;
  static constexpr TKvPropInfo props[] = {
      KvProp<&M::FFlagsGlobal>("FlagsGlobal", 0),     KvProp<&M::FFlagsStack>("FlagsStack", 0),
      KvProp<&M::FFlagsChannel>("FlagsChannel", 0),   KvProp<&M::FFlagsPanel>("FlagsPanel", 0),
      KvProp<&M::FFlagsProtocol>("FlagsProtocol", 0), KvProp<&M::FFlagsApp>("FlagsApp", 0),
  };
  return props;
}

void AddDebugMessageClasses(std::vector<const TKvClassInfo*>& out) {
  const TKvClassInfo* classes[] = {
      &TKvDebugMessage::StaticClass(),        &TKvDebugODSMessage::StaticClass(),
      &TKvDebugFileMessage::StaticClass(),    &TKvDebugSocketMessage::StaticClass(),
      &TKvDebugApplicationDelegateMessage::StaticClass(), &TKvDebugChannelMessage::StaticClass(),
      &TKvDebugConfigMessage::StaticClass(),
  };
  out.insert(out.end(), std::begin(classes), std::end(classes));
}

}  // namespace netmoor
