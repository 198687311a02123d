// The exported C functions of the panel communication library
// (libQuillon.so). The first argument is the instance number (1..32); a
// missing instance gives the function's default. Records cross as pointers to
// the host's memory (kept by the instance where noted), texts as short
// strings, lists and streams as the platform's classes. No exception crosses.
#pragma once

#include <cstdint>
#include <string>

#include "platform/datetime.h"
#include "platform/hresult.h"
#include "platform/lists.h"
#include "platform/messages.h"
#include "platform/streams.h"
#include "platform/stringlist.h"
#include "platform/text.h"
#include "quillon/core/kv_account.h"
#include "quillon/core/kv_panel_status.h"
#include "quillon/core/kv_records.h"

#define QUILLON_EXPORT extern "C" __attribute__((visibility("default")))

using QuillonShortString = platform::ShortString;
// Eight bytes passed by value (one command byte per partition, or PGM flags).
struct TQuillonBytes8 {
  uint8_t Bytes[8];
};
// The pass-through read procedure: the instance number and the packet read.
using TQuillonReadProc = void (*)(uint8_t quillonNo, platform::TStream* packet);

// ---- instance and configuration ----
QUILLON_EXPORT uint8_t Quillon_GetNextQuillonNo();
QUILLON_EXPORT bool Quillon_Create(uint8_t no, void* owner, uint8_t* modemSetup, void* application, int32_t unused,
                                   const QuillonShortString* unusedText);
QUILLON_EXPORT bool Quillon_Destroy(uint8_t no);
QUILLON_EXPORT void Quillon_SetOwnerHandle(uint8_t no, platform::HWND handle);
QUILLON_EXPORT void Quillon_SetModuleApplication(uint8_t no, void* application);
QUILLON_EXPORT void Quillon_SetConnectionParams(uint8_t no, const platform::TStringList* lines);
QUILLON_EXPORT void Quillon_GetConnectionParams(uint8_t no, platform::TStringList* lines);
QUILLON_EXPORT void Quillon_SetAccountRecord(uint8_t no, const quillon::TAccountRecord* record, uint8_t* container);
QUILLON_EXPORT void Quillon_SetAccountInfo(uint8_t no, const quillon::TAccountRecord* record);
QUILLON_EXPORT void Quillon_SetDateTimePtr(uint8_t no, quillon::TKvDateTimeRecord* dateTime);
QUILLON_EXPORT void Quillon_SetLocalChangeBlockCounters(uint8_t no, uint8_t* counters);
QUILLON_EXPORT bool Quillon_SetAutoMode(uint8_t no, uint8_t value);
QUILLON_EXPORT void Quillon_SetFailedCommandsParams(uint8_t no, int32_t a, int32_t b, int32_t c, int32_t d);
QUILLON_EXPORT bool Quillon_SetCanReadBusEvents(uint8_t no, uint8_t value);
QUILLON_EXPORT void Quillon_RegisterAccessCardsFromDoor(uint8_t no, int32_t door);
QUILLON_EXPORT bool Quillon_EnableCommunicationLog(uint8_t no, uint8_t enable, const platform::TStringList* settings);
QUILLON_EXPORT void Quillon_DbgTxt(uint8_t no, const QuillonShortString* text);
QUILLON_EXPORT void Quillon_ForceProcessMessages(uint8_t no, void* application);

// ---- session and state ----
QUILLON_EXPORT bool Quillon_ConfigureModemAndDial(uint8_t no, const quillon::TAccountRecord* record, uint8_t* container,
                                                  quillon::TKvDateTimeRecord* dateTime, uint8_t endUserVersion,
                                                  const QuillonShortString* userPassword, uint8_t* counters,
                                                  uint8_t automaticMode, uint8_t modemAlreadyConfigured);
QUILLON_EXPORT bool Quillon_SetInWaitForCallMode(uint8_t no, const quillon::TAccountList* accounts,
                                                 quillon::TKvDateTimeRecord* dateTime,
                                                 const quillon::TAccountRecord* record, uint8_t* container,
                                                 uint8_t* counters);
QUILLON_EXPORT bool Quillon_Connect(uint8_t no);
QUILLON_EXPORT void Quillon_Disconnect(uint8_t no);
QUILLON_EXPORT bool Quillon_HangUp(uint8_t no);
QUILLON_EXPORT void Quillon_ModemTest(uint8_t no, const QuillonShortString* dialText);
QUILLON_EXPORT uint8_t Quillon_GetCommunicationStep(uint8_t no);
QUILLON_EXPORT void Quillon_GetCommunicationStepString(uint8_t no, QuillonShortString* text);
QUILLON_EXPORT void Quillon_GetCurrentATCommandString(uint8_t no, QuillonShortString* text);
QUILLON_EXPORT uint8_t Quillon_GetModemSpeed(uint8_t no);
QUILLON_EXPORT void Quillon_ModemSpeedOptimization(uint8_t no);
QUILLON_EXPORT bool Quillon_IsDirectPortCommunication(uint8_t no);
QUILLON_EXPORT int32_t Quillon_GetManualAnsweringMachineOverrideTime(uint8_t no);
QUILLON_EXPORT void Quillon_GetCommunicationInfo(uint8_t no, uint8_t* record12);
QUILLON_EXPORT uint8_t* Quillon_GetStatusString(uint8_t no, int32_t index);
QUILLON_EXPORT int32_t Quillon_GetStatusStringEx(uint8_t no, int32_t index, platform::TStream* stream);
QUILLON_EXPORT bool Quillon_UploadDownloadLock(uint8_t no);
QUILLON_EXPORT bool Quillon_UploadDownloadUnlock(uint8_t no);
QUILLON_EXPORT void Quillon_GetPanelSerialNo(uint8_t no, QuillonShortString* serialNo, int32_t maxLength);

// ---- panel operations ----
QUILLON_EXPORT void Quillon_SetPanelTime(uint8_t no, int32_t value);
QUILLON_EXPORT void Quillon_SetSamePanelTime(uint8_t no);
QUILLON_EXPORT platform::TDateTime Quillon_EUGetDateTime(uint8_t no);
QUILLON_EXPORT void Quillon_CancelOperations(uint8_t no, uint8_t kind);
QUILLON_EXPORT void Quillon_CancelOperationsBlock(uint8_t no, uint8_t kind, int32_t block);
QUILLON_EXPORT void Quillon_MonitoringArming(uint8_t no, TQuillonBytes8 partitionsCommands);
QUILLON_EXPORT void Quillon_MonitoringBypass(uint8_t no, int32_t value);
QUILLON_EXPORT void Quillon_MonitoringPGM(uint8_t no, int32_t v1, uint8_t v2, uint8_t v3, uint8_t v4, int32_t v5,
                                          uint8_t v6, int32_t v7);
QUILLON_EXPORT void Quillon_RegisterIPReceiver(uint8_t no, int32_t value);
QUILLON_EXPORT void Quillon_MonitoringScenario(uint8_t no, uint8_t v1, uint8_t v2, uint16_t v3, int32_t v4, uint8_t v5);
QUILLON_EXPORT void Quillon_Multiple_PGM_Activation(uint8_t no, TQuillonBytes8 record, uint16_t v1, uint8_t v2,
                                                    uint8_t v3);
QUILLON_EXPORT void Quillon_Monitoring_GetPGM_Status_On_SIQ2(uint8_t no, uint8_t v1, int32_t v2, uint8_t v3);
QUILLON_EXPORT void Quillon_GetScenarioBlockCounters(uint8_t no, uint8_t v1, int32_t v2, uint16_t v3);
QUILLON_EXPORT void Quillon_UploadEventList(uint8_t no, uint8_t* descriptor, uint8_t v1, int32_t v2);
QUILLON_EXPORT void Quillon_DownloadLCDMessage(uint8_t no, uint8_t v1, int32_t v2, uint8_t v3,
                                               const QuillonShortString* text, uint8_t v4, uint8_t v5, uint8_t v6);
QUILLON_EXPORT void Quillon_UnlockSystem(uint8_t no, uint8_t v1, uint16_t v2);
QUILLON_EXPORT int32_t Quillon_TransferRecords(uint8_t no, const quillon::TKvTransferRecordInfo* info);
QUILLON_EXPORT int32_t Quillon_GetTransferedRecords(uint8_t no, int32_t value, platform::TStream* stream);
QUILLON_EXPORT int32_t Quillon_EUCommandQueue(uint8_t no, quillon::TEUObject* command);
// A list of quillon::TEUCommandRecord references.
QUILLON_EXPORT void Quillon_EUCommand(uint8_t no, platform::TList* commands);
QUILLON_EXPORT int32_t Quillon_EUCommandTask(uint8_t no, platform::TList* commands, int32_t taskId);
QUILLON_EXPORT quillon::TEUOperationStatus Quillon_EUGetOperationsStatus(uint8_t no);
QUILLON_EXPORT quillon::TEUOperationStatusEx Quillon_EUGetOperationsStatusEx(uint8_t no);
QUILLON_EXPORT quillon::TEUOperationStatus Quillon_EUCommandTaskStatus(uint8_t no, int32_t taskId);
QUILLON_EXPORT bool Quillon_RemoveModules(uint8_t no);
QUILLON_EXPORT bool Quillon_PanelReset(uint8_t no);
QUILLON_EXPORT bool Quillon_ScanModules(uint8_t no);
QUILLON_EXPORT void Quillon_UpdateModule(uint8_t no);
// The record: 36 bytes and a 16-bit value.
QUILLON_EXPORT void Quillon_GetBusEventArray(uint8_t no, int32_t index, uint8_t* record);
QUILLON_EXPORT void Quillon_GetHlvTs_SystemOptions(uint8_t no, int32_t* record3);
QUILLON_EXPORT void Quillon_GetPanelChangedBlockCounters(uint8_t no, int32_t value);
QUILLON_EXPORT void Quillon_ForceUploadChangedBlockCounters(uint8_t no);
QUILLON_EXPORT void Quillon_GetModulesNames(uint8_t no, int32_t value);
QUILLON_EXPORT void Quillon_GetModulesSerialNos(uint8_t no, int32_t v1, int32_t v2);
QUILLON_EXPORT void Quillon_EventsUploadStart(uint8_t no, int32_t firstEvent);
QUILLON_EXPORT void Quillon_InterruptEventUploading(uint8_t no);
QUILLON_EXPORT void Quillon_HLV_GetModuleStatus(uint8_t no);
QUILLON_EXPORT void Quillon_HLV_PrepareModuleToReceiveDataInFlash(uint8_t no, int32_t v1, uint8_t busAddress,
                                                                  uint8_t family, uint8_t sector,
                                                                  uint16_t startAddress, int32_t nbAddresses);
QUILLON_EXPORT void Quillon_LocateModule(uint8_t no, void* application, int32_t busAddress,
                                         const QuillonShortString* serialNo, uint8_t activate);
QUILLON_EXPORT void Quillon_LocateGlyphonModule(uint8_t no, void* application, int32_t busAddress);
QUILLON_EXPORT void Quillon_DirectConnectOnGlyphon(uint8_t no, int32_t unused);
QUILLON_EXPORT void Quillon_DirectConnectOnGlyphonEx(uint8_t no, int32_t unused, int32_t serialPort, int32_t baudRate);
QUILLON_EXPORT uint8_t Quillon_GetZoneSignalStrength_TQ7K(uint8_t no, uint8_t* buffer);
QUILLON_EXPORT uint8_t Quillon_GetPGMSignalStrength_TQ7K(uint8_t no, uint8_t* buffer);
QUILLON_EXPORT uint8_t Quillon_GetRepeaterSignalStrength_TQ7K(uint8_t no, uint8_t* buffer);
QUILLON_EXPORT uint8_t Quillon_GetKeypadSignalStrength_TQ7K(uint8_t no, uint8_t* buffer);

// ---- IP modules, look-ups and SMS ----
QUILLON_EXPORT void Quillon_LocateIPModules(uint8_t no);
QUILLON_EXPORT platform::TStringList* Quillon_LocateIPModulesResults(uint8_t no);
QUILLON_EXPORT void Quillon_GetIPModuleConnectionInfo(uint8_t no, platform::TStringList* lines);
QUILLON_EXPORT void Quillon_LocatePrivateIPAddressFromDNS(uint8_t no, const char* server, const char* path,
                                                          int32_t port);
QUILLON_EXPORT void Quillon_GetPrivateIPAddress(uint8_t no, std::string* address, int32_t* port);
QUILLON_EXPORT void Quillon_GetRemoteIPAddress(uint8_t no, std::string* address, int32_t* port);
QUILLON_EXPORT void Quillon_GetIPModuleWebUserCode(uint8_t no, QuillonShortString* code, int32_t maxLength);
QUILLON_EXPORT int32_t Quillon_AnswerWebPageRequest(uint8_t no, int32_t answer);
QUILLON_EXPORT void Quillon_GetIPModuleInfo(uint8_t no, uint8_t* record24);
QUILLON_EXPORT int32_t Quillon_SendSMS(uint8_t no, const QuillonShortString* message, const QuillonShortString* phone);

// ---- pass-through channel ----
QUILLON_EXPORT platform::HRESULT Quillon_EXConfigureQuillon(uint8_t no, const uint8_t* record);
QUILLON_EXPORT platform::HRESULT Quillon_EXChannelOpen(uint8_t no);
QUILLON_EXPORT platform::HRESULT Quillon_EXChannelClose(uint8_t no);
QUILLON_EXPORT platform::HRESULT Quillon_EXChannelSetReadProc(uint8_t no, TQuillonReadProc proc);
QUILLON_EXPORT platform::HRESULT Quillon_EXChannelSend(uint8_t no, platform::TStream* stream, int32_t timeOut,
                                                       uint8_t rawFrame);
QUILLON_EXPORT platform::HRESULT Quillon_EXEnableIPCallback(uint8_t no, uint8_t enable);
QUILLON_EXPORT platform::HRESULT Quillon_EXPanelLogon(uint8_t no, const QuillonShortString* a,
                                                      const QuillonShortString* b);
QUILLON_EXPORT platform::HRESULT Quillon_EXPanelLogoff(uint8_t no);
QUILLON_EXPORT platform::HRESULT Quillon_EXInetLogon(uint8_t no, const char* text, uint8_t value);
QUILLON_EXPORT platform::HRESULT Quillon_EXInetLogoff(uint8_t no);
QUILLON_EXPORT platform::HRESULT Quillon_EXInetSetBaudrate(uint8_t no, uint8_t code);
QUILLON_EXPORT platform::HRESULT Quillon_EXInetSetKeepAlive(uint8_t no, uint8_t enable, uint8_t seconds,
                                                            platform::TStream* stream);
QUILLON_EXPORT platform::HRESULT Quillon_EXInetReset(uint8_t no, const QuillonShortString* text);
QUILLON_EXPORT platform::HRESULT Quillon_EXInetBootLoader(uint8_t no, platform::TStream* stream);

// Every exported function, for hosts that bind them by name.
#define QUILLON_EXPORTED_FUNCTIONS(X) \
  X(Quillon_AnswerWebPageRequest) \
  X(Quillon_CancelOperationsBlock) \
  X(Quillon_CancelOperations) \
  X(Quillon_ConfigureModemAndDial) \
  X(Quillon_Connect) \
  X(Quillon_Create) \
  X(Quillon_DbgTxt) \
  X(Quillon_Destroy) \
  X(Quillon_DirectConnectOnGlyphonEx) \
  X(Quillon_DirectConnectOnGlyphon) \
  X(Quillon_Disconnect) \
  X(Quillon_DownloadLCDMessage) \
  X(Quillon_EUCommandQueue) \
  X(Quillon_EUCommandTaskStatus) \
  X(Quillon_EUCommandTask) \
  X(Quillon_EUCommand) \
  X(Quillon_EUGetDateTime) \
  X(Quillon_EUGetOperationsStatusEx) \
  X(Quillon_EUGetOperationsStatus) \
  X(Quillon_EXChannelClose) \
  X(Quillon_EXChannelOpen) \
  X(Quillon_EXChannelSend) \
  X(Quillon_EXChannelSetReadProc) \
  X(Quillon_EXConfigureQuillon) \
  X(Quillon_EXEnableIPCallback) \
  X(Quillon_EXInetBootLoader) \
  X(Quillon_EXInetLogoff) \
  X(Quillon_EXInetLogon) \
  X(Quillon_EXInetReset) \
  X(Quillon_EXInetSetBaudrate) \
  X(Quillon_EXInetSetKeepAlive) \
  X(Quillon_EXPanelLogoff) \
  X(Quillon_EXPanelLogon) \
  X(Quillon_EnableCommunicationLog) \
  X(Quillon_EventsUploadStart) \
  X(Quillon_ForceProcessMessages) \
  X(Quillon_ForceUploadChangedBlockCounters) \
  X(Quillon_GetBusEventArray) \
  X(Quillon_GetCommunicationInfo) \
  X(Quillon_GetCommunicationStepString) \
  X(Quillon_GetCommunicationStep) \
  X(Quillon_GetConnectionParams) \
  X(Quillon_GetCurrentATCommandString) \
  X(Quillon_GetHlvTs_SystemOptions) \
  X(Quillon_GetIPModuleConnectionInfo) \
  X(Quillon_GetIPModuleInfo) \
  X(Quillon_GetIPModuleWebUserCode) \
  X(Quillon_GetKeypadSignalStrength_TQ7K) \
  X(Quillon_GetManualAnsweringMachineOverrideTime) \
  X(Quillon_GetModemSpeed) \
  X(Quillon_GetModulesNames) \
  X(Quillon_GetModulesSerialNos) \
  X(Quillon_GetNextQuillonNo) \
  X(Quillon_GetPGMSignalStrength_TQ7K) \
  X(Quillon_GetPanelChangedBlockCounters) \
  X(Quillon_GetPanelSerialNo) \
  X(Quillon_GetPrivateIPAddress) \
  X(Quillon_GetRemoteIPAddress) \
  X(Quillon_GetRepeaterSignalStrength_TQ7K) \
  X(Quillon_GetScenarioBlockCounters) \
  X(Quillon_GetStatusStringEx) \
  X(Quillon_GetStatusString) \
  X(Quillon_GetTransferedRecords) \
  X(Quillon_GetZoneSignalStrength_TQ7K) \
  X(Quillon_HLV_GetModuleStatus) \
  X(Quillon_HLV_PrepareModuleToReceiveDataInFlash) \
  X(Quillon_HangUp) \
  X(Quillon_InterruptEventUploading) \
  X(Quillon_IsDirectPortCommunication) \
  X(Quillon_LocateGlyphonModule) \
  X(Quillon_LocateIPModulesResults) \
  X(Quillon_LocateIPModules) \
  X(Quillon_LocateModule) \
  X(Quillon_LocatePrivateIPAddressFromDNS) \
  X(Quillon_ModemSpeedOptimization) \
  X(Quillon_ModemTest) \
  X(Quillon_MonitoringArming) \
  X(Quillon_MonitoringBypass) \
  X(Quillon_MonitoringPGM) \
  X(Quillon_MonitoringScenario) \
  X(Quillon_Monitoring_GetPGM_Status_On_SIQ2) \
  X(Quillon_Multiple_PGM_Activation) \
  X(Quillon_PanelReset) \
  X(Quillon_RegisterAccessCardsFromDoor) \
  X(Quillon_RegisterIPReceiver) \
  X(Quillon_RemoveModules) \
  X(Quillon_ScanModules) \
  X(Quillon_SendSMS) \
  X(Quillon_SetAccountInfo) \
  X(Quillon_SetAccountRecord) \
  X(Quillon_SetAutoMode) \
  X(Quillon_SetCanReadBusEvents) \
  X(Quillon_SetConnectionParams) \
  X(Quillon_SetDateTimePtr) \
  X(Quillon_SetFailedCommandsParams) \
  X(Quillon_SetInWaitForCallMode) \
  X(Quillon_SetLocalChangeBlockCounters) \
  X(Quillon_SetModuleApplication) \
  X(Quillon_SetOwnerHandle) \
  X(Quillon_SetPanelTime) \
  X(Quillon_SetSamePanelTime) \
  X(Quillon_TransferRecords) \
  X(Quillon_UnlockSystem) \
  X(Quillon_UpdateModule) \
  X(Quillon_UploadDownloadLock) \
  X(Quillon_UploadDownloadUnlock) \
  X(Quillon_UploadEventList)
