// The program's main window: its folders, settings and libraries, the four
// connection pages, the site list, the shortcuts, the close question and the
// start of the self-update helper.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kestrel/core/config.h"
#include "kestrel/core/publicaddress.h"
#include "kestrel/core/quillonreference.h"
#include "kestrel/core/updatemanager.h"
#include "kestrel/windows/ipcontrol.h"
#include "ostrel/firmware/systemport.h"
#include "platform/gui/comctrls.h"
#include "platform/gui/extctrls.h"
#include "platform/gui/forms.h"
#include "platform/gui/stdctrls.h"

namespace kestrel {

class TLocalIPForm;
class TOpenComPortForm;
class TfrmLocateIPModules;

inline constexpr const char* kMainCaption = "Kestrel Corvane Upgrade Software";
inline constexpr const char* kExitQuestion = "Are you sure you want to exit ?";
inline constexpr const char* kPortMissingText = "Selected port does not exist.    ";
inline constexpr const char* kInvalidPanelSNText = "Invalid panel SN entered.";
inline constexpr const char* kInvalidIPText = "Invalid IP address entered.    ";
inline constexpr const char* kManualNoPortText = "Automatic scan is not allowed in manual mode.    ";
inline constexpr const char* kNoUpgradeUtilityText = "Unable to start upgrade utility program.";
inline constexpr const char* kSitesFileName = "Sites.ini";
// The multi-serial page has exactly this many port lists.
inline constexpr int32_t kMultiSerialLists = 4;

// Where the window finds its files. Empty folders are the program's folder
// (never the current one); an empty settings file is the user's settings file.
struct TKestrelFormOptions {
  std::string ProgramFolder;  // the libraries
  std::string DataFolder;     // "CUF", "AUDIO", "Utility" and "Sites.ini"
  std::string SettingsFile;
  bool MemorySettings = false;  // settings kept in memory only
};
// The options the next main window takes.
TKestrelFormOptions& KestrelFormOptions();

class TKestrelForm : public platform::gui::TForm {
 public:
  explicit TKestrelForm(platform::gui::TComponent* owner);
  ~TKestrelForm() override;

  void Dispatch(platform::gui::TMessage& message) override;

  // ---- the window's values ----
  const std::string& CUFFolder() const { return FCUFFolder; }
  const std::string& AudioFolder() const { return FAudioFolder; }
  const std::string& UtilityFolder() const { return FUtilityFolder; }
  const std::string& DataFolder() const { return FDataFolder; }
  uint8_t ConnectionKind() const { return FConnectionKind; }
  bool Creating() const { return FCreating; }
  bool SkipExitQuestion() const { return FSkipExitQuestion; }
  bool RestartFlag = false;
  std::string PublicAddress;
  std::vector<std::string> DownloadedFiles;

  TConfig* Config() const { return FConfig.get(); }
  TUpdateManager* UpdateManager() const { return FUM.get(); }
  TQuillonReference* Quillon() const { return FQuillon.get(); }
  ostrel::TSystemPort* Ports() const { return FPorts.get(); }

  // ---- operations ----
  void FormActivate();
  void RefreshPortAndBaudLists();
  void FillPortLists();
  void FillBaudLists();
  void ShowSettings();
  void ShowMultiSerialSettings();
  uint8_t GetConnectionKind();
  void ConnectionPageControlChange();
  void EnableConnectionPages(bool enabled);
  bool PrepareSerial();
  bool PrepareInternet();
  bool PrepareGPRSAddress();
  bool PrepareGPRSCallBack();
  bool PrepareMultiSerial();
  void ResetLoginValues();
  void LoadSiteList();
  void StartSelfUpdate();
  // The key-down shortcuts while the window is active: F5 connect, F9 start
  // the transfer, Ctrl+Alt+A add products, Ctrl+Alt+C the codes' display.
  // Never marks the message handled.
  void ApplicationMessage(const platform::MSG& msg);

  // The actions of later steps the shortcuts and the pages run.
  std::function<void()> OnConnectAction, OnStartTransfer, OnAddProducts, OnToggleCodes, OnDisconnect;
  bool StartTransferEnabled = false;
  bool ProductTreeHasNodes = false;
  bool ProductTreeEnabled = false;
  // The multi-serial page's parts, set up by the multi-product code: the
  // connect on that page starts the multi-serial scan; the transfer start in
  // multi-serial mode starts every checked slot (false: nothing started).
  std::function<void()> OnMultiSerialScan;
  std::function<bool()> OnMultiSerialStart;
  // Set by the GPRS call-back over UDP.
  bool WaitingForUDPCallBack = false;
  bool MayTransfer = true;
  bool CallBackDirect = false;
  // The codes of the product to select again after a scan (-1: none).
  int32_t ReselectFamilyCode = -1, ReselectProductCode = -1;


  // ---- call-back, module lists and recorder ----
  // The GPRS call-back: the public address (asked, then confirmed by the
  // user), the call-back dialog, the module's pass-through bytes; the
  // binding's and the manager's events around it; the IP-module location
  // dialog; the COM-port dialog; the audio versions; the sound recorder.
  void btnSearchGPRSClick();
  // The address query's outcome (the binding's message, or the https query).
  void LookupIPAddressCompleted(bool found, const std::string& address);
  void OnLookupIPCallBackWaiting();
  void OnPublicIPAddressRetrieved(const std::string& address);
  void OnProgWaitForCallBack();
  void PassThroughDataReceived(platform::TStream* data);
  void OnSerialConnectorProblem(platform::HWND sender, int32_t problem);
  void OnConnectionStatus(TConnectionStateValues status);
  void OnModuleListRetreivalSuccess();
  void OnModuleListRetreivalFailure();
  void OnModuleListRetreivalStopped();
  void OnModuleListRetreivalContinue(bool& cancelled);
  void OnSocketClosed();
  void OnOpenSerialPort(const ostrel::TOpenComPort& port);
  void OnAudioVersion(ostrel::TAudioLayoutList& list, bool& cancelled);
  void btnVoiceIDClick();
  void btnSearchIPClick();
  std::string ConnectionKindText() const;
  void EnableMultiSerialPortGroup(bool enabled);
  TLocalIPForm* LocalIPForm();
  TOpenComPortForm* OpenComPortForm();
  TfrmLocateIPModules* LocateDialog() const { return FLocateDialog; }
  // Set by OnProgWaitForCallBack, cleared by the Connect action.
  bool WaitingForModuleCallBack = false;
  // Packets of the pass-through channel handed to the update library.
  int32_t PassThroughPackets = 0;
  TPublicAddressSettings PublicAddressSettings;
  platform::gui::TButton *btnVoiceID = nullptr, *btnSearchIP = nullptr;
  // What other parts of the window do for these (any may be empty): the
  // Disconnect button's state, the progress window's close, the
  // connection's reset, the voice module's file list, the manager of the
  // multi-serial slot whose window is the sender (null: the window's own).
  std::function<bool()> DisconnectEnabled, IsVoiceModule;
  std::function<void()> OnCloseProgress, OnResetConnection, OnSelectNodeFirmware;
  std::function<TUpdateManager*(platform::HWND sender)> SlotManagerOf;
  // How the dialogs are shown modally (tests replace it).
  std::function<platform::gui::TModalResult(platform::gui::TForm& form)> ShowDialogModal;

 private:
  void WireCallBack();
  platform::gui::TModalResult ShowModalDialog(platform::gui::TForm& form);
  TLocalIPForm* FLocalIPForm = nullptr;
  TOpenComPortForm* FOpenComPortForm = nullptr;
  TfrmLocateIPModules* FLocateDialog = nullptr;
  std::unique_ptr<TPublicAddressQuery> FAddressQuery;
  platform::gui::TCursor FSavedCursor = 0;
  int32_t FComStartValue = 0, FComBaseValue = 0;
  // Clears the pass-through callback's way to this window when it goes.
  struct TPassThroughRoute {
    TKestrelForm* Form = nullptr;
    ~TPassThroughRoute();
  } FPassThroughRoute;

 public:
  // ---- controls ----
  platform::gui::TPageControl* ConnectionPages = nullptr;
  platform::gui::TTabSheet *TabSerial = nullptr, *TabInternet = nullptr, *TabGPRS = nullptr, *TabMulti = nullptr;
  platform::gui::TComboBox* BoxSerialPort = nullptr;
  platform::gui::TComboBox* BoxSerialBaudRate = nullptr;
  platform::gui::TRadioButton *rbIPAdress = nullptr, *rbSiteID = nullptr;
  platform::gui::TEdit *edtPanelSerialNo = nullptr, *edInternetPassword = nullptr;
  platform::gui::TComboBox* BoxSiteID = nullptr;
  platform::gui::TButton* btnRemoveSiteID = nullptr;
  platform::gui::TEdit *BoxSiteEmailAddr = nullptr, *edtDNSIPPassword = nullptr;
  platform::gui::TRadioButton *rbGPRSIPAdress = nullptr, *rbGPRSCallBack = nullptr;
  TIPControl* IPControl = nullptr;
  platform::gui::TButton* btnDeleteIPGPRS = nullptr;
  platform::gui::TEdit *edGPRSSoftPwd = nullptr, *edGPRSCallBack = nullptr;
  platform::gui::TCheckBox* chkUDP_TQ8436 = nullptr;
  platform::gui::TRadioGroup* rgInitiateCallBackWith = nullptr;
  platform::gui::TGroupBox* MSPortGroup = nullptr;
  platform::gui::TRadioButton *rdMSAuto = nullptr, *rdMSManual = nullptr;
  platform::gui::TComboBox* cbMSPort[kMultiSerialLists] = {};
  platform::gui::TComboBox* cbMSBaud = nullptr;
  platform::gui::TButton* FButtonExit = nullptr;

  // Values of the hidden GPRS controls.
  uint32_t GPRSAddressValue = 0;
  int32_t GPRSIPPortValue = 0;

 protected:
  bool CloseQuery() override;
  void DoClose(platform::gui::TCloseAction& action) override;
  void DoDestroy() override;

 private:
  void BuildControls();
  void FormCreate();
  void FormClose();
  void DrawPortItem(platform::gui::TWinControl* control, int32_t index, platform::gui::TRect rect,
                    platform::gui::TOwnerDrawState state);
  int32_t PortState(int32_t index) const;
  void BoxSerialPortChange();
  void MSPortChange(int32_t slot);
  void SelectBaud(platform::gui::TComboBox* box, int32_t rate);
  void SiteIDAddTyped();
  void RemoveSiteID();
  void SetInternetMode(bool siteID);
  void SetGPRSMode(bool callBack);
  void SetMSMode(bool automatic);
  void ErrorBox(const std::string& text);
  void ShowFailure(uint8_t code);
  int32_t MSPortCount() const;

  std::string FDataFolder, FProgramFolder, FCUFFolder, FAudioFolder, FUtilityFolder;
  std::unique_ptr<TConfig> FConfig;
  std::unique_ptr<TQuillonReference> FQuillon;
  std::unique_ptr<TUpdateManager> FUM;
  std::unique_ptr<ostrel::TSystemPort> FPorts;
  platform::TStringList FSiteList;
  uint8_t FConnectionKind = 0;
  bool FCreating = false;
  bool FSkipExitQuestion = false;
  bool FInternetShown = false;
  bool FClosed = false;
  int32_t FDroppedIndex[1 + kMultiSerialLists] = {};
};

}  // namespace kestrel
