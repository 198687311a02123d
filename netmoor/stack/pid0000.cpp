#include "netmoor/stack/pid0000.h"

#include <mutex>

#include "netmoor/core/class_registry.h"
#include "netmoor/core/config_messages.h"
#include "netmoor/core/debug_log.h"
#include "netmoor/core/result_codes.h"
#include "netmoor/core/channel_socket.h"
#include "platform/exception.h"
#include "platform/hresult.h"
#include "platform/sysutils.h"

namespace netmoor {

#define KV_PID0000_CLASS(Cls, ParentCls) \
  KV_IMPLEMENT_CLASS(Cls, ParentCls)     \
  KV_IMPLEMENT_ASSIGN(Cls, ParentCls)

// ---- Descriptor ------------------------------------------------------------------------------

namespace {
constexpr std::string_view kApplicationTypeNames[] = {"appModuleBootLoader", "appModuleFirmware"};
}

KV_IMPLEMENT_CLASS(TKvPID0000_ModuleDescriptor, TKvPersistent)

TKvPID0000_ModuleDescriptor::TKvPID0000_ModuleDescriptor() : FExtraData(std::make_unique<TKvMemoryStream>()) {
  ApplyDefaults(*this, OwnProperties());
}
TKvPID0000_ModuleDescriptor::~TKvPID0000_ModuleDescriptor() = default;

void TKvPID0000_ModuleDescriptor::Assign(const TKvPersistent& source) {
  const auto* s = dynamic_cast<const TKvPID0000_ModuleDescriptor*>(&source);
  if (!s) {
    TKvPersistent::Assign(source);
    return;
  }
  if (s == this) return;
  CopyProperties(*this, *s, OwnProperties());
  FExtraData->AssignBytes(*s->FExtraData);
}

std::span<const TKvPropInfo> TKvPID0000_ModuleDescriptor::OwnProperties() {
  using M = TKvPID0000_ModuleDescriptor;
  static constexpr TKvPropInfo props[] = {
      KvProp<&M::FFamilyID>("FamilyID", 0),
      KvProp<&M::FProductID>("ProductID", 0),
      KvStrProp<&M::FSerialNo>("SerialNo", ""),
      KvProp<&M::FBootVersion>("BootVersion", 0),
      KvProp<&M::FBootRevision>("BootRevision", 0),
      KvProp<&M::FBootBuild>("BootBuild", 0),
      KvProp<&M::FFirmVersion>("FirmVersion", 0),
      KvProp<&M::FFirmRevision>("FirmRevision", 0),
      KvProp<&M::FFirmBuild>("FirmBuild", 0),
      KvProp<&M::FHardwareVersion>("HardwareVersion", 0),
      KvProp<&M::FHardwareRevision>("HardwareRevision", 0),
      KvProp<&M::FHardwareBuild>("HardwareBuild", 0),
      KvProp<&M::FManufacturedDate>("ManufacturedDate", 0),
      KvProp<&M::FInterPacketDelay>("InterPacketDelay", 0),
      KvProp<&M::FModuleCommTimeout>("ModuleCommTimeout", 0),
      KvEnumProp<&M::FApplicationType>("ApplicationType", kApplicationTypeNames, 0),
      KvProp<&M::FBootEncryptionID>("BootEncryptionID", 0),
      KvProp<&M::FBootDate>("BootDate", 0),
      KvProp<&M::FBootMonth>("BootMonth", 0),
      KvProp<&M::FBootYear>("BootYear", 0),
      KvProp<&M::FBootCentury>("BootCentury", 0),
      KvProp<&M::FProcessorID>("ProcessorID", 0),
      KvProp<&M::FCheckSumID>("CheckSumID", 0),
      KvProp<&M::FCompatibilityID>("CompatibilityID", 0),
      KvProp<&M::FRadicalCompatibilityID>("RadicalCompatibilityID", 0),
      KvStrProp<&M::FProductionName>("ProductionName", ""),
      KvProp<&M::FExtraDataType>("ExtraDataType", 0),
  };
  return props;
}

int32_t TKvPID0000_ModuleDescriptor::ReadReply(const uint8_t* data, int32_t count) {
  int32_t pos = 0;
  auto have = [&](int32_t n) { return pos + n <= count; };
  auto word = [&]() {
    const uint16_t v = static_cast<uint16_t>(data[pos] | (data[pos + 1] << 8));
    pos += 2;
    return v;
  };
  if (!have(2)) return pos;
  FFamilyID = word();
  if (!have(2)) return pos;
  FProductID = word();
  if (!have(8)) return pos;
  FSerialNo.clear();
  for (int i = 0; i < 8; ++i) FSerialNo += platform::Format("%.2X", data[pos + i]);
  pos += 8;
  uint8_t* bytes[] = {&FBootVersion,     &FBootRevision,    &FBootBuild,       &FFirmVersion,      &FFirmRevision,
                      &FFirmBuild,       &FHardwareVersion, &FHardwareRevision, &FHardwareBuild,    &FManufacturedDate,
                      &FInterPacketDelay, &FModuleCommTimeout, &FApplicationType, &FBootEncryptionID, &FBootDate,
                      &FBootMonth,       &FBootYear,        &FBootCentury,     &FProcessorID,      &FCheckSumID};
  for (uint8_t* b : bytes) {
    if (!have(1)) return pos;
    *b = data[pos++];
  }
  if (!have(2)) return pos;
  FCompatibilityID = word();
  if (!have(2)) return pos;
  FRadicalCompatibilityID = word();
  if (!have(6)) return pos;
  FProductionName.clear();
  for (int i = 0; i < 6; ++i) FProductionName += data[pos + i] == 0 ? ' ' : static_cast<char>(data[pos + i]);
  pos += 6;
  if (!have(1)) return pos;
  FExtraDataType = data[pos++];
  if (!have(1)) return pos;
  const int32_t n = data[pos++];
  FExtraData->Clear();
  // Extra data shorter than announced is not taken (nor are its bytes).
  if (n > 0 && have(n)) {
    FExtraData->WriteBuffer(data + pos, n);
    pos += n;
  }
  FExtraData->SetPosition(0);
  return pos;
}

// ---- Messages ----------------------------------------------------------------------------------

KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0000_Message, TKvActionMessage)

std::string PID0000ResultCodeToStr(uint32_t code) {
  struct TName {
    uint32_t code;
    const char* name;
  };
  static const TName kNames[] = {
      {0x82000000, "E_PID0000_GENERAL_ERROR"},
      {0x82000001, "E_PID0000_INVALID_PID"},
      {0x82000002, "E_PID0000_SYNC_MESSAGE"},
      {0x82000003, "E_PID0000_BUFFER_OVERFLOW"},
      {0x82000004, "E_PID0000_INVALID_COMMAND"},
      {0x82000005, "E_PID0000_INVALID_SRC"},
      {0x82000006, "E_PID0000_INVALID_DST"},
      {0x82000080, "E_PID0000_GENERAL_FAILURE"},
      {0x82000081, "E_PID0000_UNSUPPORTED_PID"},
      {0x82000082, "E_PID0000_INTEGRITY_FAILURE"},
      {0x82000083, "E_PID0000_TX_BUFFER_OVERFLOW"},
      {0x82000084, "E_PID0000_UNSUPPORTED_COMMAND"},
      {0x82000085, "E_PID0000_UNSUPPORTED_SOURCE"},
      {0x82000086, "E_PID0000_INVALID_SEQUENCE_ID_RECEIVED"},
      {0x82000087, "E_PID0000_UNSUPPORTED_START_OF_FRAME"},
      {0x82000088, "E_PID0000_MEDIA_RELEASE_REQUEST"},
      {0x82000089, "E_PID0000_UNSUPPORTED_ENCRYPTION_TYPE"},
      {0x8200008A, "E_PID0000_DECRYPTION_FAILURE"},
      {0x8200008B, "E_PID0000_RX_BUFFER_INCOMPLETE"},
      {0x8200008C, "E_PID0000_HOST_IS_BUSY"},
      {0x8200008D, "E_PID0000_DECRYPTION_FAIL"},
  };
  for (const TName& n : kNames)
    if (n.code == code) return n.name;
  return {};
}

std::string TKvPID0000_Message::GetResultCodeText(int32_t code) const {
  const std::string name = PID0000ResultCodeToStr(static_cast<uint32_t>(code));
  return name.empty() ? TKvActionMessage::GetResultCodeText(code) : name;
}

KV_PID0000_CLASS(TKvPID0000_ErrorMessage, TKvPID0000_Message)
TKvPID0000_ErrorMessage::TKvPID0000_ErrorMessage() { ApplyDefaults(*this, OwnProperties()); }
std::span<const TKvPropInfo> TKvPID0000_ErrorMessage::OwnProperties() {
  using M = TKvPID0000_ErrorMessage;
  static constexpr TKvPropInfo props[] = {KvProp<&M::FErrorCode>("ErrorCode", 128)};
  return props;
}

KV_IMPLEMENT_CLASS(TKvPID0000_IdentifyMessage, TKvPID0000_Message)
TKvPID0000_IdentifyMessage::TKvPID0000_IdentifyMessage()
    : FDescriptor(std::make_unique<TKvPID0000_ModuleDescriptor>()) {}
TKvPID0000_IdentifyMessage::~TKvPID0000_IdentifyMessage() = default;
void TKvPID0000_IdentifyMessage::Assign(const TKvPersistent& source) {
  TKvPID0000_Message::Assign(source);
  const auto* s = dynamic_cast<const TKvPID0000_IdentifyMessage*>(&source);
  if (s && s != this) FDescriptor->Assign(*s->FDescriptor);
}
std::span<const TKvPropInfo> TKvPID0000_IdentifyMessage::OwnProperties() {
  using M = TKvPID0000_IdentifyMessage;
  static constexpr TKvPropInfo props[] = {KvObjProp<&M::FDescriptor>("Descriptor")};
  return props;
}


void TKvPID0000_IdentifyMessage::WriteData(TKvWriter& writer) {
  TKvPID0000_Message::WriteData(writer);
  WriteMessageBlock(writer, FDescriptor->ExtraData());
}
void TKvPID0000_IdentifyMessage::ReadData(TKvReader& reader) {
  TKvPID0000_Message::ReadData(reader);
  ReadMessageBlock(reader, FDescriptor->ExtraData());
}

KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0000_PIDListMessage, TKvPID0000_Message)
TKvPID0000_PIDListMessage::TKvPID0000_PIDListMessage() : FPIDList(std::make_unique<TKvMemoryStream>()) {}
TKvPID0000_PIDListMessage::~TKvPID0000_PIDListMessage() = default;
void TKvPID0000_PIDListMessage::Assign(const TKvPersistent& source) {
  TKvPID0000_Message::Assign(source);
  const auto* s = dynamic_cast<const TKvPID0000_PIDListMessage*>(&source);
  if (s && s != this) FPIDList->AssignBytes(*s->FPIDList);
}
void TKvPID0000_PIDListMessage::WriteData(TKvWriter& writer) {
  TKvPID0000_Message::WriteData(writer);
  WriteMessageBlock(writer, *FPIDList);
}
void TKvPID0000_PIDListMessage::ReadData(TKvReader& reader) {
  TKvPID0000_Message::ReadData(reader);
  ReadMessageBlock(reader, *FPIDList);
}

KV_PID0000_CLASS(TKvPID0000_IPCallBackRequestMessage, TKvPID0000_Message)
TKvPID0000_IPCallBackRequestMessage::TKvPID0000_IPCallBackRequestMessage() { ApplyDefaults(*this, OwnProperties()); }
std::span<const TKvPropInfo> TKvPID0000_IPCallBackRequestMessage::OwnProperties() {
  using M = TKvPID0000_IPCallBackRequestMessage;
  static constexpr TKvPropInfo props[] = {KvStrProp<&M::FIPAddress>("IPAddress", ""),
                                          KvProp<&M::FIPPort>("IPPort", 0)};
  return props;
}

KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0000_IdentifyBatchMessage, TKvBatchMessage)
TKvPID0000_IdentifyBatchMessage::TKvPID0000_IdentifyBatchMessage() {
  InList().Add(std::make_unique<TKvPID0000_IdentifyMessage>());
  InList().Add(std::make_unique<TKvPID0000_PIDListMessage>());
}

void AddPID0000MessageClasses(std::vector<const TKvClassInfo*>& out) {
  out.push_back(&TKvPID0000_ModuleDescriptor::StaticClass());
  out.push_back(&TKvPID0000_Message::StaticClass());
  out.push_back(&TKvPID0000_ErrorMessage::StaticClass());
  out.push_back(&TKvPID0000_IdentifyMessage::StaticClass());
  out.push_back(&TKvPID0000_PIDListMessage::StaticClass());
  out.push_back(&TKvPID0000_IdentifyBatchMessage::StaticClass());
  out.push_back(&TKvPID0000_IPCallBackRequestMessage::StaticClass());
}

void RegisterPID0000Family() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::vector<const TKvClassInfo*> classes;
    AddPID0000MessageClasses(classes);
    RegisterClasses(classes);
    RegisterPIDFamily(0x0000, &TKvPID0000_Message::StaticClass());
    RegisterPIDResultCodeNamer(0x0000, &PID0000ResultCodeToStr);
  });
}

// ---- Handler -------------------------------------------------------------------------------------

namespace {

constexpr uint32_t kPID0000Trace = 0x04030000;

// a.b.c.d into its four octets; false for any other text.
bool ParseDotted(const std::string& text, uint8_t out[4]) {
  if (!IsDottedIPv4(text)) return false;
  size_t pos = 0;
  for (int i = 0; i < 4; ++i) {
    const size_t dot = text.find('.', pos);
    out[i] = static_cast<uint8_t>(std::stoi(text.substr(pos, dot - pos)));
    pos = dot + 1;
  }
  return true;
}

bool IsPID0000Failure(uint32_t code) { return code >= 0x82000000u && code <= 0x8200008Du; }

}  // namespace

TKvPID0000_Control::TKvPID0000_Control(TPIDXXXX_Protocol_Config* config) : TPIDXXXX_Protocol(config) {
  RegisterPID0000Family();
  PID = 0x0000;
  CurrentPID = 0x0000;
}

uint32_t TKvPID0000_Control::Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) {
  if (!stream || !message) return E_CN_PACK_FAIL;
  TKvCustomMessage* item = GetCurrentBatchItem(message);
  if (!item) return E_CN_PACK_FAIL;
  TKvMemoryStream& w = *FWorkStream;
  w.Clear();
  auto appendStream = [&] {
    if (stream->Size() > 0) w.WriteBuffer(stream->Memory(), static_cast<int32_t>(stream->Size()));
  };
  if (auto* e = dynamic_cast<TKvPID0000_ErrorMessage*>(item)) {
    w.WriteByte(0x00);
    w.WriteByte(e->ErrorCode());
    appendStream();
  } else if (dynamic_cast<TKvPID0000_IdentifyMessage*>(item)) {
    w.WriteByte(0x01);
    appendStream();
  } else if (dynamic_cast<TKvPID0000_PIDListMessage*>(item)) {
    w.WriteByte(0x02);
  } else if (auto* cb = dynamic_cast<TKvPID0000_IPCallBackRequestMessage*>(item)) {
    uint8_t ip[4];
    // An address that is not dotted IPv4 text is refused, not sent as zeros.
    if (!ParseDotted(cb->IPAddress(), ip) || cb->IPPort() < 0 || cb->IPPort() > 0xFFFF) {
      w.Clear();
      return E_CN_PACK_FAIL;
    }
    w.WriteByte(0x04);
    for (int i = 3; i >= 0; --i) w.WriteByte(ip[i]);
    w.WriteWord(static_cast<uint16_t>(cb->IPPort()));
    appendStream();
  } else {
    return E_CN_STACK_INVALID_COMMAND;
  }
  w.SetPosition(0);
  return platform::S_OK;
}

uint32_t TKvPID0000_Control::Process(TKvMemoryStream* stream, TKvCustomMessage* message) {
  if (!stream) return E_CN_UNPACK_FAIL;
  TKvCustomMessage* item = message ? GetCurrentBatchItem(message) : nullptr;
  if (message && !item) item = message;
  stream->SetPosition(0);
  const int32_t size = static_cast<int32_t>(stream->Size());
  const uint8_t* b = stream->Memory();
  if (size < 1) return E_CN_STACK_INVALID_LENGTH;
  uint8_t command = b[0];
  if (ProtocolVersionMajor > 1) {
    if ((b[0] & 0x80) == 0) {
      // A version-2 error reply.
      if (size < 3) return E_CN_STACK_UNEXPECTED_COMMAND;
      return static_cast<uint32_t>(MakePIDResult(0x0000, b[2])) + 0x80u;
    }
    command = b[0] & 0x3F;
  }
  if (item && !item->InheritsFrom(TKvPID0000_Message::StaticClass()) && command != 0x00)
    return E_CN_STACK_UNEXPECTED_COMMAND;
  switch (command) {
    case 0x00: {
      if (size < 2) {
        if (item) {
          item->SetResultCode(static_cast<int32_t>(E_CN_STACK_INVALID_LENGTH));
          item->SetCompleted();
        }
        return E_CN_STACK_INVALID_LENGTH;
      }
      const uint32_t code = static_cast<uint32_t>(MakePIDResult(0x0000, b[1]));
      DebugLogFmt(kPID0000Trace, "TKvPID0000_Control.Process: error reply %s", ResultCodeToStr(code));
      FWorkStream->Clear();
      if (size > 2) FWorkStream->WriteBuffer(b + 2, size - 2);
      FWorkStream->SetPosition(0);
      StreamRemoveHead(stream, 2);
      if (IsPID0000Failure(code)) {
        auto notify = std::make_unique<TKvNotifyErrorMessage>();
        notify->SetErrorCode(static_cast<int32_t>(0x82000007u));
        DoQueueResult(std::move(notify));
      }
      if (item) {
        item->SetResultCode(static_cast<int32_t>(code));
        item->SetCompleted();
      }
      return code;
    }
    case 0x01: {
      auto* identify = dynamic_cast<TKvPID0000_IdentifyMessage*>(item);
      std::unique_ptr<TKvPID0000_IdentifyMessage> unsolicited;
      if (!identify) {
        unsolicited = std::make_unique<TKvPID0000_IdentifyMessage>();
        identify = unsolicited.get();
      }
      identify->SetResultCode(0x02000000);
      const int32_t read = identify->Descriptor().ReadReply(b + 1, size - 1);
      FWorkStream->Clear();
      if (1 + read < size) FWorkStream->WriteBuffer(b + 1 + read, size - 1 - read);
      FWorkStream->SetPosition(0);
      stream->Clear();
      identify->SetCompleted();
      if (unsolicited) {
        DoQueueResult(std::move(unsolicited));
        return S_CN_STACK_LIVE_EVENT;
      }
      return platform::S_OK;
    }
    case 0x02: {
      if (!item) return E_CN_UNPACK_FAIL;
      auto* list = dynamic_cast<TKvPID0000_PIDListMessage*>(item);
      if (!list) return E_CN_STACK_UNEXPECTED_COMMAND;
      list->SetResultCode(0x02000000);
      list->PIDList().Clear();
      if (size > 1) list->PIDList().WriteBuffer(b + 1, size - 1);
      list->PIDList().SetPosition(0);
      list->SetCompleted();
      return platform::S_OK;
    }
    case 0x04: {
      if (!item) return E_CN_UNPACK_FAIL;
      if (size < 8) return E_CN_STACK_INVALID_LENGTH;
      item->SetCompleted();
      return static_cast<uint32_t>(MakePIDResult(0x0000, b[1]));
    }
    default:
      return E_CN_STACK_INVALID_COMMAND;
  }
}

}  // namespace netmoor
