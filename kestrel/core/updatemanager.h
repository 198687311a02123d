// The update manager: drives one instance of the update library through its
// binding. It owns a hidden window whose handle it gives the library; the
// library's notifications arrive there and become the manager's events, and
// every question the library asks is answered before the window procedure
// returns. After a scan it decides which products are listed and which
// log-on is needed, logs on to a panel through the panel binding (IPanelLink)
// and lists the panel's bus modules. Everything runs on the thread that
// creates the manager (the GUI thread).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "kestrel/core/libraryostrel.h"
#include "kestrel/core/logintype.h"
#include "kestrel/core/panellink.h"
#include "ostrel/firmware/cuf.h"
#include "platform/messages.h"

namespace kestrel {


inline constexpr uint8_t TaskNone = 0;
inline constexpr uint8_t TaskScan = 1;
inline constexpr uint8_t TaskProg = 2;

// Failure codes of the manager's own.
inline constexpr uint8_t kFailNoLibrary = 12;
inline constexpr uint8_t kFailLoad = 14;
inline constexpr uint8_t kFailNoInterface = 15;
inline constexpr uint8_t kFailEmptyList = 29;
inline constexpr uint8_t kFailPublicAddress = 81;
inline constexpr uint8_t kFailNetworkOverSerial = 105;

// Values that used to be built into the program, now named settings. The
// owner loads them from and saves them to its settings file.
struct TUpdateManagerSettings {
  // The code a panel of log-in type 2 is offered first.
  std::string PanelDefaultCode = "4719";
  // The user and default password of a network log-in.
  std::string NetworkUser = "admin";
  std::string NetworkDefaultPassword = "admin";
  // The password of a GPRS network log-in ("GPRS_Password"): the owner fills
  // it from its settings; the network log-in question (6624) offers it and
  // stores the answer back unless cancelled.
  std::string GprsPassword;
};

// What the manager asks of its owner window (any may be empty).
struct TUpdateManagerHost {
  // A message to the user (the owner shows it in a message box).
  std::function<void(const std::string& text)> ShowMessage;
  std::function<void()> ResetProgressDelay;
  std::function<void(int32_t step)> SetProgressStep;
  std::function<void(bool enabled)> EnableProgressCancel;
  // 6925: scan again on a new connection with the progress window shown.
  std::function<void()> RestartScan;
  // 6926: start the transfer again.
  std::function<void()> RestartTransfer;
  // The owner waits for a module's call-back during a transfer.
  std::function<bool()> WaitingForCallBack;
  // A module called back from this address and port (the local-IP dialog
  // closes; the owner scans again over it).
  std::function<void(const std::string& address, int32_t port)> ModuleCalledBack;
  // The network log-in question's answer became the GPRS password: the
  // owner stores it in its settings.
  std::function<void(const std::string& password)> GprsPasswordStored;
  // A network log-in (6628, 6629) was refused; its failure has been
  // reported. The owner ends the connection.
  std::function<void()> NetworkLoginRefused;
  // Type 7 scan: the local-IP dialog closes when shown, taking the module's address.
  std::function<void(const std::string& address, int32_t port)> CallBackScanDone;
};

std::string VersionText(const TVersion& version);
// A log-in code as the panel expects it: every blank becomes "0".
std::string BlanksToZero(std::string code);
uint8_t HResultToFailureCode(HRESULT hr);

class TUpdateManager : private IPanelLinkListener {
 public:
  TUpdateManager();
  // Stops and ends whatever runs, unloads the library, destroys the window.
  ~TUpdateManager() override;
  TUpdateManager(const TUpdateManager&) = delete;
  TUpdateManager& operator=(const TUpdateManager&) = delete;

  // ---- properties ----
  platform::HMODULE Handle() const;
  platform::HWND WindowHandle() const { return FWindowHandle; }
  platform::HWND OwnerHandle = 0;
  IPanelLink* Gen() const { return FGen; }
  void SetGen(IPanelLink* gen);
  TComParameters& ComParameters() { return FComParameters; }
  TProductInfoList& ProductList() { return FProductList; }
  const TScanResult& ScanResult() const { return FScanResult; }
  uint8_t Task() const { return FTask; }
  std::string LoginID, LoginPS;
  std::string ProgLoginID, ProgLoginPS;
  std::string EnteredUserNameCN, EnteredPasswordCN;
  std::u16string LocateIPModuleList;
  TUpdateManagerSettings Settings;
  TUpdateManagerHost Host;

  // ---- operations ----
  // Binds the library at `path`; false only when one is bound already.
  bool Load(const std::string& path);
  // Stops and ends the library's scan and task, then unloads it; false when none is bound.
  bool Unload();
  bool IsLoaded();
  void Fail(uint8_t code, TProductInfoList* list = nullptr);
  // Result bytes: 2 started; 12 no library; 29 empty product list; else the library's.
  uint8_t Scan(bool newConnection, TSystemPort* ports);
  uint8_t ScanMulti(bool newConnection, const TCOMPortList& ports);
  uint8_t Prog(const std::string& path, TProductInfoList* list);
  bool Stop();
  void Disconnect(bool enableCancel, bool closeSocketWhileScanning, bool dropConnections);
  void CloseSocket();
  uint8_t CloseConnection(bool all);
  bool CopyProductList(TProductInfoList& destination);
  bool ProductMatchCUF(TVersion* version, uint8_t family, uint8_t productCode, const std::string& fileName,
                       const std::string& serial, uint8_t major, uint8_t minor);
  bool ProductMatchCEF(TVersion* version, uint8_t family, uint8_t productCode, const std::string& fileName);
  int32_t GetBaudCount();
  int32_t GetBaud(int32_t index);
  void GetModuleList(TCNModuleList* list);
  void LocateIPModules();
  void GetScanProgress(TScanProgress* progress);
  void EnableKeepAlive(bool enabled);
  void StopComPortOpening();
  // The bytes a module sent through the panel binding's pass-through channel.
  void QuillonPassingDataReceived(platform::TStream* data);
  void SetIPModuleInfo(TIPModuleInfoObject* info);
  bool AddProduct(TProductInfo* info, const std::string& name);
  uint8_t GetCurrentProtocolID();
  void ProgOnLoginResult(const std::string& id, const std::string& password, bool cancelled);
  // The product a multi-port scan found (copied while the library's scan
  // waits); false when none is bound.
  bool ScanMultiProduct(TProductInfo& into);
  HRESULT InitAutomaticGPRSCallback(TComParameters* parameters);
  HRESULT GPRSCallBackLogoutToPrepareTCPUpgrade();
  // The bound library (null when none), for a caller that asks it from
  // another thread: the reference keeps the file loaded while it is held.
  std::shared_ptr<ILibraryOstrel> Library() const { return FOstrel; }

  // ---- events ("cancelled" and "remember" start false) ----
  std::function<void(std::string& id, std::string& ps, TLoginType login, bool& remember, bool& cancelled)> OnLogin;
  // While OnLogin runs for a call-back's caller: "caller <address>, serial
  // <serial>" as the update library names it (empty otherwise).
  std::string LoginCaller;
  std::function<void(const TResultParameters& result, TProductInfoList* list)> OnFailure;
  // When set, a transfer's log-in question goes here instead of OnLogin and
  // is left open: the owner answers it later through ProgOnLoginResult
  // (a product slot's dialog that stays open while the other slots go on).
  std::function<void(TLoginType login)> OnProgLoginLater;
  std::function<void(const TScanResult& result)> OnScanSuccess;
  std::function<void()> OnScanStopped, OnScanFailure, OnScanProgress;
  std::function<void(const TScanResult& result)> OnScanMultiSuccess;
  std::function<void(const TResultParameters& result)> OnScanMultiFailure;
  std::function<void()> OnScanMultiStopped, OnScanMultiProgress;
  std::function<void()> OnProgLoad, OnProgConnect, OnProgEnterProgramming, OnProgWaitForCallBack,
      OnProgExitProgramming, OnProgDisconnect;
  std::function<void(TProductInfoList& list, const TVersion& version, const platform::TStringList& serials,
                     bool& cancelled)>
      OnProgVersion;
  // The list is the manager's copy of the notification's (null when it carries none).
  std::function<void(TProductInfoList* list, int32_t product)> OnProgFormat, OnProgValidateFormat,
      OnProgValidateProgramming;
  std::function<void(int32_t total, int32_t count)> OnProgFormatPart;
  std::function<void(const ostrel::TModuleAccess& access)> OnProgModuleAccess;
  std::function<void(int32_t value)> OnProgInitialize, OnProgInitializeTotal, OnProgProgramming;
  std::function<void(TProductInfoList& list)> OnProgSuccess, OnProgStopped;
  std::function<void(TLanguageSet& productSet, TLanguageSet& fileSet, bool& cancelled)> OnProgLanguageSet;
  std::function<void(int32_t seconds)> OnTimeStart, OnTime;
  std::function<void()> OnTimeStop;
  std::function<void()> OnModuleListRetreivalStopped;
  std::function<void(bool& cancelled)> OnModuleListRetreivalContinue;
  std::function<void()> OnSocketClosed;
  std::function<void(const ostrel::TOpenComPort& port)> OnOpenSerialPort;
  std::function<void(bool show)> OnShowProgress;
  std::function<void(const platform::TMessage& msg)> OnIPModuleLocateCompleted;
  std::function<void(TAudioLayoutList& list, bool& cancelled)> OnAudioVersion;
  std::function<void(const std::string& address)> OnPublicIPAddressRetrieved;
  std::function<void()> OnLoginSuccessfull, OnIncomingTCPConnectionStartUpgrade;

 private:
  void WndProc(platform::TMessage& m);
  bool Dispatch(platform::TMessage& m);
  void ReplaceProductList();
  void FlushProgress();

  // Scan completion and panel log-on.
  void ScanSucceeded();
  void ModuleListRetrieved(bool success);
  // The site's modules that the library reports present, as products.
  void AddNetworkModules();
  void ScanDone();
  void RequestModuleRecords();
  void AddPanelModules(int32_t count);
  std::unique_ptr<TProductInfo> ProductInfo(TProductInfo* source);
  void OnValidUserCode() override;
  void OnInvalidUserCode(int32_t code) override;
  void OnTransferRecordsCompleted(int32_t request, bool failed) override;
  void OnLookupIPCallBackCompleted() override;
  void OnIPCDisconnect() override;
  void OnPanelHangUpCompleted() override;

  std::shared_ptr<ILibraryOstrel> FOstrel;
  IPanelLink* FGen = nullptr;
  uint8_t FTask = TaskNone;
  bool FNewConnection = false;
  bool FHasInterface = false;
  bool FCellularInterface = false;
  uint8_t FPanelFamily = 0, FPanelProductID = 0;
  std::string FPanelSerial;
  TComParameters FComParameters;
  TScanResult FScanResult;
  TProductInfoList FProductList;
  TResultParameters FResultParameters;
  TLanguageSet FProductLanguageSet, FFileLanguageSet;
  TAudioLayoutList FAudioLayoutList;
  std::recursive_mutex FLock;
  platform::HWND FWindowHandle = 0;
  // Per-block progress waiting for its repaint.
  bool FProgressPosted = false;
  bool FProgrammingPending = false, FFormatPartPending = false;
  int32_t FProgrammingStep = 0, FPartTotal = 0, FPartCount = 0;
};

}  // namespace kestrel
