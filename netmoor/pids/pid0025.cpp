#include "netmoor/pids/pid0025.h"

#include <mutex>

#include "netmoor/core/class_registry.h"
#include "netmoor/core/msg_bytes.h"
#include "platform/exception.h"

namespace netmoor {

namespace {

void WriteBytes(TKvWriter& writer, TKvMemoryStream& bytes) {
  writer.WriteInteger(static_cast<int32_t>(bytes.Size()));
  if (bytes.Size() > 0) writer.Write(bytes.Memory(), bytes.Size());
}

void ReadBytes(TKvReader& reader, TKvMemoryStream& bytes) {
  const int64_t size = reader.ReadInteger();
  if (size < 0 || size > reader.Remaining()) throw platform::EReadError(platform::SReadError);
  bytes.Clear();
  bytes.SetSize(size);
  if (size > 0) reader.Read(bytes.Memory(), size);
  bytes.SetPosition(0);
}

}  // namespace

// ---- Entries --------------------------------------------------------------------------------------

KV_IMPLEMENT_CLASS(TKvPID0025_OutputControl, TKvPersistent)
TKvPID0025_OutputControl::TKvPID0025_OutputControl() { ApplyDefaults(*this, OwnProperties()); }
std::span<const TKvPropInfo> TKvPID0025_OutputControl::OwnProperties() {
  using M = TKvPID0025_OutputControl;
  static constexpr TKvPropInfo props[] = {
      KvProp<&M::FOutputNo>("OutputNo", 0), KvProp<&M::FDimmingLevel>("DimmingLevel", 0),
      KvProp<&M::FDay>("Day", 0),           KvProp<&M::FHour>("Hour", 0),
      KvProp<&M::FMin>("Min", 0),           KvProp<&M::FSec>("Sec", 0),
  };
  return props;
}
void TKvPID0025_OutputControl::Assign(const TKvPersistent& source) {
  const auto* s = dynamic_cast<const TKvPID0025_OutputControl*>(&source);
  if (!s) {
    TKvPersistent::Assign(source);
    return;
  }
  if (s != this) CopyProperties(*this, *s, OwnProperties());
}
void TKvPID0025_OutputControl::ReadFrom(TKvReader& reader) {
  ReadTaggedProperties(reader, *this);
}
void TKvPID0025_OutputControl::WriteTo(TKvWriter& writer) const {
  WriteTaggedProperties(writer, *this);
}

KV_IMPLEMENT_CLASS(TKvPID0025_OutputControlOverride, TKvPID0025_OutputControl)
KV_IMPLEMENT_ASSIGN(TKvPID0025_OutputControlOverride, TKvPID0025_OutputControl)
TKvPID0025_OutputControlOverride::TKvPID0025_OutputControlOverride() { ApplyDefaults(*this, OwnProperties()); }
std::span<const TKvPropInfo> TKvPID0025_OutputControlOverride::OwnProperties() {
  using M = TKvPID0025_OutputControlOverride;
  static constexpr TKvPropInfo props[] = {KvProp<&M::FAction>("Action", 0)};
  return props;
}

KV_IMPLEMENT_CLASS(TKvPID0025_OutputControlFollowingMacro, TKvPID0025_OutputControl)
KV_IMPLEMENT_ASSIGN(TKvPID0025_OutputControlFollowingMacro, TKvPID0025_OutputControl)
TKvPID0025_OutputControlFollowingMacro::TKvPID0025_OutputControlFollowingMacro() {
  ApplyDefaults(*this, OwnProperties());
}
std::span<const TKvPropInfo> TKvPID0025_OutputControlFollowingMacro::OwnProperties() {
  using M = TKvPID0025_OutputControlFollowingMacro;
  static constexpr TKvPropInfo props[] = {KvProp<&M::FMacroUID>("MacroUID", 0)};
  return props;
}

KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0025_OutputControlList, TKvPersistent)
TKvPID0025_OutputControl* TKvPID0025_OutputControlList::Items(int32_t i) const {
  return i >= 0 && i < Count() ? FItems[static_cast<size_t>(i)].get() : nullptr;
}
TKvPID0025_OutputControl* TKvPID0025_OutputControlList::Add(std::unique_ptr<TKvPID0025_OutputControl> entry) {
  FItems.push_back(std::move(entry));
  return FItems.back().get();
}
void TKvPID0025_OutputControlList::Assign(const TKvPersistent& source) {
  const auto* s = dynamic_cast<const TKvPID0025_OutputControlList*>(&source);
  if (!s) {
    TKvPersistent::Assign(source);
    return;
  }
  if (s == this) return;
  FItems.clear();
  for (const auto& e : s->FItems) {
    auto copy = e->ClassType().Create ? e->ClassType().Create() : nullptr;
    auto* entry = dynamic_cast<TKvPID0025_OutputControl*>(copy.get());
    if (!entry) continue;
    copy.release();
    entry->Assign(*e);
    FItems.emplace_back(entry);
  }
}
void TKvPID0025_OutputControlList::WriteToWriter(TKvWriter& writer) const {
  writer.WriteInteger(Count());
  for (const auto& e : FItems) {
    writer.WriteString(e->ClassName());
    e->WriteTo(writer);
  }
}
void TKvPID0025_OutputControlList::ReadFromReader(TKvReader& reader) {
  ReadClassNamedList<TKvPID0025_OutputControl>(reader, FItems,
                                               [&](TKvPID0025_OutputControl& entry) { entry.ReadFrom(reader); });
}

// ---- Status records -----------------------------------------------------------------------------

KV_IMPLEMENT_CLASS(TKvPID0025_OutputStatus, TKvPersistent)
TKvPID0025_OutputStatus::TKvPID0025_OutputStatus() : FOutputData(std::make_unique<TKvMemoryStream>()) {
  ApplyDefaults(*this, OwnProperties());
}
TKvPID0025_OutputStatus::~TKvPID0025_OutputStatus() = default;
std::span<const TKvPropInfo> TKvPID0025_OutputStatus::OwnProperties() {
  using M = TKvPID0025_OutputStatus;
  static constexpr TKvPropInfo props[] = {KvProp<&M::FOutputNo>("OutputNo", 0)};
  return props;
}
void TKvPID0025_OutputStatus::Assign(const TKvPersistent& source) {
  const auto* s = dynamic_cast<const TKvPID0025_OutputStatus*>(&source);
  if (!s) {
    TKvPersistent::Assign(source);
    return;
  }
  if (s == this) return;
  CopyProperties(*this, *s, OwnProperties());
  FOutputData->AssignBytes(*s->FOutputData);
}
void TKvPID0025_OutputStatus::WriteTo(TKvWriter& writer) const {
  WriteTaggedProperties(writer, *this);
  WriteBytes(writer, *FOutputData);
}
void TKvPID0025_OutputStatus::ReadFrom(TKvReader& reader) {
  ReadTaggedProperties(reader, *this);
  ReadBytes(reader, *FOutputData);
}

KV_IMPLEMENT_CLASS(TKvPID0025_MacroStatusSerialItem, TKvCollectionItem)
TKvPID0025_MacroStatusSerialItem::TKvPID0025_MacroStatusSerialItem() : FData(std::make_unique<TKvMemoryStream>()) {
  ApplyDefaults(*this, OwnProperties());
}
TKvPID0025_MacroStatusSerialItem::~TKvPID0025_MacroStatusSerialItem() = default;
std::span<const TKvPropInfo> TKvPID0025_MacroStatusSerialItem::OwnProperties() {
  using M = TKvPID0025_MacroStatusSerialItem;
  static constexpr TKvPropInfo props[] = {KvStrProp<&M::FSerialNo>("SerialNo", ""),
                                          KvProp<&M::FResultCode>("ResultCode", 0)};
  return props;
}
void TKvPID0025_MacroStatusSerialItem::Assign(const TKvPersistent& source) {
  const auto* s = dynamic_cast<const TKvPID0025_MacroStatusSerialItem*>(&source);
  if (!s) {
    TKvCollectionItem::Assign(source);
    return;
  }
  if (s == this) return;
  CopyProperties(*this, *s, OwnProperties());
  FData->AssignBytes(*s->FData);
}
void TKvPID0025_MacroStatusSerialItem::WriteDefinedProperties(TKvWriter& writer) const {
  writer.WriteStr("AStatus");
  writer.WriteValue(platform::TValueType::vaBinary);
  const uint32_t size = static_cast<uint32_t>(FData->Size());
  uint8_t length[4];
  for (int i = 0; i < 4; ++i) length[i] = static_cast<uint8_t>(size >> (8 * i));
  writer.Write(length, 4);
  if (size > 0) writer.Write(FData->Memory(), size);
}
bool TKvPID0025_MacroStatusSerialItem::ReadDefinedProperty(std::string_view name, TKvReader& reader) {
  if (name != "AStatus") return false;
  if (reader.ReadValue() != platform::TValueType::vaBinary) throw platform::EReadError(platform::SInvalidPropertyValue);
  const uint32_t size = reader.ReadLength();
  if (size > reader.Remaining()) throw platform::EReadError(platform::SReadError);
  FData->Clear();
  FData->SetSize(size);
  if (size > 0) reader.Read(FData->Memory(), size);
  FData->SetPosition(0);
  return true;
}

KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0025_MacroStatusSerialItems, TKvCollection)

KV_IMPLEMENT_CLASS(TKvPID0025_MacroControlSerialItem, TKvCollectionItem)
TKvPID0025_MacroControlSerialItem::TKvPID0025_MacroControlSerialItem() { ApplyDefaults(*this, OwnProperties()); }
std::span<const TKvPropInfo> TKvPID0025_MacroControlSerialItem::OwnProperties() {
  using M = TKvPID0025_MacroControlSerialItem;
  static constexpr TKvPropInfo props[] = {KvStrProp<&M::FSerialNo>("SerialNo", ""),
                                          KvProp<&M::FResultCode>("ResultCode", 0)};
  return props;
}
void TKvPID0025_MacroControlSerialItem::Assign(const TKvPersistent& source) {
  const auto* s = dynamic_cast<const TKvPID0025_MacroControlSerialItem*>(&source);
  if (!s) {
    TKvCollectionItem::Assign(source);
    return;
  }
  if (s != this) CopyProperties(*this, *s, OwnProperties());
}

KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0025_MacroControlSerialItems, TKvCollection)
TKvPID0025_MacroControlSerialItem* TKvPID0025_MacroControlSerialItems::AddSerial(const std::string& serial) {
  auto* item = static_cast<TKvPID0025_MacroControlSerialItem*>(Add());
  item->SetSerialNo(serial);
  return item;
}

// ---- Messages ------------------------------------------------------------------------------------------

KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0025_Message, TKvCustomMessage)
KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0025_AssyncMessage, TKvCustomAssyncResult)
KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0025_BatchMessage, TKvBatchMessage)
KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0025_OutputStatusRefreshAllMessage, TKvPID0025_Message)
KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0025_MacroStatusRefreshAllMessage, TKvPID0025_Message)

KV_IMPLEMENT_CLASS(TKvPID0025_OutputStatusMessage, TKvPID0025_Message)
TKvPID0025_OutputStatusMessage::TKvPID0025_OutputStatusMessage() { ApplyDefaults(*this, OwnProperties()); }
std::span<const TKvPropInfo> TKvPID0025_OutputStatusMessage::OwnProperties() {
  using M = TKvPID0025_OutputStatusMessage;
  static constexpr TKvPropInfo props[] = {KvStrProp<&M::FSerialNo>("SerialNo", "")};
  return props;
}
void TKvPID0025_OutputStatusMessage::Assign(const TKvPersistent& source) {
  TKvPID0025_Message::Assign(source);
  const auto* s = dynamic_cast<const TKvPID0025_OutputStatusMessage*>(&source);
  if (!s || s == this) return;
  CopyProperties(*this, *s, OwnProperties());
  FList.clear();
  for (const auto& status : s->FList) {
    FList.push_back(std::make_unique<TKvPID0025_OutputStatus>());
    FList.back()->Assign(*status);
  }
}
void TKvPID0025_OutputStatusMessage::WriteData(TKvWriter& writer) {
  TKvPID0025_Message::WriteData(writer);
  writer.WriteInteger(static_cast<int32_t>(FList.size()));
  for (const auto& status : FList) status->WriteTo(writer);
}
void TKvPID0025_OutputStatusMessage::ReadData(TKvReader& reader) {
  TKvPID0025_Message::ReadData(reader);
  FList.clear();
  const int32_t count = ReadFamilyCount(reader);
  for (int32_t i = 0; i < count; ++i) {
    FList.push_back(std::make_unique<TKvPID0025_OutputStatus>());
    FList.back()->ReadFrom(reader);
  }
}

namespace {
// The messages of a results list: the count, then each message's data form.
template <class TItem>
void WriteResults(TKvWriter& writer, std::vector<std::unique_ptr<TItem>>& list) {
  writer.WriteInteger(static_cast<int32_t>(list.size()));
  for (const auto& m : list) m->WriteData(writer);
}
template <class TItem>
void ReadResults(TKvReader& reader, std::vector<std::unique_ptr<TItem>>& list) {
  TKvNestingGuard guard(reader);
  list.clear();
  const int32_t count = ReadFamilyCount(reader);
  for (int32_t i = 0; i < count; ++i) {
    list.push_back(std::make_unique<TItem>());
    list.back()->ReadData(reader);
  }
}
template <class TItem>
void CopyResults(std::vector<std::unique_ptr<TItem>>& dest, const std::vector<std::unique_ptr<TItem>>& source) {
  dest.clear();
  for (const auto& m : source) {
    dest.push_back(std::make_unique<TItem>());
    dest.back()->Assign(*m);
  }
}
}  // namespace

KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0025_OutputStatusRefreshAllResults, TKvPID0025_AssyncMessage)
TKvPID0025_OutputStatusRefreshAllResults::TKvPID0025_OutputStatusRefreshAllResults() = default;
void TKvPID0025_OutputStatusRefreshAllResults::Assign(const TKvPersistent& source) {
  TKvPID0025_AssyncMessage::Assign(source);
  const auto* s = dynamic_cast<const TKvPID0025_OutputStatusRefreshAllResults*>(&source);
  if (s && s != this) CopyResults(FList, s->FList);
}
void TKvPID0025_OutputStatusRefreshAllResults::WriteData(TKvWriter& writer) {
  TKvPID0025_AssyncMessage::WriteData(writer);
  WriteResults(writer, FList);
}
void TKvPID0025_OutputStatusRefreshAllResults::ReadData(TKvReader& reader) {
  TKvPID0025_AssyncMessage::ReadData(reader);
  ReadResults(reader, FList);
}

KV_IMPLEMENT_CLASS(TKvPID0025_MacroStatusMessage, TKvPID0025_Message)
TKvPID0025_MacroStatusMessage::TKvPID0025_MacroStatusMessage()
    : FMacroSerials(std::make_unique<TKvPID0025_MacroStatusSerialItems>()) {
  ApplyDefaults(*this, OwnProperties());
}
TKvPID0025_MacroStatusMessage::~TKvPID0025_MacroStatusMessage() = default;
std::span<const TKvPropInfo> TKvPID0025_MacroStatusMessage::OwnProperties() {
  using M = TKvPID0025_MacroStatusMessage;
  static constexpr TKvPropInfo props[] = {KvProp<&M::FMacroUID>("MacroUID", 0),
                                          KvObjProp<&M::FMacroSerials>("MacroSerials")};
  return props;
}
void TKvPID0025_MacroStatusMessage::Assign(const TKvPersistent& source) {
  TKvPID0025_Message::Assign(source);
  const auto* s = dynamic_cast<const TKvPID0025_MacroStatusMessage*>(&source);
  if (!s || s == this) return;
  CopyProperties(*this, *s, OwnProperties());
  FMacroSerials->Assign(*s->FMacroSerials);
}

KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0025_MacroStatusRefreshAllResults, TKvPID0025_AssyncMessage)
TKvPID0025_MacroStatusRefreshAllResults::TKvPID0025_MacroStatusRefreshAllResults() = default;
void TKvPID0025_MacroStatusRefreshAllResults::Assign(const TKvPersistent& source) {
  TKvPID0025_AssyncMessage::Assign(source);
  const auto* s = dynamic_cast<const TKvPID0025_MacroStatusRefreshAllResults*>(&source);
  if (s && s != this) CopyResults(FList, s->FList);
}
void TKvPID0025_MacroStatusRefreshAllResults::WriteData(TKvWriter& writer) {
  TKvPID0025_AssyncMessage::WriteData(writer);
  WriteResults(writer, FList);
}
void TKvPID0025_MacroStatusRefreshAllResults::ReadData(TKvReader& reader) {
  TKvPID0025_AssyncMessage::ReadData(reader);
  ReadResults(reader, FList);
}

KV_IMPLEMENT_CLASS(TKvPID0025_OutputControlMessage, TKvPID0025_Message)
TKvPID0025_OutputControlMessage::TKvPID0025_OutputControlMessage()
    : FOutputList(std::make_unique<TKvPID0025_OutputControlList>()) {}
TKvPID0025_OutputControlMessage::~TKvPID0025_OutputControlMessage() = default;
std::span<const TKvPropInfo> TKvPID0025_OutputControlMessage::OwnProperties() {
  using M = TKvPID0025_OutputControlMessage;
  static constexpr TKvPropInfo props[] = {KvStrProp<&M::FSerialNo, &M::SetSerialNo>("SerialNo")};
  return props;
}
void TKvPID0025_OutputControlMessage::SetSerialNo(const std::string& value) { FSerialNo = ZeroPadLeft(value, 8); }
void TKvPID0025_OutputControlMessage::Assign(const TKvPersistent& source) {
  TKvPID0025_Message::Assign(source);
  const auto* s = dynamic_cast<const TKvPID0025_OutputControlMessage*>(&source);
  if (!s || s == this) return;
  FSerialNo = s->FSerialNo;
  FOutputList->Assign(*s->FOutputList);
}
void TKvPID0025_OutputControlMessage::WriteData(TKvWriter& writer) {
  TKvPID0025_Message::WriteData(writer);
  FOutputList->WriteToWriter(writer);
}
void TKvPID0025_OutputControlMessage::ReadData(TKvReader& reader) {
  TKvPID0025_Message::ReadData(reader);
  FOutputList->ReadFromReader(reader);
}

KV_IMPLEMENT_CLASS(TKvPID0025_MacroControlMessage, TKvPID0025_Message)
TKvPID0025_MacroControlMessage::TKvPID0025_MacroControlMessage()
    : FModules(std::make_unique<TKvPID0025_MacroControlSerialItems>()) {
  ApplyDefaults(*this, OwnProperties());
}
TKvPID0025_MacroControlMessage::~TKvPID0025_MacroControlMessage() = default;
std::span<const TKvPropInfo> TKvPID0025_MacroControlMessage::OwnProperties() {
  using M = TKvPID0025_MacroControlMessage;
  static constexpr TKvPropInfo props[] = {
      KvProp<&M::FMacroUID>("MacroUID", 0), KvProp<&M::FDimmingLevel>("DimmingLevel", 0),
      KvProp<&M::FAction>("Action", 0), KvObjProp<&M::FModules>("Modules")};
  return props;
}
void TKvPID0025_MacroControlMessage::Assign(const TKvPersistent& source) {
  TKvPID0025_Message::Assign(source);
  const auto* s = dynamic_cast<const TKvPID0025_MacroControlMessage*>(&source);
  if (!s || s == this) return;
  CopyProperties(*this, *s, OwnProperties());
  FModules->Assign(*s->FModules);
}

KV_IMPLEMENT_CLASS(TKvPID0025_MacroSpecialModeMessage, TKvPID0025_Message)
TKvPID0025_MacroSpecialModeMessage::TKvPID0025_MacroSpecialModeMessage()
    : FModules(std::make_unique<TKvPID0025_MacroControlSerialItems>()) {
  ApplyDefaults(*this, OwnProperties());
}
TKvPID0025_MacroSpecialModeMessage::~TKvPID0025_MacroSpecialModeMessage() = default;
std::span<const TKvPropInfo> TKvPID0025_MacroSpecialModeMessage::OwnProperties() {
  using M = TKvPID0025_MacroSpecialModeMessage;
  static constexpr TKvPropInfo props[] = {KvProp<&M::FMacroUID>("MacroUID", 0), KvProp<&M::FAction>("Action", 0),
                                          KvObjProp<&M::FModules>("Modules")};
  return props;
}
void TKvPID0025_MacroSpecialModeMessage::Assign(const TKvPersistent& source) {
  TKvPID0025_Message::Assign(source);
  const auto* s = dynamic_cast<const TKvPID0025_MacroSpecialModeMessage*>(&source);
  if (!s || s == this) return;
  CopyProperties(*this, *s, OwnProperties());
  FModules->Assign(*s->FModules);
}

KV_IMPLEMENT_CLASS(TKvPID0025_CreateUniqueMacroIDMessage, TKvPID0025_Message)
TKvPID0025_CreateUniqueMacroIDMessage::TKvPID0025_CreateUniqueMacroIDMessage()
    : FData(std::make_unique<TKvMemoryStream>()) {
  ApplyDefaults(*this, OwnProperties());
}
TKvPID0025_CreateUniqueMacroIDMessage::~TKvPID0025_CreateUniqueMacroIDMessage() = default;
std::span<const TKvPropInfo> TKvPID0025_CreateUniqueMacroIDMessage::OwnProperties() {
  using M = TKvPID0025_CreateUniqueMacroIDMessage;
  static constexpr TKvPropInfo props[] = {KvProp<&M::FCreateCount>("CreateCount", 0)};
  return props;
}
void TKvPID0025_CreateUniqueMacroIDMessage::Assign(const TKvPersistent& source) {
  TKvPID0025_Message::Assign(source);
  const auto* s = dynamic_cast<const TKvPID0025_CreateUniqueMacroIDMessage*>(&source);
  if (!s || s == this) return;
  CopyProperties(*this, *s, OwnProperties());
  FData->AssignBytes(*s->FData);
}
void TKvPID0025_CreateUniqueMacroIDMessage::WriteData(TKvWriter& writer) {
  WriteHeader(writer);
  WriteBytes(writer, *FData);
}
void TKvPID0025_CreateUniqueMacroIDMessage::ReadData(TKvReader& reader) {
  ReadHeader(reader);
  ReadBytes(reader, *FData);
}

uint8_t GetOutputControlCommand(TKvPID0025_OutputControlMessage& message) {
  return dynamic_cast<TKvPID0025_OutputControlFollowingMacro*>(message.OutputList().Items(0)) ? 3 : 2;
}

uint8_t GetMessageCommand(const TKvCustomMessage* message) {
  if (!message) return 0;
  if (dynamic_cast<const TKvPID0025_MacroStatusRefreshAllMessage*>(message) ||
      dynamic_cast<const TKvPID0025_MacroStatusMessage*>(message) ||
      dynamic_cast<const TKvPID0025_MacroStatusRefreshAllResults*>(message))
    return 1;
  if (auto* o = dynamic_cast<const TKvPID0025_OutputControlMessage*>(message))
    return GetOutputControlCommand(const_cast<TKvPID0025_OutputControlMessage&>(*o));
  if (dynamic_cast<const TKvPID0025_MacroControlMessage*>(message)) return 4;
  if (dynamic_cast<const TKvPID0025_MacroSpecialModeMessage*>(message)) return 5;
  if (dynamic_cast<const TKvPID0025_CreateUniqueMacroIDMessage*>(message)) return 6;
  return 0;
}

// ---- Handler ---------------------------------------------------------------------------------------------

namespace {

constexpr uint32_t kTrace = FamilyTrace(0x0025);

// 8 hex digits as 4 bytes; false for any other text.
bool SerialBytes(const std::string& serial, uint8_t bytes[4]) {
  if (serial.size() != 8) return false;
  try {
    return MsgUUDecode(serial, bytes, 4) == 4;
  } catch (const platform::Exception&) {
    return false;
  }
}

// The modules of a macro message: count (one byte), then each serial number.
uint32_t WriteModules(TKvMemoryStream& body, TKvPID0025_MacroControlSerialItems& modules) {
  if (modules.Count() > 0xFF) return E_CN_PACK_FAIL;
  body.WriteByte(static_cast<uint8_t>(modules.Count()));
  for (int32_t i = 0; i < modules.Count(); ++i) {
    uint8_t serial[4];
    if (!SerialBytes(static_cast<TKvPID0025_MacroControlSerialItem*>(modules.Items(i))->SerialNo(), serial))
      return E_CN_INVALID_PROPERTY;
    body.WriteBuffer(serial, 4);
  }
  return platform::S_OK;
}

uint32_t BuildBody(TKvMemoryStream& body, TKvCustomMessage& message) {
  if (dynamic_cast<TKvPID0025_OutputStatusRefreshAllMessage*>(&message) ||
      dynamic_cast<TKvPID0025_MacroStatusRefreshAllMessage*>(&message))
    return platform::S_OK;
  if (auto* m = dynamic_cast<TKvPID0025_OutputControlMessage*>(&message)) {
    uint8_t serial[4];
    if (!SerialBytes(m->SerialNo(), serial)) return E_CN_INVALID_PROPERTY;
    TKvPID0025_OutputControlList& list = m->OutputList();
    // The entry count travels in one byte.
    if (list.Count() > 0xFF) return E_CN_PACK_FAIL;
    body.WriteBuffer(serial, 4);
    body.WriteByte(static_cast<uint8_t>(list.Count()));
    for (int32_t i = 0; i < list.Count(); ++i) {
      TKvPID0025_OutputControl* e = list.Items(i);
      if (auto* o = dynamic_cast<TKvPID0025_OutputControlOverride*>(e)) {
        body.WriteByte(o->OutputNo());
        body.WriteByte(o->DimmingLevel());
        body.WriteWord(EncodeDurationWord(o->Day(), o->Hour(), o->Min(), o->Sec()));
        body.WriteByte(o->Action());
      } else if (auto* f = dynamic_cast<TKvPID0025_OutputControlFollowingMacro*>(e)) {
        body.WriteByte(f->OutputNo());
        body.WriteWord(f->MacroUID());
        body.WriteByte(f->DimmingLevel());
      }
    }
    return platform::S_OK;
  }
  if (auto* m = dynamic_cast<TKvPID0025_MacroControlMessage*>(&message)) {
    body.WriteWord(m->MacroUID());
    body.WriteByte(m->DimmingLevel());
    body.WriteByte(m->Action());
    return WriteModules(body, m->Modules());
  }
  if (auto* m = dynamic_cast<TKvPID0025_MacroSpecialModeMessage*>(&message)) {
    body.WriteWord(m->MacroUID());
    body.WriteByte(m->Action());
    return WriteModules(body, m->Modules());
  }
  if (auto* m = dynamic_cast<TKvPID0025_CreateUniqueMacroIDMessage*>(&message)) {
    body.WriteByte(m->CreateCount());
    return platform::S_OK;
  }
  return E_CN_STACK_INVALID_COMMAND;
}

void PutHeader(TKvMemoryStream& stream, int64_t at, uint8_t command, int64_t length) {
  uint8_t* p = stream.Memory() + at;
  p[0] = command;
  p[1] = static_cast<uint8_t>(length);
  p[2] = static_cast<uint8_t>(length >> 8);
}

}  // namespace

TPID0025_HomeAutomation::TPID0025_HomeAutomation(TPIDXXXX_Protocol_Config* config) : TPIDXXXX_Protocol_Crypt(config) {
  PID = 0x0025;
  CurrentPID = 0x0025;
}

uint32_t TPID0025_HomeAutomation::Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) {
  if (!stream || !message) return E_CN_PACK_FAIL;
  FWorkStream->Clear();
  if (auto* batch = dynamic_cast<TKvPID0025_BatchMessage*>(GetBatchRoot(message)))
    return Prepare_Batch(*FWorkStream, *batch);
  if (dynamic_cast<TKvPID0025_Message*>(message)) {
    const uint32_t r = Prepare_Command(*FWorkStream, *message, true);
    FWorkStream->SetPosition(0);
    return r;
  }
  return E_CN_STACK_INVALID_COMMAND;
}

uint32_t TPID0025_HomeAutomation::Prepare_Command(TKvMemoryStream& stream, TKvCustomMessage& message,
                                                  bool withHeader) {
  TKvMemoryStream body;
  const uint32_t r = BuildBody(body, message);
  if (CodeFailed(r)) return r;
  if (withHeader) {
    stream.WriteByte(GetMessageCommand(&message));
    stream.WriteWord(static_cast<uint16_t>(body.Size() + kPID0025CommandHeader));
  }
  stream.AppendBytes(body);
  return r;
}

uint32_t TPID0025_HomeAutomation::Prepare_Batch(TKvMemoryStream& stream, TKvBatchMessage& batch) {
  const int64_t maxData = FConfig ? FConfig->MaxDataSize : 1200;
  stream.Clear();
  uint8_t command = 0xFF;
  int64_t headerAt = 0;
  int64_t lastGood = 0;
  int32_t inGroup = 0;
  bool started = false;
  uint32_t result = platform::S_OK;
  TKvCustomMessageList& in = batch.InList();
  for (int32_t i = 0; i < in.Count(); ++i) {
    TKvCustomMessage* item = in.Messages(i);
    const uint8_t c = GetMessageCommand(item);
    lastGood = stream.Position();
    DebugLogFmt(kTrace,
                "TPID0025_HomeAutomation.Prepare_Batch: i: %d, lHeader(%d, %d), Stream.Size: %d, nHeaderPosition: %d, "
                "nLastPosition: %d, nCommand: %d",
                i, command, static_cast<int32_t>(lastGood - headerAt), static_cast<int32_t>(stream.Size()),
                static_cast<int32_t>(headerAt), static_cast<int32_t>(lastGood), c);
    if (!started || c != command) {
      if (started && lastGood - headerAt != 0) PutHeader(stream, headerAt, command, lastGood - headerAt);
      if (stream.Size() + kPID0025CommandHeader > maxData) break;
      command = c;
      headerAt = stream.Position();
      stream.WriteByte(c);
      stream.WriteWord(kPID0025CommandHeader);
      lastGood = stream.Size();
      started = true;
      inGroup = 0;
    }
    result = Prepare_Command(stream, *item, false);
    if (CodeFailed(result)) break;
    if (stream.Size() > maxData) break;
    lastGood = stream.Size();
    ++inGroup;
    // An item sent again (not answered yet) is not listed twice among the sent ones.
    if (batch.PackList().IndexOf(item) < 0) batch.ItemSent(item);
  }
  if (!started) {
    // Nothing to send: the bare header of no command.
    stream.WriteByte(0xFF);
    stream.WriteWord(0);
    lastGood = stream.Size();
  } else if (inGroup == 0) {
    // A group whose first body did not fit is not sent empty.
    lastGood = headerAt;
  } else {
    PutHeader(stream, headerAt, command, lastGood - headerAt);
  }
  stream.SetSize(lastGood);
  stream.SetPosition(0);
  return result;
}

uint32_t TPID0025_HomeAutomation::Process(TKvMemoryStream* stream, TKvCustomMessage* message) {
  if (!stream || !message) return E_CN_UNPACK_FAIL;
  stream->SetPosition(0);
  if (auto* batch = dynamic_cast<TKvPID0025_BatchMessage*>(GetBatchRoot(message)))
    return Process_Batch(*stream, *batch);
  if (dynamic_cast<TKvPID0025_Message*>(message)) return Process_Command(*stream, *message);
  return E_CN_STACK_INVALID_COMMAND;
}

uint32_t TPID0025_HomeAutomation::Process_Body_OutputStatusRefreshAll(TKvMemoryStream& stream, int64_t end) {
  auto results = std::make_unique<TKvPID0025_OutputStatusRefreshAllResults>();
  const uint8_t* b = stream.Memory();
  int64_t pos = kPID0025ReplyHeader;
  uint32_t result = platform::S_OK;
  while (pos < end) {
    if (pos + 5 > end) {
      result = E_CN_STACK_INVALID_LENGTH;
      break;
    }
    auto module = std::make_unique<TKvPID0025_OutputStatusMessage>();
    module->SetSerialNo(MsgUUEncode(b + pos, 4));
    const uint8_t outputs = b[pos + 4];
    pos += 5;
    for (uint8_t k = 0; k < outputs; ++k) {
      if (pos + 8 > end) {
        result = E_CN_STACK_INVALID_LENGTH;
        break;
      }
      auto status = std::make_unique<TKvPID0025_OutputStatus>();
      status->SetOutputNo(b[pos]);
      AppendRange(status->OutputData(), stream, pos + 1, 7);
      status->OutputData().SetPosition(0);
      module->List().push_back(std::move(status));
      pos += 8;
    }
    results->List().push_back(std::move(module));
    if (CodeFailed(result)) break;
  }
  DebugLogFmt(kTrace, "TPID0025_HomeAutomation.Process_Body_OutputStatusRefreshAll: Acknowledged client, MsgNo = %d",
              results->MsgNumber());
  DoQueueResult(std::move(results));
  return result;
}

uint32_t TPID0025_HomeAutomation::Process_Body_MacroStatusRefreshAll(TKvMemoryStream& stream, int64_t end,
                                                                     TKvCustomMessage& message) {
  auto results = std::make_unique<TKvPID0025_MacroStatusRefreshAllResults>();
  const uint8_t* b = stream.Memory();
  int64_t pos = kPID0025ReplyHeader;
  uint32_t result = platform::S_OK;
  while (pos < end) {
    if (pos + 3 > end) {
      result = E_CN_STACK_INVALID_LENGTH;
      break;
    }
    auto macro = std::make_unique<TKvPID0025_MacroStatusMessage>();
    macro->SetMacroUID(PeekWord(b + pos));
    const uint8_t modules = b[pos + 2];
    pos += 3;
    for (uint8_t k = 0; k < modules; ++k) {
      if (pos + 11 > end) {
        result = E_CN_STACK_INVALID_LENGTH;
        break;
      }
      auto* item = static_cast<TKvPID0025_MacroStatusSerialItem*>(macro->MacroSerials().Add());
      item->SetSerialNo(MsgUUEncode(b + pos, 4));
      AppendRange(item->Data(), stream, pos + 4, 7);
      item->Data().SetPosition(0);
      pos += 11;
    }
    results->List().push_back(std::move(macro));
    if (CodeFailed(result)) break;
  }
  if (CodeFailed(result)) message.SetResultCode(static_cast<int32_t>(result));
  DebugLogFmt(kTrace, "TPID0025_HomeAutomation.Process_Body_MacroStatusRefreshAll: Acknowledged client, MsgNo = %d",
              results->MsgNumber());
  DoQueueResult(std::move(results));
  return result;
}

uint32_t TPID0025_HomeAutomation::Process_Command(TKvMemoryStream& stream, TKvCustomMessage& message) {
  const int64_t size = stream.Size();
  if (size < kPID0025ReplyHeader) return E_CN_STACK_INVALID_LENGTH;
  const uint8_t* b = stream.Memory();
  const uint8_t command = b[0];
  // The group ends where it says, and never beyond the data.
  const int64_t end = std::min<int64_t>(std::max<int64_t>(PeekWord(b + 1), kPID0025ReplyHeader), size);
  message.SetResultCode(MakePIDResult(0x0025, b[3]));
  if (CodeFailed(static_cast<uint32_t>(message.ResultCode()))) return E_CN_UNPACK_FAIL;
  switch (command) {
    case 0:
      return Process_Body_OutputStatusRefreshAll(stream, end);
    case 1:
      return Process_Body_MacroStatusRefreshAll(stream, end, message);
    case 2:
    case 3:
    case 4:
    case 5: {
      const int64_t entry = command <= 3 ? 5 : 3;
      for (int64_t pos = kPID0025ReplyHeader; pos < end; pos += entry) {
        if (pos + entry > end) return E_CN_STACK_INVALID_LENGTH;
        message.SetResultCode(MakePIDResult(0x0025, b[pos + entry - 1]));
        message.SetCompleted();
      }
      return platform::S_OK;
    }
    case 6: {
      auto* m = dynamic_cast<TKvPID0025_CreateUniqueMacroIDMessage*>(&message);
      if (!m) return E_CN_STACK_INVALID_COMMAND;
      m->Data().Clear();
      const int64_t count = end > kPID0025ReplyHeader ? b[kPID0025ReplyHeader] : 0;
      m->SetCompleted();
      // More identifiers announced than the group holds: none is taken.
      if (count > 0 && kPID0025ReplyHeader + 1 + count * 2 > end) {
        m->SetResultCode(static_cast<int32_t>(E_CN_STACK_INVALID_LENGTH));
        return E_CN_STACK_INVALID_LENGTH;
      }
      AppendRange(m->Data(), stream, kPID0025ReplyHeader + 1, count * 2);
      m->Data().SetPosition(0);
      return platform::S_OK;
    }
    default:
      return E_CN_STACK_INVALID_COMMAND;
  }
}

uint32_t TPID0025_HomeAutomation::Process_Batch(TKvMemoryStream& stream, TKvBatchMessage& batch) {
  stream.SetPosition(0);
  const int64_t size = stream.Size();
  int64_t pos = 0;
  uint32_t result = platform::S_OK;
  while (pos < size) {
    if (pos + kPID0025ReplyHeader > size) return E_CN_STACK_INVALID_LENGTH;
    const uint8_t* b = stream.Memory() + pos;
    const uint8_t command = b[0];
    const uint16_t length = PeekWord(b + 1);
    // A group must hold its header and lie within the payload.
    if (length < kPID0025ReplyHeader || pos + length > size) return E_CN_STACK_INVALID_LENGTH;
    TKvMemoryStream group;
    AppendRange(group, stream, pos, length);
    group.SetPosition(0);
    batch.SetResultCode(MakePIDResult(0x0025, b[3]));
    TKvCustomMessageList& in = batch.InList();
    for (int32_t i = 0; i < in.Count(); ++i) {
      TKvCustomMessage* item = in.Messages(i);
      if (GetMessageCommand(item) == command) break;
      // A refresh is answered by its own results; any other item ahead of
      // this group got no answer of its own.
      const uint8_t skipped = GetMessageCommand(item);
      if (skipped != 0 && skipped != 1) item->SetResultCode(static_cast<int32_t>(E_CN_UNPACK_FAIL));
      item->SetCompleted();
    }
    batch.FlushCompleted();
    TKvCustomMessage* first = in.Messages(0);
    if (!first) return E_CN_INVALID_MESSAGE;
    result = Process_Command(group, *first);
    if (CodeFailed(result)) return result;
    batch.FlushCompleted();
    pos += length;
  }
  return result;
}

void RegisterPID0025Family() {
  static std::once_flag once;
  std::call_once(once, [] {
    const TKvClassInfo* classes[] = {
        &TKvPID0025_OutputControl::StaticClass(),
        &TKvPID0025_OutputControlOverride::StaticClass(),
        &TKvPID0025_OutputControlFollowingMacro::StaticClass(),
        &TKvPID0025_OutputControlList::StaticClass(),
        &TKvPID0025_OutputStatus::StaticClass(),
        &TKvPID0025_MacroStatusSerialItem::StaticClass(),
        &TKvPID0025_MacroStatusSerialItems::StaticClass(),
        &TKvPID0025_MacroControlSerialItem::StaticClass(),
        &TKvPID0025_MacroControlSerialItems::StaticClass(),
        &TKvPID0025_Message::StaticClass(),
        &TKvPID0025_AssyncMessage::StaticClass(),
        &TKvPID0025_BatchMessage::StaticClass(),
        &TKvPID0025_OutputStatusRefreshAllMessage::StaticClass(),
        &TKvPID0025_OutputStatusMessage::StaticClass(),
        &TKvPID0025_OutputStatusRefreshAllResults::StaticClass(),
        &TKvPID0025_MacroStatusRefreshAllMessage::StaticClass(),
        &TKvPID0025_MacroStatusMessage::StaticClass(),
        &TKvPID0025_MacroStatusRefreshAllResults::StaticClass(),
        &TKvPID0025_OutputControlMessage::StaticClass(),
        &TKvPID0025_MacroControlMessage::StaticClass(),
        &TKvPID0025_MacroSpecialModeMessage::StaticClass(),
        &TKvPID0025_CreateUniqueMacroIDMessage::StaticClass(),
    };
    RegisterClasses(classes);
    RegisterPIDFamily(0x0025, &TKvPID0025_Message::StaticClass());
  });
  RegisterPIDProtocol(0x0025,
                      [](TPIDXXXX_Protocol_Config* c) { return std::make_unique<TPID0025_HomeAutomation>(c); });
}

}  // namespace netmoor
