#include "netmoor/pids/nk730_unified.h"

#include <mutex>

#include "netmoor/core/debug_log.h"
#include "netmoor/core/result_codes.h"
#include "netmoor/pids/family_handler.h"
#include "netmoor/pids/pid0004.h"
#include "netmoor/pids/pid0011_eventdriven.h"
#include "netmoor/pids/pid0011_unified.h"
#include "netmoor/pids/pid00a5.h"
#include "netmoor/stack/pid0000.h"
#include "platform/hresult.h"

namespace netmoor {

namespace {

constexpr uint32_t kTrace = FamilyTrace(0x0011);
constexpr uint8_t kMarker = 0xDD;
constexpr uint8_t kContainer = 0x2F;
// The families a request is sent for, in the order they are tried.
constexpr uint16_t kFamilies[] = {0x0004, 0x002A, 0x002B, 0x002C, 0x002D, 0x0032, 0x0000, 0x0006, 0x00A5};

bool Late(uint8_t received, uint8_t current) {
  return received >= 1 && received <= 127 && current != 0 && received < current;
}

}  // namespace

TPIDXXXX_NK730_Unified_LW_Stack::TPIDXXXX_NK730_Unified_LW_Stack(TPIDXXXX_Protocol_Config* config)
    : TPIDXXXX_NK730(config), FLegacy(std::make_unique<TPID0004_Pravik37>(config)) {
  RegisterPID0004Family();
  ExchangeCounter = 1;
  ConnectChildEvents(*FLegacy);
  // Live events in the data packets are whole 37-byte blocks.
  FLegacy->Session().SetLiveEventsSize(kPID0004CommandSize);
  for (uint16_t pid : {0x002A, 0x002B, 0x002C, 0x002D, 0x0032, 0x0006, 0x0000, 0x00A5, 0x002E})
    FChildren.emplace_back(pid, CreateEventDrivenChild(pid, config));
  if (TPIDXXXX_Protocol* control = Child(0x0000)) control->ProtocolVersionMajor = 2;
}

TPIDXXXX_NK730_Unified_LW_Stack::~TPIDXXXX_NK730_Unified_LW_Stack() = default;

TPIDXXXX_Protocol* TPIDXXXX_NK730_Unified_LW_Stack::Child(uint16_t pid) const {
  if (pid == 0x0004) return FLegacy.get();
  for (const auto& [p, child] : FChildren)
    if (p == pid) return child.get();
  return nullptr;
}

void TPIDXXXX_NK730_Unified_LW_Stack::Initialize() {
  TPIDXXXX_NK730::Initialize();
  FLegacy->Initialize();
}

void TPIDXXXX_NK730_Unified_LW_Stack::Share(TPIDXXXX_Protocol& handler) {
  handler.Manager = Manager;
  handler.OnDisconnect = OnDisconnect;
  if (&handler == FLegacy.get()) return;  // its events come through the stack
  handler.OnQueueResult = OnQueueResult;
  handler.OnMessageAcknowledge = OnMessageAcknowledge;
}

uint32_t TPIDXXXX_NK730_Unified_LW_Stack::Cancel(TKvCustomMessage* message, int32_t value, bool flag) {
  Share(*FLegacy);
  return FLegacy->Cancel(message, value, flag);
}

// ---- Sending ------------------------------------------------------------------------------------

uint32_t TPIDXXXX_NK730_Unified_LW_Stack::PrepareData(TKvMemoryStream* stream, TKvCustomMessage* message) {
  if (!stream || !message) return E_CN_PACK_FAIL;
  if (dynamic_cast<TKvNK730_RawCommandMessage*>(message)) return TPIDXXXX_NK730::PrepareData(stream, message);
  if (dynamic_cast<TKvPID0004_ConfigureConnectionParams*>(message)) {
    // Taken by the legacy handler; nothing goes to the module.
    Share(*FLegacy);
    const uint32_t r = FLegacy->Prepare(stream, message);
    FWorkStream->Clear();
    return r;
  }
  TKvCustomMessage* item = GetCurrentBatchItem(message);
  if (!item) item = message;
  uint16_t family = 0xFFFF;
  for (uint16_t pid : kFamilies)
    if (IsMessageOfPIDFamily(item, pid)) {
      family = pid;
      break;
    }
  TPIDXXXX_Protocol* handler = family == 0xFFFF ? nullptr : Child(family);
  if (!handler) return E_CN_INVALID_MESSAGE;
  // Forwarding through the panel is not carried behind the module.
  if (family != 0x0004 && family != 0x0006 && message->UseForwardPID()) {
    DebugLog(kTrace, "TPIDXXXX_NK730_Unified_LW_Stack.PrepareData: forwarding is not carried");
    return E_CN_PACK_FAIL;
  }
  if (message->MsgNumber() != LastMessageNumber) {
    LastMessageNumber = message->MsgNumber();
    IncCounter();
  }
  Share(*handler);
  TKvMemoryStream given;
  handler->WorkStream().Clear();
  const uint32_t r = handler->Prepare(&given, message);
  if (CodeFailed(r)) {
    if (family == 0x002D) DecCounter();
    return r;
  }
  TKvMemoryStream payload;
  if (family == 0x0004) {
    if (dynamic_cast<TKvPID0004_PanelIdentifyMessage*>(item)) {
      payload.WriteByte(kMarker);
      payload.WriteByte(0x72);
    } else {
      payload.WriteByte(kMarker);
      payload.WriteByte(0x04);
      payload.WriteByte(0x00);
    }
    payload.AppendBytes(handler->WorkStream());
  } else if (family == 0x0000) {
    payload.WriteByte(kMarker);
    payload.WriteByte(0x00);
    payload.AppendBytes(handler->WorkStream().Size() > 0 ? handler->WorkStream() : given);
  } else {
    if (family != 0x00A5) {
      payload.WriteByte(kMarker);
      payload.WriteByte(static_cast<uint8_t>(family));
    }
    // The enter-programming packet of the boot loader is its work stream.
    payload.AppendBytes(given.Size() > 0 ? given : handler->WorkStream());
  }
  if (payload.Size() <= 2 && family != 0x00A5) return E_CN_PACK_FAIL;
  payload.SetPosition(0);
  return TPIDXXXX_NK730::PrepareData(&payload, message);
}

// ---- Receiving ----------------------------------------------------------------------------------

uint32_t TPIDXXXX_NK730_Unified_LW_Stack::ProcessPart(uint8_t pid, TKvMemoryStream& part, TKvCustomMessage* message) {
  part.SetPosition(0);
  if (pid == 0x2E) {
    // The forward header is checked against the waiting request; what the
    // panel forwarded goes into the request's data.
    TPIDXXXX_Protocol* forward = Child(0x002E);
    if (!forward || !message) return E_CN_UNPACK_FAIL;
    Share(*forward);
    const uint32_t f = forward->Process(&part, message);
    if (CodeFailed(f)) return f;
    if (auto* sm = dynamic_cast<TKvStreamMessage*>(message)) {
      sm->Data().Clear();
      AppendRange(sm->Data(), part, part.Position(), part.Size() - part.Position());
      sm->Data().SetPosition(0);
    }
    return f;
  }
  switch (pid) {
    case 0x04: {
      const uint8_t* b = part.Memory();
      if (part.Size() < 1 || (b[0] != 0x80 && b[0] != 0x81)) return E_CN_UNPACK_FAIL;
      StreamRemoveHead(&part, 1);
      part.SetPosition(0);
      Share(*FLegacy);
      return FLegacy->Process(&part, message);
    }
    case 0x72:
      if (!dynamic_cast<TKvPID0004_PanelIdentifyMessage*>(message)) return S_CN_STACK_MORE_DATA;
      Share(*FLegacy);
      return FLegacy->Process(&part, message);
    case 0x00: {
      TPIDXXXX_Protocol* control = Child(0x0000);
      if (!control) return E_CN_UNPACK_FAIL;
      Share(*control);
      const uint32_t r = control->Process(&part, message);
      auto* identify = dynamic_cast<TKvPID0000_IdentifyMessage*>(message);
      if (!identify || CodeFailed(r)) return r;
      // The module's identity is the legacy handler's panel from now on.
      const TKvPID0000_ModuleDescriptor& d = identify->Descriptor();
      TPID0011_UnifiedLW::CopyModuleDescriptor(d, FLegacy->Session());
      ProtocolVersionMajor = d.RadicalCompatibilityID();
      ProtocolVersionMinor = d.CompatibilityID();
      return platform::S_OK;
    }
    case 0x06:
    case 0x2A:
    case 0x2B:
    case 0x2C:
    case 0x2D:
    case 0x32:
    case 0xA5: {
      TPIDXXXX_Protocol* handler = Child(pid);
      if (!handler) return E_CN_UNPACK_FAIL;
      Share(*handler);
      return handler->Process(&part, message);
    }
    default:
      DebugLogFmt(kTrace, "TPIDXXXX_NK730_Unified_LW_Stack.ProcessData: PID $%0.2x not carried", pid);
      return E_CN_UNPACK_FAIL;
  }
}

uint32_t TPIDXXXX_NK730_Unified_LW_Stack::ProcessBootUpdate(TKvMemoryStream* stream, TKvCustomMessage* message) {
  auto* boot = dynamic_cast<TKvPID00A5_RequestBootUpdateMessage*>(message);
  TKvMemoryStream answer;
  if (boot && stream && stream->Size() > 0) answer.AssignBytes(*stream);
  const uint32_t r = TPIDXXXX_NK730::ProcessBootUpdate(stream, message);
  // An empty reply is the module's own acknowledgement: nothing to read.
  TPIDXXXX_Protocol* loader = Child(0xA5);
  if (!boot || answer.Size() == 0 || !loader) return r;
  Share(*loader);
  const uint32_t read = loader->Process(&answer, boot);
  if (CodeFailed(read)) {
    DebugLogFmt(kTrace, "TPIDXXXX_NK730_Unified_LW_Stack.ProcessBootUpdate: answer not read ($%0.8x)", read);
    if (!CodeFailed(static_cast<uint32_t>(boot->ResultCode()))) boot->SetResultCode(static_cast<int32_t>(read));
  }
  return r;
}

uint32_t TPIDXXXX_NK730_Unified_LW_Stack::ProcessPayload(TKvMemoryStream& payload, TKvCustomMessage* message) {
  uint32_t result = E_CN_UNPACK_FAIL;
  const uint8_t* b = payload.Memory();
  const int64_t size = payload.Size();
  if (size < 1) return result;
  if (Late(ReceivedCounter, ExchangeCounter)) {
    // An answer to an earlier exchange: the waiting request goes on waiting.
    DebugLogFmt(kTrace, "TPIDXXXX_NK730_Unified_LW_Stack.ProcessData: late answer (counter %d, now %d)",
                ReceivedCounter, ExchangeCounter);
    if (message) message->SetContinuing();
    return S_CN_STACK_MORE_DATA;
  }
  std::vector<std::pair<uint8_t, std::unique_ptr<TKvMemoryStream>>> parts;
  if (b[0] == 0xA5) {
    parts.emplace_back(0xA5, std::make_unique<TKvMemoryStream>());
    AppendRange(*parts.back().second, payload, 0, size);
  } else if (b[0] == kMarker && size >= 2) {
    const uint8_t pid = b[1];
    if (pid == kContainer) {
      if (size < 3) return E_CN_STACK_INVALID_LENGTH;
      const uint8_t count = b[2];
      int64_t at = 3;
      for (uint8_t i = 0; i < count; ++i) {
        if (at + 3 > size) return E_CN_STACK_INVALID_LENGTH;
        const int64_t length = b[at] | (b[at + 1] << 8);
        const uint8_t partPid = b[at + 2];
        at += 3;
        if (at + length > size) return E_CN_STACK_INVALID_LENGTH;
        parts.emplace_back(partPid, std::make_unique<TKvMemoryStream>());
        AppendRange(*parts.back().second, payload, at, length);
        at += length;
      }
    } else {
      parts.emplace_back(pid, std::make_unique<TKvMemoryStream>());
      AppendRange(*parts.back().second, payload, 2, size - 2);
    }
  } else {
    return result;
  }
  for (auto& [pid, part] : parts) {
    result = ProcessPart(pid, *part, message);
    if (CodeFailed(result)) break;
  }
  if (!message) return result;
  const bool counterKnown = ReceivedCounter == 0xEE || (ReceivedCounter >= 1 && ReceivedCounter <= 127);
  if (!counterKnown || result == S_PID0011_EVENT_DRIVEN_DATA_STREAMING_IN_PROGRESS || result == S_CN_STACK_MORE_DATA) {
    message->SetContinuing();
    return S_CN_STACK_MORE_DATA;
  }
  DoMessageReceived(message);
  if (!CodeFailed(result)) {
    message->SetCompleted();
    result = platform::S_OK;
  }
  return result;
}

uint32_t TPIDXXXX_NK730_Unified_LW_Stack::ProcessData(TKvMemoryStream* stream, TKvCustomMessage* message) {
  const uint32_t r = TPIDXXXX_NK730::ProcessData(stream, message);
  if (CodeFailed(r) || dynamic_cast<TKvNK730_RawCommandMessage*>(message)) return r;
  TKvMemoryStream payload;
  payload.AssignBytes(*FWorkStream);
  payload.SetPosition(0);
  return ProcessPayload(payload, message);
}

uint32_t TPIDXXXX_NK730_Unified_LW_Stack::ProcessConnect(TKvMemoryStream* stream, TKvCustomMessage* message) {
  // What follows the record and two more bytes may be a data block.
  TKvMemoryStream rest;
  const int64_t behind = static_cast<int64_t>(ConnectRecord.size()) + 2;
  if (stream && stream->Size() > behind) AppendRange(rest, *stream, behind, stream->Size() - behind);
  const uint32_t r = TPIDXXXX_NK730::ProcessConnect(stream, message);
  if (r == 0 && Connected && rest.Size() > 0 && rest.Memory()[0] == kMarker) {
    rest.SetPosition(0);
    ProcessPayload(rest, nullptr);
  }
  return r;
}

void RegisterNK730UnifiedStack() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterNK730Stack(csConfigSelectStack_Unified_LW, [](TPIDXXXX_Protocol_Config* config) {
      return std::unique_ptr<TPIDXXXX_NK730>(std::make_unique<TPIDXXXX_NK730_Unified_LW_Stack>(config));
    });
  });
}

}  // namespace netmoor
