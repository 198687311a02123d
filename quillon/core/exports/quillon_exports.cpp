// The exported functions: each finds its instance (or the instance's
// communicator) through the table, runs one operation, and keeps every
// exception inside the library.
#include <cstring>

#include "quillon/core/comm_steps.h"
#include "quillon/core/exception_log.h"
#include "quillon/core/exports/quillonapi.h"
#include "quillon/core/kv_debug.h"
#include "quillon/core/quillon_table.h"

using namespace quillon;
using S = TCommunicationSteps;

namespace {

std::string Text(const QuillonShortString* s) { return s ? s->str() : std::string(); }

template <class R, class F>
R WithQ(const char* name, uint8_t no, R def, F&& f) noexcept {
  return KvGuard(name, no, def, [&]() -> R {
    TQuillon* q = FindQuillon(no);
    return q ? f(*q) : def;
  });
}

template <class F>
void WithQ(const char* name, uint8_t no, F&& f) noexcept {
  KvGuard(name, no, [&] {
    if (TQuillon* q = FindQuillon(no)) f(*q);
  });
}

template <class R, class F>
R WithC(const char* name, uint8_t no, R def, F&& f) noexcept {
  return KvGuard(name, no, def, [&]() -> R {
    TKvCustomCommunicator* c = FindCommunicator(no);
    if (!c) return def;
    const TKvCustomCommunicator::TCallRunning running(*c);
    return f(*c);
  });
}

template <class F>
void WithC(const char* name, uint8_t no, F&& f) noexcept {
  KvGuard(name, no, [&] {
    if (TKvCustomCommunicator* c = FindCommunicator(no)) {
      const TKvCustomCommunicator::TCallRunning running(*c);
      f(*c);
    }
  });
}

std::array<uint8_t, 8> Array8(const TQuillonBytes8& b) {
  std::array<uint8_t, 8> a;
  std::memcpy(a.data(), b.Bytes, 8);
  return a;
}

bool StepFromIdle(TQuillon& q) { return uint8_t(q.CommunicationStep()) >= uint8_t(S::Idle_1); }

}  // namespace

// ---- instance and configuration ----

uint8_t Quillon_GetNextQuillonNo() { return KvGuard("Quillon_GetNextQuillonNo", 0, uint8_t(0), [] { return GetNextQuillonNo(); }); }

bool Quillon_Create(uint8_t no, void*, uint8_t* modemSetup, void* application, int32_t, const QuillonShortString*) {
  return KvGuard("Quillon_Create", no, false, [&] { return CreateQuillonInstance(no, modemSetup, application); });
}

bool Quillon_Destroy(uint8_t no) {
  return KvGuard("Quillon_Destroy", no, false, [&] { return DestroyQuillonInstance(no); });
}

void Quillon_SetOwnerHandle(uint8_t no, platform::HWND handle) {
  WithQ("Quillon_SetOwnerHandle", no, [&](TQuillon& q) { q.OwnerHandle = handle; });
}

void Quillon_SetModuleApplication(uint8_t no, void* application) {
  KvGuard("Quillon_SetModuleApplication", no, [&] {
    if (application)
      DebugWriteFmt("Quillon_SetModuleApplication: %0.8x", uint32_t(reinterpret_cast<uintptr_t>(application)));
    else
      DebugWarning("Quillon_SetModuleApplication: Value = Nil !", no);
    if (TQuillon* q = FindQuillon(no)) q->ModuleApplication = application;
  });
}

void Quillon_SetConnectionParams(uint8_t no, const platform::TStringList* lines) {
  WithQ("Quillon_SetConnectionParams", no, [&](TQuillon& q) {
    if (lines) q.SetConnectionParams(*lines);
  });
}

void Quillon_GetConnectionParams(uint8_t no, platform::TStringList* lines) {
  WithQ("Quillon_GetConnectionParams", no, [&](TQuillon& q) {
    if (lines) q.GetConnectionParams(*lines);
  });
}

void Quillon_SetAccountRecord(uint8_t no, const TAccountRecord* record, uint8_t* container) {
  WithQ("Quillon_SetAccountRecord", no, [&](TQuillon& q) { q.SetAccountRecord(record, container); });
}

void Quillon_SetAccountInfo(uint8_t no, const TAccountRecord* record) {
  WithQ("Quillon_SetAccountInfo", no, [&](TQuillon& q) {
    q.SetAccountRecord(record, q.SerialNoContainer());
    if (q.Communicator()) q.Communicator()->SetAccountInfo(record, q.SerialNoContainer());
  });
}

void Quillon_SetDateTimePtr(uint8_t no, TKvDateTimeRecord* dateTime) {
  WithQ("Quillon_SetDateTimePtr", no, [&](TQuillon& q) { q.SetPravikDateTime(dateTime); });
}

void Quillon_SetLocalChangeBlockCounters(uint8_t no, uint8_t* counters) {
  WithQ("Quillon_SetLocalChangeBlockCounters", no, [&](TQuillon& q) { q.SetLocalChangeBlockCounters(counters); });
}

bool Quillon_SetAutoMode(uint8_t no, uint8_t value) {
  WithQ("Quillon_SetAutoMode", no, [&](TQuillon& q) { q.SetAutomaticMode(value != 0); });
  return true;
}

void Quillon_SetFailedCommandsParams(uint8_t no, int32_t a, int32_t b, int32_t c, int32_t d) {
  WithQ("Quillon_SetFailedCommandsParams", no, [&](TQuillon& q) { q.SetFailedCommandsParams(a, b, c, d); });
}

bool Quillon_SetCanReadBusEvents(uint8_t no, uint8_t value) {
  return WithQ("Quillon_SetCanReadBusEvents", no, false, [&](TQuillon& q) { return q.SetCanReadBusEvents(value != 0); });
}

void Quillon_RegisterAccessCardsFromDoor(uint8_t no, int32_t door) {
  WithQ("Quillon_RegisterAccessCardsFromDoor", no, [&](TQuillon& q) { q.RegisterAccessCardsFromDoor(door); });
}

bool Quillon_EnableCommunicationLog(uint8_t, uint8_t enable, const platform::TStringList* settings) {
  KvGuard("Quillon_EnableCommunicationLog", 0, [&] { EnableCommunicationLog(enable != 0, settings); });
  return true;
}

void Quillon_DbgTxt(uint8_t no, const QuillonShortString* text) {
  KvGuard("Quillon_DbgTxt", no, [&] { DebugWriteFmt("[QuillonNo: %d] %s", int(no), Text(text)); });
}

void Quillon_ForceProcessMessages(uint8_t, void*) {}

// ---- session and state ----

bool Quillon_ConfigureModemAndDial(uint8_t no, const TAccountRecord* record, uint8_t* container,
                                   TKvDateTimeRecord* dateTime, uint8_t endUserVersion,
                                   const QuillonShortString* userPassword, uint8_t* counters, uint8_t automaticMode,
                                   uint8_t modemAlreadyConfigured) {
  return WithQ("Quillon_ConfigureModemAndDial", no, false, [&](TQuillon& q) {
    return q.ConfigureModemAndDial(record, container, dateTime, endUserVersion != 0, Text(userPassword), counters,
                                   automaticMode != 0, modemAlreadyConfigured != 0);
  });
}

bool Quillon_SetInWaitForCallMode(uint8_t no, const TAccountList* accounts, TKvDateTimeRecord* dateTime,
                                  const TAccountRecord* record, uint8_t* container, uint8_t* counters) {
  return WithQ("Quillon_SetInWaitForCallMode", no, false, [&](TQuillon& q) {
    return q.SetInWaitForCallMode(accounts, dateTime, record, container, counters);
  });
}

bool Quillon_Connect(uint8_t no) {
  return WithQ("Quillon_Connect", no, false, [](TQuillon& q) { return q.Connect(); });
}

void Quillon_Disconnect(uint8_t no) {
  WithQ("Quillon_Disconnect", no, [](TQuillon& q) { q.Disconnect(); });
}

bool Quillon_HangUp(uint8_t no) {
  return WithQ("Quillon_HangUp", no, false, [](TQuillon& q) { return q.HangUp(); });
}

void Quillon_ModemTest(uint8_t no, const QuillonShortString* dialText) {
  WithQ("Quillon_ModemTest", no, [&](TQuillon& q) { q.ModemTest(Text(dialText)); });
}

uint8_t Quillon_GetCommunicationStep(uint8_t no) {
  return WithQ("Quillon_GetCommunicationStep", no, uint8_t(S::OffLine_1), [](TQuillon& q) {
    const S step = q.CommunicationStep();
    return uint8_t(step == S::HangingUpLevel1_1 || step == S::HangingUpLevel2_1 ? S::OffLine_1 : step);
  });
}

void Quillon_GetCommunicationStepString(uint8_t no, QuillonShortString* text) {
  WithQ("Quillon_GetCommunicationStepString", no, [&](TQuillon& q) {
    if (!text) return;
    *text = "";
    *text = CommunicationStepToText(q.CommunicationStep()).str();
  });
}

void Quillon_GetCurrentATCommandString(uint8_t no, QuillonShortString* text) {
  WithQ("Quillon_GetCurrentATCommandString", no, [&](TQuillon& q) {
    if (!text) return;
    *text = "";
    if (q.ModemConnector()) *text = q.ModemConnector()->GetCurrentATCommandString();
  });
}

uint8_t Quillon_GetModemSpeed(uint8_t no) {
  return WithQ("Quillon_GetModemSpeed", no, uint8_t(15), [](TQuillon& q) -> uint8_t {
    if (!q.Communicator() || q.IsDirectPortCommunication())
      return q.AccountRecord() ? q.AccountRecord()->ModemSpeedCode() : uint8_t(15);
    return q.Communicator()->FileModemSpeed;
  });
}

void Quillon_ModemSpeedOptimization(uint8_t no) {
  WithC("Quillon_ModemSpeedOptimization", no, [](TKvCustomCommunicator& c) { c.ModemSpeedOptimization(1, 1, 0); });
}

bool Quillon_IsDirectPortCommunication(uint8_t no) {
  return WithQ("Quillon_IsDirectPortCommunication", no, false, [](TQuillon& q) { return q.IsDirectPortCommunication(); });
}

int32_t Quillon_GetManualAnsweringMachineOverrideTime(uint8_t no) {
  return WithQ("Quillon_GetManualAnsweringMachineOverrideTime", no, int32_t(0),
               [](TQuillon& q) { return q.GetManualAnsweringMachineOverrideTime(); });
}

void Quillon_GetCommunicationInfo(uint8_t no, uint8_t* record12) {
  WithQ("Quillon_GetCommunicationInfo", no, [&](TQuillon& q) { q.GetCommunicationInfo(record12); });
}

uint8_t* Quillon_GetStatusString(uint8_t no, int32_t index) {
  return WithC("Quillon_GetStatusString", no, static_cast<uint8_t*>(nullptr),
               [&](TKvCustomCommunicator& c) { return c.GetStatusString(index); });
}

int32_t Quillon_GetStatusStringEx(uint8_t no, int32_t index, platform::TStream* stream) {
  return WithC("Quillon_GetStatusStringEx", no, int32_t(0),
               [&](TKvCustomCommunicator& c) { return c.GetStatusStringEx(index, stream); });
}

bool Quillon_UploadDownloadLock(uint8_t no) {
  WithQ("Quillon_UploadDownloadLock", no, [](TQuillon& q) { q.UploadDownloadLock(); });
  return false;
}

bool Quillon_UploadDownloadUnlock(uint8_t no) {
  WithQ("Quillon_UploadDownloadUnlock", no, [](TQuillon& q) { q.UploadDownloadUnlock(); });
  return false;
}

void Quillon_GetPanelSerialNo(uint8_t no, QuillonShortString* serialNo, int32_t maxLength) {
  WithQ("Quillon_GetPanelSerialNo", no, [&](TQuillon& q) {
    if (!serialNo) return;
    std::string text;
    q.GetPanelSerialNo(text, maxLength);
    if (q.Communicator()) *serialNo = text;
  });
}

// ---- panel operations ----

void Quillon_SetPanelTime(uint8_t no, int32_t value) {
  WithC("Quillon_SetPanelTime", no, [&](TKvCustomCommunicator& c) { c.SetPanelTime(value); });
}

void Quillon_SetSamePanelTime(uint8_t no) {
  WithC("Quillon_SetSamePanelTime", no, [](TKvCustomCommunicator& c) { c.SetSamePanelTime(); });
}

platform::TDateTime Quillon_EUGetDateTime(uint8_t no) {
  const platform::TDateTime now = KvGuard("Quillon_EUGetDateTime", no, platform::TDateTime(0), [] { return platform::Now(); });
  return WithC("Quillon_EUGetDateTime", no, now, [](TKvCustomCommunicator& c) { return c.EUGetDateTime(); });
}

void Quillon_CancelOperations(uint8_t no, uint8_t kind) {
  WithC("Quillon_CancelOperations", no, [&](TKvCustomCommunicator& c) { c.CancelOperations(kind != 0, -1); });
}

void Quillon_CancelOperationsBlock(uint8_t no, uint8_t kind, int32_t block) {
  WithC("Quillon_CancelOperationsBlock", no, [&](TKvCustomCommunicator& c) { c.CancelOperations(kind != 0, block); });
}

void Quillon_MonitoringArming(uint8_t no, TQuillonBytes8 commands) {
  WithC("Quillon_MonitoringArming", no, [&](TKvCustomCommunicator& c) { c.MonitoringArming(Array8(commands)); });
}

void Quillon_MonitoringBypass(uint8_t no, int32_t value) {
  WithC("Quillon_MonitoringBypass", no, [&](TKvCustomCommunicator& c) { c.MonitoringBypass(value); });
}

void Quillon_MonitoringPGM(uint8_t no, int32_t v1, uint8_t v2, uint8_t v3, uint8_t v4, int32_t v5, uint8_t v6,
                           int32_t v7) {
  WithC("Quillon_MonitoringPGM", no, [&](TKvCustomCommunicator& c) { c.MonitoringPGM(v1, v2, v3, v4, v5, v6, v7); });
}

void Quillon_RegisterIPReceiver(uint8_t no, int32_t value) {
  WithC("Quillon_RegisterIPReceiver", no, [&](TKvCustomCommunicator& c) { c.RegisterIPReceiver(value); });
}

void Quillon_MonitoringScenario(uint8_t no, uint8_t v1, uint8_t v2, uint16_t v3, int32_t v4, uint8_t v5) {
  WithC("Quillon_MonitoringScenario", no, [&](TKvCustomCommunicator& c) { c.MonitoringScenario(v1, v2, v3, v4, v5); });
}

void Quillon_Multiple_PGM_Activation(uint8_t no, TQuillonBytes8 record, uint16_t v1, uint8_t v2, uint8_t v3) {
  WithC("Quillon_Multiple_PGM_Activation", no,
        [&](TKvCustomCommunicator& c) { c.Multiple_PGM_Activation(Array8(record), v1, v2, v3); });
}

void Quillon_Monitoring_GetPGM_Status_On_SIQ2(uint8_t no, uint8_t v1, int32_t v2, uint8_t v3) {
  WithC("Quillon_Monitoring_GetPGM_Status_On_SIQ2", no,
        [&](TKvCustomCommunicator& c) { c.Monitoring_GetPGM_Status_On_SIQ2(v1, v2, v3); });
}

void Quillon_GetScenarioBlockCounters(uint8_t no, uint8_t v1, int32_t v2, uint16_t v3) {
  WithC("Quillon_GetScenarioBlockCounters", no, [&](TKvCustomCommunicator& c) { c.GetScenarioBlockCounters(v1, v2, v3); });
}

void Quillon_UploadEventList(uint8_t no, uint8_t* descriptor, uint8_t v1, int32_t v2) {
  WithC("Quillon_UploadEventList", no, [&](TKvCustomCommunicator& c) { c.UploadEventList(descriptor, v1, v2); });
}

void Quillon_DownloadLCDMessage(uint8_t no, uint8_t v1, int32_t v2, uint8_t v3, const QuillonShortString* text,
                                uint8_t v4, uint8_t v5, uint8_t v6) {
  WithC("Quillon_DownloadLCDMessage", no,
        [&](TKvCustomCommunicator& c) { c.DownloadLCDMessage(v1, v2, v3, Text(text), v4, v5, v6); });
}

void Quillon_UnlockSystem(uint8_t no, uint8_t v1, uint16_t v2) {
  WithC("Quillon_UnlockSystem", no, [&](TKvCustomCommunicator& c) { c.UnlockSystem(v1, v2); });
}

int32_t Quillon_TransferRecords(uint8_t no, const TKvTransferRecordInfo* info) {
  return WithC("Quillon_TransferRecords", no, int32_t(-1), [&](TKvCustomCommunicator& c) { return c.TransferRecords(info); });
}

int32_t Quillon_GetTransferedRecords(uint8_t no, int32_t value, platform::TStream* stream) {
  return WithC("Quillon_GetTransferedRecords", no, int32_t(-1),
               [&](TKvCustomCommunicator& c) { return c.GetTransferedRecords(value, stream); });
}

int32_t Quillon_EUCommandQueue(uint8_t no, TEUObject* command) {
  return WithC("Quillon_EUCommandQueue", no, int32_t(-1), [&](TKvCustomCommunicator& c) { return c.EUCommandQueue(command); });
}

void Quillon_EUCommand(uint8_t no, platform::TList* commands) {
  WithQ("Quillon_EUCommand", no, [&](TQuillon& q) {
    if (StepFromIdle(q) && q.Communicator()) q.Communicator()->EUCommand(commands, 0);
  });
}

int32_t Quillon_EUCommandTask(uint8_t no, platform::TList* commands, int32_t taskId) {
  WithC("Quillon_EUCommandTask", no, [&](TKvCustomCommunicator& c) { c.EUCommand(commands, taskId); });
  return 0;
}

TEUOperationStatus Quillon_EUGetOperationsStatus(uint8_t no) {
  TEUOperationStatus status{};
  WithQ("Quillon_EUGetOperationsStatus", no, [&](TQuillon& q) {
    if (StepFromIdle(q) && q.Communicator()) q.Communicator()->EUGetOperationsStatus(-1, status);
  });
  return status;
}

TEUOperationStatusEx Quillon_EUGetOperationsStatusEx(uint8_t no) {
  TEUOperationStatusEx status{};
  WithQ("Quillon_EUGetOperationsStatusEx", no, [&](TQuillon& q) {
    if (StepFromIdle(q) && q.Communicator()) q.Communicator()->EUGetOperationsStatusEx(-1, status);
  });
  return status;
}

TEUOperationStatus Quillon_EUCommandTaskStatus(uint8_t no, int32_t taskId) {
  TEUOperationStatus status{};
  WithC("Quillon_EUCommandTaskStatus", no, [&](TKvCustomCommunicator& c) { c.EUGetOperationsStatus(taskId, status); });
  return status;
}

bool Quillon_RemoveModules(uint8_t no) {
  return WithC("Quillon_RemoveModules", no, false, [](TKvCustomCommunicator& c) { return c.RemoveModules(); });
}

bool Quillon_PanelReset(uint8_t no) {
  return WithC("Quillon_PanelReset", no, false, [](TKvCustomCommunicator& c) { return c.PanelReset(); });
}

bool Quillon_ScanModules(uint8_t no) {
  return WithC("Quillon_ScanModules", no, false, [](TKvCustomCommunicator& c) { return c.ScanModules(); });
}

void Quillon_UpdateModule(uint8_t no) {
  WithC("Quillon_UpdateModule", no, [](TKvCustomCommunicator& c) { c.UpdateModule(); });
}

void Quillon_GetBusEventArray(uint8_t no, int32_t index, uint8_t* record) {
  WithC("Quillon_GetBusEventArray", no, [&](TKvCustomCommunicator& c) {
    if (record) c.GetFrameTableEntry(index, reinterpret_cast<TKvCustomCommunicator::TFrameRecord*>(record));
  });
}

void Quillon_GetHlvTs_SystemOptions(uint8_t no, int32_t* record3) {
  WithC("Quillon_GetHlvTs_SystemOptions", no, [&](TKvCustomCommunicator& c) { c.GetCounters(record3); });
}

void Quillon_GetPanelChangedBlockCounters(uint8_t no, int32_t value) {
  WithC("Quillon_GetPanelChangedBlockCounters", no, [&](TKvCustomCommunicator& c) { c.GetPanelChangedBlockCounters(value); });
}

void Quillon_ForceUploadChangedBlockCounters(uint8_t no) {
  WithC("Quillon_ForceUploadChangedBlockCounters", no, [](TKvCustomCommunicator& c) { c.ForceUploadChangedBlockCounters(); });
}

void Quillon_GetModulesNames(uint8_t no, int32_t value) {
  WithC("Quillon_GetModulesNames", no, [&](TKvCustomCommunicator& c) { c.GetModulesNames(value); });
}

void Quillon_GetModulesSerialNos(uint8_t no, int32_t v1, int32_t v2) {
  WithC("Quillon_GetModulesSerialNos", no, [&](TKvCustomCommunicator& c) { c.GetModulesSerialNos(v1, v2); });
}

void Quillon_EventsUploadStart(uint8_t no, int32_t firstEvent) {
  WithC("Quillon_EventsUploadStart", no, [&](TKvCustomCommunicator& c) { c.EventsUploadStart(firstEvent); });
}

void Quillon_InterruptEventUploading(uint8_t no) {
  WithC("Quillon_InterruptEventUploading", no, [](TKvCustomCommunicator& c) { c.InterruptEventUploading(); });
}

void Quillon_HLV_GetModuleStatus(uint8_t no) {
  WithC("Quillon_HLV_GetModuleStatus", no, [](TKvCustomCommunicator& c) { c.GetModuleStatus(); });
}

void Quillon_HLV_PrepareModuleToReceiveDataInFlash(uint8_t no, int32_t v1, uint8_t busAddress, uint8_t family,
                                                   uint8_t sector, uint16_t startAddress, int32_t nbAddresses) {
  KvGuard("Quillon_HLV_PrepareModuleToReceiveDataInFlash", no, [&] {
    DebugWriteFmt("Quillon_HLV_PrepareModuleToReceiveDataInFlash: QuillonNo = %d", int(no));
    DebugWriteFmt("Quillon_HLV_PrepareModuleToReceiveDataInFlash: TmpBusAddress = %d", int(busAddress));
    DebugWriteFmt("Quillon_HLV_PrepareModuleToReceiveDataInFlash: TmpFamilly = %d", int(family));
    DebugWriteFmt("Quillon_HLV_PrepareModuleToReceiveDataInFlash: TmpSector = %d", int(sector));
    DebugWriteFmt("Quillon_HLV_PrepareModuleToReceiveDataInFlash: TmpStartAddress = %d", int(startAddress));
    DebugWriteFmt("Quillon_HLV_PrepareModuleToReceiveDataInFlash: TmpNbAddresses = %d", nbAddresses);
  });
  WithC("Quillon_HLV_PrepareModuleToReceiveDataInFlash", no, [&](TKvCustomCommunicator& c) {
    c.PrepareModuleToReceiveDataInFlash(v1, busAddress, family, sector, startAddress, nbAddresses);
  });
}

void Quillon_LocateModule(uint8_t no, void* application, int32_t busAddress, const QuillonShortString* serialNo,
                          uint8_t activate) {
  WithQ("Quillon_LocateModule", no,
        [&](TQuillon& q) { q.LocateModule(application, busAddress, Text(serialNo), activate != 0); });
}

void Quillon_LocateGlyphonModule(uint8_t no, void* application, int32_t busAddress) {
  WithC("Quillon_LocateGlyphonModule", no, [&](TKvCustomCommunicator& c) { c.LocateGlyphonModule(application, busAddress); });
}

void Quillon_DirectConnectOnGlyphon(uint8_t no, int32_t) {
  WithQ("Quillon_DirectConnectOnGlyphon", no, [](TQuillon& q) {
    const uint8_t* setup = q.ModemSetup();
    int32_t port = 0, baud = 0;
    if (setup) {
      port = setup[ModemSetupSerialPortOffset] | setup[ModemSetupSerialPortOffset + 1] << 8;
      for (int i = 0; i < 4; ++i) baud |= int32_t(uint32_t(setup[ModemSetupBaudRateOffset + size_t(i)]) << (8 * i));
    }
    q.DirectConnectOnGlyphon(port, baud);
  });
}

void Quillon_DirectConnectOnGlyphonEx(uint8_t no, int32_t, int32_t serialPort, int32_t baudRate) {
  WithQ("Quillon_DirectConnectOnGlyphonEx", no, [&](TQuillon& q) { q.DirectConnectOnGlyphon(serialPort, baudRate); });
}

uint8_t Quillon_GetZoneSignalStrength_TQ7K(uint8_t no, uint8_t* buffer) {
  return WithC("Quillon_GetZoneSignalStrength_TQ7K", no, uint8_t(0),
               [&](TKvCustomCommunicator& c) { return buffer ? c.GetZoneSignalStrength(buffer) : uint8_t(0); });
}

uint8_t Quillon_GetPGMSignalStrength_TQ7K(uint8_t no, uint8_t* buffer) {
  return WithC("Quillon_GetPGMSignalStrength_TQ7K", no, uint8_t(0),
               [&](TKvCustomCommunicator& c) { return buffer ? c.GetPGMSignalStrength(buffer) : uint8_t(0); });
}

uint8_t Quillon_GetRepeaterSignalStrength_TQ7K(uint8_t no, uint8_t* buffer) {
  return WithC("Quillon_GetRepeaterSignalStrength_TQ7K", no, uint8_t(0),
               [&](TKvCustomCommunicator& c) { return buffer ? c.GetRepeaterSignalStrength(buffer) : uint8_t(0); });
}

uint8_t Quillon_GetKeypadSignalStrength_TQ7K(uint8_t no, uint8_t* buffer) {
  return WithC("Quillon_GetKeypadSignalStrength_TQ7K", no, uint8_t(0),
               [&](TKvCustomCommunicator& c) { return buffer ? c.GetKeypadSignalStrength(buffer) : uint8_t(0); });
}

// ---- IP modules, look-ups and SMS ----

void Quillon_LocateIPModules(uint8_t no) {
  WithQ("Quillon_LocateIPModules", no, [](TQuillon& q) { q.LocateIPModules(); });
}

platform::TStringList* Quillon_LocateIPModulesResults(uint8_t no) {
  return WithQ("Quillon_LocateIPModulesResults", no, static_cast<platform::TStringList*>(nullptr),
               [](TQuillon& q) { return q.LocateIPModulesResults(); });
}

void Quillon_GetIPModuleConnectionInfo(uint8_t no, platform::TStringList* lines) {
  WithQ("Quillon_GetIPModuleConnectionInfo", no, [&](TQuillon& q) {
    if (lines) q.LocateIPModuleFromDNS(*lines);
  });
}

void Quillon_LocatePrivateIPAddressFromDNS(uint8_t no, const char* server, const char* path, int32_t port) {
  WithQ("Quillon_LocatePrivateIPAddressFromDNS", no, [&](TQuillon& q) {
    q.LocatePrivateIPAddressFromDNS(server ? server : "", path ? path : "", port);
  });
}

void Quillon_GetPrivateIPAddress(uint8_t no, std::string* address, int32_t* port) {
  WithQ("Quillon_GetPrivateIPAddress", no, [&](TQuillon& q) {
    if (address) *address = q.PrivateIPAddress;
    if (port) *port = q.PrivateIPPort;
  });
}

void Quillon_GetRemoteIPAddress(uint8_t no, std::string* address, int32_t* port) {
  WithQ("Quillon_GetRemoteIPAddress", no, [&](TQuillon& q) {
    if (address) *address = q.RemoteIPAddress;
    if (port) *port = q.RemoteIPPort;
  });
}

void Quillon_GetIPModuleWebUserCode(uint8_t no, QuillonShortString* code, int32_t maxLength) {
  WithQ("Quillon_GetIPModuleWebUserCode", no, [&](TQuillon& q) {
    if (!code) return;
    std::string text;
    q.GetIPModuleWebUserCode(text, maxLength);
    *code = text;
  });
}

int32_t Quillon_AnswerWebPageRequest(uint8_t no, int32_t answer) {
  WithQ("Quillon_AnswerWebPageRequest", no, [&](TQuillon& q) { q.AnswerWebPageRequest(answer); });
  return 0;
}

void Quillon_GetIPModuleInfo(uint8_t no, uint8_t* record24) {
  WithQ("Quillon_GetIPModuleInfo", no, [&](TQuillon& q) { q.GetIPModuleInfo(record24); });
}

int32_t Quillon_SendSMS(uint8_t no, const QuillonShortString* message, const QuillonShortString* phone) {
  WithQ("Quillon_SendSMS", no, [&](TQuillon& q) { q.SendSMS(Text(message), Text(phone)); });
  return 0;
}

// ---- pass-through channel ----

platform::HRESULT Quillon_EXConfigureQuillon(uint8_t no, const uint8_t* record) {
  WithQ("Quillon_EXConfigureQuillon", no, [&](TQuillon& q) { q.EXConfigureQuillon(record); });
  return 0;
}

platform::HRESULT Quillon_EXChannelOpen(uint8_t no) {
  return WithQ("Quillon_EXChannelOpen", no, platform::HRESULT(0), [](TQuillon& q) { return q.EXChannelOpen(); });
}

platform::HRESULT Quillon_EXChannelClose(uint8_t no) {
  return WithQ("Quillon_EXChannelClose", no, platform::HRESULT(0), [](TQuillon& q) { return q.EXChannelClose(); });
}

platform::HRESULT Quillon_EXChannelSetReadProc(uint8_t no, TQuillonReadProc proc) {
  WithQ("Quillon_EXChannelSetReadProc", no, [&](TQuillon& q) {
    if (proc)
      q.EXChannelSetReadProc([proc](int32_t n, TKvPacket* packet) { proc(uint8_t(n), packet); });
    else
      q.EXChannelSetReadProc(nullptr);
  });
  return 0;
}

platform::HRESULT Quillon_EXChannelSend(uint8_t no, platform::TStream* stream, int32_t timeOut, uint8_t rawFrame) {
  return WithQ("Quillon_EXChannelSend", no, platform::HRESULT(0),
               [&](TQuillon& q) { return q.EXChannelSend(stream, timeOut, rawFrame); });
}

platform::HRESULT Quillon_EXEnableIPCallback(uint8_t no, uint8_t enable) {
  return WithQ("Quillon_EXEnableIPCallback", no, platform::HRESULT(0),
               [&](TQuillon& q) { return q.EXEnableIPCallback(enable != 0); });
}

platform::HRESULT Quillon_EXPanelLogon(uint8_t no, const QuillonShortString*, const QuillonShortString*) {
  WithQ("Quillon_EXPanelLogon", no, [](TQuillon& q) { q.EXPanelLogon(true); });
  return 0;
}

platform::HRESULT Quillon_EXPanelLogoff(uint8_t no) {
  WithQ("Quillon_EXPanelLogoff", no, [](TQuillon& q) { q.EXPanelLogoff(); });
  return 0;
}

platform::HRESULT Quillon_EXInetLogon(uint8_t no, const char*, uint8_t) {
  WithQ("Quillon_EXInetLogon", no, [](TQuillon& q) { q.EXInetLogon(); });
  return 0;
}

platform::HRESULT Quillon_EXInetLogoff(uint8_t no) {
  WithQ("Quillon_EXInetLogoff", no, [](TQuillon& q) { q.EXInetLogoff(); });
  return 0;
}

platform::HRESULT Quillon_EXInetSetBaudrate(uint8_t no, uint8_t code) {
  WithQ("Quillon_EXInetSetBaudrate", no, [&](TQuillon& q) { q.EXInetSetBaudrate(code); });
  return 0;
}

platform::HRESULT Quillon_EXInetSetKeepAlive(uint8_t no, uint8_t enable, uint8_t seconds, platform::TStream* stream) {
  return WithQ("Quillon_EXInetSetKeepAlive", no, platform::HRESULT(0),
               [&](TQuillon& q) { return q.EXInetSetKeepAlive(enable, seconds, stream); });
}

platform::HRESULT Quillon_EXInetReset(uint8_t no, const QuillonShortString* text) {
  return WithQ("Quillon_EXInetReset", no, platform::HRESULT(0), [&](TQuillon& q) { return q.EXInetReset(Text(text)); });
}

platform::HRESULT Quillon_EXInetBootLoader(uint8_t no, platform::TStream* stream) {
  return WithQ("Quillon_EXInetBootLoader", no, platform::HRESULT(0),
               [&](TQuillon& q) { return q.EXInetBootLoader(stream); });
}
