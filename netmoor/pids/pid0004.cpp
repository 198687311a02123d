#include "netmoor/pids/pid0004.h"

#include <algorithm>
#include <mutex>
#include <string_view>

#include "netmoor/core/class_registry.h"
#include "netmoor/core/result_codes.h"
#include "netmoor/pids/family_handler.h"
#include "netmoor/pids/pid0004_pravik.h"
#include "netmoor/pids/pid0004_rkt3.h"
#include "netmoor/pids/pid0004_variable.h"
#include "netmoor/stack/pid_protocol.h"
#include "platform/exception.h"

namespace netmoor {

namespace {
constexpr std::string_view kLoginModes[] = {"lmInstaller", "lmEndUser"};
}

// ---- Codes -------------------------------------------------------------------------------

std::string PID0004ResultCodeToStr(uint32_t code) {
  static constexpr std::string_view kErrors[] = {
      "E_PID0004_ERROR",
      "E_PID0004_ERROR_CHECKSUM",
      "E_PID0004_ERROR_PROCESSCMD",
      "E_PID0004_ERROR_AUTHFAIL_PCPSWD",
      "E_PID0004_ERROR_AUTHFAIL_PNLID",
      "E_PID0004_ERROR_AUTHFAIL_USRID",
      "E_PID0004_ERROR_AUTHFAIL_PNLREPORTING",
      "E_PID0004_ERROR_AUTHFAIL_FUTUREUSE",
      "E_PID0004_ERROR_WRITEPROTECTED",
      "E_PID0004_ERROR_WRITEEXCEEDEDBLOCKSIZE",
      "E_PID0004_ERROR_PARTITIONINLOCKOUT",
      "E_PID0004_ERROR_PANELWILLDISCONNECT",
      "E_PID0004_ERROR_PANELNOTCONNECTED",
      "E_PID0004_ERROR_PANELALREADYCONNECTED",
      "E_PID0004_ERROR_SOFTWAREOVERMODEM",
      "E_PID0004_ERROR_INVALIDBUSADDRESS",
      "E_PID0004_ERROR_CANNOTWRITETORAM",
      "E_PID0004_ERROR_UPDATEFAILED",
      "E_PID0004_ERROR_RECORDOUTOFRANGE",
      "E_PID0004_ERROR_HASTATUSNOTSUPPORTED",
      "E_PID0004_ERROR_INVALIDRECORDTYPE",
      "E_PID0004_ERROR_MULTIBUSNOTSUPPORTED",
      "E_PID0004_ERROR_INVALIDUSERCOUNT",
      "E_PID0004_ERROR_INVALIDLABELID",
      "E_PID0004_ERROR_INVALIDACTION",
      "E_PID0004_ERROR_INVALIDRECEIVERID",
  };
  static constexpr std::string_view kKeyErrors[] = {"E_PID0004_RKT3_ERROR", "E_PID0004_RKT3_ERROR_PROCESSCMD",
                                                     "E_PID0004_RKT3_ERROR_WRITE_EEPROM",
                                                     "E_PID0004_RKT3_ERROR_READ_EEPROM"};
  if (code >= E_PID0004_ERROR && code <= E_PID0004_ERROR_INVALIDRECEIVERID)
    return std::string(kErrors[code - E_PID0004_ERROR]);
  if (code >= E_PID0004_RKT3_ERROR && code <= E_PID0004_RKT3_ERROR_READ_EEPROM)
    return std::string(kKeyErrors[code - E_PID0004_RKT3_ERROR]);
  return {};
}

int32_t GetRecordTypeSize(int32_t recordType) {
  switch (recordType) {
    case 1: return 8;
    case 2: case 11: return 14;
    case 3: case 12: return 2;
    case 4: return 11;
    case 5: return 30;
    case 6: return 26;
    case 7: case 13: return 21;
    case 8: case 9: return 17;
    case 10: return 5;
    default: return 0;
  }
}

// ---- Descriptors ---------------------------------------------------------------------------

KV_IMPLEMENT_CLASS(TKvPID0004_PanelDescriptor, TKvPersistent)
std::span<const TKvPropInfo> TKvPID0004_PanelDescriptor::OwnProperties() {
  using M = TKvPID0004_PanelDescriptor;
  static constexpr TKvPropInfo props[] = {
      KvProp<&M::FFamilyID>("FamilyID", 0),
      KvProp<&M::FProductID>("ProductID", 0),
      KvProp<&M::FPravikProductID>("PravikProductID", 0),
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
      KvStrProp<&M::FPanelId>("PanelId", ""),
      KvStrProp<&M::FPnlPanelID>("PnlPanelID", ""),
      KvStrProp<&M::FPCPassword>("PCPassword", ""),
      KvStrProp<&M::FLoggedUserCode>("LoggedUserCode", ""),
  };
  return props;
}

void TKvPID0004_PanelDescriptor::Assign(const TKvPersistent& source) {
  const auto* s = dynamic_cast<const TKvPID0004_PanelDescriptor*>(&source);
  if (!s) {
    TKvPersistent::Assign(source);
    return;
  }
  if (s != this) CopyProperties(*this, *s, OwnProperties());
}

KV_IMPLEMENT_CLASS(TKvPID0004_COMSessionDescriptor, TKvPersistent)
std::span<const TKvPropInfo> TKvPID0004_COMSessionDescriptor::OwnProperties() {
  using M = TKvPID0004_COMSessionDescriptor;
  static constexpr TKvPropInfo props[] = {
      KvEnumProp<&M::FLoginMode>("LoginMode", kLoginModes, lmInstaller),
      KvObjProp<&M::FPanelDescriptor>("PanelDescriptor"),
      KvProp<&M::FSourceID>("SourceID", 0),
      KvProp<&M::FLoginConfirmationLength>("LoginConfirmationLength", 0),
      KvProp<&M::FLiveEventsSize>("LiveEventsSize", 0),
  };
  return props;
}
TKvPID0004_COMSessionDescriptor::TKvPID0004_COMSessionDescriptor()
    : FPanelDescriptor(std::make_unique<TKvPID0004_PanelDescriptor>()),
      FLoginInfoEx(std::make_unique<TKvMemoryStream>()) {}
TKvPID0004_COMSessionDescriptor::~TKvPID0004_COMSessionDescriptor() = default;

// ---- Family base -----------------------------------------------------------------------------

KV_IMPLEMENT_CLASS(TKvPID0004_Message, TKvStreamMessage)
std::span<const TKvPropInfo> TKvPID0004_Message::OwnProperties() {
  using M = TKvPID0004_Message;
  static constexpr TKvPropInfo props[] = {
      KvProp<&M::FCheckSum>("CheckSum", 0),
      KvProp<&M::FBusAddress>("BusAddress", 0),
      KvProp<&M::FMessageCenter>("MessageCenter", 0),
  };
  return props;
}

void TKvPID0004_Message::Assign(const TKvPersistent& source) {
  TKvStreamMessage::Assign(source);
  const auto* s = dynamic_cast<const TKvPID0004_Message*>(&source);
  if (!s || s == this) return;
  FCheckSum = s->FCheckSum;
  FBusAddress = s->FBusAddress;
}

std::string TKvPID0004_Message::GetResultCodeText(int32_t code) const {
  return FamilyCodeText(&PID0004ResultCodeToStr, code, *this);
}

KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0004_ReadMessage, TKvPID0004_Message)

// ---- Writes and their mask --------------------------------------------------------------------

KV_IMPLEMENT_CLASS(TKvPID0004_WriteMessage, TKvPID0004_Message)
std::span<const TKvPropInfo> TKvPID0004_WriteMessage::OwnProperties() {
  using M = TKvPID0004_WriteMessage;
  static constexpr TKvPropInfo props[] = {KvProp<&M::FDataMaskSize>("DataMaskSize", 0)};
  return props;
}
TKvPID0004_WriteMessage::TKvPID0004_WriteMessage() : FDataMask(std::make_unique<TKvMemoryStream>()) {}
TKvPID0004_WriteMessage::~TKvPID0004_WriteMessage() = default;

void TKvPID0004_WriteMessage::Assign(const TKvPersistent& source) {
  TKvPID0004_Message::Assign(source);
  const auto* s = dynamic_cast<const TKvPID0004_WriteMessage*>(&source);
  if (!s || s == this) return;
  FDataMaskSize = s->FDataMaskSize;
  if (s->FDataMask->Size() > 0) {
    FDataMask->SetPosition(FDataMask->Size());
    FDataMask->WriteBuffer(s->FDataMask->Memory(), static_cast<int32_t>(s->FDataMask->Size()));
  }
  FDataMask->SetPosition(0);
}

void TKvPID0004_WriteMessage::WriteData(TKvWriter& writer) {
  if (FDataMask->Size() > 0x7FFFFFFF) throw platform::EWriteError("Stream write error");
  FDataMaskSize = static_cast<uint32_t>(FDataMask->Size());
  TKvPID0004_Message::WriteData(writer);
  if (FDataMaskSize > 0) writer.Write(FDataMask->Memory(), FDataMaskSize);
}

void TKvPID0004_WriteMessage::ReadData(TKvReader& reader) {
  TKvPID0004_Message::ReadData(reader);
  // A mask size the data left cannot hold is refused, never read short.
  if (FDataMaskSize > reader.Remaining()) throw platform::EReadError(platform::SReadError);
  FDataMask->Clear();
  FDataMask->SetSize(FDataMaskSize);
  if (FDataMaskSize > 0) reader.Read(FDataMask->Memory(), FDataMaskSize);
  FDataMask->SetPosition(0);
}

int32_t CopyMaskedBytes(TKvMemoryStream& data, TKvMemoryStream& mask, const uint8_t* panelBytes,
                        int64_t panelCount) {
  if (!panelBytes) return 0;
  const int64_t n = std::min({data.Size(), mask.Size() / 4, panelCount});
  const uint8_t* m = mask.Memory();
  int32_t replaced = 0;
  for (int64_t i = 0; i < n; ++i) {
    if (PeekDWord(m + i * 4) == 0xFFFFFFFFu) {
      data.Memory()[i] = panelBytes[i];
      ++replaced;
    }
  }
  data.SetPosition(0);
  return replaced;
}

KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0004_Progress, TKvCustomProgress)

// ---- Session opening --------------------------------------------------------------------------

KV_IMPLEMENT_CLASS(TKvPID0004_PanelIdentifyMessage, TKvPID0004_Message)
std::span<const TKvPropInfo> TKvPID0004_PanelIdentifyMessage::OwnProperties() {
  using M = TKvPID0004_PanelIdentifyMessage;
  static constexpr TKvPropInfo props[] = {KvObjProp<&M::FPanelDescriptor>("PanelDescriptor")};
  return props;
}
TKvPID0004_PanelIdentifyMessage::TKvPID0004_PanelIdentifyMessage()
    : FPanelDescriptor(std::make_unique<TKvPID0004_PanelDescriptor>()) {}
TKvPID0004_PanelIdentifyMessage::~TKvPID0004_PanelIdentifyMessage() = default;

void TKvPID0004_PanelIdentifyMessage::Assign(const TKvPersistent& source) {
  TKvPID0004_Message::Assign(source);
  const auto* s = dynamic_cast<const TKvPID0004_PanelIdentifyMessage*>(&source);
  if (!s || s == this) return;
  const std::string reported = FPanelDescriptor->PnlPanelID();
  FPanelDescriptor->Assign(*s->FPanelDescriptor);
  FPanelDescriptor->SetPnlPanelID(reported);
}

KV_IMPLEMENT_PROPS(TKvPID0004_ConfigureConnectionParams, TKvPID0004_Message,
                   KvEnumProp<&M::FLoginMode>("LoginMode", kLoginModes, lmInstaller),
                   KvProp<&M::FSourceID>("SourceID", 0), KvStrProp<&M::FPanelId>("PanelId", ""),
                   KvStrProp<&M::FPCPassword>("PCPassword", ""),
                   KvStrProp<&M::FLoggedUserCode>("LoggedUserCode", ""))
KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0004_InitiateAutoDetectModemConnectionMessage, TKvPID0004_ConfigureConnectionParams)
KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0004_InitiateConnectionMessage, TKvPID0004_Message)
KV_IMPLEMENT_PROPS(TKvPID0004_LoginMessage, TKvPID0004_Message, KvProp<&M::FModemResponse>("ModemResponse", 10))
KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0004_InstallerLoginMessage, TKvPID0004_LoginMessage)
KV_IMPLEMENT_PROPS(TKvPID0004_EndUserLoginMessage, TKvPID0004_LoginMessage,
                   KvStrProp<&M::FPCUserCode>("PCUserCode", ""), KvProp<&M::FUserNumber>("UserNumber", 0),
                   KvProp<&M::FUserOptions>("UserOptions", 0))
KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0004_TerminateConnectionMessage, TKvPID0004_Message)
KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0004_OptimizeModemSpeedMessage, TKvPID0004_Message)

// ---- Panel commands ---------------------------------------------------------------------------

KV_IMPLEMENT_PROPS(TKvPID0004_SetPanelTimeMessage, TKvPID0004_Message, KvProp<&M::FYear>("Year", 0),
                   KvProp<&M::FMonth>("Month", 0), KvProp<&M::FDay>("Day", 0), KvProp<&M::FHour>("Hour", 0),
                   KvProp<&M::FMinute>("Minute", 0))
KV_IMPLEMENT_PROPS(TKvPID0004_SetPanelUnixTimeMessage, TKvPID0004_SetPanelTimeMessage,
                   KvProp<&M::FUnixTime>("UnixTime", 0))
KV_IMPLEMENT_PROPS(TKvPID0004_HALVARDAreaControlMessage, TKvPID0004_Message, KvProp<&M::FCommand>("Command", 0))
KV_IMPLEMENT_PROPS(TKvPID0004_HALVARDDoorControlMessage, TKvPID0004_Message, KvProp<&M::FCommand>("Command", 0),
                   KvProp<&M::FUnlockTime>("UnlockTime", 0))
KV_IMPLEMENT_PROPS(TKvPID0004_TQLWAreaControlMessage, TKvPID0004_Message, KvProp<&M::FCommand>("Command", 0),
                   KvProp<&M::FArea>("Area", 0))
KV_IMPLEMENT_PROPS(TKvPID0004_NKRControlMessage, TKvPID0004_Message, KvProp<&M::FCommand>("Command", 0),
                   KvProp<&M::FNKRNo>("NKRNo", 0), KvProp<&M::FModuleNo>("ModuleNo", 0))
KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0004_RemoveMissingModuleControlMessage, TKvPID0004_Message)
KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0004_RestartPanelControlMessage, TKvPID0004_Message)
KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0004_CancelReportingControlMessage, TKvPID0004_Message)
KV_IMPLEMENT_PROPS(TKvPID0004_Control_OneZone_Message, TKvPID0004_Message, KvProp<&M::FAction>("Action", 0),
                   KvProp<&M::FClearState>("ClearState", 0), KvProp<&M::FZoneNo>("ZoneNo", 0))
KV_IMPLEMENT_PROPS(TKvPID0004_Control_MultipleZones_Message, TKvPID0004_Message, KvProp<&M::FAction>("Action", 0),
                   KvProp<&M::FClearState>("ClearState", 0))
KV_IMPLEMENT_PROPS(TKvPID0004_Control_PGM_Message, TKvPID0004_Message, KvProp<&M::FStatus>("Status", 0))
KV_IMPLEMENT_PROPS(TKvPID0004_Control_OnePGMSingleModuleMessage, TKvPID0004_Control_PGM_Message,
                   KvProp<&M::FPGMNo>("PGMNo", 0))
KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0004_Control_AllPGMsSingleModuleMessage, TKvPID0004_Control_PGM_Message)
KV_IMPLEMENT_PROPS(TKvPID0004_Control_AllPGMsModuleFamilyMessage, TKvPID0004_Control_PGM_Message,
                   KvProp<&M::FFamily>("Family", 0))
KV_IMPLEMENT_PROPS(TKvPID0004_BusActionMessage, TKvPID0004_Message, KvProp<&M::FBusAction>("BusAction", 0),
                   KvProp<&M::FDestination>("Destination", 0))
KV_IMPLEMENT_PROPS(TKvPID0004_SpecialAction, TKvPID0004_Message, KvProp<&M::FAction>("Action", 0),
                   KvProp<&M::FBusAddress>("BusAddress", 0))
KV_IMPLEMENT_PROPS(TKvPID0004_UpdateBusKeypadZoneMessage, TKvPID0004_SpecialAction,
                   KvProp<&M::FAction>("Action", 0), KvProp<&M::FBusAddress>("BusAddress", 0))

// ---- Reads and writes -------------------------------------------------------------------------

KV_IMPLEMENT_PROPS(TKvPID0004_MonitoringMessage, TKvPID0004_ReadMessage, KvProp<&M::FBlockNo>("BlockNo", 0))
KV_IMPLEMENT_PROPS(TKvPID0004_ReadCPProgrammingMessage, TKvPID0004_ReadMessage,
                   KvProp<&M::FEEProm64KChunk>("EEProm64KChunk", 0), KvProp<&M::FBlockSize>("BlockSize", 0),
                   KvProp<&M::FBlockStart>("BlockStart", 0),
                   KvProp<&M::FIgnoreFixedResultLength>("IgnoreFixedResultLength", 0))
KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0004_ReadRegisteredBusModules, TKvPID0004_ReadCPProgrammingMessage)
KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0004_ReadWirelessModules, TKvPID0004_ReadCPProgrammingMessage)
KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0004_ReadWirelessPGMs, TKvPID0004_ReadCPProgrammingMessage)
KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0004_ReadWirelessKeypads, TKvPID0004_ReadCPProgrammingMessage)
KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0004_ReadWirelessRepeaters, TKvPID0004_ReadCPProgrammingMessage)
KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0004_ReadWirelessSirens, TKvPID0004_ReadCPProgrammingMessage)
KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0004_ReadRemoteControls, TKvPID0004_ReadCPProgrammingMessage)
KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0004_SyncFirstEvent, TKvPID0004_ReadCPProgrammingMessage)
KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0004_GetAllBlockCounters, TKvPID0004_ReadCPProgrammingMessage)
KV_IMPLEMENT_PROPS(TKvPID0004_ReadModuleProgrammingMessage, TKvPID0004_ReadCPProgrammingMessage,
                   KvProp<&M::FAddressShiftValue>("AddressShiftValue", 0))
KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0004_GetBusModuleInfo, TKvPID0004_ReadModuleProgrammingMessage)
KV_IMPLEMENT_PROPS(TKvPID0004_ReadModuleBufferedEventMessage, TKvPID0004_ReadCPProgrammingMessage,
                   KvStrProp<&M::FSerialNo>("SerialNo", ""), KvProp<&M::FUniqueEventID>("UniqueEventID", -1))
KV_IMPLEMENT_PROPS(TKvPID0004_ReadRKT3CPProgrammingMessage, TKvPID0004_ReadMessage,
                   KvProp<&M::FEEProm64KChunk>("EEProm64KChunk", 0), KvProp<&M::FBlockSize>("BlockSize", 0),
                   KvProp<&M::FBlockStart>("BlockStart", 0))
KV_IMPLEMENT_PROPS(TKvPID0004_WriteCPProgrammingMessage, TKvPID0004_WriteMessage,
                   KvProp<&M::FEEProm64KChunk>("EEProm64KChunk", 0), KvProp<&M::FBlockStart>("BlockStart", 0),
                   KvProp<&M::FFirstWritableAddress>("FirstWritableAddress", 16))
KV_IMPLEMENT_PROPS(TKvPID0004_WriteModuleProgrammingMessage, TKvPID0004_WriteMessage,
                   KvProp<&M::FEEProm64KChunk>("EEProm64KChunk", 0), KvProp<&M::FBlockStart>("BlockStart", 0))
KV_IMPLEMENT_PROPS(TKvPID0004_WriteSingleModuleProgrammingMessage, TKvPID0004_WriteModuleProgrammingMessage,
                   KvProp<&M::FAddressShiftValue>("AddressShiftValue", 0))
KV_IMPLEMENT_PROPS(TKvPID0004_WriteModuleFamilyProgrammingMessage, TKvPID0004_WriteModuleProgrammingMessage,
                   KvProp<&M::FFamily>("Family", 0))
KV_IMPLEMENT_PROPS(TKvPID0004_UserProgrammingMessage, TKvPID0004_Message, KvProp<&M::FStartAt>("StartAt", 0),
                   KvProp<&M::FCount>("Count", 0), KvProp<&M::FBlockStart>("BlockStart", 0),
                   KvProp<&M::FBlockEnd>("BlockEnd", 0))
KV_IMPLEMENT_PROPS(TKvPID0004_SaveEventPointerMessage, TKvPID0004_Message,
                   KvProp<&M::FNextEventNo>("NextEventNo", 0), KvProp<&M::FNextAccessEventNo>("NextAccessEventNo", 0),
                   KvProp<&M::FSaveAllEventPointers>("SaveAllEventPointers", 0))

// ---- Events ------------------------------------------------------------------------------------

// The events base has no creator: no stream makes one by name.
const TKvClassInfo& TKvPID0004_EventsMessage::StaticClass() {
  static const TKvClassInfo info{"TKvPID0004_EventsMessage", &TKvPID0004_ReadMessage::StaticClass(), nullptr,
                                 &TKvPID0004_EventsMessage::OwnProperties};
  return info;
}
KV_IMPLEMENT_ASSIGN(TKvPID0004_EventsMessage, TKvPID0004_ReadMessage)
std::span<const TKvPropInfo> TKvPID0004_EventsMessage::OwnProperties() {
  using M = TKvPID0004_EventsMessage;
  static constexpr TKvPropInfo props[] = {KvProp<&M::FUniqueEventID>("UniqueEventID", -1),
                                          KvProp<&M::FEventQualifier>("EventQualifier", 0)};
  return props;
}
TKvPID0004_EventsMessage::TKvPID0004_EventsMessage() { ApplyDefaults(*this, OwnProperties()); }
KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0004_LiveEventsMessage, TKvPID0004_EventsMessage)
KV_IMPLEMENT_PROPS(TKvPID0004_BufferedEventsMessage, TKvPID0004_EventsMessage, KvProp<&M::FStartAt>("StartAt", 0),
                   KvProp<&M::FCount>("Count", 0))

// ---- Keypad texts and pictures -------------------------------------------------------------------

KV_IMPLEMENT_CLASS(TKvPID0004_LCDDisplayMsgMessage, TKvPID0004_Message)
std::span<const TKvPropInfo> TKvPID0004_LCDDisplayMsgMessage::OwnProperties() {
  using M = TKvPID0004_LCDDisplayMsgMessage;
  static constexpr TKvPropInfo props[] = {KvProp<&M::FMaxAreas>("MaxAreas", 0)};
  return props;
}
TKvPID0004_LCDDisplayMsgMessage::TKvPID0004_LCDDisplayMsgMessage() { ApplyDefaults(*this, OwnProperties()); }

uint8_t TKvPID0004_LCDDisplayMsgMessage::Area(int32_t index) const {
  return index >= 0 && index < FMaxAreas && static_cast<size_t>(index) < FAreas.size() ? FAreas[index] : 0;
}

bool TKvPID0004_LCDDisplayMsgMessage::SetArea(int32_t index, uint8_t area) {
  if (index < 0 || index >= FMaxAreas || index > 0xFF) return false;
  if (FAreas.size() <= static_cast<size_t>(index)) FAreas.resize(static_cast<size_t>(index) + 1, 0);
  FAreas[static_cast<size_t>(index)] = area;
  return true;
}

void TKvPID0004_LCDDisplayMsgMessage::WriteData(TKvWriter& writer) {
  TKvPID0004_Message::WriteData(writer);
  TKvMemoryStream tail;
  tail.WriteByte(FDisplayKind);
  if (!FAreas.empty()) tail.WriteBuffer(FAreas.data(), static_cast<int32_t>(FAreas.size()));
  WriteMessageBlock(writer, tail);
}

void TKvPID0004_LCDDisplayMsgMessage::ReadData(TKvReader& reader) {
  TKvPID0004_Message::ReadData(reader);
  TKvMemoryStream tail;
  ReadMessageBlock(reader, tail);
  FAreas.clear();
  if (tail.Size() == 0) return;
  FDisplayKind = tail.Memory()[0];
  FAreas.assign(tail.Memory() + 1, tail.Memory() + tail.Size());
}

// The display kind and the area numbers are copied with MaxAreas.
void TKvPID0004_LCDDisplayMsgMessage::Assign(const TKvPersistent& source) {
  TKvPID0004_Message::Assign(source);
  const auto* s = dynamic_cast<const TKvPID0004_LCDDisplayMsgMessage*>(&source);
  if (!s || s == this) return;
  FMaxAreas = s->FMaxAreas;
  FDisplayKind = s->FDisplayKind;
  FAreas = s->FAreas;
}

KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0004_SingleLCDDisplayMsgMessage, TKvPID0004_LCDDisplayMsgMessage)
KV_IMPLEMENT_PROPS(TKvPID0004_LCDFamilyDisplayMsgMessage, TKvPID0004_LCDDisplayMsgMessage,
                   KvProp<&M::FFamily>("Family", 0))
KV_IMPLEMENT_PROPS(TKvPID0004_GLCDLocateMessage, TKvPID0004_Message, KvProp<&M::FDestination>("Destination", 0))

KV_IMPLEMENT_CLASS(TKvPID0004_BitMapTransferMessage, TKvPID0004_Message)
std::span<const TKvPropInfo> TKvPID0004_BitMapTransferMessage::OwnProperties() {
  using M = TKvPID0004_BitMapTransferMessage;
  static constexpr TKvPropInfo props[] = {KvProp<&M::FDestination>("Destination", 0),
                                          KvProp<&M::FStartAt>("StartAt", 0), KvProp<&M::FCount>("Count", 0)};
  return props;
}
TKvPID0004_BitMapTransferMessage::TKvPID0004_BitMapTransferMessage() { ApplyDefaults(*this, OwnProperties()); }
void TKvPID0004_BitMapTransferMessage::Assign(const TKvPersistent& source) {
  TKvPID0004_Message::Assign(source);
  const auto* s = dynamic_cast<const TKvPID0004_BitMapTransferMessage*>(&source);
  if (!s || s == this) return;
  CopyProperties(*this, *s, OwnProperties());
  FFlag = s->FFlag;
}

KV_IMPLEMENT_PROPS(TKvPID0004_BroadcastLabelsMessage, TKvPID0004_Message, KvProp<&M::FArea>("Area", 0),
                   KvProp<&M::FEEProm64KChunk>("EEProm64KChunk", 0), KvProp<&M::FLabelType>("LabelType", 0),
                   KvProp<&M::FLabelId>("LabelId", 0), KvProp<&M::FBlockStart>("BlockStart", 0))
KV_IMPLEMENT_PROPS(TKvPID0004_RecordTransferMessage, TKvPID0004_Message, KvProp<&M::FAction>("Action", 0),
                   KvProp<&M::FRecordType>("RecordType", 0), KvProp<&M::FRecordNo>("RecordNo", 0),
                   KvProp<&M::FRecordCount>("RecordCount", 0))
KV_IMPLEMENT_PROPS(TKvPID0004_RequestToStartFirmwareUpgradeMessage, TKvPID0004_Message,
                   KvProp<&M::FOption>("Option", 0), KvProp<&M::FProductID>("ProductID", 0),
                   KvStrProp<&M::FURL>("URL", ""), KvProp<&M::FRequestResult>("RequestResult", 0),
                   KvProp<&M::FFirstMsgInBatch>("FirstMsgInBatch", 0))
KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0004_CancelFirmwareUpgradeMessage, TKvPID0004_Message)

// ---- Registration ------------------------------------------------------------------------------

void RegisterPID0004Family() {
  static std::once_flag once;
  std::call_once(once, [] {
    const TKvClassInfo* classes[] = {
        &TKvPID0004_Message::StaticClass(),
        &TKvPID0004_ReadMessage::StaticClass(),
        &TKvPID0004_WriteMessage::StaticClass(),
        &TKvPID0004_Progress::StaticClass(),
        &TKvPID0004_PanelIdentifyMessage::StaticClass(),
        &TKvPID0004_ConfigureConnectionParams::StaticClass(),
        &TKvPID0004_InitiateAutoDetectModemConnectionMessage::StaticClass(),
        &TKvPID0004_InitiateConnectionMessage::StaticClass(),
        &TKvPID0004_LoginMessage::StaticClass(),
        &TKvPID0004_InstallerLoginMessage::StaticClass(),
        &TKvPID0004_EndUserLoginMessage::StaticClass(),
        &TKvPID0004_TerminateConnectionMessage::StaticClass(),
        &TKvPID0004_OptimizeModemSpeedMessage::StaticClass(),
        &TKvPID0004_SetPanelTimeMessage::StaticClass(),
        &TKvPID0004_SetPanelUnixTimeMessage::StaticClass(),
        &TKvPID0004_HALVARDAreaControlMessage::StaticClass(),
        &TKvPID0004_HALVARDDoorControlMessage::StaticClass(),
        &TKvPID0004_TQLWAreaControlMessage::StaticClass(),
        &TKvPID0004_NKRControlMessage::StaticClass(),
        &TKvPID0004_RemoveMissingModuleControlMessage::StaticClass(),
        &TKvPID0004_RestartPanelControlMessage::StaticClass(),
        &TKvPID0004_CancelReportingControlMessage::StaticClass(),
        &TKvPID0004_Control_OneZone_Message::StaticClass(),
        &TKvPID0004_Control_MultipleZones_Message::StaticClass(),
        &TKvPID0004_Control_PGM_Message::StaticClass(),
        &TKvPID0004_Control_OnePGMSingleModuleMessage::StaticClass(),
        &TKvPID0004_Control_AllPGMsSingleModuleMessage::StaticClass(),
        &TKvPID0004_Control_AllPGMsModuleFamilyMessage::StaticClass(),
        &TKvPID0004_BusActionMessage::StaticClass(),
        &TKvPID0004_SpecialAction::StaticClass(),
        &TKvPID0004_UpdateBusKeypadZoneMessage::StaticClass(),
        &TKvPID0004_MonitoringMessage::StaticClass(),
        &TKvPID0004_ReadCPProgrammingMessage::StaticClass(),
        &TKvPID0004_ReadRegisteredBusModules::StaticClass(),
        &TKvPID0004_ReadWirelessModules::StaticClass(),
        &TKvPID0004_ReadWirelessPGMs::StaticClass(),
        &TKvPID0004_ReadWirelessKeypads::StaticClass(),
        &TKvPID0004_ReadWirelessRepeaters::StaticClass(),
        &TKvPID0004_ReadWirelessSirens::StaticClass(),
        &TKvPID0004_ReadRemoteControls::StaticClass(),
        &TKvPID0004_SyncFirstEvent::StaticClass(),
        &TKvPID0004_GetAllBlockCounters::StaticClass(),
        &TKvPID0004_ReadModuleProgrammingMessage::StaticClass(),
        &TKvPID0004_GetBusModuleInfo::StaticClass(),
        &TKvPID0004_ReadModuleBufferedEventMessage::StaticClass(),
        &TKvPID0004_ReadRKT3CPProgrammingMessage::StaticClass(),
        &TKvPID0004_WriteCPProgrammingMessage::StaticClass(),
        &TKvPID0004_WriteModuleProgrammingMessage::StaticClass(),
        &TKvPID0004_WriteSingleModuleProgrammingMessage::StaticClass(),
        &TKvPID0004_WriteModuleFamilyProgrammingMessage::StaticClass(),
        &TKvPID0004_UserProgrammingMessage::StaticClass(),
        &TKvPID0004_SaveEventPointerMessage::StaticClass(),
        &TKvPID0004_LiveEventsMessage::StaticClass(),
        &TKvPID0004_BufferedEventsMessage::StaticClass(),
        &TKvPID0004_LCDDisplayMsgMessage::StaticClass(),
        &TKvPID0004_SingleLCDDisplayMsgMessage::StaticClass(),
        &TKvPID0004_LCDFamilyDisplayMsgMessage::StaticClass(),
        &TKvPID0004_GLCDLocateMessage::StaticClass(),
        &TKvPID0004_BitMapTransferMessage::StaticClass(),
        &TKvPID0004_BroadcastLabelsMessage::StaticClass(),
        &TKvPID0004_RecordTransferMessage::StaticClass(),
        &TKvPID0004_RequestToStartFirmwareUpgradeMessage::StaticClass(),
        &TKvPID0004_CancelFirmwareUpgradeMessage::StaticClass(),
    };
    RegisterClasses(classes);
    RegisterPIDFamily(0x0004, &TKvPID0004_Message::StaticClass());
    RegisterPIDResultCodeNamer(0x0004, &PID0004ResultCodeToStr);
  });
  RegisterPID0004Stacks();
  RegisterPID0004VariableStacks();
  RegisterPID0004RKT3Stack();
}

}  // namespace netmoor
