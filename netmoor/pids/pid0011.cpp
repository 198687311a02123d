#include "netmoor/pids/pid0011.h"

#include <mutex>

#include "netmoor/core/class_registry.h"

namespace netmoor {

namespace {
// A report starts with no flow options and no retries.
void ReportDefaults(TKvCustomMessage& m) {
  m.SetFlowOptions(0);
  m.SetRetryCount(0);
  m.SetRetryCountMax(0);
}
}  // namespace

KV_IMPLEMENT_CLASS(TKvPID0011_Message, TKvStreamMessage)
TKvPID0011_Message::TKvPID0011_Message()
    : FSenderMAC(std::make_unique<TKvMemoryStream>()), FSenderIPAddress(std::make_unique<TKvMemoryStream>()) {
  ApplyDefaults(*this, OwnProperties());
  ReportDefaults(*this);
}
TKvPID0011_Message::~TKvPID0011_Message() = default;
std::span<const TKvPropInfo> TKvPID0011_Message::OwnProperties() {
  using M = TKvPID0011_Message;
  static constexpr TKvPropInfo props[] = {KvProp<&M::FSenderPort>("SenderPort", 0),
                                          KvProp<&M::FSenderVersion>("SenderVersion", 1)};
  return props;
}
void TKvPID0011_Message::Assign(const TKvPersistent& source) {
  TKvStreamMessage::Assign(source);
  const auto* s = dynamic_cast<const TKvPID0011_Message*>(&source);
  if (!s || s == this) return;
  CopyProperties(*this, *s, OwnProperties());
  FSenderMAC->AssignBytes(*s->FSenderMAC);
  FSenderIPAddress->AssignBytes(*s->FSenderIPAddress);
}
void TKvPID0011_Message::WriteData(TKvWriter& writer) {
  TKvStreamMessage::WriteData(writer);
  WriteMessageBlock(writer, *FSenderMAC);
  WriteMessageBlock(writer, *FSenderIPAddress);
}
void TKvPID0011_Message::ReadData(TKvReader& reader) {
  TKvStreamMessage::ReadData(reader);
  ReadMessageBlock(reader, *FSenderMAC);
  ReadMessageBlock(reader, *FSenderIPAddress);
}

KV_IMPLEMENT_CLASS(TKvPID0011_ConfigureProtocol, TKvPID0011_Message)
TKvPID0011_ConfigureProtocol::TKvPID0011_ConfigureProtocol() : FIPAddress(std::make_unique<TKvMemoryStream>()) {
  ApplyDefaults(*this, OwnProperties());
}
TKvPID0011_ConfigureProtocol::~TKvPID0011_ConfigureProtocol() = default;
std::span<const TKvPropInfo> TKvPID0011_ConfigureProtocol::OwnProperties() {
  using M = TKvPID0011_ConfigureProtocol;
  static constexpr TKvPropInfo props[] = {KvProp<&M::FIPPort>("IPPort", 0)};
  return props;
}
void TKvPID0011_ConfigureProtocol::Assign(const TKvPersistent& source) {
  TKvPID0011_Message::Assign(source);
  const auto* s = dynamic_cast<const TKvPID0011_ConfigureProtocol*>(&source);
  // The listening port stays the target's own.
  if (s && s != this) FIPAddress->AssignBytes(*s->FIPAddress);
}
void TKvPID0011_ConfigureProtocol::WriteData(TKvWriter& writer) {
  TKvPID0011_Message::WriteData(writer);
  WriteMessageBlock(writer, *FIPAddress);
}
void TKvPID0011_ConfigureProtocol::ReadData(TKvReader& reader) {
  TKvPID0011_Message::ReadData(reader);
  ReadMessageBlock(reader, *FIPAddress);
}

KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0011_ConfigureOutputProtocol, TKvPID0011_Message)

KV_IMPLEMENT_CLASS(TKvPID0011_SMSMessage, TKvStreamMessage)
KV_IMPLEMENT_ASSIGN(TKvPID0011_SMSMessage, TKvStreamMessage)
TKvPID0011_SMSMessage::TKvPID0011_SMSMessage() {
  ApplyDefaults(*this, OwnProperties());
  ReportDefaults(*this);
}
std::span<const TKvPropInfo> TKvPID0011_SMSMessage::OwnProperties() {
  using M = TKvPID0011_SMSMessage;
  static constexpr TKvPropInfo props[] = {KvStrProp<&M::FRemotePhoneNumber>("RemotePhoneNumber", "")};
  return props;
}

KV_IMPLEMENT_CLASS(TKvPID0011_ConfigureSMSProtocol, TKvPID0011_SMSMessage)
KV_IMPLEMENT_ASSIGN(TKvPID0011_ConfigureSMSProtocol, TKvPID0011_SMSMessage)
TKvPID0011_ConfigureSMSProtocol::TKvPID0011_ConfigureSMSProtocol() { ApplyDefaults(*this, OwnProperties()); }
std::span<const TKvPropInfo> TKvPID0011_ConfigureSMSProtocol::OwnProperties() {
  using M = TKvPID0011_ConfigureSMSProtocol;
  static constexpr TKvPropInfo props[] = {KvStrProp<&M::FPhoneNumber>("PhoneNumber", "")};
  return props;
}

KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0011_RawMessage, TKvStreamMessage)

// ---- Event-driven frames ---------------------------------------------------------------------------

std::string PID0011EventDrivenCodeToStr(uint32_t code) {
  switch (code) {
    case 0x82011100u: return "E_PID0011_EVENT_DRIVEN_RESULT_FAILURE";
    case 0x82011101u: return "E_PID0011_EVENT_DRIVEN_ERROR_CHECKSUM";
    default: return {};
  }
}

KV_IMPLEMENT_OWN_PROPERTIES(TKvPID0011_EventDrivenBaseMessage, TKvStreamMessage, KvProp<&M::FSOF>("SOF", 0xDD),
                            KvProp<&M::FProtocolID>("ProtocolID", 0x0011), KvProp<&M::FPacketLength>("PacketLength", 0),
                            KvProp<&M::FCheckSum>("CheckSum", 0), KvProp<&M::FFlagMask>("FlagMask", 0))
KV_IMPLEMENT_OWN_PROPERTIES(TKvPID0011_EventDrivenMessage, TKvPID0011_EventDrivenBaseMessage,
                            KvProp<&M::FSequenceNumber>("SequenceNumber", 0), KvProp<&M::FTaskNumber>("TaskNumber", 0),
                            KvProp<&M::FDestinationModuleAddress>("DestinationModuleAddress", 0),
                            KvProp<&M::FSourceModuleAddress>("SourceModuleAddress", 0),
                            KvProp<&M::FEncapsulatedProtocolID>("EncapsulatedProtocolID", 0))
KV_IMPLEMENT_OWN_PROPERTIES(TKvPID0011_EventDrivenAckMessage, TKvPID0011_EventDrivenBaseMessage,
                            KvProp<&M::FSequenceNumber>("SequenceNumber", 0), KvProp<&M::FTaskNumber>("TaskNumber", 0),
                            KvProp<&M::FDestinationModuleAddress>("DestinationModuleAddress", 0),
                            KvProp<&M::FSourceModuleAddress>("SourceModuleAddress", 0))
KV_IMPLEMENT_OWN_PROPERTIES(TKvPID0011_EventDrivenCancelTaskMessage, TKvPID0011_EventDrivenBaseMessage,
                            KvProp<&M::FSequenceNumber>("SequenceNumber", 0), KvProp<&M::FTaskNumber>("TaskNumber", 0),
                            KvProp<&M::FDestinationModuleAddress>("DestinationModuleAddress", 0),
                            KvProp<&M::FSourceModuleAddress>("SourceModuleAddress", 0))

TKvPID0011_EventDrivenBaseMessage::TKvPID0011_EventDrivenBaseMessage() { ApplyDefaults(*this, OwnProperties()); }
TKvPID0011_EventDrivenMessage::TKvPID0011_EventDrivenMessage() { ApplyDefaults(*this, OwnProperties()); }
TKvPID0011_EventDrivenAckMessage::TKvPID0011_EventDrivenAckMessage() { ApplyDefaults(*this, OwnProperties()); }
TKvPID0011_EventDrivenCancelTaskMessage::TKvPID0011_EventDrivenCancelTaskMessage() {
  ApplyDefaults(*this, OwnProperties());
  FFlagMask = 2;
}

std::string TKvPID0011_EventDrivenBaseMessage::GetResultCodeText(int32_t code) const {
  return FamilyCodeText(&PID0011EventDrivenCodeToStr, code, *this);
}

void RegisterPID0011Family() {
  static std::once_flag once;
  std::call_once(once, [] {
    const TKvClassInfo* classes[] = {
        &TKvPID0011_Message::StaticClass(),
        &TKvPID0011_ConfigureProtocol::StaticClass(),
        &TKvPID0011_ConfigureOutputProtocol::StaticClass(),
        &TKvPID0011_SMSMessage::StaticClass(),
        &TKvPID0011_ConfigureSMSProtocol::StaticClass(),
        &TKvPID0011_RawMessage::StaticClass(),
        &TKvPID0011_EventDrivenBaseMessage::StaticClass(),
        &TKvPID0011_EventDrivenMessage::StaticClass(),
        &TKvPID0011_EventDrivenAckMessage::StaticClass(),
        &TKvPID0011_EventDrivenCancelTaskMessage::StaticClass(),
    };
    RegisterClasses(classes);
  });
}

}  // namespace netmoor
