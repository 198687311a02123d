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
#include "kestrel/core/datamodel.h"
#include "kestrel/core/producttree.h"
#include "kestrel/core/updatefiles.h"
#include "kestrel/core/publicaddress.h"
#include "kestrel/core/quillonreference.h"
#include "kestrel/core/transferresults.h"
#include "kestrel/core/updatemanager.h"
#include "kestrel/windows/catalogueflow.h"
#include "kestrel/windows/downgradeflow.h"
#include "kestrel/windows/ipcontrol.h"
#include "ostrel/firmware/audioparser.h"
#include "ostrel/firmware/systemport.h"
#include "platform/gui/actnlist.h"
#include "platform/gui/comctrls.h"
#include "platform/gui/extctrls.h"
#include "platform/gui/forms.h"
#include "platform/gui/stdctrls.h"

namespace treeview {
class TLatticeStringTree;
struct TLatticeNode;
}
namespace uikit {
class TCorvaneListView;
}

namespace kestrel {

class TfrmProgress;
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
// The connection pages' band, and its height on the multi-serial page.
inline constexpr int32_t kTopBandHeight = 155, kTopBandMultiSerialHeight = 258;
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
  // "GPRS_Password" := the GPRS password box (when the user connects), or
  // := a password the user answered (the box shows it too).
  void TakeGprsPassword();
  void StoreGprsPassword(const std::string& password);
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

  // ---- connect, product tree and update-file choice ----
  // The Connect/Refresh, Disconnect and Start Transfer actions; the product
  // tree and list; the file list (matched on a worker thread); the start checks.
  // The connected state is the data module's `Connected` (the window's own
  // module when none was given).
  bool Connected() const { return Data().Connected; }
  void SetConnected(bool connected);
  TfrmDataModel& Data() const { return DataModel ? *DataModel : *FOwnData; }
  // The actions of the "Connection" category: Connect and Refresh (the same
  // road) on btnConnectRefresh, Disconnect on btnDisconnect; their state
  // follows the data module's `Connected` at idle time and at once on a change.
  platform::gui::TActionList* ConnectionActions = nullptr;
  platform::gui::TAction *actConnect = nullptr, *actRefreshList = nullptr, *actDisconnect = nullptr;
  // "Connection Type: " and the name of the window's connection kind.
  void actConnectHint(std::string& hint, bool& canShow);
  void actConnectExecute();
  void actDisconnectExecute();
  void InitiateScan(bool newConnection, ostrel::TSystemPort* ports, bool progress);
  void ClearProducts();
  void ClearProductTree();
  void ResetConnection();
  void FillProductTree(ostrel::TProductInfoList& list);
  void vstDevicesChange(treeview::TLatticeNode* node);
  // False when the selected product has no update files to choose.
  bool SelectNodeFirmware();
  void ListFirmwareFiles(const std::string& select);
  void ListUpdateFiles(const std::string& select);
  void EnableFirmwareChoice(bool enabled);
  void SelectAllProducts(bool checked);
  void UnselectMissingProducts();
  void ToggleCodeDisplay();
  void FButtonBrowseClick();
  void AddUpdateFile(const std::string& path, int32_t filterIndex);
  void AddAudioFile(const std::string& path, int32_t filterIndex);
  void btnStartTransferClick();
  void StartTransfer() { btnStartTransferClick(); }
  bool CheckCellularModuleVersion(uint8_t category);
  bool CheckTransferSelection();
  bool CheckVoiceModuleAlone();
  bool ProgSelectedFile();
  // Fits the product list's columns to their texts (kestrel/windows/columnfit.h).
  void FitProductColumns();
  // The progress window, made on first use.
  TfrmProgress* ProgressForm();
  void ShowProgress(uint32_t steps, uint8_t step, bool openingPort, bool progressBar);
  void CloseProgressForm();
  // The tree's model and the item of a tree node (null for none).
  TProductTree& ProductTree() { return FProductTree; }
  TProductTree::TItem* ItemOf(treeview::TLatticeNode* node) const;
  treeview::TLatticeNode* NodeOf(const TProductTree::TItem* item) const;
  TProductTree::TItem* SelectedItem() const;
  TUpdateFileMatcher* FileMatcher() const { return FMatcher.get(); }
  // A file listing is running on the matcher's thread.
  bool FileListBusy() const { return FListNumber != 0; }
  const std::vector<TListedFile>& ListedFiles() const { return FListed; }
  bool CodeDisplay = false;
  bool CellularCallBack = false;
  bool PanelFamilyAD = false, PanelFamilyB4 = false;
  bool NothingListed = true;
  bool TransferWaitsForCallBack = false;
  uint8_t ListedFamilyCode = 0, ListedProductCode = 0;
  uint32_t ScanPort = 0, ScanBaud = 0;
  int32_t CUFFilterIndex = 0, AudioFilterIndex = 0;
  std::string FileTextAtStart;
  ostrel::TProductInfoList ScanProducts;  // the last scan's products
  ostrel::TAudioFileParser AudioParser;
  treeview::TLatticeStringTree* vstDevices = nullptr;
  uikit::TCorvaneListView* vstProducts = nullptr;
  platform::gui::TComboBox* BoxSelectFirmware = nullptr;
  platform::gui::TLabel* lblStep3 = nullptr;
  platform::gui::TButton *btnConnectRefresh = nullptr, *btnDisconnect = nullptr, *FButtonBrowse = nullptr,
                         *btnStartTransfer = nullptr, *btnSelectAllProducts = nullptr,
                         *btnUnselectAllProducts = nullptr, *btnUnselectMissingProducts = nullptr;
  // The text of a product row's first column.
  std::string ProductRowText(const ostrel::TProductInfo& p) const;

 private:
  void BuildProductControls();
  void WireProducts();
  bool DispatchProducts(platform::gui::TMessage& message);
  void StopProducts();
  void FillProductList();
  void RebuildTreeView();
  // Selects and focuses the node; its product list and files follow.
  void SelectTreeNode(treeview::TLatticeNode* node);
  void FileListDone(uint64_t number);
  void CancelFileList();
  void RestoreListCursor();
  void AddChosenFile(const std::string& path, const std::string& folder, bool matches, int32_t filterIndex,
                     int32_t& storedIndex);
  void ScanSucceeded(const ostrel::TScanResult& result);
  void ScanStopped();
  void ShowUpdateFailure(const ostrel::TResultParameters& result);
  void LoginAsked(std::string& id, std::string& ps, TLoginType login, bool& remember, bool& cancelled);
  TProductTree FProductTree;
  std::vector<std::pair<treeview::TLatticeNode*, TProductTree::TItem*>> FTreeNodes;
  TProductTree::TItem* FCurrentItem = nullptr;
  std::unique_ptr<TUpdateFileMatcher> FMatcher;
  std::vector<TListedFile> FListed;
  uint64_t FListNumber = 0;
  std::string FListSelect;
  bool FListCursor = false;  // the hourglass shows while a listing runs
  platform::UINT FListedMessage = 0;
  TfrmProgress* FProgress = nullptr;
  int32_t FStatusWidth = 0;
  void BuildConnectionActions();
  void UpdateConnectionActions();
  std::unique_ptr<TfrmDataModel> FOwnData;
  // ---- end of connect, product tree and update-file choice ----

 public:
  // ---- transfer confirmations, progress and results ----
  // The handlers of the update manager's transfer events: the version and
  // language-set questions, the stages on the progress window, the results in
  // the product list and the closing messages of a single-product transfer.
  void ReshowProgress();
  void OnProgVersion(ostrel::TProductInfoList& list, const TVersion& version, bool& cancelled);
  void OnProgLanguageSet(ostrel::TLanguageSet& productSet, ostrel::TLanguageSet& fileSet, bool& cancelled);
  void OnProgSuccess(ostrel::TProductInfoList& list);
  void OnProgStopped(ostrel::TProductInfoList& list);
  void ShowResults();
  const TBlockProgress& BlockProgress() const { return FBlocks; }
  // The language choice for a file set of the product's own number: the
  // "Select" window, modal, unless a test sets its own; true on OK.
  std::function<bool(ostrel::TLanguageSet& set)> ChooseLanguages;

 private:
  void WireTransfer();
  bool InMultiSerialMode() const { return FConnectionKind == ostrel::mdMultiSerial; }
  bool RunLanguageForm(ostrel::TLanguageSet& set);
  TBlockProgress FBlocks;

 public:
  // ---- end of transfer confirmations, progress and results ----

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
  std::function<bool()> DisconnectEnabled, SelectedIsVoiceModule;
  std::function<void()> OnResetConnection, OnSelectNodeFirmware;
  std::function<TUpdateManager*(platform::HWND sender)> SlotManagerOf;
  // How the dialogs are shown modally (tests replace it).
  std::function<platform::gui::TModalResult(platform::gui::TForm& form)> ShowDialogModal;

 private:
  void WireCallBack();
  // The hooks above as the window's other parts serve them.
  void JoinCallBackHooks();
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
  // The four step bands: the connection pages on top (155 high, 258 on the
  // multi-serial page), the devices taking the room between, the firmware
  // choice and the transfer at the bottom.
  platform::gui::TPanel *pnlTop = nullptr, *pnlPages = nullptr, *pnlDevices = nullptr, *pnlFirmware = nullptr,
                        *pnlTransfer = nullptr;
  platform::gui::TLabel *lblStep1 = nullptr, *lblStep2 = nullptr, *lblStep4 = nullptr, *lblAboutKestrel = nullptr,
                        *lblGPRSPort = nullptr;
  // The multi-serial page: the top band grows for its list, which shows, and
  // "Select All" and "Unselect All" hide; leaving the page does the opposite.
  void TabSheetMultiSerialShow();
  void TabSheetMultiSerialHide();
  // "About...": the About box, modal (the program's own, else one made here).
  void lblAboutKestrelClick();
  platform::gui::TCustomForm* AboutBox = nullptr;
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

  // ---- multi-serial ----
  // The multi-serial list, the product slots and the two hooks above.
  std::unique_ptr<class TMultiSerialPage> MultiSerial;
  // Wires the page's hooks to the window: the file a start uses, the
  // connected state, the emptied products and the scan's end.
  void WireMultiSerial();
  // The end of a multi-serial scan: the tree's root holds these products and
  // the update files of their kind are listed.
  void MultiSerialScanFinished(const ostrel::TProductInfoList& products);
  // A scan's latest progress as the progress window's detecting line.
  void ShowScanProgress(const ostrel::TScanProgress& progress);
  // ---- end of multi-serial ----

  // Values of the hidden GPRS controls.
  uint32_t GPRSAddressValue = 0;
  int32_t GPRSIPPortValue = 0;

 protected:
  bool CloseQuery() override;
  void DoClose(platform::gui::TCloseAction& action) override;
  void DoDestroy() override;

 private:
  void BuildControls();
  void RestoreWindowPlacement();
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

  // ---- panel link and catalogue ----
 public:
  // The firmware catalogue (its thread and what the window does with its
  // messages) and the downgrade flow's web thread: made with the window,
  // ended when it closes (null before and after).
  TCatalogueFlow* CatalogueFlow() const { return FCatalogue.get(); }
  TUpgradeFTP* UpgradeFTP() const { return FUpgradeFTP.get(); }
  TWeb* Web() const { return FWeb.get(); }
  TDowngradeFlow* DowngradeFlow() const { return FDowngrade.get(); }
  // "Get Latest Files...", and its button beside the update-file list.
  void GetLatestFiles();
  platform::gui::TButton* btnGetFromCorvaneWebSite = nullptr;
  // The catalogue's focus message: the update files of the selected product
  // listed again, and the catalogue then offers that product first.
  void WMCatalogFocus();
  // The installed versions the catalogue is compared with (set by the start).
  TfrmDataModel* DataModel = nullptr;
  // Closes the progress window before a reposted step runs.
  std::function<void()> OnCloseProgress;

 private:
  // The update manager's panel binding, the catalogue thread and flow, the web thread.
  void CreatePanelLinkAndCatalogue();
  // Stops the catalogue thread and the web thread (once).
  void EndCatalogueAndWeb();
  void ShowCatalogueProgress(TCatalogueProgress what, int32_t percent);
  // The repost, the catalogue's and the web thread's messages; true when handled.
  bool DispatchCatalogueAndWeb(platform::TMessage& message);
  std::unique_ptr<TUpgradeFTP> FUpgradeFTP;
  std::unique_ptr<TCatalogueFlow> FCatalogue;
  std::unique_ptr<TWeb> FWeb;
  std::unique_ptr<TDowngradeFlow> FDowngrade;
  bool FCatalogueEnded = false;
  // ---- end of panel link and catalogue ----
};

}  // namespace kestrel
