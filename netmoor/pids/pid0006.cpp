#include "netmoor/pids/pid0006.h"

#include <mutex>

#include "netmoor/core/class_registry.h"

namespace netmoor {

namespace {

constexpr uint32_t kTrace = FamilyTrace(0x0006);

// Fields read from an answer; a field past the end is a short payload.
class TFieldReader {
 public:
  TFieldReader(const uint8_t* data, int64_t size, int64_t pos) : FData(data), FSize(size), FPos(pos) {}
  struct EShort {};
  uint8_t Byte() {
    Need(1);
    return FData[FPos++];
  }
  uint32_t DWord() {
    Need(4);
    const uint32_t v = PeekDWord(FData + FPos);
    FPos += 4;
    return v;
  }
  uint16_t VarWord() {
    const uint8_t b = Byte();
    if (b < 0x80) return b;
    return static_cast<uint16_t>(((b & 0x7F) << 8) | Byte());
  }
  void Bytes(TKvMemoryStream& out, int64_t count) {
    Need(count);
    out.Clear();
    if (count > 0) out.WriteBuffer(FData + FPos, static_cast<int32_t>(count));
    out.SetPosition(0);
    FPos += count;
  }
  int64_t Position() const { return FPos; }
  int64_t Remaining() const { return FSize - FPos; }

 private:
  void Need(int64_t n) {
    if (n < 0 || FSize - FPos < n) throw EShort{};
  }
  const uint8_t* FData;
  int64_t FSize;
  int64_t FPos;
};

void CopyStream(TKvMemoryStream& dest, const TKvMemoryStream& source) {
  auto& s = const_cast<TKvMemoryStream&>(source);
  if (s.Size() > 0) dest.AppendBytes(s);
}

}  // namespace

// ---- Messages -----------------------------------------------------------------------------------

KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0006_Message, TKvStreamMessage)

void TKvPID0006_Message::Assign(const TKvPersistent& source) {
  TKvStreamMessage::Assign(source);
  if (const auto* s = dynamic_cast<const TKvPID0006_Message*>(&source); s && s != this) FCommand = s->FCommand;
}

std::string PID0006ResultCodeToStr(uint32_t code) {
  switch (code) {
    case E_PID0006_GENERAL_FAILURE: return "E_PID0006_GENERAL_FAILURE";
    case E_PID0006_INVALID_COMMAND: return "E_PID0006_INVALID_COMMAND";
    case E_PID0006_INVALID_DESTINATION: return "E_PID0006_INVALID_DESTINATION";
    case E_PID0006_INVALID_LENGTH: return "E_PID0006_INVALID_LENGTH";
    default: return {};
  }
}

std::string TKvPID0006_Message::GetResultCodeText(int32_t code) const {
  return FamilyCodeText(&PID0006ResultCodeToStr, code, *this);
}

KV_IMPLEMENT_OWN_PROPERTIES(TKvPID0006_BroadcastAddressAssignmentMessage, TKvPID0006_Message,
                            KvProp<&M::FNUM_MID>("NUM_MID", 0), KvProp<&M::FAddressAssigned>("AddressAssigned", 0))
TKvPID0006_BroadcastAddressAssignmentMessage::TKvPID0006_BroadcastAddressAssignmentMessage() {
  ApplyDefaults(*this, OwnProperties());
  FCommand = kPID0006BroadcastAddressAssignment;
}

KV_IMPLEMENT_CLASS(TKvPID0006_AssignAddressMessage, TKvPID0006_Message)
std::span<const TKvPropInfo> TKvPID0006_AssignAddressMessage::OwnProperties() {
  using M = TKvPID0006_AssignAddressMessage;
  static constexpr TKvPropInfo props[] = {
      KvProp<&M::FModuleSupervisionTimeout>("ModuleSupervisionTimeout", 0),
      KvProp<&M::FModuleIdentifierType>("ModuleIdentifierType", 0),
      KvProp<&M::FModuleIdentifierDataLength>("ModuleIdentifierDataLength", 0),
      KvProp<&M::FHostIdentifierType>("HostIdentifierType", 0),
      KvProp<&M::FHostIdentifierDataLength>("HostIdentifierDataLength", 0),
      KvProp<&M::FMaxPacketSize>("MaxPacketSize", 0),
      KvProp<&M::FModuleAddressAssignedByHost>("ModuleAddressAssignedByHost", 0)};
  return props;
}
TKvPID0006_AssignAddressMessage::TKvPID0006_AssignAddressMessage()
    : FModuleIdentifierData(std::make_unique<TKvMemoryStream>()),
      FHostIdentifierData(std::make_unique<TKvMemoryStream>()) {
  ApplyDefaults(*this, OwnProperties());
  FCommand = kPID0006AssignAddress;
}
TKvPID0006_AssignAddressMessage::~TKvPID0006_AssignAddressMessage() = default;
void TKvPID0006_AssignAddressMessage::Assign(const TKvPersistent& source) {
  TKvPID0006_Message::Assign(source);
  const auto* s = dynamic_cast<const TKvPID0006_AssignAddressMessage*>(&source);
  if (!s || s == this) return;
  CopyProperties(*this, *s, OwnProperties());
  CopyStream(*FModuleIdentifierData, *s->FModuleIdentifierData);
  CopyStream(*FHostIdentifierData, *s->FHostIdentifierData);
}

KV_IMPLEMENT_OWN_PROPERTIES(TKvPID0006_BroadcastAddressRequestMessage, TKvPID0006_Message,
                            KvProp<&M::FNUM_MID>("NUM_MID", 0), KvProp<&M::FAddressAssigned>("AddressAssigned", 0),
                            KvProp<&M::FActionStatus>("ActionStatus", 0))
TKvPID0006_BroadcastAddressRequestMessage::TKvPID0006_BroadcastAddressRequestMessage() {
  ApplyDefaults(*this, OwnProperties());
  FCommand = kPID0006BroadcastAddressRequest;
}

KV_IMPLEMENT_CLASS(TKvPID0006_RequestAddressAssignmentMessage, TKvPID0006_Message)
std::span<const TKvPropInfo> TKvPID0006_RequestAddressAssignmentMessage::OwnProperties() {
  using M = TKvPID0006_RequestAddressAssignmentMessage;
  static constexpr TKvPropInfo props[] = {
      KvProp<&M::FModuleType>("ModuleType", 0x80008100),
      KvProp<&M::FModuleIdentifierType>("ModuleIdentifierType", 2),
      KvProp<&M::FModuleIdentifierDataLength>("ModuleIdentifierDataLength", 0),
      KvProp<&M::FMaxPacketSize>("MaxPacketSize", 0xFFFF),
      KvProp<&M::FModuleAddressAssignedByHost>("ModuleAddressAssignedByHost", 0),
      KvProp<&M::FHostModuleIdentifierType>("HostModuleIdentifierType", 0),
      KvProp<&M::FHostModuleIdentifierDataLength>("HostModuleIdentifierDataLength", 0),
      KvProp<&M::FModuleSupervisionTimeout>("ModuleSupervisionTimeout", 0),
      KvProp<&M::FMaxPacketSizeSupportedByPanel>("MaxPacketSizeSupportedByPanel", 0xFFFF),
      KvProp<&M::FModuleHostAddress>("ModuleHostAddress", 0),
      KvProp<&M::FKickOutAddress>("KickOutAddress", 0),
      KvProp<&M::FMaximumPacketSizeSupportedByModule>("MaximumPacketSizeSupportedByModule", 0xFFFF),
      KvProp<&M::FTerminateSession>("TerminateSession", 0),
      KvProp<&M::FDirectConnectionToModule>("DirectConnectionToModule", 0)};
  return props;
}
TKvPID0006_RequestAddressAssignmentMessage::TKvPID0006_RequestAddressAssignmentMessage()
    : FModuleIdentifierData(std::make_unique<TKvMemoryStream>()),
      FHostModuleIdentifierData(std::make_unique<TKvMemoryStream>()) {
  ApplyDefaults(*this, OwnProperties());
  FCommand = kPID0006RequestAddressAssignment;
}
TKvPID0006_RequestAddressAssignmentMessage::~TKvPID0006_RequestAddressAssignmentMessage() = default;
void TKvPID0006_RequestAddressAssignmentMessage::Assign(const TKvPersistent& source) {
  TKvPID0006_Message::Assign(source);
  const auto* s = dynamic_cast<const TKvPID0006_RequestAddressAssignmentMessage*>(&source);
  if (!s || s == this) return;
  CopyProperties(*this, *s, OwnProperties());
  CopyStream(*FModuleIdentifierData, *s->FModuleIdentifierData);
  CopyStream(*FHostModuleIdentifierData, *s->FHostModuleIdentifierData);
}

KV_IMPLEMENT_CLASS(TKvPID0006_AssignAddressConfirmationMessage, TKvPID0006_Message)
std::span<const TKvPropInfo> TKvPID0006_AssignAddressConfirmationMessage::OwnProperties() {
  using M = TKvPID0006_AssignAddressConfirmationMessage;
  static constexpr TKvPropInfo props[] = {
      KvProp<&M::FModuleIdentifierType>("ModuleIdentifierType", 0),
      KvProp<&M::FModuleIdentifierDataLength>("ModuleIdentifierDataLength", 0),
      KvProp<&M::FModuleAddressAssignedByHost>("ModuleAddressAssignedByHost", 0)};
  return props;
}
TKvPID0006_AssignAddressConfirmationMessage::TKvPID0006_AssignAddressConfirmationMessage()
    : FModuleIdentifierData(std::make_unique<TKvMemoryStream>()) {
  ApplyDefaults(*this, OwnProperties());
  FCommand = kPID0006AssignAddressConfirmation;
}
TKvPID0006_AssignAddressConfirmationMessage::~TKvPID0006_AssignAddressConfirmationMessage() = default;
void TKvPID0006_AssignAddressConfirmationMessage::Assign(const TKvPersistent& source) {
  TKvPID0006_Message::Assign(source);
  const auto* s = dynamic_cast<const TKvPID0006_AssignAddressConfirmationMessage*>(&source);
  if (!s || s == this) return;
  CopyProperties(*this, *s, OwnProperties());
  CopyStream(*FModuleIdentifierData, *s->FModuleIdentifierData);
}

void WritePID0006ModuleIdentifier(TKvMemoryStream& out, const TKvPID0006_RequestAddressAssignmentMessage& request,
                                  uint8_t identifierType) {
  TKvMemoryStream guid;
  guid.WriteGUIDBE(request.MsgGUID());
  const uint8_t length = PID0006IdentifierLength(identifierType);
  out.WriteByte(identifierType);
  out.WriteByte(length);
  if (length > 0) out.WriteBuffer(guid.Memory(), length);
}

// ---- Handler ------------------------------------------------------------------------------------

TPID0006_Addressing::TPID0006_Addressing(TPIDXXXX_Protocol_Config* config) : TPIDXXXX_Protocol_Crypt(config) {
  RegisterPID0006Family();
  PID = 0x0006;
  CurrentPID = 0x0006;
}

uint32_t TPID0006_Addressing::Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) {
  if (!stream || !message) return E_CN_PACK_FAIL;
  if (auto* request = dynamic_cast<TKvPID0006_RequestAddressAssignmentMessage*>(message)) {
    stream->Clear();
    stream->WriteByte(request->Command());
    stream->WriteDWord(request->ModuleType());
    WritePID0006ModuleIdentifier(*stream, *request, request->ModuleIdentifierType());
    stream->WriteVarWord(0xFFFF);
  } else if (auto* broadcast = dynamic_cast<TKvPID0006_BroadcastAddressRequestMessage*>(message)) {
    stream->Clear();
    stream->WriteByte(broadcast->Command());
    stream->WriteByte(broadcast->NUM_MID());
    stream->WriteVarWord(broadcast->AddressAssigned());
    AppendRange(*stream, broadcast->Data(), 0, broadcast->Data().Size());
  } else {
    return E_CN_STACK_INVALID_COMMAND;
  }
  stream->SetPosition(0);
  return S_PID0006_OK;
}

uint32_t TPID0006_Addressing::Process(TKvMemoryStream* stream, TKvCustomMessage* message) {
  if (!stream || stream->Size() == 0) return E_CN_UNPACK_FAIL;
  const uint8_t* b = stream->Memory();
  const int64_t size = stream->Size();
  const uint8_t command = b[0];
  TFieldReader r(b, size, 1);
  uint32_t result = 0;
  try {
    switch (command) {
      case kPID0006BroadcastAddressAssignment: {
        auto fresh = std::make_unique<TKvPID0006_BroadcastAddressAssignmentMessage>();
        auto* m = dynamic_cast<TKvPID0006_BroadcastAddressAssignmentMessage*>(message);
        TKvPID0006_BroadcastAddressAssignmentMessage* target = m ? m : fresh.get();
        target->SetNUM_MID(r.Byte());
        target->SetAddressAssigned(r.VarWord());
        r.Bytes(target->Data(), r.Remaining());
        if (target->AddressAssigned() == kPID0006NoAddress) {
          result = E_CN_ACCESS_DENIED;
        } else if (target->AddressAssigned() == kPID0006AddressUnassigned &&
                   dynamic_cast<TKvPID0006_RequestAddressAssignmentMessage*>(message)) {
          // The real assignment is still to come.
          stream->SetPosition(r.Position());
          return S_CN_STACK_MORE_DATA;
        }
        target->SetResultCode(static_cast<int32_t>(result));
        target->SetCompleted();
        if (!m) DoQueueResult(std::move(fresh));
        break;
      }
      case kPID0006AssignAddress: {
        auto fresh = std::make_unique<TKvPID0006_RequestAddressAssignmentMessage>();
        auto* m = dynamic_cast<TKvPID0006_RequestAddressAssignmentMessage*>(message);
        TKvPID0006_RequestAddressAssignmentMessage* target = m ? m : fresh.get();
        // Read into a scratch copy first: a short answer changes nothing.
        TKvPID0006_RequestAddressAssignmentMessage read;
        read.Assign(*target);
        read.SetModuleSupervisionTimeout(r.DWord());
        read.SetModuleIdentifierType(r.Byte());
        read.SetModuleIdentifierDataLength(r.Byte());
        r.Bytes(read.ModuleIdentifierData(), read.ModuleIdentifierDataLength());
        read.SetModuleAddressAssignedByHost(r.VarWord());
        if (read.ModuleAddressAssignedByHost() == kPID0006NoAddress && !read.DirectConnectionToModule()) {
          // Refused: a failure in the message as in the result.
          result = E_CN_ACCESS_DENIED;
        } else {
          read.SetHostModuleIdentifierType(r.Byte());
          read.SetHostModuleIdentifierDataLength(r.Byte());
          r.Bytes(read.HostModuleIdentifierData(), read.HostModuleIdentifierDataLength());
          const uint16_t maxPacket = r.VarWord();
          read.SetMaxPacketSize(static_cast<uint16_t>(maxPacket > 60 ? maxPacket - 60 : 0));
          result = read.ModuleAddressAssignedByHost() == kPID0006NoAddress ? E_CN_ACCESS_DENIED : 0;
        }
        target->Assign(read);
        target->ModuleIdentifierData().AssignBytes(read.ModuleIdentifierData());
        target->HostModuleIdentifierData().AssignBytes(read.HostModuleIdentifierData());
        target->SetResultCode(static_cast<int32_t>(result));
        target->SetCompleted();
        if (!m) DoQueueResult(std::move(fresh));
        break;
      }
      case kPID0006BroadcastAddressRequest: {
        auto* m = dynamic_cast<TKvPID0006_BroadcastAddressRequestMessage*>(message);
        if (!m) return E_CN_PACK_FAIL;
        m->SetActionStatus(r.Byte());
        result = m->ActionStatus() == 0 ? S_PID0006_OK : E_CN_PACK_FAIL;
        break;
      }
      default:
        return E_CN_STACK_INVALID_COMMAND;
    }
  } catch (const TFieldReader::EShort&) {
    DebugLogFmt(kTrace, "TPID0006_Addressing.Process: answer %0.2x of %d bytes cut short", command,
                static_cast<int32_t>(size));
    if (message && IsMessageOfPIDFamily(message, 0x0006)) message->SetResultCode(static_cast<int32_t>(E_PID0006_INVALID_LENGTH));
    return E_PID0006_INVALID_LENGTH;
  }
  stream->SetPosition(r.Position());
  return result;
}

void RegisterPID0006Family() {
  static std::once_flag once;
  std::call_once(once, [] {
    const TKvClassInfo* classes[] = {&TKvPID0006_Message::StaticClass(),
                                     &TKvPID0006_BroadcastAddressAssignmentMessage::StaticClass(),
                                     &TKvPID0006_AssignAddressMessage::StaticClass(),
                                     &TKvPID0006_BroadcastAddressRequestMessage::StaticClass(),
                                     &TKvPID0006_RequestAddressAssignmentMessage::StaticClass(),
                                     &TKvPID0006_AssignAddressConfirmationMessage::StaticClass()};
    RegisterClasses(classes);
    RegisterPIDFamily(0x0006, &TKvPID0006_Message::StaticClass());
    RegisterPIDResultCodeNamer(0x0006, &PID0006ResultCodeToStr);
    RegisterPIDProtocol(0x0006,
                        [](TPIDXXXX_Protocol_Config* c) { return std::make_unique<TPID0006_Addressing>(c); });
  });
}

}  // namespace netmoor
