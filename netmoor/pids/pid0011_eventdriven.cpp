#include "netmoor/pids/pid0011_eventdriven.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string_view>

#include "netmoor/core/config_messages.h"
#include "netmoor/core/debug_log.h"
#include "netmoor/core/result_codes.h"
#include "netmoor/pids/pid000f.h"
#include "netmoor/pids/pid0011.h"
#include "netmoor/stack/pid0000.h"
#include "netmoor/stack/pid0016.h"
#include "platform/hresult.h"
#include "platform/sysutils.h"

namespace netmoor {

namespace {

constexpr uint32_t kTrace = FamilyTrace(0x0011);

// Classes of the families above or beside this one are known by name.
bool IsOfClassNamed(const TKvPersistent* object, std::string_view name) {
  if (!object) return false;
  for (const TKvClassInfo* c = &object->ClassType(); c; c = c->Parent)
    if (c->Name == name) return true;
  return false;
}

int64_t OrdProperty(const TKvPersistent& object, std::string_view name, int64_t fallback) {
  const TKvPropInfo* p = FindProperty(object.ClassType(), name);
  return p && p->GetOrd ? p->GetOrd(object) : fallback;
}

void SetOrdProperty(TKvPersistent& object, std::string_view name, int64_t value) {
  if (const TKvPropInfo* p = FindProperty(object.ClassType(), name); p && p->SetOrd) p->SetOrd(object, value);
}

bool IsPID0000Error(uint32_t code) { return code >= 0x82000000u && code <= 0x8200008Du; }

// Var-word at data[pos]: its value and size (0 when it does not fit).
int VarWordAt(const uint8_t* data, size_t size, size_t pos, uint16_t& value) {
  if (pos >= size) return 0;
  const uint8_t b = data[pos];
  if (b < 0x80) {
    value = b;
    return 1;
  }
  if (pos + 1 >= size) return 0;
  value = static_cast<uint16_t>(((b & 0x7F) << 8) | data[pos + 1]);
  return 2;
}

// Task numbers run 1..127.
uint8_t NextTask(uint8_t task) { return static_cast<uint8_t>(task + 1 >= 0x80 ? 1 : task + 1); }

struct TChildRegistry {
  std::mutex lock;
  std::map<uint16_t, TPIDProtocolCreate> creators;
};
TChildRegistry& ChildRegistry() {
  static TChildRegistry r;
  return r;
}

}  // namespace

// ---- Frame helpers --------------------------------------------------------------------------

int32_t EventDrivenChecksumOffset(const uint8_t* frame, size_t size) {
  uint16_t pid = 0;
  const int n = VarWordAt(frame, size, 1, pid);
  return n == 0 ? -1 : 1 + n + 2;
}

uint16_t EventDrivenChecksum(const uint8_t* frame, size_t size) {
  const int32_t at = EventDrivenChecksumOffset(frame, size);
  uint16_t sum = 0;
  for (size_t i = 0; i < size; ++i)
    if (at < 0 || (i != static_cast<size_t>(at) && i != static_cast<size_t>(at) + 1)) sum = static_cast<uint16_t>(sum + frame[i]);
  return static_cast<uint16_t>(sum ^ static_cast<uint16_t>(size));
}

uint32_t SetEventDrivenChecksum(TKvMemoryStream& frame) {
  const uint8_t* b = frame.Memory();
  const size_t size = static_cast<size_t>(frame.Size());
  const int32_t at = EventDrivenChecksumOffset(b, size);
  if (at < 0 || static_cast<size_t>(at) + 2 > size) return E_PID0011_EVENT_DRIVEN_ERROR_CHECKSUM;
  const uint16_t sum = EventDrivenChecksum(b, size);
  frame.Memory()[at] = static_cast<uint8_t>(sum);
  frame.Memory()[at + 1] = static_cast<uint8_t>(sum >> 8);
  return S_PID0011_EVENT_DRIVEN_OK;
}

bool ReadEventDrivenHeader(const uint8_t* frame, size_t size, TEventDrivenHeader& h) {
  if (size < 1 || frame[0] != kEventDrivenSOF) return false;
  size_t pos = 1;
  int n = VarWordAt(frame, size, pos, h.ProtocolID);
  if (n == 0) return false;
  pos += n;
  if (pos + 7 > size) return false;
  h.PacketLength = PeekWord(frame + pos);
  h.CheckSum = PeekWord(frame + pos + 2);
  h.FlagMask = frame[pos + 4];
  h.SequenceNumber = frame[pos + 5];
  h.TaskNumber = frame[pos + 6];
  pos += 7;
  if ((n = VarWordAt(frame, size, pos, h.Destination)) == 0) return false;
  pos += n;
  if ((n = VarWordAt(frame, size, pos, h.Source)) == 0) return false;
  pos += n;
  h.Size = static_cast<int32_t>(pos);
  return true;
}

bool CheckEventDrivenFrame(const uint8_t* frame, size_t size) {
  TEventDrivenHeader h;
  if (!ReadEventDrivenHeader(frame, size, h)) return false;
  if (h.ProtocolID != kEventDrivenPID || h.PacketLength != size) return false;
  return EventDrivenChecksum(frame, size) == h.CheckSum;
}

// ---- Children ---------------------------------------------------------------------------------

void RegisterEventDrivenChild(uint16_t pid, TPIDProtocolCreate create) {
  TChildRegistry& r = ChildRegistry();
  std::lock_guard g(r.lock);
  if (create)
    r.creators[pid] = std::move(create);
  else
    r.creators.erase(pid);
}

std::unique_ptr<TPIDXXXX_Protocol> CreateEventDrivenChild(uint16_t pid, TPIDXXXX_Protocol_Config* config) {
  TPIDProtocolCreate create;
  {
    TChildRegistry& r = ChildRegistry();
    std::lock_guard g(r.lock);
    if (auto it = r.creators.find(pid); it != r.creators.end()) create = it->second;
  }
  if (create) return create(config);
  switch (pid) {
    case 0x0000: {
      auto control = std::make_unique<TKvPID0000_Control>(config);
      control->ProtocolVersionMajor = 2;
      return control;
    }
    case 0x0006: return std::make_unique<TPID0006_Addressing>(config);
    case 0x0016: return std::make_unique<TKvPID0016_Encryption>(config);
    // The registry's PID 002A handler is the central-station one.
    case 0x002A: return nullptr;
    default: return CreatePIDProtocol(pid, config);
  }
}

// ---- Stack ------------------------------------------------------------------------------------

TPID0011_EventDriven::TPID0011_EventDriven(TPIDXXXX_Protocol_Config* config)
    : TPIDXXXX_Protocol(config),
      FReceiveBuffer(std::make_unique<TKvMemoryStream>()),
      FAddressRequest(std::make_unique<TKvPID0006_RequestAddressAssignmentMessage>()) {
  RegisterPID0006Family();
  RegisterPID0011Family();
  PID = kEventDrivenPID;
  CurrentPID = kEventDrivenPID;
  for (uint16_t pid : {0x0000, 0x002B, 0x002D, 0x0032, 0x0006, 0x0016, 0x00A5, 0x002A, 0x002E, 0x002C}) {
    std::unique_ptr<TPIDXXXX_Protocol> child = CreateEventDrivenChild(pid, config);
    if (child) ConnectChildEvents(*child);
    FChildren.emplace_back(pid, std::move(child));
  }
  if (auto* control = Child(0x0000)) control->ProtocolVersionMajor = 2;
}

TPID0011_EventDriven::~TPID0011_EventDriven() = default;

TPIDXXXX_Protocol* TPID0011_EventDriven::Child(uint16_t pid) const {
  for (const auto& [p, child] : FChildren)
    if (p == pid) return child.get();
  return nullptr;
}

TKvPID0016_Encryption* TPID0011_EventDriven::Encryption() const {
  return dynamic_cast<TKvPID0016_Encryption*>(Child(0x0016));
}

void TPID0011_EventDriven::Initialize() {
  auto filter = std::make_unique<TKvPID0011EventDrivenChannelFilter>();
  filter->OnCalculateCheckSum = [this](TKvChannelFilter& f, TKvMemoryStream& s, bool& valid, bool isError) {
    DoCalculateCheckSum(f, s, valid, isError);
  };
  filter->OnValidPacketLength = [this](TKvChannelFilter& f, int32_t length, int32_t& max) {
    DoValidPacketLength(f, length, max);
  };
  filter->OnChannelInvalidData = [this](TKvChannelFilter& f) { DoChannelInvalidData(f); };
  FChannelFilter = std::move(filter);
}

uint32_t TPID0011_EventDriven::Cancel(TKvCustomMessage* message, int32_t, bool) {
  if (message && dynamic_cast<TKvCancelAllMessage*>(message)) {
    DebugLogFmt(kTrace, "TPID0011_EventDriven.Cancel/Completed(Msg #%d, GUID = %s)", message->MsgNumber(),
                message->GUIDStr());
    return 0;
  }
  return 1;
}

void TPID0011_EventDriven::CutRead(platform::TMemoryStream& read,
                                   std::vector<std::unique_ptr<platform::TMemoryStream>>& packets) {
  if (!FReadFilter) {
    FReadFilter = std::make_unique<TKvPID0011EventDrivenChannelFilter>();
    // A frame whose checksum is wrong still reaches Process, which drops it.
    FReadFilter->OnValidPacketLength = [this](TKvChannelFilter& f, int32_t length, int32_t& max) {
      DoValidPacketLength(f, length, max);
    };
  }
  platform::TMemoryStream bytes;
  if (read.Size() > 0) bytes.WriteBuffer(read.Memory(), static_cast<int32_t>(read.Size()));
  bool done = false;
  for (int pass = 0; !done && pass < 100000; ++pass) {
    bool cont = false;
    if (FReadFilter->FilterChannel(&bytes, done, TKvChannelType::ctChannelSerial, cont) != S_CN_RESULT_CHANNEL_FILTER)
      continue;
    TKvMemoryStream& valid = FReadFilter->ValidPacket();
    auto packet = std::make_unique<platform::TMemoryStream>();
    if (valid.Size() > 0) packet->WriteBuffer(valid.Memory(), static_cast<int32_t>(valid.Size()));
    packet->SetPosition(0);
    packets.push_back(std::move(packet));
  }
}

void TPID0011_EventDriven::ResetRead() {
  if (FReadFilter) FReadFilter->ResetFilter();
}

void TPID0011_EventDriven::DoCalculateCheckSum(TKvChannelFilter&, TKvMemoryStream& stream, bool& valid, bool isError) {
  valid = CheckFrame(&stream, isError ? 1 : 0);
}

void TPID0011_EventDriven::DoValidPacketLength(TKvChannelFilter&, int32_t, int32_t& maxLength) {
  if (PanelMaxPacketSize != 0 && ModuleMaxPacketSize != 0xFFFF)
    maxLength = std::min<int32_t>(PanelMaxPacketSize, ModuleMaxPacketSize);
}

bool TPID0011_EventDriven::CheckFrame(TKvMemoryStream* stream, int32_t flag) {
  if (!stream || flag != 0) return false;
  return CheckEventDrivenFrame(stream->Memory(), static_cast<size_t>(stream->Size()));
}

void TPID0011_EventDriven::SetOverModem(bool value) {
  if (value == OverModem) return;
  OverModem = value;
  ModuleType = value ? 0x00002100u : 0x80008100u;
  AddressingState = value ? 0 : 1;
}

void TPID0011_EventDriven::SetDirectLink(bool value) {
  if (value == DirectLink) return;
  DirectLink = value;
  ModuleType = 0x80008100u;
  AddressingState = 1;
}

void TPID0011_EventDriven::SpacingFor(int64_t frameLength) {
  PacketSpacingDelay = OverModem ? static_cast<int32_t>(frameLength * 50 + 75) : 0;
}

bool TPID0011_EventDriven::EncryptionActive() const {
  const TKvPID0016_Encryption* enc = Encryption();
  return FConfig && FConfig->EncryptionEnabled && (OverModem || DirectLink) && enc && enc->KeyReady;
}

// ---- Building frames --------------------------------------------------------------------------

uint32_t TPID0011_EventDriven::BuildFrame(TKvMemoryStream& out, uint8_t flagMask, uint8_t sequence, uint8_t task,
                                          uint16_t destination, uint16_t source, bool modemElement, int32_t pid,
                                          const uint8_t* payload, int64_t payloadSize) {
  // The length is worked out first so that the frame is written once.
  int64_t length = 1 + TKvMemoryStream::VarWordSize(kEventDrivenPID) + 2 + 2 + 3 +
                   TKvMemoryStream::VarWordSize(destination) + TKvMemoryStream::VarWordSize(source);
  if (modemElement) length += TKvMemoryStream::VarWordSize(kEventDrivenModemMarker) + 1;
  if (pid >= 0) length += TKvMemoryStream::VarWordSize(static_cast<uint16_t>(pid));
  length += std::max<int64_t>(0, payloadSize);
  if (length > 0xFFFF) return E_CN_PACK_FAIL;
  out.Clear();
  out.WriteByte(kEventDrivenSOF);
  out.WriteVarWord(kEventDrivenPID);
  out.WriteWord(static_cast<uint16_t>(length));
  out.WriteWord(0);
  out.WriteByte(flagMask);
  out.WriteByte(sequence);
  out.WriteByte(task);
  out.WriteVarWord(destination);
  out.WriteVarWord(source);
  if (modemElement) {
    out.WriteVarWord(kEventDrivenModemMarker);
    out.WriteByte(ModemElementByte);
  }
  if (pid >= 0) out.WriteVarWord(static_cast<uint16_t>(pid));
  if (payload && payloadSize > 0) out.WriteBuffer(payload, static_cast<int32_t>(payloadSize));
  SpacingFor(out.Size());
  const uint32_t r = SetEventDrivenChecksum(out);
  out.SetPosition(0);
  return r;
}

uint32_t TPID0011_EventDriven::FramePayload(uint16_t pid, TKvMemoryStream* payload, uint8_t flagMask) {
  if (!payload || payload->Size() == 0) return E_CN_PACK_FAIL;
  return BuildFrame(*FWorkStream, flagMask, SequenceNumber, TaskNumber, FAddressRequest->ModuleHostAddress(),
                    FAddressRequest->ModuleAddressAssignedByHost(), OverModem, pid, payload->Memory(), payload->Size());
}

uint32_t TPID0011_EventDriven::BuildAddressRequest(const TKvPID0006_RequestAddressAssignmentMessage& request) {
  ModuleMaxPacketSize = request.MaximumPacketSizeSupportedByModule();
  TKvMemoryStream payload;
  payload.WriteByte(request.Command());
  payload.WriteDWord(ModuleType);
  WritePID0006ModuleIdentifier(payload, request, request.ModuleIdentifierType());
  payload.WriteVarWord(ModuleMaxPacketSize);
  return BuildFrame(*FWorkStream, kEventDrivenRequest, 0, 0, 0, kPID0006AddressUnassigned, OverModem, 0x06,
                    payload.Memory(), payload.Size());
}

uint32_t TPID0011_EventDriven::BuildConfirmation(TKvMemoryStream& out, bool release, TKvCustomMessage* confirmation) {
  const TKvPID0006_RequestAddressAssignmentMessage& a = *FAddressRequest;
  if (auto* c = dynamic_cast<TKvPID0006_AssignAddressConfirmationMessage*>(confirmation)) {
    c->SetModuleIdentifierType(a.ModuleIdentifierType());
    c->SetModuleIdentifierDataLength(a.ModuleIdentifierDataLength());
    c->ModuleIdentifierData().AssignBytes(const_cast<TKvPID0006_RequestAddressAssignmentMessage&>(a).ModuleIdentifierData());
    c->SetModuleAddressAssignedByHost(a.ModuleAddressAssignedByHost());
    if (OverModem) {
      c->SetRetryTimeout(PanelMaxPacketSize * 100u + 3000u);
      c->SetWaitPushTimeout(PanelMaxPacketSize * 100u + 5000u);
    }
  }
  TKvMemoryStream payload;
  payload.WriteByte(kPID0006AssignAddressConfirmation);
  // The identifier as the module sent it, of the type the host echoed.
  WritePID0006ModuleIdentifier(payload, a, a.ModuleIdentifierType());
  payload.WriteVarWord(release ? kPID0006NoAddress : a.ModuleAddressAssignedByHost());
  return BuildFrame(out, kEventDrivenRequest, SequenceNumber, TaskNumber, a.ModuleHostAddress(),
                    a.ModuleAddressAssignedByHost(), OverModem, 0x06, payload.Memory(), payload.Size());
}

uint32_t TPID0011_EventDriven::SendConfirmation(bool release) {
  TaskNumber = NextTask(TaskNumber);
  auto confirmation = std::make_unique<TKvPID0006_AssignAddressConfirmationMessage>();
  TKvMemoryStream frame;
  const uint32_t r = BuildConfirmation(frame, release, confirmation.get());
  if (CodeFailed(r)) return r;
  auto copy = std::make_unique<TKvPID0006_RequestAddressAssignmentMessage>();
  copy->Assign(*FAddressRequest);
  copy->SetTerminateSession(true);
  DoQueueResult(std::move(copy));
  SequenceNumber = static_cast<uint8_t>(SequenceNumber + 1);
  DoMessageAcknowledge(confirmation.get(), &frame);
  return r;
}

void TPID0011_EventDriven::SendAcknowledge() {
  TKvPID0011_EventDrivenAckMessage ack;
  ack.SetFlagMask(kEventDrivenAck);
  ack.SetSequenceNumber(LastHeader.SequenceNumber);
  ack.SetTaskNumber(LastHeader.TaskNumber);
  ack.SetDestinationModuleAddress(LastHeader.Source);
  ack.SetSourceModuleAddress(LastHeader.Destination);
  ack.SetFlowOptions(0);
  if (OverModem) {
    ack.SetRetryTimeout(PanelMaxPacketSize * 100u + 3000u);
    ack.SetWaitPushTimeout(PanelMaxPacketSize * 100u + 5000u);
  }
  TKvMemoryStream frame;
  if (CodeFailed(BuildFrame(frame, kEventDrivenAck, LastHeader.SequenceNumber, LastHeader.TaskNumber,
                            LastHeader.Source, LastHeader.Destination, false, -1, nullptr, 0)))
    return;
  DoMessageAcknowledge(&ack, &frame);
}

// ---- Prepare ----------------------------------------------------------------------------------

uint32_t TPID0011_EventDriven::PrepareLegacy(TKvMemoryStream&, TKvCustomMessage*) { return E_CN_PACK_FAIL; }

uint32_t TPID0011_EventDriven::PrepareAddressing(TKvMemoryStream* stream, TKvCustomMessage* message) {
  if (auto* request = dynamic_cast<TKvPID0006_RequestAddressAssignmentMessage*>(message)) {
    if (request->KickOutAddress()) {
      // The release goes out at once; the request is done with it.
      const uint32_t r = SendConfirmation(true);
      if (CodeFailed(r)) return r;
      request->SetResultCode(0);
      DoMessageCompleted(request);
      return r;
    }
    if (request->TerminateSession()) return BuildConfirmation(*FWorkStream, true, nullptr);
    return BuildAddressRequest(*request);
  }
  if (dynamic_cast<TKvPID0006_BroadcastAddressRequestMessage*>(message)) {
    TPIDXXXX_Protocol* child = Child(0x0006);
    if (!child) return E_CN_PACK_FAIL;
    const uint32_t r = child->Prepare(stream, message);
    if (CodeFailed(r)) return r;
    const uint32_t f = FramePayload(0x06, stream, kEventDrivenRequest);
    stream->Clear();
    return f;
  }
  return E_CN_STACK_INVALID_COMMAND;
}

uint32_t TPID0011_EventDriven::Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) {
  if (!stream || !message) return E_CN_PACK_FAIL;
  FWorkStream->Clear();
  if (message->UseForwardPID()) {
    DebugLog(kTrace, "TPID0011_EventDriven.Prepare: forwarding is not carried");
    return E_CN_PACK_FAIL;
  }
  if (IsMessageOfPIDFamily(message, 0x0006)) return PrepareAddressing(stream, message);
  if (IsMessageOfPIDFamily(message, 0x0004)) {
    if (CodeFailed(static_cast<uint32_t>(message->ResultCode()))) return E_CN_PACK_FAIL;
    TKvMemoryStream payload;
    const bool identify = IsOfClassNamed(message, "TKvPID0004_PanelIdentifyMessage");
    if (!identify) payload.WriteByte(0x00);
    const int64_t head = payload.Size();
    TKvMemoryStream body;
    const uint32_t r = PrepareLegacy(body, message);
    if (CodeFailed(r) || body.Size() == 0) return E_CN_PACK_FAIL;
    payload.AppendBytes(body);
    if (payload.Size() <= head) return E_CN_PACK_FAIL;
    if (identify) {
      SequenceNumber = 0;
      return BuildFrame(*FWorkStream, kEventDrivenRequest, 0, 0, FAddressRequest->ModuleHostAddress(),
                        FAddressRequest->ModuleAddressAssignedByHost(), OverModem, 0x72, payload.Memory(),
                        payload.Size());
    }
    return FramePayload(0x04, &payload, kEventDrivenRequest);
  }
  if (auto* cancel = dynamic_cast<TKvPID0011_EventDrivenCancelTaskMessage*>(message)) {
    return BuildFrame(*FWorkStream, cancel->FlagMask(), 0, static_cast<uint8_t>(cancel->TaskNumber()),
                      FAddressRequest->ModuleHostAddress(), FAddressRequest->ModuleAddressAssignedByHost(), OverModem,
                      -1, nullptr, 0);
  }
  for (uint16_t pid : {0x0000, 0x002B, 0x0032, 0x002D, 0x002C, 0x00A5, 0x002A, 0x002E}) {
    if (!IsMessageOfPIDFamily(message, pid)) continue;
    TPIDXXXX_Protocol* child = Child(pid);
    if (!child) return E_CN_PACK_FAIL;
    if (pid != 0x00A5 && pid != 0x002A) stream->Clear();
    if (pid == 0x002A)
      SetOrdProperty(*message, "SourceID", (ModuleType & 0x2000u) ? 16 : (ModuleType & 0x8000u) ? 21 : 19);
    // A child writes its payload into the stream, or (PID 0000, the
    // enter-programming packet of PID 00A5) into its own work stream.
    child->WorkStream().Clear();
    const uint32_t r = child->Prepare(stream, message);
    if (stream->Size() == 0) stream->AssignBytes(child->WorkStream());
    // A forward request: the header, then what is forwarded (the message's data).
    if (pid == 0x002E && !CodeFailed(r))
      if (auto* sm = dynamic_cast<TKvStreamMessage*>(message)) AppendRange(*stream, sm->Data(), 0, sm->Data().Size());
    // A child that failed sends nothing, even when it wrote some bytes.
    if (CodeFailed(r)) {
      stream->Clear();
      return r;
    }
    if (CodeFailed(static_cast<uint32_t>(message->ResultCode()))) {
      stream->Clear();
      return r;
    }
    const uint32_t f = FramePayload(pid, stream, kEventDrivenRequest);
    // The stream was the child's scratch: the frame is in the work stream.
    stream->Clear();
    return f;
  }
  return E_CN_PACK_FAIL;
}

// ---- RenumberPacket / GetWaitBeforeNextPacket ---------------------------------------------------

uint32_t TPID0011_EventDriven::RenumberPacket(bool flag, TKvMemoryStream* stream, TKvCustomMessage* message) {
  if (!message || !stream || !flag || dynamic_cast<TKvPID0011_EventDrivenAckMessage*>(message))
    return static_cast<uint32_t>(platform::E_FAIL);
  // A retry goes out as first sent (enciphered once, same numbers).
  if (message->RetryCount() > 0) return 0;
  // The panel identify goes out as Prepare built it, with sequence 0 and
  // task 0: it takes no task number, and the sequence counter that Prepare
  // reset goes on from 0 after it.
  const bool identify = IsOfClassNamed(message, "TKvPID0004_PanelIdentifyMessage");
  const uint8_t oldTask = TaskNumber;
  if (!identify) TaskNumber = NextTask(TaskNumber);
  const uint8_t sequence = identify ? 0 : SequenceNumber;
  const uint8_t task = identify ? 0 : TaskNumber;
  const uint8_t* b = stream->Memory();
  const size_t size = static_cast<size_t>(stream->Size());
  TEventDrivenHeader h;
  if (!ReadEventDrivenHeader(b, size, h) || h.ProtocolID != kEventDrivenPID || h.PacketLength != size ||
      (h.FlagMask != kEventDrivenRequest && h.FlagMask != kEventDrivenPush && h.FlagMask != kEventDrivenCancelTask))
    return static_cast<uint32_t>(platform::E_FAIL);
  const int32_t flagAt = EventDrivenChecksumOffset(b, size) + 2;
  TKvMemoryStream frame;
  frame.WriteBuffer(b, static_cast<int32_t>(size));
  frame.Memory()[flagAt + 1] = sequence;
  frame.Memory()[flagAt + 2] = task;
  const bool cancel = dynamic_cast<TKvPID0011_EventDrivenCancelTaskMessage*>(message) != nullptr;
  const bool addressRequest = dynamic_cast<TKvPID0006_RequestAddressAssignmentMessage*>(message) != nullptr;
  if (EncryptionActive() && !cancel && !addressRequest) {
    TKvPID0016_Encryption* enc = Encryption();
    const int64_t innerAt = h.Size + (OverModem ? TKvMemoryStream::VarWordSize(kEventDrivenModemMarker) + 1 : 0);
    uint16_t inner = 0;
    if (VarWordAt(b, size, static_cast<size_t>(innerAt), inner) == 0) {
      TaskNumber = oldTask;
      return E_PID0016_GENERAL_FAILURE;
    }
    TKvMemoryStream part;
    part.WriteBuffer(b + innerAt, static_cast<int32_t>(size - innerAt));
    enc->InnerPID = inner;
    enc->MixByte = sequence;
    const uint32_t e = enc->Prepare(&part, message);
    if (CodeFailed(e)) {
      // Nothing goes out in clear: the request fails and the counters stay.
      DebugLogFmt(kTrace, "TPID0011_EventDriven.RenumberPacket: enciphering failed: $%0.8x", e);
      TaskNumber = oldTask;
      return e;
    }
    frame.SetSize(innerAt);
    frame.SetPosition(innerAt);
    frame.WriteVarWord(0x16);
    frame.WriteBuffer(part.Memory(), static_cast<int32_t>(part.Size()));
    if (frame.Size() > 0xFFFF) {
      TaskNumber = oldTask;
      return E_PID0016_INVALID_LENGTH;
    }
    const int32_t lengthAt = 1 + TKvMemoryStream::VarWordSize(kEventDrivenPID);
    frame.Memory()[lengthAt] = static_cast<uint8_t>(frame.Size());
    frame.Memory()[lengthAt + 1] = static_cast<uint8_t>(frame.Size() >> 8);
  }
  SetEventDrivenChecksum(frame);
  stream->AssignBytes(frame);
  if (OverModem) {
    message->SetSequenceNumber(sequence);
    message->SetTaskNumber(task);
  }
  SequenceNumber = static_cast<uint8_t>(sequence + 1);
  return 0;
}

int32_t TPID0011_EventDriven::GetWaitBeforeNextPacket(TKvMemoryStream* stream, TKvCustomMessage* message) {
  if (!message || !stream) return 0;
  if (!OverModem) {
    if (dynamic_cast<TKvPID0011_EventDrivenCancelTaskMessage*>(message)) return 0;
    if (IsOfClassNamed(message, "TKvPID002D_FileWriteStreamMessage") ||
        IsOfClassNamed(message, "TKvPID002D_FileCloseMessage")) {
      const int64_t wait = BusyReceived ? static_cast<int64_t>(message->WaitTimeOnBusyBeforeSendingNextPacket())
                                        : OrdProperty(*message, "WaitTimeBeforeSendingNextPacket", 0);
      // A wait outside 0..2^31-1 ms is taken as none.
      PacketSpacingDelay = wait < 0 || wait > 0x7FFFFFFF ? 0 : static_cast<int32_t>(wait);
      return PacketSpacingDelay;
    }
  }
  const int32_t wait = PacketSpacingDelay;
  PacketSpacingDelay = 0;
  return wait;
}

// ---- Process ----------------------------------------------------------------------------------

uint32_t TPID0011_EventDriven::ProcessLegacy(uint16_t pid, uint8_t status, TKvMemoryStream&, TKvCustomMessage*) {
  if (pid == 0x72) return S_PID0011_EVENT_DRIVEN_OK;
  return status == 0x81 ? 0x02000403u : 0x02000400u;
}

void TPID0011_EventDriven::KeySession(const TKvPID0006_RequestAddressAssignmentMessage& assigned) {
  TKvPID0016_Encryption* enc = Encryption();
  if (!enc) return;
  auto& a = const_cast<TKvPID0006_RequestAddressAssignmentMessage&>(assigned);
  // The session key of PID 0016 is derived from the module and host
  // identifiers of this assignment, which travel in clear on the link: whoever
  // sees the assignment can derive the key. The protocol gives it so; this is
  // the one place it is done, and the key is never logged.
  enc->ModuleIdentifier().AssignBytes(a.ModuleIdentifierData());
  enc->HostModuleIdentifier().AssignBytes(a.HostModuleIdentifierData());
  enc->MixSessionData(&a.HostModuleIdentifierData());
}

uint32_t TPID0011_EventDriven::ProcessAddressing(TKvCustomMessage* message, bool& skipTail) {
  skipTail = false;
  TKvMemoryStream& buffer = *FReceiveBuffer;
  // The PID byte goes.
  StreamRemoveHead(&buffer, 1);
  buffer.SetPosition(0);
  auto* request = dynamic_cast<TKvPID0006_RequestAddressAssignmentMessage*>(message);
  const uint8_t command = buffer.Size() > 0 ? buffer.Memory()[0] : 0xFF;
  uint32_t result = 0;
  if ((request && request->TerminateSession()) || dynamic_cast<TKvPID0006_BroadcastAddressRequestMessage*>(message) ||
      command != kPID0006AssignAddress || !request) {
    TPIDXXXX_Protocol* child = Child(0x0006);
    result = child ? child->Process(&buffer, message) : E_CN_UNPACK_FAIL;
  } else {
    // An assignment for the pending request.
    const uint8_t* b = buffer.Memory();
    const size_t size = static_cast<size_t>(buffer.Size());
    size_t pos = 1;
    bool shortAnswer = false;
    auto need = [&](size_t n) {
      if (size - pos < n || pos > size) shortAnswer = true;
      return !shortAnswer;
    };
    auto varWord = [&](uint16_t& v) {
      const int n = VarWordAt(b, size, pos, v);
      if (n == 0) shortAnswer = true;
      pos += n;
      return !shortAnswer;
    };
    TKvPID0006_RequestAddressAssignmentMessage read;
    read.Assign(*request);
    uint16_t address = 0;
    if (need(6)) {
      read.SetModuleSupervisionTimeout(PeekDWord(b + pos));
      read.SetModuleIdentifierType(b[pos + 4]);
      read.SetModuleIdentifierDataLength(b[pos + 5]);
      pos += 6;
      if (need(read.ModuleIdentifierDataLength())) {
        read.ModuleIdentifierData().Clear();
        AppendRange(read.ModuleIdentifierData(), buffer, static_cast<int64_t>(pos), read.ModuleIdentifierDataLength());
        pos += read.ModuleIdentifierDataLength();
        varWord(address);
      }
    }
    read.SetModuleAddressAssignedByHost(address);
    if (shortAnswer) {
      result = E_PID0006_INVALID_LENGTH;
      request->SetResultCode(static_cast<int32_t>(result));
    } else if (address == kPID0006AddressUnassigned && OverModem) {
      // The real assignment is still to come.
      result = S_CN_STACK_MORE_DATA;
    } else if (address == kPID0006NoAddress) {
      request->SetModuleAddressAssignedByHost(address);
      request->SetResultCode(static_cast<int32_t>(E_CN_ACCESS_DENIED));
      result = E_CN_ACCESS_DENIED;
    } else {
      uint16_t maxPacket = 0;
      if (need(2)) {
        read.SetHostModuleIdentifierType(b[pos]);
        read.SetHostModuleIdentifierDataLength(b[pos + 1]);
        pos += 2;
        if (need(read.HostModuleIdentifierDataLength())) {
          read.HostModuleIdentifierData().Clear();
          AppendRange(read.HostModuleIdentifierData(), buffer, static_cast<int64_t>(pos),
                      read.HostModuleIdentifierDataLength());
          pos += read.HostModuleIdentifierDataLength();
          varWord(maxPacket);
        }
      }
      if (shortAnswer) {
        result = E_PID0006_INVALID_LENGTH;
        request->SetResultCode(static_cast<int32_t>(result));
      } else {
        PanelMaxPacketSize = maxPacket;
        read.SetMaxPacketSizeSupportedByPanel(maxPacket);
        read.SetMaxPacketSize(static_cast<uint16_t>(maxPacket > 60 ? maxPacket - 60 : 0));
        read.SetResultCode(0);
        request->Assign(read);
        request->ModuleIdentifierData().AssignBytes(read.ModuleIdentifierData());
        request->HostModuleIdentifierData().AssignBytes(read.HostModuleIdentifierData());
        FAddressRequest = std::make_unique<TKvPID0006_RequestAddressAssignmentMessage>();
        FAddressRequest->Assign(*request);
        FAddressRequest->ModuleIdentifierData().AssignBytes(request->ModuleIdentifierData());
        FAddressRequest->HostModuleIdentifierData().AssignBytes(request->HostModuleIdentifierData());
        FAddressRequest->SetTerminateSession(true);
        FAddressRequest->SetModuleHostAddress(LastHeader.Source);
        AddressingState = 2;
        KeySession(*FAddressRequest);
        result = S_CN_STACK_MORE_DATA;
      }
    }
    request->SetCompleted();
  }
  if (AddressingState == 0) {
    skipTail = true;
    return result;
  }
  if (result == E_CN_ACCESS_DENIED && AddressingState >= 2) {
    // An address was assigned: the host refused the module (raised once).
    DoDisconnect(0);
  }
  if (CodeFailed(result) || AddressingState != 2) return result;
  AddressingState = 3;
  AwaitingConfirmationAck = true;
  const uint32_t c = SendConfirmation(false);
  if (request && !request->TerminateSession()) {
    skipTail = true;
    return S_CN_STACK_MORE_DATA;
  }
  return c;
}

uint32_t TPID0011_EventDriven::ProcessTail(uint32_t result, TKvCustomMessage* message) {
  if (LastHeader.FlagMask == kEventDrivenPush) return S_CN_STACK_MORE_DATA;
  // More of the answer follows: the answer so far is under way, unless it
  // failed (a failure is kept, never shown as progress).
  if ((LastHeader.TaskNumber & kEventDrivenMoreFollows) && !CodeFailed(result)) {
    if (!(IsOfClassNamed(message, "TKvPID002D_FileReadStreamMessage") && result == 0x02002D00u))
      result = S_PID0011_EVENT_DRIVEN_DATA_STREAMING_IN_PROGRESS;
  }
  if (AddressingState == 4 && !IsMessageOfPIDFamily(message, 0x0004) && !IsPID0000Error(result) &&
      result != 0x02000403u)
    SendAcknowledge();
  if (!message) return result;
  if (result == S_CN_STACK_BUSY_RECEIVED) {
    // The device was too busy to take the packet: not done, it goes again
    // after the device's wait.
    message->SetContinuing();
    return result;
  }
  if (IsPID0000Error(result)) result = S_CN_STACK_PANEL_RETRY;
  if (result != S_PID0011_EVENT_DRIVEN_DATA_STREAMING_IN_PROGRESS) DoMessageReceived(message);
  if (!CodeFailed(result) && !(LastHeader.TaskNumber & kEventDrivenMoreFollows) &&
      result != S_PID0011_EVENT_DRIVEN_DATA_STREAMING_IN_PROGRESS && result != S_CN_STACK_PANEL_RETRY &&
      result != S_CN_STACK_MORE_DATA) {
    message->SetCompleted();
    result = S_PID0011_EVENT_DRIVEN_OK;
  }
  if (result == S_CN_STACK_MORE_DATA || result == S_PID0011_EVENT_DRIVEN_DATA_STREAMING_IN_PROGRESS)
    message->SetContinuing();
  return result;
}

uint32_t TPID0011_EventDriven::Process(TKvMemoryStream* stream, TKvCustomMessage* message) {
  FReceiveBuffer->Clear();
  if (message) DebugLogFmt(kTrace, "TPID0011_EventDriven.Process BEGIN: Msg.ClassName: %s", message->ClassName());
  if (!stream) return E_CN_UNPACK_FAIL;
  const uint8_t* b = stream->Memory();
  const size_t size = static_cast<size_t>(stream->Size());
  if (!CheckEventDrivenFrame(b, size)) {
    DebugLogFmt(kTrace, "TPID0011_EventDriven.Process: frame of %d bytes dropped (checksum)", static_cast<int32_t>(size));
    stream->Clear();
    return S_CN_STACK_MORE_DATA;
  }
  TEventDrivenHeader h;
  ReadEventDrivenHeader(b, size, h);
  // Once an address is held, frames for another module are not ours.
  const uint16_t own = FAddressRequest->ModuleAddressAssignedByHost();
  const bool assigned = AddressingState >= 2;
  if ((assigned && h.Destination != own) ||
      (!assigned && h.Destination != kPID0006AddressUnassigned && h.Destination != 0)) {
    DebugLogFmt(kTrace, "TPID0011_EventDriven.Process: frame for module %d dropped", h.Destination);
    stream->Clear();
    return S_CN_STACK_MORE_DATA;
  }
  if (h.FlagMask == kEventDrivenAck) {
    uint32_t result = S_CN_STACK_MORE_DATA;
    if (AwaitingConfirmationAck) {
      AwaitingConfirmationAck = false;
      if (message) message->SetCompleted();
      result = S_PID0011_EVENT_DRIVEN_OK;
      if (OverModem) AddressingState = 4;
    }
    if (IsOfClassNamed(message, "TKvPID002D_FileWriteStreamMessage") ||
        IsOfClassNamed(message, "TKvPID002D_FileReadStreamMessage"))
      result = S_CN_STACK_ACK_RECEIVED;
    return result;
  }
  LastHeader = h;
  if (dynamic_cast<TKvPID0011_EventDrivenCancelTaskMessage*>(message))
    return ProcessTail(S_PID0011_EVENT_DRIVEN_OK, message);
  uint16_t pid = 0;
  size_t pos = static_cast<size_t>(h.Size);
  int n = VarWordAt(b, size, pos, pid);
  if (n == 0) return ProcessTail(E_CN_UNPACK_FAIL, message);
  // The buffer: from the last byte of the PID's var-word to the end.
  auto fill = [&](const uint8_t* from, size_t count) {
    FReceiveBuffer->Clear();
    if (count > 0) FReceiveBuffer->WriteBuffer(from, static_cast<int32_t>(count));
    FReceiveBuffer->SetPosition(0);
  };
  fill(b + pos + n - 1, size - pos - n + 1);
  uint32_t result = E_CN_UNPACK_FAIL;
  if (pid == kEventDrivenModemMarker) {
    if (FReceiveBuffer->Size() < 2) return E_CN_UNPACK_FAIL;
    const uint8_t state = FReceiveBuffer->Memory()[1];
    ModemLinkState = state > 2 ? 0 : state;
    if (state == 1 || state == 2) {
      TKvPID000F_Message notice;
      notice.SetResultCode(static_cast<int32_t>(state == 1 ? 0x02000F02u : 0x02000F01u));
      notice.SetCompleted();
      DoMessageCompleted(&notice);
    }
    pos += n + 1;
    if (size - pos < 2) return ProcessTail(S_PID0011_EVENT_DRIVEN_OK, message);
    n = VarWordAt(b, size, pos, pid);
    fill(b + pos + n - 1, size - pos - n + 1);
  }
  if (pid == 0x16) {
    TKvPID0016_Encryption* enc = Encryption();
    if (!enc) return ProcessTail(E_CN_UNPACK_FAIL, message);
    TKvMemoryStream packet;
    packet.WriteVarWord(0x16);
    if (FReceiveBuffer->Size() > 1) packet.WriteBuffer(FReceiveBuffer->Memory() + 1, static_cast<int32_t>(FReceiveBuffer->Size() - 1));
    enc->MixByte = h.SequenceNumber;
    const uint32_t d = enc->Process(&packet, message);
    if (CodeFailed(d)) return d;
    pid = enc->InnerPID;
    const int m = TKvMemoryStream::VarWordSize(pid);
    if (packet.Size() < m) return E_CN_UNPACK_FAIL;
    fill(packet.Memory() + m - 1, static_cast<size_t>(packet.Size() - m + 1));
  }
  TKvMemoryStream& buffer = *FReceiveBuffer;
  auto replaceStream = [&] { stream->AssignBytes(buffer); };
  if (pid == 0x2E) {
    // The forward header is checked against the pending request; the
    // module's answer behind it goes into the request's data.
    TPIDXXXX_Protocol* forward = Child(0x002E);
    if (!forward) return ProcessTail(E_CN_UNPACK_FAIL, message);
    StreamRemoveHead(&buffer, 1);
    buffer.SetPosition(0);
    const uint32_t f = forward->Process(&buffer, message);
    if (CodeFailed(f)) return f;
    const int64_t at = buffer.Position();
    TKvMemoryStream payload;
    AppendRange(payload, buffer, at, buffer.Size() - at);
    if (auto* sm = dynamic_cast<TKvStreamMessage*>(message)) {
      sm->Data().AssignBytes(payload);
      sm->Data().SetPosition(0);
    }
    stream->AssignBytes(payload);
    return ProcessTail(f, message);
  }
  switch (pid) {
    case 0x00: {
      TPIDXXXX_Protocol* child = Child(0x0000);
      if (!child) break;
      if (dynamic_cast<TKvPID0000_IdentifyMessage*>(message)) StreamRemoveHead(&buffer, 1);
      buffer.SetPosition(0);
      result = child->Process(&buffer, message);
      if (result == 0x82000086u) {
        SequenceNumber = static_cast<uint8_t>(SequenceNumber + 1);
      } else if (CodeFailed(result)) {
        DebugLogFmt(kTrace,
                    "TPID0011_EventDriven.ProcessPID0000_Message: processing failed: $%0.8x (%s), dropping packet and leaving",
                    result, ResultCodeToStr(result));
      }
      if (!CodeFailed(result)) replaceStream();
      break;
    }
    case 0x04: {
      if (buffer.Size() < 2) break;
      const uint8_t status = buffer.Memory()[1];
      if (status != 0x00 && (status < 0x80 || status > 0x8F)) break;
      StreamRemoveHead(&buffer, 2);
      buffer.SetPosition(0);
      result = ProcessLegacy(0x04, status, buffer, message);
      if (DirectLink && IsOfClassNamed(message, "TKvPID0004_TerminateConnectionMessage") &&
          !CodeFailed(SendConfirmation(true)))
        result = 0x02000400u;
      if (!CodeFailed(result)) replaceStream();
      break;
    }
    case 0x06: {
      bool skipTail = false;
      result = ProcessAddressing(message, skipTail);
      if (skipTail) return result;
      if (!CodeFailed(result)) replaceStream();
      break;
    }
    case 0x72: {
      StreamRemoveHead(&buffer, 1);
      buffer.SetPosition(0);
      result = ProcessLegacy(0x72, 0, buffer, message);
      if (!CodeFailed(result)) replaceStream();
      break;
    }
    case 0x2A:
    case 0x2B:
    case 0x2C:
    case 0x2D:
    case 0x32:
    case 0xA5: {
      TPIDXXXX_Protocol* child = Child(pid);
      if (!child) break;
      if (pid != 0xA5) StreamRemoveHead(&buffer, 1);
      buffer.SetPosition(0);
      TKvCustomMessage* target = message;
      if (pid == 0x2B && h.FlagMask == kEventDrivenPush && h.TaskNumber == 0) target = nullptr;
      result = child->Process(&buffer, target);
      if (pid == 0x2A && DirectLink && IsOfClassNamed(message, "TKvPID002A_UserAuthenticationLogout") &&
          !CodeFailed(SendConfirmation(true)))
        result = 0x02022B00u;
      if (pid == 0x2D) {
        if (result == 0x02002D00u && IsOfClassNamed(message, "TKvPID002D_FileReadMessage")) {
          if (auto copy = CloneMessage(message)) DoQueueResult(std::move(copy));
        }
        if (result == S_CN_STACK_BUSY_RECEIVED) {
          BusyReceived = true;
          if (message) PacketSpacingDelay = static_cast<int32_t>(std::min<uint32_t>(
                           message->WaitTimeOnBusyBeforeSendingNextPacket(), 0x7FFFFFFF));
        } else {
          BusyReceived = false;
        }
      }
      if (!CodeFailed(result)) replaceStream();
      break;
    }
    default:
      DebugLogFmt(kTrace, "TPID0011_EventDriven.Process: PID $%0.4x not carried", pid);
      break;
  }
  return ProcessTail(result, message);
}

}  // namespace netmoor
