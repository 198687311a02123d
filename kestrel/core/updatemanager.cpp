#include "kestrel/core/updatemanager.h"

#include <cstdio>

#include "kestrel/core/productfields.h"
#include "ostrel/api/notifications.h"
#include "platform/datetime.h"
#include "platform/debug.h"
#include "platform/exception.h"

namespace kestrel {

namespace {

using namespace ostrel;

// Posted to the manager's own window: repaint the per-block progress now.
constexpr platform::UINT kFlushProgress = platform::WM_USER + 0x201;

std::string Now() { return platform::FormatDateTime("m/d/yyyy hh:nn:ss", platform::Now()); }

void Log(const std::string& text) { platform::OutputDebugString("[" + Now() + "] " + text); }

}  // namespace

std::string BlanksToZero(std::string s) {
  for (char& c : s)
    if (c == ' ') c = '0';
  return s;
}

std::string VersionText(const TVersion& v) {
  if (v.IsEqualValue(0, 0, 0) || v.IsEqualValue(255, 255, 255)) return "none";
  return v.HexText().str();
}

uint8_t HResultToFailureCode(HRESULT hr) {
  switch (uint32_t(hr)) {
    case 0x82000101u: return 142;
    case 0x82000102u: return 143;
    case 0x82000103u: return 144;
    case 0x82000104u: return 145;
    case 0x82000105u:
    case 0x02000105u: return 146;
    case 0x82000106u: return 147;
    case 0x82000107u: return 148;
    case 0x82000108u: return 149;
    case 0x82000109u: return 150;
    case 0x8200010Au: return 151;
    case 0x8200010Bu:
    case 0x0200010Bu: return 152;
    default: return 0;
  }
}

TUpdateManager::TUpdateManager() {
  FWindowHandle = platform::AllocateHWnd([this](platform::TMessage& m) { WndProc(m); });
  platform::OutputDebugString("WNDPROC == " + std::to_string(FWindowHandle));
}

TUpdateManager::~TUpdateManager() {
  {
    std::lock_guard<std::recursive_mutex> g(FLock);
    try {
      Unload();
    } catch (...) {
    }
  }
  if (FGen) FGen->SetListener(nullptr);
  platform::DeallocateHWnd(FWindowHandle);
}

platform::HMODULE TUpdateManager::Handle() const { return FOstrel ? FOstrel->GetHandle() : 0; }

void TUpdateManager::SetGen(IPanelLink* gen) {
  if (FGen) FGen->SetListener(nullptr);
  FGen = gen;
  if (FGen) {
    FGen->SetListener(this);
    FGen->ApplyLogSetting();
  }
}

bool TUpdateManager::Load(const std::string& path) {
  if (FOstrel) return false;
  try {
    FOstrel = BindOstrel(path);
    if (FOstrel) {
      FOstrel->UpdateInitialize(FWindowHandle);
    } else {
      Unload();
      Fail(kFailNoInterface);
    }
  } catch (const std::exception&) {
    FOstrel.reset();
    Fail(kFailLoad);
  }
  return true;
}

bool TUpdateManager::Unload() {
  if (!FOstrel) return false;
  // A scan or transfer may still run: it is stopped and the library's
  // threads are ended before the file goes.
  try {
    if (FComParameters.Medium == mdGPRSHost && FGen) FGen->ClosePassThrough();
    FOstrel->UpdateStop();
    FOstrel->UpdateTerminateUpdate();
  } catch (...) {
  }
  FTask = TaskNone;
  try {
    FOstrel.reset();
  } catch (...) {
  }
  FOstrel.reset();
  return true;
}

bool TUpdateManager::IsLoaded() {
  if (FOstrel && FOstrel->GetHandle() != 0) return true;
  Fail(kFailNoLibrary);
  return false;
}

void TUpdateManager::Fail(uint8_t code, TProductInfoList* list) {
  FResultParameters.Result = code;
  if (OnFailure) OnFailure(FResultParameters, list);
  CloseSocket();
}

uint8_t TUpdateManager::Scan(bool newConnection, TSystemPort* ports) {
  const bool loaded = IsLoaded();
  Log("TUpdateManager.Scan");
  FTask = TaskNone;
  if (!loaded) {
    if (Host.ShowMessage) Host.ShowMessage("TUpdateManager.Scan, DLLNotLoaded!");
    return kFailNoLibrary;
  }
  FNewConnection = newConnection;
  FComParameters.ScanByte = newConnection ? 1 : 0;
  uint8_t result = 3;
  try {
    result = FOstrel->UpdateScan(&FComParameters, ports);
  } catch (...) {
    if (Host.ShowMessage) Host.ShowMessage("Exception TUpdateManager.Scan 3");
    result = 0;
  }
  FTask = TaskScan;
  return result;
}

uint8_t TUpdateManager::ScanMulti(bool newConnection, const TCOMPortList& ports) {
  const bool loaded = IsLoaded();
  Log("TUpdateManager.ScanMulti");
  if (!loaded) return kFailNoLibrary;
  FNewConnection = newConnection;
  FComParameters.ScanByte = newConnection ? 1 : 0;
  const uint8_t result = FOstrel->UpdateScanMulti(&FComParameters, ports);
  FTask = TaskScan;
  return result;
}

bool TUpdateManager::ScanMultiProduct(TProductInfo& into) {
  if (!IsLoaded()) return false;
  std::lock_guard<std::recursive_mutex> g(FLock);
  FOstrel->UpdateSuspendMultiScan();
  bool copied = false;
  try {
    if (TProductInfo* found = FOstrel->UpdateScanMultiGetResult()) {
      into.Assign(*found);
      copied = true;
    }
  } catch (...) {
  }
  FOstrel->UpdateResumeMultiScan();
  return copied;
}

uint8_t TUpdateManager::Prog(const std::string& path, TProductInfoList* list) {
  const bool loaded = IsLoaded();
  Log("TUpdateManager.Prog");
  if (!loaded) return kFailNoLibrary;
  if (!list || list->Count() == 0) {
    Fail(kFailEmptyList);
    return kFailEmptyList;
  }
  FComParameters.LoginName = BlanksToZero(LoginID);
  FComParameters.LoginPassword = BlanksToZero(LoginPS);
  FComParameters.ConnectMode = FScanResult.ConnectionByte;
  const uint8_t result = FOstrel->UpdateProg(&FComParameters, path, list);
  FTask = TaskProg;
  return result;
}

bool TUpdateManager::Stop() {
  if (!IsLoaded()) return false;
  FOstrel->UpdateStop();
  Disconnect(false, false, true);
  return true;
}

void TUpdateManager::Disconnect(bool enableCancel, bool closeSocketWhileScanning, bool dropConnections) {
  Log("TUpdateManager.Disconnect");
  try {
    switch (FComParameters.Medium) {
      case mdSerial:
        if (FGen) FGen->Disconnect();
        CloseConnection(true);
        break;
      case mdGPRSHost: {
        CloseConnection(dropConnections);
        Log("TUpdateManager.Disconnect, ConnectionType: conGPRSCallBack");
        if (FGen) {
          Log("TUpdateManager.Disconnect, ConnectionType: conGPRSCallBack, Bef FGen.EXPanelLogoff");
          FGen->EXPanelLogoff();
          Log("TUpdateManager.Disconnect, ConnectionType: conGPRSCallBack, After FGen.EXPanelLogoff");
        }
        if (FTask == TaskScan) {
          Log("TUpdateManager.Disconnect, ConnectionType: conGPRSCallBack, Bef CloseSocket, FTAsk = TaskScan");
          if (closeSocketWhileScanning) CloseSocket();
          Log("TUpdateManager.Disconnect, ConnectionType: conGPRSCallBack, After CloseSocket, FTAsk = TaskScan");
        } else {
          // The socket-closed notification this close causes is not the owner's.
          auto saved = std::move(OnSocketClosed);
          OnSocketClosed = nullptr;
          try {
            if (FGen) {
              Log("TUpdateManager.Disconnect, ConnectionType: conGPRSCallBack, Bef FGen.Disconnect");
              FGen->Disconnect();
              Log("TUpdateManager.Disconnect, ConnectionType: conGPRSCallBack, After FGen.Disconnect");
            }
            Log("TUpdateManager.Disconnect, ConnectionType: conGPRSCallBack, Bef CloseSocket");
            CloseSocket();
            Log("TUpdateManager.Disconnect, ConnectionType: conGPRSCallBack, After CloseSocket");
            if (FOstrel) FOstrel->UpdateEnableKeepAlive(false);
          } catch (...) {
            OnSocketClosed = std::move(saved);
            throw;
          }
          OnSocketClosed = std::move(saved);
        }
        break;
      }
      case mdMultiSerial:
        if (FGen) FGen->Disconnect();
        if (FOstrel) FOstrel->UpdateEnableKeepAlive(false);
        break;
      case mdNetworkCallback:
        CloseConnection(dropConnections);
        break;
      case mdIP1:
      case mdIPModule:
      case mdGPRSModule:
      case mdNetwork:
        Log("TUpdateManager.Disconnect, ConnectionType: conGPRSIP");
        if (FGen) {
          FGen->EXPanelLogoff();
          FGen->EXInetLogoff();
        }
        CloseConnection(true);
        break;
      default:
        break;
    }
  } catch (...) {
    if (enableCancel && Host.EnableProgressCancel) Host.EnableProgressCancel(true);
    FTask = TaskNone;
    throw;
  }
  if (enableCancel && Host.EnableProgressCancel) Host.EnableProgressCancel(true);
  FTask = TaskNone;
}

void TUpdateManager::CloseSocket() {
  Log("TUpdateManager.CloseSocket");
  if (FGen) FGen->ClosePassThrough();
  if (FOstrel) FOstrel->UpdateEnableKeepAlive(false);
  Log("TUpdateManager.CloseSocket end");
}

uint8_t TUpdateManager::CloseConnection(bool all) {
  if (!FOstrel) return 3;
  FOstrel->UpdateCloseConnectionCN(all);
  return 2;
}

bool TUpdateManager::CopyProductList(TProductInfoList& destination) {
  if (!IsLoaded()) return false;
  destination.Assign(FProductList);
  return true;
}

bool TUpdateManager::ProductMatchCUF(TVersion* version, uint8_t family, uint8_t productCode,
                                     const std::string& fileName, const std::string& serial, uint8_t major,
                                     uint8_t minor) {
  if (!IsLoaded()) return false;
  return FOstrel->UpdateProductMatchCUF(version, family, productCode, fileName, serial, major, minor);
}

bool TUpdateManager::ProductMatchCEF(TVersion* version, uint8_t family, uint8_t productCode,
                                     const std::string& fileName) {
  if (!IsLoaded()) return false;
  return FOstrel->UpdateProductMatchCEF(version, family, productCode, fileName);
}

int32_t TUpdateManager::GetBaudCount() { return IsLoaded() ? FOstrel->UpdateGetBaudCount() : -1; }
int32_t TUpdateManager::GetBaud(int32_t index) { return IsLoaded() ? FOstrel->UpdateGetBaud(index) : -1; }

void TUpdateManager::GetModuleList(TCNModuleList* list) {
  if (list && FOstrel) FOstrel->UpdateGetModuleList(list);
}
void TUpdateManager::LocateIPModules() {
  if (FOstrel) FOstrel->UpdateLocateIPModules();
}
void TUpdateManager::GetScanProgress(TScanProgress* progress) {
  if (FOstrel) FOstrel->UpdateGetScanProgress(progress);
}
void TUpdateManager::EnableKeepAlive(bool enabled) {
  if (FOstrel) FOstrel->UpdateEnableKeepAlive(enabled);
}
void TUpdateManager::QuillonPassingDataReceived(platform::TStream* data) {
  if (FOstrel && data) FOstrel->UpdateQuillonPassingDataReceived(data);
}
void TUpdateManager::SetIPModuleInfo(TIPModuleInfoObject* info) {
  if (FOstrel && info) FOstrel->UpdateSetIPModuleInfo(info);
}
void TUpdateManager::StopComPortOpening() {
  if (FOstrel) FOstrel->UpdateStopComPortOpening();
}
bool TUpdateManager::AddProduct(TProductInfo* info, const std::string& name) {
  return FOstrel ? FOstrel->UpdateAddProduct(info, name) : false;
}
uint8_t TUpdateManager::GetCurrentProtocolID() { return FOstrel ? FOstrel->UpdateGetCurrentProtocolID() : 0; }
void TUpdateManager::ProgOnLoginResult(const std::string& id, const std::string& password, bool cancelled) {
  if (FOstrel) FOstrel->UpdateProgOnLoginResult(id, password, cancelled);
}
HRESULT TUpdateManager::InitAutomaticGPRSCallback(TComParameters* parameters) {
  return FOstrel ? FOstrel->InitAutomaticGPRSCallback(parameters) : platform::E_FAIL;
}
HRESULT TUpdateManager::GPRSCallBackLogoutToPrepareTCPUpgrade() {
  return FOstrel ? FOstrel->UpdateGPRSCallBack_LogoutToPrepareTCPUpgrade() : platform::E_FAIL;
}

// ---- the window procedure ----

void TUpdateManager::WndProc(platform::TMessage& m) {
  // Nothing is taken out of the thread's queue here: every other message
  // waits for its own window.
  if (m.Msg == kFlushProgress) {
    FProgressPosted = false;
    FlushProgress();
    return;
  }
  bool handled = false;
  if (FOstrel) {
    try {
      handled = Dispatch(m);
    } catch (const std::exception& e) {
      platform::OutputDebugString(std::string("TUpdateManager.WndProc: ") + e.what());
      handled = true;
    }
  }
  if (!handled) m.Result = platform::DefWindowProc(FWindowHandle, m.Msg, m.WParam, m.LParam);
}

void TUpdateManager::ReplaceProductList() {
  std::lock_guard<std::recursive_mutex> g(FLock);
  TProductInfoList* results = FOstrel->UpdateProgGetResultRef();
  if (results) FProductList.Assign(*results);
  else FProductList.Clear();
}

void TUpdateManager::FlushProgress() {
  if (FFormatPartPending) {
    FFormatPartPending = false;
    if (OnProgFormatPart) OnProgFormatPart(FPartTotal, FPartCount);
  }
  if (FProgrammingPending) {
    FProgrammingPending = false;
    if (OnProgProgramming) OnProgProgramming(FProgrammingStep);
  }
}

bool TUpdateManager::Dispatch(platform::TMessage& m) {
  if (m.Msg == WM_SCAN_MULTI_SUCCESS) platform::OutputDebugString("Correct Message");
  // Per-block progress is repainted once the queue has drained; it is
  // shown before anything that follows it.
  if (m.Msg == WM_PROG_PROGRAMMING || m.Msg == WM_PROG_FORMAT_PART) {
    if (m.Msg == WM_PROG_PROGRAMMING) {
      FProgrammingPending = true;
      FProgrammingStep = int32_t(m.WParam);
    } else {
      FFormatPartPending = true;
      FPartTotal = int32_t(m.WParam);
      FPartCount = int32_t(m.LParam);
    }
    if (!FProgressPosted) FProgressPosted = platform::PostMessage(FWindowHandle, kFlushProgress, 0, 0);
    if (!FProgressPosted) FlushProgress();
    return true;
  }
  if (m.Msg >= WM_PROG_RESULT && m.Msg <= WM_PUBLIC_IP_ADDRESS_RETRIEVED) FlushProgress();

  switch (m.Msg) {
    case WM_PROG_RESULT:
      ReplaceProductList();
      FOstrel->UpdateGetFailure(&FResultParameters);
      if (OnFailure) Fail(FResultParameters.Result, &FProductList);
      return true;
    case WM_SCAN_SUCCESS:
      ScanSucceeded();
      return true;
    case WM_SCAN_STOPPED:
      if (OnScanStopped) OnScanStopped();
      return true;
    case WM_SCAN_PROGRESS:
      if (OnScanProgress) OnScanProgress();
      return true;
    case WM_SCAN_FAILURE:
      FOstrel->UpdateGetFailure(&FResultParameters);
      if (OnFailure) Fail(FResultParameters.Result, &FProductList);
      return true;
    case WM_PROG_LOAD:
      if (OnProgLoad) OnProgLoad();
      return true;
    case WM_PROG_CONNECT:
      if (OnProgConnect) OnProgConnect();
      return true;
    case WM_PROG_ENTER_PROGRAMMING:
      if (OnProgEnterProgramming) OnProgEnterProgramming();
      return true;
    case WM_PROG_WAIT_FOR_CALL_BACK:
      if (OnProgWaitForCallBack) OnProgWaitForCallBack();
      return true;
    case WM_PROG_EXIT_PROGRAMMING:
      if (OnProgExitProgramming) OnProgExitProgramming();
      return true;
    case WM_PROG_DISCONNECT:
      if (OnProgDisconnect) OnProgDisconnect();
      return true;
    case WM_PROG_VERSION: {
      TProductInfoList list;
      TVersion version;
      platform::TStringList serials;
      bool cancelled = false;
      try {
        FOstrel->UpdateGetProgVersion(&list, &version, &serials);
        if (OnProgVersion) OnProgVersion(list, version, serials, cancelled);
      } catch (...) {
        cancelled = true;
      }
      if (!cancelled) FOstrel->UpdateProgOnVersionReturn(&list);
      FOstrel->UpdateProgOnVersionResult(cancelled);
      return true;
    }
    case WM_PROG_SELECT_PART:
      return true;
    case WM_PROG_FORMAT:
    case WM_PROG_VALIDATE_PROGRAMMING: {
      // The list is the notification's; the handler gets a copy of it.
      // A copy per notification: a handler that waits in a modal loop keeps
      // its own while later notifications arrive.
      const auto* list = reinterpret_cast<const TProductInfoList*>(m.WParam);
      TProductInfoList copy;
      if (list) copy.Assign(*list);
      auto& event = m.Msg == WM_PROG_FORMAT ? OnProgFormat : OnProgValidateProgramming;
      if (event) event(list ? &copy : nullptr, int32_t(m.LParam));
      return true;
    }
    case WM_PROG_VALIDATE_FORMAT:
      // This one carries two numbers, no list.
      if (OnProgValidateFormat) OnProgValidateFormat(nullptr, int32_t(m.LParam));
      return true;
    case WM_PROG_MODULE_ACCESS: {
      const auto* access = reinterpret_cast<const ostrel::TModuleAccess*>(m.WParam);
      const ostrel::TModuleAccess copy = access ? *access : ostrel::TModuleAccess();
      if (OnProgModuleAccess) OnProgModuleAccess(copy);
      return true;
    }
    case WM_PROG_INITIALIZE:
      if (OnProgInitialize) OnProgInitialize(int32_t(m.WParam));
      return true;
    case WM_PROG_INITIALIZE_TOTAL:
      if (OnProgInitializeTotal) OnProgInitializeTotal(int32_t(m.WParam));
      return true;
    case WM_PROG_SUCCESS:
      ReplaceProductList();
      if (OnProgSuccess) OnProgSuccess(FProductList);
      return true;
    case WM_PROG_STOPPED:
      ReplaceProductList();
      if (OnProgStopped) OnProgStopped(FProductList);
      return true;
    case WM_PROG_LOGIN: {
      const uint8_t type = FProductList.Count() > 0 ? LoginType(*FProductList.GetProductInfo(0)) : 0;
      if (OnProgLoginLater) {
        OnProgLoginLater(TLoginType(type));
        return true;
      }
      if (type == 1) LoginID = LoginPS = "    ";
      else if (type == 2) LoginID = LoginPS = Settings.PanelDefaultCode;
      bool cancelled = false, remember = false;
      try {
        if (OnLogin) OnLogin(LoginID, LoginPS, TLoginType(type), remember, cancelled);
      } catch (...) {
        cancelled = true;
      }
      LoginID = BlanksToZero(LoginID);
      LoginPS = BlanksToZero(LoginPS);
      FOstrel->UpdateProgOnLoginResult(LoginID, LoginPS, cancelled);
      return true;
    }
    case WM_SHOW_PROGRESS:
      if (OnShowProgress) OnShowProgress(m.WParam != 0);
      return true;
    case WM_PROG_LANGUAGE_SET: {
      const auto* productSet = reinterpret_cast<const TLanguageSet*>(m.WParam);
      const auto* fileSet = reinterpret_cast<const TLanguageSet*>(m.LParam);
      if (productSet) FProductLanguageSet.Assign(*productSet);
      if (fileSet) FFileLanguageSet.Assign(*fileSet);
      // Nobody to ask: the library is told to cancel rather than left waiting.
      bool cancelled = !OnProgLanguageSet;
      try {
        if (OnProgLanguageSet) OnProgLanguageSet(FProductLanguageSet, FFileLanguageSet, cancelled);
      } catch (...) {
        cancelled = true;
      }
      FOstrel->UpdateProgOnLanguageSetResult(&FProductLanguageSet, &FFileLanguageSet, cancelled);
      return true;
    }
    case WM_TIME_START:
      if (OnTimeStart) OnTimeStart(int32_t(m.LParam));
      return true;
    case WM_TIME:
      if (OnTime) OnTime(int32_t(m.LParam));
      return true;
    case WM_TIME_STOP:
      if (OnTimeStop) OnTimeStop();
      return true;
    case WM_LOGIN: {
      bool cancelled = false;
      // wParam 1: a call-back's caller to be taken or not, named by the library.
      LoginCaller.clear();
      if (m.WParam == 1) {
        TComParameters caller;
        if (FOstrel->UpdateGetConnectionParams(&caller) == platform::S_OK)
          LoginCaller = "caller " + caller.ModuleAddress.Text.str() + ", serial " + caller.PanelSerial.str();
      }
      if (FNewConnection) {
        LoginID = Settings.NetworkUser;
        LoginPS = Settings.GprsPassword;
        bool remember = false;
        try {
          if (OnLogin) OnLogin(LoginID, LoginPS, TLoginType::logCN, remember, cancelled);
        } catch (...) {
          cancelled = true;
        }
        // What the user answered is the password from now on, and the owner
        // keeps it in its settings.
        if (!cancelled) {
          Settings.GprsPassword = LoginPS;
          if (Host.GprsPasswordStored) Host.GprsPasswordStored(LoginPS);
        }
      }
      LoginCaller.clear();
      FOstrel->UpdateProgOnLoginResult(LoginID, LoginPS, cancelled);
      return true;
    }
    case WM_MODULE_LIST_RETREIVAL_SUCCESS:
      ModuleListRetrieved(true);
      return true;
    case WM_MODULE_LIST_RETREIVAL_FAILURE:
      ModuleListRetrieved(false);
      return true;
    case WM_MODULE_LIST_RETREIVAL_STOPPED:
      FOstrel->UpdateLogout();
      CloseConnection(false);
      Stop();
      if (OnModuleListRetreivalStopped) OnModuleListRetreivalStopped();
      return true;
    case WM_LOGIN_SUCCESSFULL:
    case WM_INCOMING_TCP_CONNECTION_START_UPGRADE: {
      const HRESULT hr = HRESULT(int64_t(m.WParam));
      if (platform::Succeeded(hr)) {
        auto& event = m.Msg == WM_LOGIN_SUCCESSFULL ? OnLoginSuccessfull : OnIncomingTCPConnectionStartUpgrade;
        if (event) event();
      } else {
        Fail(HResultToFailureCode(hr));
        // A refused log-in leaves nothing to work with: the owner ends the
        // connection, as its Disconnect does.
        if (Host.NetworkLoginRefused) Host.NetworkLoginRefused();
      }
      return true;
    }
    case WM_SOCKET_CLOSED:
      Stop();
      if (OnSocketClosed) OnSocketClosed();
      return true;
    case WM_IP_MODULE_LOCATE_COMPLETED:
      FOstrel->UpdateGetLocateIPModuleString(&LocateIPModuleList);
      if (OnIPModuleLocateCompleted) OnIPModuleLocateCompleted(m);
      return true;
    case WM_QUILLON_RETRIEVING_DATA_TO_SEND: {
      Log("TUpdateManager.WndProc: ======= WM_QUILLON_RETRIEVING_DATA_TO_SEND ========");
      platform::TMemoryStream stream;
      FOstrel->UpdateQuillonRetrievingDataToSend(&stream);
      if (FGen) {
        std::vector<uint8_t> bytes(size_t(stream.Size()));
        stream.SetPosition(0);
        if (!bytes.empty()) stream.ReadBuffer(bytes.data(), int64_t(bytes.size()));
        FGen->SendPassThrough(bytes, uint8_t(m.WParam));
      }
      return true;
    }
    case WM_GPRS_CALL_BACK_REQUESTED:
      Disconnect(true, true, false);
      return true;
    case WM_MODULE_LIST_RETREIVAL_CONTINUE: {
      // Nobody to ask: cancelled, so the library does not wait for ever.
      bool cancelled = !OnModuleListRetreivalContinue;
      try {
        if (OnModuleListRetreivalContinue) OnModuleListRetreivalContinue(cancelled);
      } catch (...) {
        cancelled = true;
      }
      FOstrel->UpdateProgOnVersionResult(cancelled);
      return true;
    }
    case WM_GPRS_SCAN_REQUESTED:
      if (Host.RestartScan) Host.RestartScan();
      return true;
    case WM_GPRS_PROG_REQUESTED:
      if (Host.RestartTransfer) Host.RestartTransfer();
      return true;
    case WM_OPEN_SERIAL_PORT: {
      // Posted: the record at wParam goes on changing; this post's own state
      // and value travel in lParam.
      if (OnOpenSerialPort) {
        TOpenComPort port;
        port.Ports.push_back(FComParameters.Port);
        port.Value1 = int32_t(uint32_t(m.LParam) >> 16);
        port.Value2 = int32_t(int16_t(uint16_t(uint32_t(m.LParam) & 0xFFFF)));
        OnOpenSerialPort(port);
      }
      return true;
    }
    case WM_SCAN_MULTI_SUCCESS:
      FOstrel->UpdateGetScanResult(&FScanResult);
      if (OnScanMultiSuccess) OnScanMultiSuccess(FScanResult);
      return true;
    case WM_SCAN_MULTI_FAILURE:
      FOstrel->UpdateGetFailure(&FResultParameters);
      if (OnScanMultiFailure) OnScanMultiFailure(FResultParameters);
      return true;
    case WM_SCAN_MULTI_STOPPED:
      if (OnScanMultiStopped) OnScanMultiStopped();
      return true;
    case WM_SCAN_MULTI_PROGRESS:
      if (OnScanMultiProgress) OnScanMultiProgress();
      return true;
    case WM_AUDIO_VERSION: {
      const auto* layouts = reinterpret_cast<const TAudioLayoutList*>(m.WParam);
      if (layouts) FAudioLayoutList.Assign(*layouts);
      bool cancelled = false;
      try {
        if (OnAudioVersion) OnAudioVersion(FAudioLayoutList, cancelled);
      } catch (...) {
        cancelled = true;
      }
      FOstrel->UpdateOnAudioVersionResult(&FAudioLayoutList, cancelled);
      return true;
    }
    case WM_PUBLIC_IP_ADDRESS_RETRIEVED: {
      const HRESULT hr = HRESULT(int64_t(m.WParam));
      char text[128];
      if (platform::Succeeded(hr)) {
        const HRESULT got = FOstrel->UpdateGetConnectionParams(&FComParameters);
        if (platform::Succeeded(got)) {
          if (OnPublicIPAddressRetrieved) OnPublicIPAddressRetrieved(FComParameters.CallbackAddress.Text.str());
        } else {
          std::snprintf(text, sizeof text,
                        "TUpdateManager.WndProc - WM_PUBLIC_IP_ADDRESS_RETRIEVED; GetConnectionParameters FAILED "
                        "with %.8x ",
                        uint32_t(got));
          platform::OutputDebugString(text);
        }
      } else {
        std::snprintf(text, sizeof text,
                      "TUpdateManager.WndProc - WM_PUBLIC_IP_ADDRESS_RETRIEVED; Query FAILED with %.8x ",
                      uint32_t(hr));
        platform::OutputDebugString(text);
        Fail(kFailPublicAddress);
      }
      return true;
    }
    default:
      return false;
  }
}

}  // namespace kestrel
