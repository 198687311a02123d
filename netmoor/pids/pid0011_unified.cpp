#include "netmoor/pids/pid0011_unified.h"

#include <mutex>

#include "netmoor/core/config_messages.h"
#include "netmoor/core/debug_log.h"
#include "netmoor/pids/family_handler.h"
#include "netmoor/pids/pid0004.h"
#include "netmoor/stack/pid0000.h"
#include "netmoor/stack/stack_types.h"

namespace netmoor {

namespace {

constexpr uint32_t kTrace = FamilyTrace(0x0011);
// What the event-driven stack gives a legacy answer by its status byte.
constexpr uint32_t kLegacyAccepted = 0x02000400u;
constexpr uint32_t kLegacyAcceptedStatus81 = 0x02000403u;

}  // namespace

TPID0011_UnifiedLW::TPID0011_UnifiedLW(TPIDXXXX_Protocol_Config* config)
    : TPID0011_EventDriven(config), FLegacyHandler(std::make_unique<TPID0004_Pravik37>(config)) {
  RegisterPID0004Family();
  ConnectChildEvents(*FLegacyHandler);
  // Live events inside the frames are whole 37-byte blocks.
  FLegacyHandler->Session().SetLiveEventsSize(kPID0004CommandSize);
}

TPID0011_UnifiedLW::~TPID0011_UnifiedLW() = default;

void TPID0011_UnifiedLW::ShareWithLegacy() {
  FLegacyHandler->Manager = Manager;
  FLegacyHandler->OnDisconnect = OnDisconnect;
}

void TPID0011_UnifiedLW::SetOverModem(bool value) {
  TPID0011_EventDriven::SetOverModem(value);
  FLegacyHandler->SetOverModem(false);
}

uint32_t TPID0011_UnifiedLW::Cancel(TKvCustomMessage* message, int32_t value, bool flag) {
  TPID0011_EventDriven::Cancel(message, value, flag);
  if (!message) return 1;
  // Done with: off the list of requests in process.
  FProcessList.Remove(message->MsgNumber());
  DebugLogFmt(kTrace, "TPID0011_UnifiedLW.Cancel/Completed(Msg #%d, GUID = %s)", message->MsgNumber(),
              message->GUIDStr());
  return 0;
}

// ---- Sending ----------------------------------------------------------------------------------

uint32_t TPID0011_UnifiedLW::PrepareLegacy(TKvMemoryStream& payload, TKvCustomMessage*) {
  // Prepare has had the legacy handler build the block already.
  payload.AssignBytes(FLegacyHandler->WorkStream());
  return payload.Size() > 0 ? 0 : E_CN_PACK_FAIL;
}

uint32_t TPID0011_UnifiedLW::Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) {
  if (!stream || !message) return E_CN_PACK_FAIL;
  FWorkStream->Clear();
  uint32_t result;
  if (IsMessageOfPIDFamily(message, 0x0004)) {
    ShareWithLegacy();
    FLegacyHandler->WorkStream().Clear();
    result = FLegacyHandler->Prepare(stream, message);
    // Configuring the connection sends nothing; a block that failed is not framed.
    if (!dynamic_cast<TKvPID0004_ConfigureConnectionParams*>(message) && !CodeFailed(result))
      result = TPID0011_EventDriven::Prepare(stream, message);
  } else {
    result = TPID0011_EventDriven::Prepare(stream, message);
  }
  if (!CodeFailed(result) && result != S_PID0011_EVENT_DRIVEN_DATA_STREAMING_IN_PROGRESS)
    FProcessList.Add(message->MsgNumber());
  return result;
}

// ---- Receiving --------------------------------------------------------------------------------

uint32_t TPID0011_UnifiedLW::ProcessLegacy(uint16_t pid, uint8_t status, TKvMemoryStream& payload,
                                           TKvCustomMessage* message) {
  const uint32_t r = TPID0011_EventDriven::ProcessLegacy(pid, status, payload, message);
  FLegacyAnswer = true;
  FLegacyStatus = r;
  return r;
}

void TPID0011_UnifiedLW::CopyModuleDescriptor(const TKvPID0000_ModuleDescriptor& module,
                                              TKvPID0004_COMSessionDescriptor& session) {
  TKvPID0004_PanelDescriptor& panel = session.PanelDescriptor();
  const auto family = static_cast<uint8_t>(module.FamilyID());
  const auto product = static_cast<uint8_t>(module.ProductID());
  panel.SetFamilyID(family);
  panel.SetProductID(product);
  switch (family) {
    case 161:
      session.SetLoginConfirmationLength(6);
      session.SetLiveEventsSize(37);
      break;
    case 164: case 165: case 171: case 174: case 179:
      session.SetLoginConfirmationLength(37);
      session.SetLiveEventsSize(37);
      break;
    default:
      session.SetLoginConfirmationLength(5);
      break;
  }
  if (family == 179) {
    if (product == 118) panel.SetPravikProductID(19);
    else if (product == 119) panel.SetPravikProductID(20);
  }
  panel.SetFirmVersion(module.FirmVersion());
  panel.SetFirmRevision(module.FirmRevision());
  panel.SetFirmBuild(module.FirmBuild());
  panel.SetSerialNo(module.SerialNo());
  panel.SetHardwareVersion(module.HardwareVersion());
  panel.SetHardwareRevision(module.HardwareRevision());
  panel.SetBootVersion(module.BootVersion());
  panel.SetBootRevision(module.BootRevision());
  panel.SetBootBuild(module.BootBuild());
}

uint32_t TPID0011_UnifiedLW::Process(TKvMemoryStream* stream, TKvCustomMessage* message) {
  FLegacyAnswer = false;
  FLegacyStatus = 0;
  const uint32_t base = TPID0011_EventDriven::Process(stream, message);
  if (CodeFailed(base)) return base;
  if (message) DebugLogFmt(kTrace, "TPID0011_UnifiedLW.Process BEGIN: Msg.ClassName: %s", message->ClassName());
  // The module's identification, once its answer is read.
  auto* identify = dynamic_cast<TKvPID0000_IdentifyMessage*>(message);
  if (identify && base == S_PID0011_EVENT_DRIVEN_OK) {
    const TKvPID0000_ModuleDescriptor& d = identify->Descriptor();
    CopyModuleDescriptor(d, FLegacyHandler->Session());
    CompatibilityID = d.CompatibilityID();
    RadicalCompatibilityID = d.RadicalCompatibilityID();
  }
  if (base == S_PID0011_EVENT_DRIVEN_DATA_STREAMING_IN_PROGRESS && FLegacyAnswer && stream->Size() > 0) {
    // A part of a legacy block, more of it follows: the legacy handler
    // collects it, or the rest would come without its start.
    ShareWithLegacy();
    const uint32_t part = FLegacyHandler->Process(stream, message);
    return part == S_CN_STACK_MORE_DATA ? base : part;
  }
  if (base == S_PID0011_EVENT_DRIVEN_DATA_STREAMING_IN_PROGRESS || base == S_CN_STACK_MORE_DATA) return base;
  const bool legacy = base == kLegacyAccepted || base == kLegacyAcceptedStatus81 || IsMessageOfPIDFamily(message, 0x0004);
  // Only a block that came in a legacy frame is a legacy answer: anything
  // else pending a legacy message (a control error, a retry) keeps its code
  // and leaves the block being collected as it was.
  if (!legacy || !FLegacyAnswer) return base;
  ShareWithLegacy();
  const uint32_t result = FLegacyHandler->Process(stream, message);
  if (message && static_cast<uint32_t>(message->ResultCode()) == E_PID0004_ERROR_PANELNOTCONNECTED) {
    DebugLog(kTrace, "TPID0011_UnifiedLW.Process: panel not connected, disconnecting");
    DoDisconnect(0);
  } else if (OverModem && FLegacyStatus != kLegacyAcceptedStatus81) {
    SendAcknowledge();
  }
  return result;
}

// ---- Registration -----------------------------------------------------------------------------

void RegisterPID0011UnifiedStack() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterStackType(csConfigSelectStack_Unified_LW, false,
                      [](TPIDXXXX_Protocol_Config* config, const TKvStackSelection& selection) {
                        TKvStackChoice choice;
                        auto stack = std::make_unique<TPID0011_UnifiedLW>(config);
                        if (config) config->EncryptionEnabled = selection.EncryptionEnabled;
                        if (selection.ChannelType == ctChannelModem) {
                          stack->SetOverModem(true);
                          choice.SessionTimeOut = 90000;
                        } else {
                          stack->SetDirectLink(true);
                        }
                        choice.Stack = std::move(stack);
                        return choice;
                      });
  });
}

}  // namespace netmoor
