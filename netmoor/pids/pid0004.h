// PID 0004, the legacy serial panel protocol: the requests a caller pushes to
// drive a session with an older panel, the live events the handlers create,
// the panel and session descriptors, the family's code names and the record
// sizes by record type.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "netmoor/core/message_props.h"
#include "netmoor/core/messages.h"
#include "netmoor/core/persistent.h"

namespace netmoor {

// Codes of the family (the message's ResultCode).
inline constexpr uint32_t S_PID0004_OK = 0x02000400u;
inline constexpr uint32_t S_PID0004_LOGIN_MARKER = 0x02000401u;
inline constexpr uint32_t E_PID0004_ERROR = 0x82000400u;
inline constexpr uint32_t E_PID0004_ERROR_CHECKSUM = 0x82000401u;
inline constexpr uint32_t E_PID0004_ERROR_PROCESSCMD = 0x82000402u;
inline constexpr uint32_t E_PID0004_ERROR_AUTHFAIL_PCPSWD = 0x82000403u;
inline constexpr uint32_t E_PID0004_ERROR_AUTHFAIL_PNLID = 0x82000404u;
inline constexpr uint32_t E_PID0004_ERROR_AUTHFAIL_USRID = 0x82000405u;
inline constexpr uint32_t E_PID0004_ERROR_AUTHFAIL_PNLREPORTING = 0x82000406u;
inline constexpr uint32_t E_PID0004_ERROR_AUTHFAIL_FUTUREUSE = 0x82000407u;
inline constexpr uint32_t E_PID0004_ERROR_WRITEPROTECTED = 0x82000408u;
inline constexpr uint32_t E_PID0004_ERROR_WRITEEXCEEDEDBLOCKSIZE = 0x82000409u;
inline constexpr uint32_t E_PID0004_ERROR_PARTITIONINLOCKOUT = 0x8200040Au;
inline constexpr uint32_t E_PID0004_ERROR_PANELWILLDISCONNECT = 0x8200040Bu;
inline constexpr uint32_t E_PID0004_ERROR_PANELNOTCONNECTED = 0x8200040Cu;
inline constexpr uint32_t E_PID0004_ERROR_PANELALREADYCONNECTED = 0x8200040Du;
inline constexpr uint32_t E_PID0004_ERROR_SOFTWAREOVERMODEM = 0x8200040Eu;
inline constexpr uint32_t E_PID0004_ERROR_INVALIDBUSADDRESS = 0x8200040Fu;
inline constexpr uint32_t E_PID0004_ERROR_CANNOTWRITETORAM = 0x82000410u;
inline constexpr uint32_t E_PID0004_ERROR_UPDATEFAILED = 0x82000411u;
inline constexpr uint32_t E_PID0004_ERROR_RECORDOUTOFRANGE = 0x82000412u;
inline constexpr uint32_t E_PID0004_ERROR_HASTATUSNOTSUPPORTED = 0x82000413u;
inline constexpr uint32_t E_PID0004_ERROR_INVALIDRECORDTYPE = 0x82000414u;
inline constexpr uint32_t E_PID0004_ERROR_MULTIBUSNOTSUPPORTED = 0x82000415u;
inline constexpr uint32_t E_PID0004_ERROR_INVALIDUSERCOUNT = 0x82000416u;
inline constexpr uint32_t E_PID0004_ERROR_INVALIDLABELID = 0x82000417u;
inline constexpr uint32_t E_PID0004_ERROR_INVALIDACTION = 0x82000418u;
inline constexpr uint32_t E_PID0004_ERROR_INVALIDRECEIVERID = 0x82000419u;
// An end-user code that is not 6 characters long.
inline constexpr uint32_t E_PID0004_ERROR_USERCODE_LENGTH = 0x82000421u;
inline constexpr uint32_t E_PID0004_RKT3_ERROR = 0x82000480u;
inline constexpr uint32_t E_PID0004_RKT3_ERROR_PROCESSCMD = 0x82000481u;
inline constexpr uint32_t E_PID0004_RKT3_ERROR_WRITE_EEPROM = 0x82000482u;
inline constexpr uint32_t E_PID0004_RKT3_ERROR_READ_EEPROM = 0x82000483u;

std::string PID0004ResultCodeToStr(uint32_t code);
// Bytes of one record by record type (0 for an unknown type).
int32_t GetRecordTypeSize(int32_t recordType);

enum TKvLoginMode : uint8_t { lmInstaller = 0, lmEndUser = 1 };

// ---- Descriptors ---------------------------------------------------------------------------

class TKvPID0004_PanelDescriptor : public TKvPersistent {
  KV_DECLARE_CLASS(TKvPID0004_PanelDescriptor)
  KV_MSG_PROPERTY(uint8_t, FamilyID, 0)
  KV_MSG_PROPERTY(uint8_t, ProductID, 0)
  KV_MSG_PROPERTY(uint8_t, PravikProductID, 0)
  KV_MSG_PROPERTY(std::string, SerialNo, {})
  KV_MSG_PROPERTY(uint8_t, BootVersion, 0)
  KV_MSG_PROPERTY(uint8_t, BootRevision, 0)
  KV_MSG_PROPERTY(uint8_t, BootBuild, 0)
  KV_MSG_PROPERTY(uint8_t, FirmVersion, 0)
  KV_MSG_PROPERTY(uint8_t, FirmRevision, 0)
  KV_MSG_PROPERTY(uint8_t, FirmBuild, 0)
  KV_MSG_PROPERTY(uint8_t, HardwareVersion, 0)
  KV_MSG_PROPERTY(uint8_t, HardwareRevision, 0)
  KV_MSG_PROPERTY(uint8_t, HardwareBuild, 0)
  KV_MSG_PROPERTY(uint8_t, ManufacturedDate, 0)
  KV_MSG_PROPERTY(std::string, PanelId, {})
  KV_MSG_PROPERTY(std::string, PnlPanelID, {})
  KV_MSG_PROPERTY(std::string, PCPassword, {})
  KV_MSG_PROPERTY(std::string, LoggedUserCode, {})
 public:
  TKvPID0004_PanelDescriptor() = default;
  // Every property from another panel descriptor; the root's copy otherwise.
  void Assign(const TKvPersistent& source) override;
};

// A legacy session's description. It cannot be assigned to (the root's error).
class TKvPID0004_COMSessionDescriptor : public TKvPersistent {
  KV_DECLARE_CLASS(TKvPID0004_COMSessionDescriptor)
  KV_MSG_PROPERTY(TKvLoginMode, LoginMode, lmInstaller)
  KV_MSG_PROPERTY(int32_t, SourceID, 0)
  KV_MSG_PROPERTY(int32_t, LoginConfirmationLength, 0)
  KV_MSG_PROPERTY(int32_t, LiveEventsSize, 0)
 public:
  TKvPID0004_COMSessionDescriptor();
  ~TKvPID0004_COMSessionDescriptor() override;
  TKvPID0004_PanelDescriptor& PanelDescriptor() { return *FPanelDescriptor; }
  const TKvPID0004_PanelDescriptor& PanelDescriptor() const { return *FPanelDescriptor; }
  // The panel's 37-byte connection answer, the template of the log-in command.
  TKvMemoryStream& LoginInfoEx() { return *FLoginInfoEx; }

 private:
  std::unique_ptr<TKvPID0004_PanelDescriptor> FPanelDescriptor;
  std::unique_ptr<TKvMemoryStream> FLoginInfoEx;
};

// ---- Messages --------------------------------------------------------------------------------

class TKvPID0004_Message : public TKvStreamMessage {
  KV_DECLARE_CLASS(TKvPID0004_Message)
  KV_MSG_PROPERTY(uint8_t, CheckSum, 0)
  KV_MSG_PROPERTY(uint8_t, BusAddress, 0)
  KV_MSG_PROPERTY(int32_t, MessageCenter, 0)
 public:
  TKvPID0004_Message() = default;
  // Copies CheckSum and BusAddress, not MessageCenter.
  void Assign(const TKvPersistent& source) override;
  std::string GetResultCodeText(int32_t code) const override;
};

class TKvPID0004_ReadMessage : public TKvPID0004_Message {
  KV_DECLARE_CLASS(TKvPID0004_ReadMessage)
};

// A write request: Data, and a mask of one 32-bit entry per data byte (-1 =
// keep the byte the panel holds), carried behind the data form.
class TKvPID0004_WriteMessage : public TKvPID0004_Message {
  KV_DECLARE_CLASS(TKvPID0004_WriteMessage)
  KV_MSG_PROPERTY(uint32_t, DataMaskSize, 0)
 public:
  TKvPID0004_WriteMessage();
  ~TKvPID0004_WriteMessage() override;
  TKvMemoryStream& DataMask() { return *FDataMask; }
  const TKvMemoryStream& DataMask() const { return *FDataMask; }
  // DataMaskSize and the source's whole mask appended to this one.
  void Assign(const TKvPersistent& source) override;
  void ReadData(TKvReader& reader) override;
  void WriteData(TKvWriter& writer) override;

 private:
  std::unique_ptr<TKvMemoryStream> FDataMask;
};

// Every byte i of data whose mask entry i is -1 takes byte i of panelBytes
// (as far as both reach). The count of bytes replaced.
int32_t CopyMaskedBytes(TKvMemoryStream& data, TKvMemoryStream& mask, const uint8_t* panelBytes,
                        int64_t panelCount);

class TKvPID0004_Progress : public TKvCustomProgress {
  KV_DECLARE_CLASS(TKvPID0004_Progress)
};

class TKvPID0004_PanelIdentifyMessage : public TKvPID0004_Message {
  KV_DECLARE_CLASS(TKvPID0004_PanelIdentifyMessage)
 public:
  TKvPID0004_PanelIdentifyMessage();
  ~TKvPID0004_PanelIdentifyMessage() override;
  TKvPID0004_PanelDescriptor& PanelDescriptor() { return *FPanelDescriptor; }
  // The source's descriptor, all but PnlPanelID.
  void Assign(const TKvPersistent& source) override;

 private:
  std::unique_ptr<TKvPID0004_PanelDescriptor> FPanelDescriptor;
};

class TKvPID0004_ConfigureConnectionParams : public TKvPID0004_Message {
  KV_DECLARE_CLASS(TKvPID0004_ConfigureConnectionParams)
  KV_MSG_CTOR_ASSIGN(TKvPID0004_ConfigureConnectionParams)
  KV_MSG_PROPERTY(TKvLoginMode, LoginMode, lmInstaller)
  KV_MSG_PROPERTY(int32_t, SourceID, 0)
  KV_MSG_PROPERTY(std::string, PanelId, {})
  KV_MSG_PROPERTY(std::string, PCPassword, {})
  KV_MSG_PROPERTY(std::string, LoggedUserCode, {})
};

class TKvPID0004_InitiateAutoDetectModemConnectionMessage : public TKvPID0004_ConfigureConnectionParams {
  KV_DECLARE_CLASS(TKvPID0004_InitiateAutoDetectModemConnectionMessage)
};

class TKvPID0004_InitiateConnectionMessage : public TKvPID0004_Message {
  KV_DECLARE_CLASS(TKvPID0004_InitiateConnectionMessage)
};

class TKvPID0004_LoginMessage : public TKvPID0004_Message {
  KV_DECLARE_CLASS(TKvPID0004_LoginMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID0004_LoginMessage)
  KV_MSG_PROPERTY(uint8_t, ModemResponse, 10)
};

class TKvPID0004_InstallerLoginMessage : public TKvPID0004_LoginMessage {
  KV_DECLARE_CLASS(TKvPID0004_InstallerLoginMessage)
};

// PCUserCode is the user's secret code: never logged.
class TKvPID0004_EndUserLoginMessage : public TKvPID0004_LoginMessage {
  KV_DECLARE_CLASS(TKvPID0004_EndUserLoginMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID0004_EndUserLoginMessage)
  KV_MSG_PROPERTY(std::string, PCUserCode, {})
  KV_MSG_PROPERTY(uint16_t, UserNumber, 0)
  KV_MSG_PROPERTY(uint8_t, UserOptions, 0)
};

class TKvPID0004_TerminateConnectionMessage : public TKvPID0004_Message {
  KV_DECLARE_CLASS(TKvPID0004_TerminateConnectionMessage)
};

class TKvPID0004_OptimizeModemSpeedMessage : public TKvPID0004_Message {
  KV_DECLARE_CLASS(TKvPID0004_OptimizeModemSpeedMessage)
};

class TKvPID0004_SetPanelTimeMessage : public TKvPID0004_Message {
  KV_DECLARE_CLASS(TKvPID0004_SetPanelTimeMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID0004_SetPanelTimeMessage)
  KV_MSG_PROPERTY(uint16_t, Year, 0)
  KV_MSG_PROPERTY(uint8_t, Month, 0)
  KV_MSG_PROPERTY(uint8_t, Day, 0)
  KV_MSG_PROPERTY(uint8_t, Hour, 0)
  KV_MSG_PROPERTY(uint8_t, Minute, 0)
};

class TKvPID0004_SetPanelUnixTimeMessage : public TKvPID0004_SetPanelTimeMessage {
  KV_DECLARE_CLASS(TKvPID0004_SetPanelUnixTimeMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID0004_SetPanelUnixTimeMessage)
  KV_MSG_PROPERTY(uint32_t, UnixTime, 0)
};

class TKvPID0004_HALVARDAreaControlMessage : public TKvPID0004_Message {
  KV_DECLARE_CLASS(TKvPID0004_HALVARDAreaControlMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID0004_HALVARDAreaControlMessage)
  KV_MSG_PROPERTY(uint8_t, Command, 0)
};

class TKvPID0004_HALVARDDoorControlMessage : public TKvPID0004_Message {
  KV_DECLARE_CLASS(TKvPID0004_HALVARDDoorControlMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID0004_HALVARDDoorControlMessage)
  KV_MSG_PROPERTY(uint8_t, Command, 0)
  KV_MSG_PROPERTY(uint16_t, UnlockTime, 0)
};

class TKvPID0004_TQLWAreaControlMessage : public TKvPID0004_Message {
  KV_DECLARE_CLASS(TKvPID0004_TQLWAreaControlMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID0004_TQLWAreaControlMessage)
  KV_MSG_PROPERTY(uint8_t, Command, 0)
  KV_MSG_PROPERTY(uint8_t, Area, 0)
};

class TKvPID0004_NKRControlMessage : public TKvPID0004_Message {
  KV_DECLARE_CLASS(TKvPID0004_NKRControlMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID0004_NKRControlMessage)
  KV_MSG_PROPERTY(uint8_t, Command, 0)
  KV_MSG_PROPERTY(uint8_t, NKRNo, 0)
  KV_MSG_PROPERTY(uint8_t, ModuleNo, 0)
};

class TKvPID0004_RemoveMissingModuleControlMessage : public TKvPID0004_Message {
  KV_DECLARE_CLASS(TKvPID0004_RemoveMissingModuleControlMessage)
};
class TKvPID0004_RestartPanelControlMessage : public TKvPID0004_Message {
  KV_DECLARE_CLASS(TKvPID0004_RestartPanelControlMessage)
};
class TKvPID0004_CancelReportingControlMessage : public TKvPID0004_Message {
  KV_DECLARE_CLASS(TKvPID0004_CancelReportingControlMessage)
};

class TKvPID0004_Control_OneZone_Message : public TKvPID0004_Message {
  KV_DECLARE_CLASS(TKvPID0004_Control_OneZone_Message)
  KV_MSG_CTOR_ASSIGN(TKvPID0004_Control_OneZone_Message)
  KV_MSG_PROPERTY(uint8_t, Action, 0)
  KV_MSG_PROPERTY(bool, ClearState, false)
  KV_MSG_PROPERTY(uint8_t, ZoneNo, 0)
};

class TKvPID0004_Control_MultipleZones_Message : public TKvPID0004_Message {
  KV_DECLARE_CLASS(TKvPID0004_Control_MultipleZones_Message)
  KV_MSG_CTOR_ASSIGN(TKvPID0004_Control_MultipleZones_Message)
  KV_MSG_PROPERTY(uint8_t, Action, 0)
  KV_MSG_PROPERTY(bool, ClearState, false)
};

class TKvPID0004_Control_PGM_Message : public TKvPID0004_Message {
  KV_DECLARE_CLASS(TKvPID0004_Control_PGM_Message)
  KV_MSG_CTOR_ASSIGN(TKvPID0004_Control_PGM_Message)
  KV_MSG_PROPERTY(uint8_t, Status, 0)
};

class TKvPID0004_Control_OnePGMSingleModuleMessage : public TKvPID0004_Control_PGM_Message {
  KV_DECLARE_CLASS(TKvPID0004_Control_OnePGMSingleModuleMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID0004_Control_OnePGMSingleModuleMessage)
  KV_MSG_PROPERTY(int32_t, PGMNo, 0)
};

class TKvPID0004_Control_AllPGMsSingleModuleMessage : public TKvPID0004_Control_PGM_Message {
  KV_DECLARE_CLASS(TKvPID0004_Control_AllPGMsSingleModuleMessage)
};

class TKvPID0004_Control_AllPGMsModuleFamilyMessage : public TKvPID0004_Control_PGM_Message {
  KV_DECLARE_CLASS(TKvPID0004_Control_AllPGMsModuleFamilyMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID0004_Control_AllPGMsModuleFamilyMessage)
  KV_MSG_PROPERTY(uint8_t, Family, 0)
};

class TKvPID0004_BusActionMessage : public TKvPID0004_Message {
  KV_DECLARE_CLASS(TKvPID0004_BusActionMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID0004_BusActionMessage)
  KV_MSG_PROPERTY(uint8_t, BusAction, 0)
  KV_MSG_PROPERTY(uint8_t, Destination, 0)
};

// Its 32-bit BusAddress hides the family's byte of that name: the streamed
// value is this one.
class TKvPID0004_SpecialAction : public TKvPID0004_Message {
  KV_DECLARE_CLASS(TKvPID0004_SpecialAction)
  KV_MSG_CTOR_ASSIGN(TKvPID0004_SpecialAction)
  KV_MSG_PROPERTY(uint8_t, Action, 0)
  KV_MSG_PROPERTY(uint32_t, BusAddress, 0)
};

// Declares Action and BusAddress again, hiding those of its base.
class TKvPID0004_UpdateBusKeypadZoneMessage : public TKvPID0004_SpecialAction {
  KV_DECLARE_CLASS(TKvPID0004_UpdateBusKeypadZoneMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID0004_UpdateBusKeypadZoneMessage)
  KV_MSG_PROPERTY(uint8_t, Action, 0)
  KV_MSG_PROPERTY(uint32_t, BusAddress, 0)
};

class TKvPID0004_MonitoringMessage : public TKvPID0004_ReadMessage {
  KV_DECLARE_CLASS(TKvPID0004_MonitoringMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID0004_MonitoringMessage)
  KV_MSG_PROPERTY(uint16_t, BlockNo, 0)
};

class TKvPID0004_ReadCPProgrammingMessage : public TKvPID0004_ReadMessage {
  KV_DECLARE_CLASS(TKvPID0004_ReadCPProgrammingMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID0004_ReadCPProgrammingMessage)
  KV_MSG_PROPERTY(uint8_t, EEProm64KChunk, 0)
  KV_MSG_PROPERTY(uint8_t, BlockSize, 0)
  KV_MSG_PROPERTY(uint32_t, BlockStart, 0)
  KV_MSG_PROPERTY(bool, IgnoreFixedResultLength, false)
};

// Reads of named memory areas.
#define KV_PID0004_READ_AREA(Cls)                          \
  class Cls : public TKvPID0004_ReadCPProgrammingMessage { \
    KV_DECLARE_CLASS(Cls)                                  \
  };
KV_PID0004_READ_AREA(TKvPID0004_ReadRegisteredBusModules)
KV_PID0004_READ_AREA(TKvPID0004_ReadWirelessModules)
KV_PID0004_READ_AREA(TKvPID0004_ReadWirelessPGMs)
KV_PID0004_READ_AREA(TKvPID0004_ReadWirelessKeypads)
KV_PID0004_READ_AREA(TKvPID0004_ReadWirelessRepeaters)
KV_PID0004_READ_AREA(TKvPID0004_ReadWirelessSirens)
KV_PID0004_READ_AREA(TKvPID0004_ReadRemoteControls)
KV_PID0004_READ_AREA(TKvPID0004_SyncFirstEvent)
KV_PID0004_READ_AREA(TKvPID0004_GetAllBlockCounters)
#undef KV_PID0004_READ_AREA

class TKvPID0004_ReadModuleProgrammingMessage : public TKvPID0004_ReadCPProgrammingMessage {
  KV_DECLARE_CLASS(TKvPID0004_ReadModuleProgrammingMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID0004_ReadModuleProgrammingMessage)
  KV_MSG_PROPERTY(uint8_t, AddressShiftValue, 0)
};

class TKvPID0004_GetBusModuleInfo : public TKvPID0004_ReadModuleProgrammingMessage {
  KV_DECLARE_CLASS(TKvPID0004_GetBusModuleInfo)
};

class TKvPID0004_ReadModuleBufferedEventMessage : public TKvPID0004_ReadCPProgrammingMessage {
  KV_DECLARE_CLASS(TKvPID0004_ReadModuleBufferedEventMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID0004_ReadModuleBufferedEventMessage)
  KV_MSG_PROPERTY(std::string, SerialNo, {})
  KV_MSG_PROPERTY(int32_t, UniqueEventID, -1)
};

class TKvPID0004_ReadRKT3CPProgrammingMessage : public TKvPID0004_ReadMessage {
  KV_DECLARE_CLASS(TKvPID0004_ReadRKT3CPProgrammingMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID0004_ReadRKT3CPProgrammingMessage)
  KV_MSG_PROPERTY(uint8_t, EEProm64KChunk, 0)
  KV_MSG_PROPERTY(uint16_t, BlockSize, 0)
  KV_MSG_PROPERTY(uint16_t, BlockStart, 0)
};

class TKvPID0004_WriteCPProgrammingMessage : public TKvPID0004_WriteMessage {
  KV_DECLARE_CLASS(TKvPID0004_WriteCPProgrammingMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID0004_WriteCPProgrammingMessage)
  KV_MSG_PROPERTY(uint8_t, EEProm64KChunk, 0)
  KV_MSG_PROPERTY(uint32_t, BlockStart, 0)
  KV_MSG_PROPERTY(uint32_t, FirstWritableAddress, 16)
};

class TKvPID0004_WriteModuleProgrammingMessage : public TKvPID0004_WriteMessage {
  KV_DECLARE_CLASS(TKvPID0004_WriteModuleProgrammingMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID0004_WriteModuleProgrammingMessage)
  KV_MSG_PROPERTY(uint8_t, EEProm64KChunk, 0)
  KV_MSG_PROPERTY(uint32_t, BlockStart, 0)
};

class TKvPID0004_WriteSingleModuleProgrammingMessage : public TKvPID0004_WriteModuleProgrammingMessage {
  KV_DECLARE_CLASS(TKvPID0004_WriteSingleModuleProgrammingMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID0004_WriteSingleModuleProgrammingMessage)
  KV_MSG_PROPERTY(uint8_t, AddressShiftValue, 0)
};

class TKvPID0004_WriteModuleFamilyProgrammingMessage : public TKvPID0004_WriteModuleProgrammingMessage {
  KV_DECLARE_CLASS(TKvPID0004_WriteModuleFamilyProgrammingMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID0004_WriteModuleFamilyProgrammingMessage)
  KV_MSG_PROPERTY(uint8_t, Family, 0)
};

class TKvPID0004_UserProgrammingMessage : public TKvPID0004_Message {
  KV_DECLARE_CLASS(TKvPID0004_UserProgrammingMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID0004_UserProgrammingMessage)
  KV_MSG_PROPERTY(int32_t, StartAt, 0)
  KV_MSG_PROPERTY(uint8_t, Count, 0)
  KV_MSG_PROPERTY(uint16_t, BlockStart, 0)
  KV_MSG_PROPERTY(uint16_t, BlockEnd, 0)
};

class TKvPID0004_SaveEventPointerMessage : public TKvPID0004_Message {
  KV_DECLARE_CLASS(TKvPID0004_SaveEventPointerMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID0004_SaveEventPointerMessage)
  KV_MSG_PROPERTY(uint16_t, NextEventNo, 0)
  KV_MSG_PROPERTY(uint16_t, NextAccessEventNo, 0)
  KV_MSG_PROPERTY(bool, SaveAllEventPointers, false)
};

// Base of the events; not registered (no instance is made by name).
class TKvPID0004_EventsMessage : public TKvPID0004_ReadMessage {
  KV_DECLARE_CLASS(TKvPID0004_EventsMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID0004_EventsMessage)
  KV_MSG_PROPERTY(int32_t, UniqueEventID, -1)
  KV_MSG_PROPERTY(uint8_t, EventQualifier, 0)
};

class TKvPID0004_LiveEventsMessage : public TKvPID0004_EventsMessage {
  KV_DECLARE_CLASS(TKvPID0004_LiveEventsMessage)
};

class TKvPID0004_BufferedEventsMessage : public TKvPID0004_EventsMessage {
  KV_DECLARE_CLASS(TKvPID0004_BufferedEventsMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID0004_BufferedEventsMessage)
  KV_MSG_PROPERTY(uint32_t, StartAt, 0)
  KV_MSG_PROPERTY(uint8_t, Count, 0)
};

// A keypad display text for MaxAreas areas; the area numbers are kept by
// the message and carried behind its data form.
class TKvPID0004_LCDDisplayMsgMessage : public TKvPID0004_Message {
  KV_DECLARE_CLASS(TKvPID0004_LCDDisplayMsgMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID0004_LCDDisplayMsgMessage)
  KV_MSG_PROPERTY(int32_t, MaxAreas, 0)
 public:
  uint8_t DisplayKind() const { return FDisplayKind; }
  void SetDisplayKind(uint8_t kind) { FDisplayKind = kind; }
  // The area number at index (0..MaxAreas-1); 0 for an index never set.
  uint8_t Area(int32_t index) const;
  // Refuses an index outside 0..MaxAreas-1 (false).
  bool SetArea(int32_t index, uint8_t area);
  void ReadData(TKvReader& reader) override;
  void WriteData(TKvWriter& writer) override;

 protected:
  uint8_t FDisplayKind = 1;
  std::vector<uint8_t> FAreas;
};

class TKvPID0004_SingleLCDDisplayMsgMessage : public TKvPID0004_LCDDisplayMsgMessage {
  KV_DECLARE_CLASS(TKvPID0004_SingleLCDDisplayMsgMessage)
};

class TKvPID0004_LCDFamilyDisplayMsgMessage : public TKvPID0004_LCDDisplayMsgMessage {
  KV_DECLARE_CLASS(TKvPID0004_LCDFamilyDisplayMsgMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID0004_LCDFamilyDisplayMsgMessage)
  KV_MSG_PROPERTY(uint8_t, Family, 0)
};

class TKvPID0004_GLCDLocateMessage : public TKvPID0004_Message {
  KV_DECLARE_CLASS(TKvPID0004_GLCDLocateMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID0004_GLCDLocateMessage)
  KV_MSG_PROPERTY(uint8_t, Destination, 0)
};

class TKvPID0004_BitMapTransferMessage : public TKvPID0004_Message {
  KV_DECLARE_CLASS(TKvPID0004_BitMapTransferMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID0004_BitMapTransferMessage)
  KV_MSG_PROPERTY(uint8_t, Destination, 0)
  KV_MSG_PROPERTY(uint16_t, StartAt, 0)
  KV_MSG_PROPERTY(uint16_t, Count, 0)
 public:
  uint8_t Flag() const { return FFlag; }
  void SetFlag(uint8_t flag) { FFlag = flag; }

 protected:
  uint8_t FFlag = 1;
};

class TKvPID0004_BroadcastLabelsMessage : public TKvPID0004_Message {
  KV_DECLARE_CLASS(TKvPID0004_BroadcastLabelsMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID0004_BroadcastLabelsMessage)
  KV_MSG_PROPERTY(uint8_t, Area, 0)
  KV_MSG_PROPERTY(uint8_t, EEProm64KChunk, 0)
  KV_MSG_PROPERTY(uint8_t, LabelType, 0)
  KV_MSG_PROPERTY(uint16_t, LabelId, 0)
  KV_MSG_PROPERTY(uint32_t, BlockStart, 0)
};

class TKvPID0004_RecordTransferMessage : public TKvPID0004_Message {
  KV_DECLARE_CLASS(TKvPID0004_RecordTransferMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID0004_RecordTransferMessage)
  KV_MSG_PROPERTY(uint8_t, Action, 0)
  KV_MSG_PROPERTY(uint16_t, RecordType, 0)
  KV_MSG_PROPERTY(uint16_t, RecordNo, 0)
  KV_MSG_PROPERTY(uint16_t, RecordCount, 0)
};

class TKvPID0004_RequestToStartFirmwareUpgradeMessage : public TKvPID0004_Message {
  KV_DECLARE_CLASS(TKvPID0004_RequestToStartFirmwareUpgradeMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID0004_RequestToStartFirmwareUpgradeMessage)
  KV_MSG_PROPERTY(uint8_t, Option, 0)
  KV_MSG_PROPERTY(uint8_t, ProductID, 0)
  KV_MSG_PROPERTY(std::string, URL, {})
  KV_MSG_PROPERTY(uint8_t, RequestResult, 0)
  KV_MSG_PROPERTY(bool, FirstMsgInBatch, false)
};

class TKvPID0004_CancelFirmwareUpgradeMessage : public TKvPID0004_Message {
  KV_DECLARE_CLASS(TKvPID0004_CancelFirmwareUpgradeMessage)
};

// Registers the classes (all but the events base), the family, its code
// names and the legacy stacks of the panel manager (once).
void RegisterPID0004Family();

}  // namespace netmoor
