// The binding of the panel communication library: TQuillonReference loads the
// library file from the program's folder at run time (libraryfiles.h maps
// "Quillon.dll" and its numbered copies to their files), binds 48 of its
// exported functions by name, creates one instance in it and hands it the
// connection parameters, the modem set-up and account records and the buffers
// the library fills. The library posts its window messages to the reference's
// hidden window; each becomes a callback. All of it runs on the thread that
// created the reference.
//
// The connection settings file "Ini/COM.ini" beside the program keeps the
// parameters. Its "DNSUserName" and "DNSPassword" are stored as they are and
// "IPPassword" under a fixed XOR with a key every copy of the program holds:
// that hides nothing from anyone who can read the file, so the file is kept
// readable by its owner only (mode 0600) and its values never reach a log.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "kestrel/core/libraryfiles.h"
#include "kestrel/core/panellink.h"
#include "kestrel/panelmodels/eeprom.h"
#include "kestrel/panelmodels/panelmodel.h"
#include "platform/dynlib.h"
#include "platform/inifiles.h"
#include "platform/messages.h"
#include "platform/streams.h"
#include "platform/stringlist.h"
#include "quillon/core/exports/quillonapi.h"
#include "quillon/core/kv_connect.h"
#include "quillon/core/kv_modem.h"

namespace kestrel {

using quillon::TKvConnectParams;
using quillon::TKvConnectType;

// The names in the order they are looked up. A name the file lacks leaves its
// slot empty.
#define KESTREL_QUILLON_BOUND_FUNCTIONS(X) \
  X(Quillon_Create)                        \
  X(Quillon_Destroy)                       \
  X(Quillon_ConfigureModemAndDial)         \
  X(Quillon_SetInWaitForCallMode)          \
  X(Quillon_HangUp)                        \
  X(Quillon_SetPanelTime)                  \
  X(Quillon_EUCommand)                     \
  X(Quillon_EUCommandTask)                 \
  X(Quillon_EUCommandTaskStatus)           \
  X(Quillon_EUGetOperationsStatus)         \
  X(Quillon_CancelOperations)              \
  X(Quillon_GetCommunicationStep)          \
  X(Quillon_SetCanReadBusEvents)           \
  X(Quillon_RegisterAccessCardsFromDoor)   \
  X(Quillon_GetBusEventArray)              \
  X(Quillon_UploadEventList)               \
  X(Quillon_GetHlvTs_SystemOptions)        \
  X(Quillon_EventsUploadStart)             \
  X(Quillon_GetPanelSerialNo)              \
  X(Quillon_DbgTxt)                        \
  X(Quillon_MonitoringArming)              \
  X(Quillon_Connect)                       \
  X(Quillon_GetStatusStringEx)             \
  X(Quillon_AnswerWebPageRequest)          \
  X(Quillon_HLV_GetModuleStatus)           \
  X(Quillon_LocateIPModules)               \
  X(Quillon_LocateIPModulesResults)        \
  X(Quillon_SetConnectionParams)           \
  X(Quillon_GetConnectionParams)           \
  X(Quillon_EnableCommunicationLog)        \
  X(Quillon_GetTransferedRecords)          \
  X(Quillon_TransferRecords)               \
  X(Quillon_LocatePrivateIPAddressFromDNS) \
  X(Quillon_GetPrivateIPAddress)           \
  X(Quillon_GetRemoteIPAddress)            \
  X(Quillon_RegisterIPReceiver)            \
  X(Quillon_EXChannelOpen)                 \
  X(Quillon_EXChannelClose)                \
  X(Quillon_EXInetLogon)                   \
  X(Quillon_EXInetLogoff)                  \
  X(Quillon_EXInetBootLoader)              \
  X(Quillon_EXChannelSetReadProc)          \
  X(Quillon_EXEnableIPCallback)            \
  X(Quillon_EXChannelSend)                 \
  X(Quillon_EXPanelLogon)                  \
  X(Quillon_EXPanelLogoff)                 \
  X(Quillon_SendSMS)                       \
  X(Quillon_GetIPModuleInfo)               \
  /* end */

inline constexpr int32_t kQuillonBoundFunctionCount = 48;

enum class TPanelStatus : uint8_t {
  ps_Connected,
  ps_Connecting,
  ps_Disconnected,
  ps_ConnectionFailed,
  ps_Disconnecting,
  ps_WebPageBusy,
  ps_Reconnecting
};

enum class TInvalidLogin : uint8_t {
  il_InvalidUsercode,
  il_InvalidPanelID,
  il_InvalidPCPwd,
  il_VersionNotSupported,
  il_NotConfirmationReceived,
  il_PCSoftAlreadyConnected
};

enum class TConnectionStateValues : uint8_t {
  csCONNECT_QUERY_DNS,
  csCONNECT_DNS_OK,
  csCONNECT_LOGON_NK730,
  csCONNECT_NK730_OK,
  csCONNECT_LOGON_PANEL,
  csCONNECT_PANEL_OK
};

// The values the reference hands the library unless told otherwise.
struct TQuillonPresets {
  // The user code passed with every dial (the panel log-on itself goes by
  // panel ID and PC password).
  std::string DialUserCode = "000000";
  // The account record's panel ID and PC password before the first dial.
  std::string PanelID = "4719";
  std::string PCPassword = "4719";
  // The account record's five-digit numeric text.
  std::string AccountNumberText = "00001";
};

class TQuillonReference;
class TQuillonPanelLink;

using TQuillonMessageNotify = std::function<void(TQuillonReference* sender, platform::TMessage& msg)>;
using TOnConnectStatus = std::function<void(TQuillonReference* sender, TPanelStatus status, int32_t resultCode)>;
using TValidUserCodeMessage = std::function<void(TQuillonReference* sender, int32_t userNo, uint8_t productID)>;
using TInvalidUserCodeMessage = std::function<void(TQuillonReference* sender, TInvalidLogin invalidType)>;
using TWrongPanelSN =
    std::function<void(TQuillonReference* sender, const std::string& panelSN, uint8_t productID)>;
using TPageRequestMessage = std::function<void(TQuillonReference* sender, int32_t codeRequest)>;
using TMonitoringStringExMessage = std::function<void(TQuillonReference* sender, int32_t index)>;
using TIPModuleAlreadyConnected = std::function<void(TQuillonReference* sender, const std::string& userLabel)>;
using TConnectionStatus = std::function<void(TQuillonReference* sender, TConnectionStateValues statusCode)>;
using TTransferRecordsCompleted = std::function<void(TQuillonReference* sender, int32_t taskID, bool taskResult)>;
using TPanelHangUpCompleted = TQuillonMessageNotify;

// The texts of name=value lines with every credential's value masked, for
// debug output.
std::string RedactedParamText(const platform::TStringList& lines);
// True for a parameter name whose value is a credential.
bool IsCredentialName(std::string_view name);
// True for a parameter that carries an address of this process's memory.
bool IsPointerKey(std::string_view name);

// The connection settings file as this program keeps it: "ConnectType" and 22
// keys in section "COM", the nine retry and delay values in the connect
// type's section ("Modem", "Serial", "Socket", "UDP"; the "COM" section with
// the type's defaults when that section is missing). Keys the file lacks leave
// their fields as they are; nothing else in the file is read, so no address or
// window handle ever comes from it. "IPPassword" is stored XOR-scrambled.
// A value that is no number raises platform::EConvertError.
void LoadConnectParamsFromIni(TKvConnectParams& params, const std::string& fileName);
void LoadConnectParamsFromIni(TKvConnectParams& params, platform::TCustomIniFile& ini);
// Writes the same keys, and only those, with the file made owner-only first.
void SaveConnectParamsToIni(TKvConnectParams& params, const std::string& fileName);
void SaveConnectParamsToIni(TKvConnectParams& params, platform::TCustomIniFile& ini);

class TQuillonReference {
 public:
  static constexpr uint32_t kImageSize = EepromImageSize;
  static constexpr uint32_t kSerialNoContainerSize = 17340;
  static constexpr uint32_t kBlockChangeCounterSize = 1036;
  static constexpr uint32_t kSerialNoMaxLength = 255;

  // `programFolder` is where the library files and the "Ini" folder are
  // looked for; empty is the running program's folder.
  explicit TQuillonReference(const std::string& programFolder = std::string(),
                             TQuillonPresets presets = TQuillonPresets());
  ~TQuillonReference();
  TQuillonReference(const TQuillonReference&) = delete;
  TQuillonReference& operator=(const TQuillonReference&) = delete;

  // ---- life cycle ----
  // True when loaded (also when it was loaded already). Raises
  // platform::Exception "LoadQuillonLibrary: \"<file>\" not found" (the file
  // name, no folder) for a missing file, "Cannot create directory <folder>"
  // and "LoadQuillonLibrary: QuillonCreate Failed"; false when the file
  // exists but cannot be loaded.
  bool LoadQuillonLibrary(const std::string& fileName);
  bool Load() { return LoadQuillonLibrary(kQuillonLibraryName); }
  void UnloadQuillonLibrary();
  bool Loaded() const { return FModule != 0; }
  platform::HMODULE Module() const { return FModule; }

  // ---- operations ----
  void QuillonCreate(const std::string& name);
  void QuillonDestroy();
  void SetConnectionParams(const std::string& userPassword);
  bool ConfigureModemAndDial(const std::string& panelID, const std::string& pcPassword, bool modemAlreadyConfigured,
                             bool automaticMode);
  bool Dial(const std::string& panelID, const std::string& pcPassword);
  bool Hangup();
  bool Disconnect() { return Hangup(); }
  std::string GetPanelSerialNo(int32_t maxLength);
  void GetSerialNoContainer(uint8_t* destination) const;
  int32_t GetTransferedRecords(int32_t selector, platform::TStream* stream);
  int32_t TransferRecords(const quillon::TKvTransferRecordInfo& info);
  std::string GetPrivateIPAddress(int32_t maxLength, int32_t& port);
  std::string GetRemoteIPAddress(int32_t maxLength, int32_t& port);
  void LocatePrivateIPAddressFromDNS(const std::string& host, const std::string& page, int32_t port);
  void GetConnectionParams();
  void EnableCommunicationLog();
  void EnableIPCallBack();
  int32_t EXChannelSetReadProc(TQuillonReadProc proc);
  int32_t EXChannelSend(platform::TStream* stream, int32_t value, uint8_t flag);
  int32_t EXChannelClose();
  int32_t EXInetLogoff();
  int32_t EXPanelLogoff();
  platform::HRESULT EXPanelLogon(const std::string& panelID, const std::string& pcPassword, bool passParameters,
                                 bool openChannel);
  void GetIPModuleInfo(uint8_t* info);

  // Frees the model, zeroes the images and makes the model of the code.
  bool CreatePanelModel(uint8_t productCode);

  // ---- state ----
  platform::HWND Handle() const { return FHandle; }
  TPanelStatus Status() const { return FStatus; }
  uint8_t PanelType() const { return FPanelType; }
  THalvardPanel_Ts* PanelModel() const { return FPanelModel.get(); }
  TPK_Eeprom* Eeprom() const { return FEeprom.get(); }
  TKvConnectParams& KvConnectParams() { return *FParams; }
  const quillon::TAccountRecord& AccountRecord() const { return FAccount; }
  const uint8_t* ModemSetup() const { return FModemSetup.data(); }
  uint8_t* KeepImage() { return FImages.get(); }
  uint8_t* DeviceImage() { return FImages.get() + kImageSize; }
  uint8_t* FileImage() { return FImages.get() + 2 * kImageSize; }
  uint8_t* SerialNoContainer() { return FImages.get() + 3 * kImageSize; }
  uint8_t* BlockChangeCounters() { return FCounters.data(); }
  quillon::TKvDateTimeRecord* DateTime() { return &FDateTime; }
  const std::string& SettingsFolder() const { return FSettingsFolder; }
  std::string SettingsFileName() const;
  const std::string& LibraryPath() const { return FLibraryPath; }
  const TQuillonPresets& Presets() const { return FPresets; }
  bool ParamsChanged() const { return FParamsChanged; }

  bool EEpromLoaded = false;
  bool EndUserVersion = true;
  std::string CurrentUserLabel;
  std::string ExpectedSerialNo;
  // The application object handed to the library (none in this program).
  void* Application = nullptr;

  // ---- callbacks (an empty one is skipped) ----
  TOnConnectStatus OnConnectStatus;
  TValidUserCodeMessage OnValidUserCode;
  TInvalidUserCodeMessage OnInvalidUserCode;
  TQuillonMessageNotify OnSerialConnectorProblem;
  TQuillonMessageNotify OnUploadDownloadFinished;
  TWrongPanelSN OnWrongPanelSN;
  TQuillonMessageNotify OnEndUserOperationCompleted;
  TQuillonMessageNotify OnBlockChangeCounter;
  TQuillonMessageNotify OnGetOperationsStatus;
  TQuillonMessageNotify OnUpdateEventsUploadForm;
  TQuillonMessageNotify OnEventsUploadFinished;
  TQuillonMessageNotify OnBusEventReceived;
  TQuillonMessageNotify OnGetBlockCounters;
  TQuillonMessageNotify OnUpdateSerialNo;
  TQuillonMessageNotify OnEventsCloseForm;
  TQuillonMessageNotify OnEventsUploadForm;
  TQuillonMessageNotify OnNotRespondingTimeOut;
  TQuillonMessageNotify OnMonitoringString;
  TQuillonMessageNotify OnCanProgramModuleFlash;
  TQuillonMessageNotify OnIncomingByteSignal;
  TQuillonMessageNotify OnOutcomingByteSignal;
  TQuillonMessageNotify OnIPModuleLocateDNSCompleted;
  TQuillonMessageNotify OnIPModuleLocateCompleted;
  TPageRequestMessage OnIPModuleWebPageRequest;
  TIPModuleAlreadyConnected OnIPModuleAlreadyConnected;
  TMonitoringStringExMessage OnMonitoringStringEx;
  TConnectionStatus OnConnectionStatus;
  TTransferRecordsCompleted OnTransferRecordsCompleted;
  TQuillonMessageNotify OnLookupIPAddressCompleted;
  TQuillonMessageNotify OnLookupIPCallBackWaiting;
  TQuillonMessageNotify OnLookupIPCallBackCompleted;
  TQuillonMessageNotify OnIPCDisconnect;
  TPanelHangUpCompleted OnPanelHangUpCompleted;

  // The window procedure of the hidden window (public for tests that hand a
  // message in directly).
  void WndProc(platform::TMessage& msg);

  // How many slots are bound.
  int32_t BoundCount() const;
  // True when the slot of the library function `name` is bound.
  bool HasFunction(std::string_view name) const;

  // The reference as the update manager's panel binding (its Gen).
  IPanelLink& PanelLink();

 private:
  void SetStatus(TPanelStatus status);
  void SetModemDefaults();
  void PrepareIniFolder();
  void ReadParamsBack();
  // The parameters' list with this process's window handle and addresses.
  void FillParams(const std::string& userPassword);
  // True when every address the list names is one this reference handed over.
  bool PointerKeysMatch(const platform::TStringList& lines) const;
  void StoreLogOn(const std::string& panelID, const std::string& pcPassword);
  [[noreturn]] void RaiseMissing(const char* operation) const;
  void ClearSlots();

  std::string FProgramFolder;
  std::string FSettingsFolder;
  std::string FLibraryPath;
  TQuillonPresets FPresets;
  platform::HMODULE FModule = 0;
  platform::HWND FHandle = 0;
  uint8_t FInstance = 1;
  TPanelStatus FStatus = TPanelStatus::ps_Disconnected;
  uint8_t FPanelType = 4;
  std::unique_ptr<TKvConnectParams> FParams;
  std::array<uint8_t, quillon::TModemSetupRecord::Size> FModemSetup{};
  quillon::TAccountRecord FAccount;
  std::array<uint8_t, kBlockChangeCounterSize> FCounters{};
  std::unique_ptr<uint8_t[]> FImages;
  quillon::TKvDateTimeRecord FDateTime;
  bool FParamsChanged = false;
  bool FSerialProblemHeld = false;
  platform::TMessage FSerialProblem;
  std::unique_ptr<TPK_Eeprom> FEeprom;
  std::unique_ptr<THalvardPanel_Ts> FPanelModel;
  std::unique_ptr<TQuillonPanelLink> FPanelLink;

#define KESTREL_QUILLON_POINTER(name) decltype(&::name) F_##name = nullptr;
  KESTREL_QUILLON_BOUND_FUNCTIONS(KESTREL_QUILLON_POINTER)
#undef KESTREL_QUILLON_POINTER
};

}  // namespace kestrel
