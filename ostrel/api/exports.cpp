// The exported functions: each takes the library lock (unless it needs
// none), writes its entry and exit lines, forwards to the update singleton
// or the connection manager, and lets no exception out.
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include <algorithm>

#include "ostrel/api/connectioncn.h"
#include "ostrel/api/connectioncnex.h"
#include "ostrel/api/library.h"
#include "ostrel/api/ostrelapi.h"
#include "ostrel/api/update.h"
#include "ostrel/firmware/com.h"
#include "ostrel/firmware/gprsconnection.h"
#include "ostrel/firmware/hexfile.h"
#include "ostrel/firmware/ipconnection.h"
#include "ostrel/firmware/producttext.h"
#include "ostrel/firmware/serialconnection.h"
#include "ostrel/firmware/sourcereaders.h"

using namespace ostrel;

namespace {

platform::TCriticalSection* gLibraryLock = nullptr;

std::string Text(const OstrelShortString* s) { return s ? s->str() : std::string(); }

// The path from exactly `length` characters (none for a negative length).
std::string PathOf(const char* path, int32_t length) {
  if (!path || length <= 0) return {};
  return std::string(path, size_t(length));
}

// Runs f under the library lock between "<name>::Enter" and "<name>::Leave";
// without the singleton, or when f raises, the result is `none`.
template <class R, class F>
R Locked(const char* name, R none, F&& f) {
  if (!gLibraryLock) return none;
  std::lock_guard<platform::TCriticalSection> g(*gLibraryLock);
  DebugOutputTime(std::string(name) + "::Enter");
  R result = none;
  try {
    if (GUpdate && GCon) result = f(*GUpdate);
  } catch (const std::exception& e) {
    DebugOutputTime(std::string(name) + " exception: " + e.what());
    result = none;
  } catch (...) {
    result = none;
  }
  DebugOutputTime(std::string(name) + "::Leave");
  return result;
}

template <class F>
void LockedVoid(const char* name, F&& f) {
  Locked<int>(name, 0, [&](TUpdate& u) {
    f(u);
    return 0;
  });
}

// Under the lock, without lines.
template <class R, class F>
R Quiet(R none, F&& f) {
  if (!gLibraryLock) return none;
  std::lock_guard<platform::TCriticalSection> g(*gLibraryLock);
  try {
    if (GUpdate && GCon) return f(*GUpdate);
  } catch (...) {
  }
  return none;
}

// Without the lock: for what reads only the host's file and no library
// state, so that a long read never holds up the host's other calls.
template <class R, class F>
R Unlocked(R none, F&& f) {
  if (!gLibraryLock) return none;
  try {
    return f();
  } catch (...) {
  }
  return none;
}

TConnection* Current() { return GCon ? GCon->GetConnection() : nullptr; }

}  // namespace

namespace ostrel {

void OstrelLibraryLoad() {
  if (GUpdate) return;
  // What the unload still uses is made first, so that it is freed after it.
  TProtocol::WaitAllGone(0);
  DefaultProductContext();
  InstallHexLoader();
  InstallSourceReaders();
  // Every connection class by its registration here: a static object that
  // registers itself is dropped by the linker when nothing else refers to its unit.
  RegisterSerialConnection();
  RegisterIPConnection();
  RegisterGPRSConnection();
  RegisterNetworkConnection();
  RegisterNetworkConnectionEx();
  new TUpdate();
  new TConnectionManager();
  gLibraryLock = new platform::TCriticalSection();
}

void OstrelLibraryUnload() {
  DebugOutputTime("OstrelAPI.finalization::Enter");
  delete gLibraryLock;
  gLibraryLock = nullptr;
  DebugOutputTime("OstrelAPI.finalization::Leave");
  // Everything that runs ends before the records and managers go.
  if (GUpdate) GUpdate->Stop();
  if (GUpdate) GUpdate->TerminateUpdate();
  if (GUpdate) GUpdate->SwitchProductSlot();
  if (GUpdate) GUpdate->SwitchProductSlot();
  if (GCon) GCon->CloseConnection(true, 10000);
  delete GCon;
  // The threads stopped on the way free themselves; their code is ours.
  TProtocol::WaitAllGone(60000);
  platform::TThread::WaitForSelfDeletions(60000);
  ReleaseNetworkLibrary();
  GCon = nullptr;
  delete GUpdate;
  GUpdate = nullptr;
}

}  // namespace ostrel

// ---- set-up, ports and baud rates ----

void UpdateInitialize(platform::HWND hostWindow) {
  LockedVoid("UpdateInitialize", [&](TUpdate& u) { u.SetHostWindow(hostWindow); });
}

int32_t UpdateFindPort() { return Quiet<int32_t>(0, [](TUpdate&) { return FindPorts(); }); }
int32_t UpdateGetPortCount() { return Quiet<int32_t>(0, [](TUpdate&) { return GetPortCount(); }); }
int32_t UpdateGetPort(int32_t index) { return Quiet<int32_t>(-1, [&](TUpdate&) { return GetPortNumber(index); }); }
int32_t UpdateGetPortIndex(int32_t port) { return Quiet<int32_t>(-1, [&](TUpdate&) { return GetPortIndex(port); }); }
int32_t UpdateGetBaudCount() { return Quiet<int32_t>(0, [](TUpdate&) { return GetBaudCount(); }); }
int32_t UpdateGetBaud(int32_t index) { return Quiet<int32_t>(-1, [&](TUpdate&) { return GetBaudRate(index); }); }
int32_t UpdateGetBaudIndex(int32_t rate) {
  return Quiet<int32_t>(-1, [&](TUpdate&) { return GetBaudRateIndex(rate); });
}

void UpdateStopComPortOpening() {
  LockedVoid("UpdateStopComPortOpening", [](TUpdate& u) { u.StopComPortOpening(); });
}

// ---- scan ----

uint8_t UpdateScan(TComParameters* parameters, TSystemPort* ports) {
  return Locked<uint8_t>("UpdateScan", 3, [&](TUpdate& u) {
    const uint8_t result = u.ScanPorts(parameters, ports);
    DebugOutputTime(result == 2 ? "After GUpdateScan success" : "After GUpdateScan NO success");
    return result;
  });
}

void UpdateGetScanProgress(TScanProgress* progress) {
  LockedVoid("UpdateGetScanProgress", [&](TUpdate& u) { u.GetScanProgress(progress); });
}

void UpdateGetScanResult(TScanResult* result) {
  LockedVoid("UpdateGetScanResult", [&](TUpdate& u) { u.GetScanResult(result); });
}

void UpdateSuspendScan() { LockedVoid("UpdateSuspendScan", [](TUpdate& u) { u.SuspendScan(); }); }
void UpdateResumeScan() { LockedVoid("UpdateResumeScan", [](TUpdate& u) { u.ResumeScan(); }); }

TProductInfo* UpdateScanGetResult() {
  return Locked<TProductInfo*>("UpdateScanGetResult", nullptr, [](TUpdate& u) { return u.GetScanProductInfo(); });
}

TProductInfo* UpdateScanGetInterface() {
  return Locked<TProductInfo*>("UpdateScanGetInterface", nullptr,
                               [](TUpdate& u) { return u.GetScanInterfaceInfo(); });
}

uint8_t UpdateScanMulti(TComParameters* parameters, const int32_t* ports, int32_t count) {
  return Locked<uint8_t>("UpdateScanMulti", 3, [&](TUpdate& u) { return u.ScanMulti(parameters, ports, count); });
}

void UpdateSuspendMultiScan() { LockedVoid("UpdateSuspendMultiScan", [](TUpdate& u) { u.SuspendMultiScan(); }); }
void UpdateResumeMultiScan() { LockedVoid("UpdateResumeMultiScan", [](TUpdate& u) { u.ResumeMultiScan(); }); }

TProductInfo* UpdateScanMultiGetResult() {
  return Locked<TProductInfo*>("UpdateScanMultiGetResult", nullptr,
                               [](TUpdate& u) { return u.GetScanMultiProductInfo(); });
}

void UpdateGetFailure(TResultParameters* failure) {
  LockedVoid("UpdateGetFailure", [&](TUpdate& u) { u.GetFailure(failure); });
}

// ---- product information and file matching ----

void UpdateGetProductInfo(TProductInfo* info, uint8_t variant) {
  LockedVoid("UpdateGetProductInfo", [&](TUpdate& u) {
    GCon->FProductInfoFlag = variant;
    u.GetProductInfo(info);
  });
}

bool UpdateAddProduct(TProductInfo* info, const OstrelShortString* name) {
  return Locked<bool>("UpdateAddProduct", false, [&](TUpdate& u) { return u.AddProduct(info, Text(name)); });
}

bool UpdateProductMatchCUF(TVersion* version, uint8_t family, uint8_t productCode, const char* path, int32_t length,
                           const OstrelShortString*, uint8_t major, uint8_t minor) {
  return Unlocked<bool>(false, [&] {
    return TUpdate::ProductMatchCUF(version, family, productCode, PathOf(path, length), major, minor);
  });
}

bool UpdateProductMatchCEF(TVersion* version, uint8_t family, uint8_t productCode, const char* path,
                           int32_t length) {
  return Unlocked<bool>(false, [&] {
    return TUpdate::ProductMatchCEF(version, family, productCode, PathOf(path, length));
  });
}

uint8_t UpdateGetCurrentProtocolID() {
  return Locked<uint8_t>("UpdateGetCurrentProtocolID", 0, [](TUpdate&) { return GCon->FCurrentProtocolID; });
}

// ---- programming and the host's answers ----

uint8_t UpdateProg(TComParameters* parameters, const char* path, int32_t length, TProductInfoList* products) {
  return Locked<uint8_t>("UpdateProg", 3,
                         [&](TUpdate& u) { return u.Prog(parameters, PathOf(path, length), products); });
}

void UpdateGetProgVersion(TProductInfoList* products, TVersion* version, platform::TStringList* serials) {
  LockedVoid("UpdateGetProgVersion", [&](TUpdate& u) { u.GetProgVersion(products, version, serials); });
}

void UpdateProgOnVersionReturn(TProductInfoList* products) {
  LockedVoid("UpdateProgOnVersionReturn", [&](TUpdate& u) { u.SetVersionReturn(products); });
}

void UpdateProgOnVersionResult(bool cancel) {
  LockedVoid("UpdateProgOnVersionResult", [&](TUpdate& u) { u.SetVersionAnswer(cancel); });
}

void UpdateProgOnLoginResult(const OstrelShortString* user, const OstrelShortString* password, bool cancelled) {
  LockedVoid("UpdateProgOnLoginResult",
             [&](TUpdate& u) { u.SetLoginAnswer(Text(user), Text(password), cancelled); });
}

void UpdateProgOnCallBackResult(bool flag) {
  LockedVoid("UpdateProgOnCallBackResult", [&](TUpdate& u) { u.SetCallBackAnswer(flag); });
}

void UpdateProgOnLanguageResult(bool flag) {
  LockedVoid("UpdateProgOnLanguageResult", [&](TUpdate& u) { u.SetLanguageAnswer(flag); });
}

void UpdateProgOnLanguageSetResult(TLanguageSet* first, TLanguageSet* second, bool flag) {
  LockedVoid("UpdateProgOnLanguageSetResult", [&](TUpdate& u) { u.SetLanguageSetAnswer(first, second, flag); });
}

void UpdateOnAudioVersionResult(TAudioLayoutList* layouts, bool cancel) {
  LockedVoid("UpdateOnAudioVersionResult", [&](TUpdate& u) { u.SetAudioVersionAnswer(layouts, cancel); });
}

TProductInfoList* UpdateProgGetResultRef() {
  return Locked<TProductInfoList*>("UpdateProgGetResultRef", nullptr,
                                   [](TUpdate& u) { return u.GetProgResultList(); });
}

void UpdateStop() {
  LockedVoid("UpdateStop", [](TUpdate& u) {
    u.Stop();
    std::lock_guard<platform::TCriticalSection> g(GCon->Lock());
    if (TConnection* connection = Current()) connection->FWaitingCallBack = 0;
  });
}

void UpdateTerminateUpdate() { LockedVoid("UpdateTerminateUpdate", [](TUpdate& u) { u.TerminateUpdate(); }); }

// ---- network modules, log-in and module lists ----

bool UpdateLogin(const OstrelShortString* user, const OstrelShortString* password) {
  return Locked<bool>("UpdateLogin", false, [&](TUpdate& u) { return u.Login(Text(user), Text(password), 1); });
}

bool UpdateLoginV2(const OstrelShortString* user, const OstrelShortString* password) {
  return Locked<bool>("UpdateLoginV2", false, [&](TUpdate& u) { return u.LoginV2(Text(user), Text(password)); });
}

bool UpdateLoginUnified(const OstrelShortString* user, const OstrelShortString* password, uint8_t flag) {
  return Locked<bool>("UpdateLoginUnified", false,
                      [&](TUpdate& u) { return u.LoginUnified(Text(user), Text(password), flag) == 2; });
}

bool UpdateOpenListeningSocketUnified(const OstrelShortString* user, const OstrelShortString* password,
                                      uint8_t flag) {
  return Locked<bool>("UpdateOpenListeningSocketUnified", false,
                      [&](TUpdate& u) { return u.OpenListeningSocketUnified(Text(user), Text(password), flag); });
}

bool UpdateLogout() {
  return Locked<bool>("UpdateLogout", false, [](TUpdate& u) { return u.Logout(); });
}

void UpdateInitiateModuleListRetreival(int32_t first, int32_t last, const OstrelShortString* text1,
                                       const OstrelShortString* text2, uint8_t flag) {
  LockedVoid("UpdateInitiateModuleListRetreival",
             [&](TUpdate& u) { u.InitiateModuleListRetreival(first, last, flag, Text(text1), Text(text2)); });
}

void UpdateGetModuleList(TCNModuleList* list) {
  LockedVoid("UpdateGetModuleList", [&](TUpdate& u) {
    if (!list || !u.HasModuleList()) return;
    platform::Sleep(2000);
    u.GetModuleList(list);
  });
}

void UpdateCloseConnectionCN(bool all) {
  LockedVoid("UpdateCloseConnectionCN", [&](TUpdate& u) { u.CloseConnectionCN(all); });
}

void UpdateConnectionTerminateThread() {
  LockedVoid("ConnectionTerminateThread", [](TUpdate& u) { u.TerminateConnectionThread(); });
}

void UpdateEnableKeepAlive(bool flag) {
  LockedVoid("UpdateEnableKeepAlive", [&](TUpdate&) {
    GCon->FKeepAliveEnabled = flag ? 1 : 0;
    std::lock_guard<platform::TCriticalSection> g(GCon->Lock());
    TConnection* connection = Current();
    if (!connection) return;
    // The heart-beat message belongs to the network-library connection.
    if (connection->FConnectionType == ctNetwork && !flag) return;
    connection->FWaitingCallBack = 0;
  });
}

void UpdateSetIPModuleInfo(TIPModuleInfoObject* info) {
  LockedVoid("UpdateSetIPModuleInfo", [&](TUpdate&) {
    if (info) GCon->FIPModuleInfo.Assign(*info);
  });
}

platform::HRESULT UpdateGetConnectionParams(TComParameters* parameters) {
  return Locked<platform::HRESULT>("UpdateGetConnectionParams", platform::E_FAIL,
                                   [&](TUpdate& u) { return u.GetConnectionParams(parameters); });
}

// ---- IP-module location ----

void UpdateLocateIPModules() { LockedVoid("UpdateLocateIPModules", [](TUpdate& u) { u.LocateIPModules(); }); }

void UpdateGetLocateIPModuleString(std::u16string* text) {
  LockedVoid("UpdateGetLocateIPModuleString", [&](TUpdate& u) { u.GetLocateIPModuleString(text); });
}

// ---- GPRS call-back and pass-through data ----

platform::HRESULT InitAutomaticGPRSCallback(TComParameters* parameters) {
  try {
    if (!GCon || !parameters || parameters->Medium != mdNetworkListener) return platform::E_FAIL;
    if (GCon->OpenConnection(*parameters) != resSuccess) return platform::E_FAIL;
    TConnectionRef listener;
    {
      std::lock_guard<platform::TCriticalSection> g(GCon->Lock());
      listener = TConnectionRef(GCon->CallBackConnection());
    }
    auto* cn = dynamic_cast<TConnectionCNEx*>(listener.get());
    if (!cn) return platform::E_FAIL;
    return static_cast<platform::HRESULT>(cn->AutomaticGPRSCallback());
  } catch (...) {
    return platform::E_FAIL;
  }
}

platform::HRESULT UpdateGPRSModuleCallBackRequest() {
  return Locked<platform::HRESULT>("UpdateGPRSModuleCallBackRequest", platform::E_FAIL,
                                   [](TUpdate& u) { return u.GPRSModuleCallBackRequest(); });
}

platform::HRESULT UpdateGPRSCallBack_LogoutToPrepareTCPUpgrade() {
  return Locked<platform::HRESULT>("UpdateGPRSCallBack_LogoutToPrepareTCPUpgrade", platform::E_FAIL,
                                   [](TUpdate& u) { return u.GPRSCallBack_LogoutToPrepareTCPUpgrade(); });
}

void UpdateQuillonRetrievingDataToSend(platform::TStream* stream) {
  if (!gLibraryLock) return;
  std::lock_guard<platform::TCriticalSection> g(*gLibraryLock);
  try {
    int64_t waiting = 0;
    if (GCon) {
      if (const TConnectionRef connection = GCon->Current()) waiting = connection->FBufferOut.Size();
    }
    DebugOutputTime("UpdateQuillonRetrievingDataToSend::Enter, GCon.Connection.BufferOut.Size: " +
                    std::to_string(waiting) + " Stream.Size: " + std::to_string(stream ? stream->Size() : 0));
    if (GUpdate && GCon) TConnectionGPRS::RetrieveDataToSend(*GCon, stream);
  } catch (...) {
  }
  DebugOutputTime("UpdateQuillonRetrievingDataToSend::Leave");
}

void UpdateQuillonPassingDataReceived(platform::TStream* stream) {
  LockedVoid("UpdateQuillonPassingDataReceived", [&](TUpdate&) {
    if (!stream) return;
    std::vector<uint8_t> data(size_t(std::max<int64_t>(0, stream->Size())));
    stream->SetPosition(0);
    if (!data.empty()) stream->ReadBuffer(data.data(), int64_t(data.size()));
    TConnectionGPRS::PassDataReceived(*GCon, data.data(), int64_t(data.size()));
  });
}
