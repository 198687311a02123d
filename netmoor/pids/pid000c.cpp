#include "netmoor/pids/pid000c.h"

#include <mutex>

#include "netmoor/core/class_registry.h"

namespace netmoor {

// ---- PID 000C --------------------------------------------------------------------------------

KV_IMPLEMENT_CLASS_NOPROPS(TKvPID000C_Message, TKvCustomMessage)

std::string PID000CResultCodeToStr(uint32_t code) {
  switch (code) {
    case 0x82000C00u: return "E_PID000C_ERROR";
    case 0x82000C01u: return "E_PID000C_UNKNOWN_CMD";
    case 0x02000C00u: return "S_PID000C_RESULT";
    default: return {};
  }
}

std::string TKvPID000C_Message::GetResultCodeText(int32_t code) const {
  return FamilyCodeText(&PID000CResultCodeToStr, code, *this);
}

KV_IMPLEMENT_CLASS(TKvPID000C_RegistrationMessage, TKvPID000C_Message)
TKvPID000C_RegistrationMessage::TKvPID000C_RegistrationMessage()
    : FSources(std::make_unique<TKvMemoryStream>()), FResultFailed(std::make_unique<TKvMemoryStream>()) {
  ApplyDefaults(*this, OwnProperties());
}
TKvPID000C_RegistrationMessage::~TKvPID000C_RegistrationMessage() = default;
std::span<const TKvPropInfo> TKvPID000C_RegistrationMessage::OwnProperties() {
  using M = TKvPID000C_RegistrationMessage;
  static constexpr TKvPropInfo props[] = {KvProp<&M::FSessionID>("SessionID", 0),
                                          KvProp<&M::FCategory>("Category", 0)};
  return props;
}
void TKvPID000C_RegistrationMessage::Assign(const TKvPersistent& source) {
  TKvPID000C_Message::Assign(source);
  const auto* s = dynamic_cast<const TKvPID000C_RegistrationMessage*>(&source);
  if (!s || s == this) return;
  CopyProperties(*this, *s, OwnProperties());
  FSources->AssignBytes(*s->FSources);
  FResultFailed->AssignBytes(*s->FResultFailed);
}
void TKvPID000C_RegistrationMessage::WriteData(TKvWriter& writer) {
  TKvPID000C_Message::WriteData(writer);
  WriteMessageBlock(writer, *FSources);
  WriteMessageBlock(writer, *FResultFailed);
}
void TKvPID000C_RegistrationMessage::ReadData(TKvReader& reader) {
  TKvPID000C_Message::ReadData(reader);
  ReadMessageBlock(reader, *FSources);
  ReadMessageBlock(reader, *FResultFailed);
}

KV_IMPLEMENT_CLASS(TKvPID000C_RegisterMessage, TKvPID000C_RegistrationMessage)
KV_IMPLEMENT_ASSIGN(TKvPID000C_RegisterMessage, TKvPID000C_RegistrationMessage)
TKvPID000C_RegisterMessage::TKvPID000C_RegisterMessage() { ApplyDefaults(*this, OwnProperties()); }
std::span<const TKvPropInfo> TKvPID000C_RegisterMessage::OwnProperties() {
  using M = TKvPID000C_RegisterMessage;
  static constexpr TKvPropInfo props[] = {KvProp<&M::FDetailLevel>("DetailLevel", 0),
                                          KvStrProp<&M::FPassword>("Password", "                ")};
  return props;
}

KV_IMPLEMENT_CLASS_NOPROPS(TKvPID000C_UnRegisterMessage, TKvPID000C_RegistrationMessage)

KV_IMPLEMENT_CLASS(TKvPID000C_DumpMessage, TKvPID000C_Message)
TKvPID000C_DumpMessage::TKvPID000C_DumpMessage() : FData(std::make_unique<TKvMemoryStream>()) {
  ApplyDefaults(*this, OwnProperties());
}
TKvPID000C_DumpMessage::~TKvPID000C_DumpMessage() = default;
std::span<const TKvPropInfo> TKvPID000C_DumpMessage::OwnProperties() {
  using M = TKvPID000C_DumpMessage;
  static constexpr TKvPropInfo props[] = {KvProp<&M::FCategory>("Category", 0), KvProp<&M::FSource>("Source", 0)};
  return props;
}
void TKvPID000C_DumpMessage::Assign(const TKvPersistent& source) {
  TKvPID000C_Message::Assign(source);
  const auto* s = dynamic_cast<const TKvPID000C_DumpMessage*>(&source);
  if (!s || s == this) return;
  CopyProperties(*this, *s, OwnProperties());
  FData->AssignBytes(*s->FData);
}
void TKvPID000C_DumpMessage::WriteData(TKvWriter& writer) {
  TKvPID000C_Message::WriteData(writer);
  WriteMessageBlock(writer, *FData);
}
void TKvPID000C_DumpMessage::ReadData(TKvReader& reader) {
  TKvPID000C_Message::ReadData(reader);
  ReadMessageBlock(reader, *FData);
}

KV_IMPLEMENT_CLASS_NOPROPS(TKvPID000C_SourceInfoList, TPersistentObjectList)

KV_IMPLEMENT_CLASS(TKvPID000C_EnableSourcesMessage, TKvPID000C_Message)
TKvPID000C_EnableSourcesMessage::TKvPID000C_EnableSourcesMessage()
    : FSources(std::make_unique<TKvPID000C_SourceInfoList>()) {
  ApplyDefaults(*this, OwnProperties());
}
TKvPID000C_EnableSourcesMessage::~TKvPID000C_EnableSourcesMessage() = default;
std::span<const TKvPropInfo> TKvPID000C_EnableSourcesMessage::OwnProperties() {
  using M = TKvPID000C_EnableSourcesMessage;
  static constexpr TKvPropInfo props[] = {KvProp<&M::FSessionID>("SessionID", 0),
                                          KvStrProp<&M::FPassword>("Password", "")};
  return props;
}
void TKvPID000C_EnableSourcesMessage::Assign(const TKvPersistent& source) {
  TKvPID000C_Message::Assign(source);
  const auto* s = dynamic_cast<const TKvPID000C_EnableSourcesMessage*>(&source);
  if (!s || s == this) return;
  CopyProperties(*this, *s, OwnProperties());
  // Each item copied as a new object of its registered class (the list owns its items).
  FSources->Clear();
  for (int32_t i = 0; i < s->FSources->Count(); ++i) {
    const TKvPersistent* item = s->FSources->Items(i);
    if (!item) continue;
    std::unique_ptr<TKvPersistent> copy = CreateRegisteredObject(item->ClassName());
    if (!copy) continue;
    copy->Assign(*item);
    FSources->Add(copy.release());
  }
}

// ---- PID 0072 ---------------------------------------------------------------------------------------

KV_IMPLEMENT_CLASS(TKvPID0072_Message, TKvStreamMessage)
KV_IMPLEMENT_ASSIGN(TKvPID0072_Message, TKvStreamMessage)
TKvPID0072_Message::TKvPID0072_Message() { ApplyDefaults(*this, OwnProperties()); }
std::span<const TKvPropInfo> TKvPID0072_Message::OwnProperties() {
  using M = TKvPID0072_Message;
  static constexpr TKvPropInfo props[] = {KvProp<&M::FCommand>("Command", 0x72)};
  return props;
}

std::string PID0072ResultCodeToStr(uint32_t code) {
  switch (code) {
    case 0x82007200u: return "E_PID0072_GENERAL_FAILURE";
    case 0x82007201u: return "E_PID0072_INVALID_COMMAND";
    case 0x82007202u: return "E_PID0072_INVALID_DESTINATION";
    case 0x82007203u: return "E_PID0072_INVALID_LENGTH";
    case 0x82007204u: return "E_PID0072_ERROR_CHECKSUM";
    default: return {};
  }
}

std::string TKvPID0072_Message::GetResultCodeText(int32_t code) const {
  return FamilyCodeText(&PID0072ResultCodeToStr, code, *this);
}

KV_IMPLEMENT_CLASS(TKvPID0072_IdentificationMessage, TKvPID0072_Message)
KV_IMPLEMENT_ASSIGN(TKvPID0072_IdentificationMessage, TKvPID0072_Message)
TKvPID0072_IdentificationMessage::TKvPID0072_IdentificationMessage() { ApplyDefaults(*this, OwnProperties()); }
std::span<const TKvPropInfo> TKvPID0072_IdentificationMessage::OwnProperties() {
  using M = TKvPID0072_IdentificationMessage;
  static constexpr TKvPropInfo props[] = {
      KvProp<&M::FPC_CPU>("PC_CPU", 0),
      KvProp<&M::FComType>("ComType", 0),
      KvProp<&M::FProtocolVersion>("ProtocolVersion", 0),
      KvProp<&M::FProtocolRevision>("ProtocolRevision", 0),
      KvProp<&M::FProtocolBuild>("ProtocolBuild", 0),
      KvProp<&M::FFamilyID>("FamilyID", 0),
      KvProp<&M::FProductID>("ProductID", 0),
      KvProp<&M::FBootOrAppAnswered>("BootOrAppAnswered", 0),
      KvProp<&M::FBootOrAppVersion>("BootOrAppVersion", 0),
      KvProp<&M::FBootOrAppRevision>("BootOrAppRevision", 0),
      KvProp<&M::FBootOrAppBuild>("BootOrAppBuild", 0),
      KvStrProp<&M::FSerialNo, &M::SetSerialNo>("SerialNo"),
      KvProp<&M::FHardwareVersion>("HardwareVersion", 0),
      KvProp<&M::FHardwareRevision>("HardwareRevision", 0),
      KvProp<&M::FBootVersion>("BootVersion", 0),
      KvProp<&M::FBootRevision>("BootRevision", 0),
      KvProp<&M::FBootBuild>("BootBuild", 0),
      KvProp<&M::FBootDate>("BootDate", 0),
      KvProp<&M::FBootMonth>("BootMonth", 0),
      KvProp<&M::FBootCentury>("BootCentury", 0),
      KvProp<&M::FBootYear>("BootYear", 0),
      KvProp<&M::FProcessorID>("ProcessorID", 0),
      KvProp<&M::FChecksumID>("ChecksumID", 0),
      KvProp<&M::FEncryptionID>("EncryptionID", 0),
      KvStrProp<&M::FProductName, &M::SetProductName>("ProductName"),
      KvProp<&M::FCustomDefaultID>("CustomDefaultID", 0),
      KvProp<&M::FNotUsedLastByte>("NotUsedLastByte", 0),
  };
  return props;
}

void RegisterPID000CFamily() {
  static std::once_flag once;
  std::call_once(once, [] {
    const TKvClassInfo* classes[] = {
        &TKvPID000C_Message::StaticClass(),
        &TKvPID000C_RegistrationMessage::StaticClass(),
        &TKvPID000C_RegisterMessage::StaticClass(),
        &TKvPID000C_UnRegisterMessage::StaticClass(),
        &TKvPID000C_DumpMessage::StaticClass(),
        &TKvPID000C_EnableSourcesMessage::StaticClass(),
        &TKvPID0072_Message::StaticClass(),
        &TKvPID0072_IdentificationMessage::StaticClass(),
    };
    RegisterClasses(classes);
    RegisterPIDFamily(0x000C, &TKvPID000C_Message::StaticClass());
    RegisterPIDFamily(0x0072, &TKvPID0072_Message::StaticClass());
    RegisterPIDResultCodeNamer(0x000C, &PID000CResultCodeToStr);
    RegisterPIDResultCodeNamer(0x0072, &PID0072ResultCodeToStr);
  });
}

}  // namespace netmoor
