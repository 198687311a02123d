#include "netmoor/pids/pid0010.h"

#include <mutex>

#include "netmoor/core/class_registry.h"
#include "platform/exception.h"

namespace netmoor {

KV_IMPLEMENT_CLASS(TKvPID0010_RegisterItem, TKvPersistent)
TKvPID0010_RegisterItem::TKvPID0010_RegisterItem() { ApplyDefaults(*this, OwnProperties()); }
std::span<const TKvPropInfo> TKvPID0010_RegisterItem::OwnProperties() {
  using M = TKvPID0010_RegisterItem;
  static constexpr TKvPropInfo props[] = {
      KvProp<&M::FRecordType>("RecordType", 0), KvProp<&M::FRecordNumber>("RecordNumber", 0),
      KvProp<&M::FRecordStatus>("RecordStatus", 0), KvProp<&M::FRecordResult>("RecordResult", 0)};
  return props;
}
void TKvPID0010_RegisterItem::Assign(const TKvPersistent& source) {
  const auto* s = dynamic_cast<const TKvPID0010_RegisterItem*>(&source);
  if (!s) {
    TKvPersistent::Assign(source);
    return;
  }
  if (s != this) CopyProperties(*this, *s, OwnProperties());
}

KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0010_RegisterItems, TPersistentObjectList)
TKvPID0010_RegisterItem* TKvPID0010_RegisterItems::AddItem(uint16_t type, uint16_t number, uint8_t status,
                                                          uint8_t result) {
  auto* item = new TKvPID0010_RegisterItem();
  item->SetRecordType(type);
  item->SetRecordNumber(number);
  item->SetRecordStatus(status);
  item->SetRecordResult(result);
  Add(item);
  return item;
}
void TKvPID0010_RegisterItems::Assign(const TKvPersistent& source) {
  const auto* s = dynamic_cast<const TKvPID0010_RegisterItems*>(&source);
  if (!s) {
    TPersistentObjectList::Assign(source);
    return;
  }
  if (s == this) return;
  Clear();
  for (int32_t i = 0; i < s->Count(); ++i)
    if (const auto* item = s->Item(i)) {
      auto* copy = new TKvPID0010_RegisterItem();
      copy->Assign(*item);
      Add(copy);
    }
}

KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0010_Message, TKvStreamMessage)
TKvPID0010_Message::TKvPID0010_Message() : FRecordTable(std::make_unique<TKvPID0010_RegisterItems>()) {}
TKvPID0010_Message::~TKvPID0010_Message() = default;
void TKvPID0010_Message::Assign(const TKvPersistent& source) {
  TKvStreamMessage::Assign(source);
  const auto* s = dynamic_cast<const TKvPID0010_Message*>(&source);
  if (s && s != this) FRecordTable->Assign(*s->FRecordTable);
}
void TKvPID0010_Message::WriteData(TKvWriter& writer) {
  TKvStreamMessage::WriteData(writer);
  writer.WriteInteger(FRecordTable->Count());
  for (int32_t i = 0; i < FRecordTable->Count(); ++i) {
    TKvPersistent* item = FRecordTable->Items(i);
    writer.WriteString(item->ClassName());
    writer.WriteString(item->ClassName());
    WriteProperties(writer, *item);
  }
}
void TKvPID0010_Message::ReadData(TKvReader& reader) {
  TKvStreamMessage::ReadData(reader);
  FRecordTable->Clear();
  if (reader.AtEnd()) return;
  TKvNestingGuard guard(reader);
  const int32_t count = reader.ReadInteger();
  if (count < 0 || count > reader.Remaining()) throw platform::EReadError(platform::SReadError);
  for (int32_t i = 0; i < count; ++i) {
    const std::string name = reader.ReadString();
    std::unique_ptr<TKvPersistent> object = CreateRegisteredObject(name);
    // An entry of an unknown class cannot be skipped safely: the rest would be misread.
    if (!dynamic_cast<TKvPID0010_RegisterItem*>(object.get()))
      throw platform::EReadError("Class " + name + " not found");
    if (reader.ReadString() != name) throw platform::EReadError(platform::SInvalidStreamFormat);
    ReadProperties(reader, *object);
    FRecordTable->Add(object.release());
  }
}

std::string PID0010ResultCodeToStr(uint32_t code) {
  switch (code) {
    case 0x82001000u: return "E_PID0010_GENERAL_FAIL";
    case 0x82001001u: return "E_PID0010_INVALID_COUNT";
    case 0x82001002u: return "E_PID0010_REG_IN_PROGRESS";
    case 0x82001003u: return "E_PID0010_UNKNOWN_COMMAND";
    default: return {};
  }
}

std::string TKvPID0010_Message::GetResultCodeText(int32_t code) const {
  return FamilyCodeText(&PID0010ResultCodeToStr, code, *this);
}

KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0010_RegisterMessage, TKvPID0010_Message)
KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0010_StatusMessage, TKvPID0010_Message)
KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0010_UnRegisterMessage, TKvPID0010_Message)
KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0010_StatusUpdateMessage, TKvPID0010_Message)

// ---- Handler ------------------------------------------------------------------------------------

namespace {
constexpr uint32_t kTrace = FamilyTrace(0x0010);
}

TPID0010_NKR394Registration::TPID0010_NKR394Registration(TPIDXXXX_Protocol_Config* config)
    : TPIDXXXX_Protocol(config) {
  PID = 0x0010;
}

uint32_t TPID0010_NKR394Registration::Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) {
  if (!stream || !message) return E_CN_PACK_FAIL;
  uint8_t command;
  if (dynamic_cast<TKvPID0010_RegisterMessage*>(message))
    command = 0;
  else if (dynamic_cast<TKvPID0010_StatusMessage*>(message))
    command = 1;
  else if (dynamic_cast<TKvPID0010_UnRegisterMessage*>(message))
    command = 2;
  else
    return E_CN_STACK_INVALID_COMMAND;
  TKvPID0010_RegisterItems& table = static_cast<TKvPID0010_Message*>(message)->RecordTable();
  FWorkStream->Clear();
  // More records than the receiver answers are refused, not cut.
  if (table.Count() > kPID0010MaxRecords) {
    DebugLogFmt(kTrace, "TPID0010_NKR394Registration.Prepare: %d records, at most %d", table.Count(),
                kPID0010MaxRecords);
    return E_CN_PACK_FAIL;
  }
  TKvMemoryStream& w = *FWorkStream;
  w.WriteByte(command);
  w.WriteByte(static_cast<uint8_t>(table.Count()));
  for (int32_t i = 0; i < table.Count(); ++i)
    if (TKvPID0010_RegisterItem* item = table.Item(i)) {
      w.WriteWord(item->RecordType());
      w.WriteWord(item->RecordNumber());
    }
  w.SetPosition(0);
  return platform::S_OK;
}

uint32_t TPID0010_NKR394Registration::ReadRecords(TKvMemoryStream& stream, TKvPID0010_Message& message) {
  const uint8_t* b = stream.Memory();
  const uint8_t count = b[1];
  if (count > kPID0010MaxRecords) return E_CN_UNPACK_FAIL;
  TKvPID0010_RegisterItems& table = message.RecordTable();
  table.Clear();
  int64_t pos = 3;
  for (uint8_t i = 0; i < count; ++i, pos += 6) {
    if (pos + 6 > stream.Size()) return E_CN_STACK_INVALID_LENGTH;
    table.AddItem(PeekWord(b + pos), PeekWord(b + pos + 2), b[pos + 4], b[pos + 5]);
  }
  return platform::S_OK;
}

uint32_t TPID0010_NKR394Registration::Process(TKvMemoryStream* stream, TKvCustomMessage* message) {
  if (!stream || !message) return E_CN_UNPACK_FAIL;
  stream->SetPosition(0);
  if (stream->Size() < 2) return E_CN_STACK_INVALID_LENGTH;
  const uint8_t command = stream->Memory()[0];
  if (command > 3) return E_CN_STACK_INVALID_COMMAND;
  if (stream->Size() < 3) return E_CN_STACK_INVALID_LENGTH;
  const uint8_t status = stream->Memory()[2];
  if (command == 3) {
    auto update = std::make_unique<TKvPID0010_StatusUpdateMessage>();
    update->SetResultCode(MakePIDResult(0x0010, status));
    const uint32_t r = IsAnswerByteOk(status) ? ReadRecords(*stream, *update) : platform::S_OK;
    DoQueueResult(std::move(update));
    stream->Clear();
    return r;
  }
  auto* m = dynamic_cast<TKvPID0010_Message*>(message);
  if (!m) return E_CN_STACK_INVALID_COMMAND;
  m->SetResultCode(MakePIDResult(0x0010, status));
  const uint32_t r = IsAnswerByteOk(status) ? ReadRecords(*stream, *m) : platform::S_OK;
  DoMessageReceived(m);
  stream->Clear();
  return r;
}

void RegisterPID0010Family() {
  static std::once_flag once;
  std::call_once(once, [] {
    const TKvClassInfo* classes[] = {
        &TKvPID0010_RegisterItem::StaticClass(),    &TKvPID0010_RegisterItems::StaticClass(),
        &TKvPID0010_Message::StaticClass(),         &TKvPID0010_RegisterMessage::StaticClass(),
        &TKvPID0010_StatusMessage::StaticClass(),   &TKvPID0010_UnRegisterMessage::StaticClass(),
        &TKvPID0010_StatusUpdateMessage::StaticClass(),
    };
    RegisterClasses(classes);
    RegisterPIDFamily(0x0010, &TKvPID0010_Message::StaticClass());
    RegisterPIDResultCodeNamer(0x0010, &PID0010ResultCodeToStr);
  });
  RegisterPIDProtocol(0x0010,
                      [](TPIDXXXX_Protocol_Config* c) { return std::make_unique<TPID0010_NKR394Registration>(c); });
}

}  // namespace netmoor
