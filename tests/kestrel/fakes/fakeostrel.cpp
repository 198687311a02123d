// A stand-in for the update library: every exported function records its
// call (name and plain arguments) and returns a scripted value; scripted
// notifications reach the host window from a worker thread, sent with a
// time-out as the real library's are, or posted. Built several times with
// version scripts that leave out chosen names.
#include "tests/kestrel/fakes/fakeostrel.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "tests/kestrel/fakes/fakelibrary.h"

#include "ostrel/api/ostrelapi.h"
#include "ostrel/firmware/cnmodules.h"

namespace {

using namespace fakelib;

TFake gFake;

std::string Text(const OstrelShortString* s) { return s ? s->str() : std::string("null"); }
using fakelib::Text;

// Records the call, then starts its script.
void Called(const char* name, const std::string& args = std::string()) {
  gFake.Record(std::string(name) + "(" + args + ")");
  gFake.Trigger(name);
}

ostrel::TProductInfo& ScanProduct() {
  static ostrel::TProductInfo info;
  return info;
}
ostrel::TProductInfoList& ResultList() {
  static ostrel::TProductInfoList list;
  return list;
}
ostrel::TProductInfo& InterfaceProduct() {
  static ostrel::TProductInfo info;
  return info;
}
ostrel::TScanResult& ScanResultRecord() {
  static ostrel::TScanResult result;
  return result;
}
ostrel::TProductInfoList& VersionList() {
  static ostrel::TProductInfoList list;
  return list;
}
// What UpdateGetProductInfo fills in, by serial number: family and product code.
std::map<std::string, std::pair<uint8_t, uint8_t>>& ProductCodes() {
  static std::map<std::string, std::pair<uint8_t, uint8_t>> codes;
  return codes;
}
// What UpdateGetModuleList hands out.
ostrel::TCNModuleList& ModuleList() {
  static ostrel::TCNModuleList list;
  return list;
}
// Serial numbers whose product information keeps its second processor.
std::set<std::string>& KeepsSecond() {
  static std::set<std::string> serials;
  return serials;
}
// Whether the match functions read the file: it matches when it begins with
// "CUF F=<family> P=<product>" (or "CEF ..."), the codes as two hex digits.
std::atomic<bool> gMatchByContent{false};
bool ContentMatches(const char* kind, const char* path, int32_t length, uint8_t family, uint8_t product) {
  char expected[32];
  std::snprintf(expected, sizeof expected, "%s F=%.2X P=%.2X", kind, family, product);
  FILE* f = std::fopen(std::string(path ? path : "", size_t(path ? length : 0)).c_str(), "rb");
  if (!f) return false;
  char head[32] = {};
  const size_t n = std::fread(head, 1, std::strlen(expected), f);
  std::fclose(f);
  return n == std::strlen(expected) && std::memcmp(head, expected, n) == 0;
}
std::mutex& RecordLock() {
  static std::mutex lock;
  return lock;
}

// The devices FakeOstrelSetMultiScan attached, by COM port.
struct TAttached {
  uint32_t Baud = 0;
  std::shared_ptr<ostrel::TProductInfo> Product;
};
std::map<int32_t, TAttached>& Attached() {
  static std::map<int32_t, TAttached> attached;
  return attached;
}
bool& MultiScanAnswers() {
  static bool on = false;
  return on;
}

// A multi-port scan of `port` finds what is attached there (7034) or nothing (7035).
void AnswerMultiScan(int32_t port) {
  std::unique_lock<std::mutex> g(RecordLock());
  if (!MultiScanAnswers()) return;
  auto it = Attached().find(port);
  ScanResultRecord().Port = uint32_t(port);
  const bool found = it != Attached().end();
  if (found) {
    ScanResultRecord().BaudRate = it->second.Baud;
    ScanProduct().Assign(*it->second.Product);
  }
  g.unlock();
  gFake.Post({TFakeNotification{found ? 7034u : 7035u, 0, 0, 0}});
}

}  // namespace

// ---- the update library's functions ----

void UpdateInitialize(platform::HWND hostWindow) {
  gFake.SetHost(hostWindow);
  Called("UpdateInitialize", Num(hostWindow));
}
int32_t UpdateFindPort() { return Called("UpdateFindPort"), gFake.Result("UpdateFindPort", 0); }
int32_t UpdateGetPortCount() { return Called("UpdateGetPortCount"), gFake.Result("UpdateGetPortCount", 0); }
int32_t UpdateGetPort(int32_t index) { return Called("UpdateGetPort", Num(index)), gFake.Result("UpdateGetPort", 0); }
int32_t UpdateGetPortIndex(int32_t port) {
  return Called("UpdateGetPortIndex", Num(port)), gFake.Result("UpdateGetPortIndex", -1);
}
int32_t UpdateGetBaudCount() { return Called("UpdateGetBaudCount"), gFake.Result("UpdateGetBaudCount", 0); }
int32_t UpdateGetBaud(int32_t index) { return Called("UpdateGetBaud", Num(index)), gFake.Result("UpdateGetBaud", 0); }
int32_t UpdateGetBaudIndex(int32_t rate) {
  return Called("UpdateGetBaudIndex", Num(rate)), gFake.Result("UpdateGetBaudIndex", -1);
}
void UpdateStopComPortOpening() { Called("UpdateStopComPortOpening"); }

uint8_t UpdateScan(ostrel::TComParameters* parameters, ostrel::TSystemPort* ports) {
  Called("UpdateScan", Join({Object(parameters), Object(ports)}));
  return uint8_t(gFake.Result("UpdateScan", 2));
}
void UpdateGetScanProgress(ostrel::TScanProgress* progress) { Called("UpdateGetScanProgress", Object(progress)); }
void UpdateGetScanResult(ostrel::TScanResult* result) {
  Called("UpdateGetScanResult", Object(result));
  std::lock_guard<std::mutex> g(RecordLock());
  if (result) result->Assign(ScanResultRecord());
}
void UpdateSuspendScan() { Called("UpdateSuspendScan"); }
ostrel::TProductInfo* UpdateScanGetResult() { return Called("UpdateScanGetResult"), &ScanProduct(); }
ostrel::TProductInfo* UpdateScanGetInterface() { return Called("UpdateScanGetInterface"), &InterfaceProduct(); }
void UpdateResumeScan() { Called("UpdateResumeScan"); }
uint8_t UpdateScanMulti(ostrel::TComParameters* parameters, const int32_t* ports, int32_t count) {
  std::string list;
  for (int32_t i = 0; ports && i < count; ++i) list += (i ? " " : "") + Num(ports[i]);
  Called("UpdateScanMulti", Join({Object(parameters), list}));
  AnswerMultiScan(ports && count > 0 ? ports[0] : 0);
  return uint8_t(gFake.Result("UpdateScanMulti", 2));
}
void UpdateSuspendMultiScan() { Called("UpdateSuspendMultiScan"); }
ostrel::TProductInfo* UpdateScanMultiGetResult() { return Called("UpdateScanMultiGetResult"), &ScanProduct(); }
void UpdateResumeMultiScan() { Called("UpdateResumeMultiScan"); }
void UpdateGetFailure(ostrel::TResultParameters* failure) {
  Called("UpdateGetFailure", Object(failure));
  if (failure) failure->Result = uint8_t(gFake.Result("UpdateGetFailure", 0));
}

void UpdateGetProductInfo(ostrel::TProductInfo* info, uint8_t variant) {
  Called("UpdateGetProductInfo", Join({Object(info), Num(variant)}));
  std::lock_guard<std::mutex> g(RecordLock());
  if (!info) return;
  if (KeepsSecond().count(info->SerialNumber.str())) info->ProductFlag1 = 1;
  auto it = ProductCodes().find(info->SerialNumber.str());
  if (it == ProductCodes().end()) return;
  info->FamilyCode = it->second.first;
  info->ProductCode = it->second.second;
}
bool UpdateAddProduct(ostrel::TProductInfo* info, const OstrelShortString* name) {
  Called("UpdateAddProduct", Join({Object(info), Text(name)}));
  return gFake.Result("UpdateAddProduct", 0) != 0;
}
bool UpdateProductMatchCUF(ostrel::TVersion* version, uint8_t family, uint8_t productCode, const char* path,
                           int32_t length, const OstrelShortString* serial, uint8_t major, uint8_t minor) {
  Called("UpdateProductMatchCUF", Join({Object(version), Num(family), Num(productCode), Text(path, length),
                                        Num(length), Text(serial), Num(major), Num(minor)}));
  if (gMatchByContent) return ContentMatches("CUF", path, length, family, productCode);
  return gFake.Result("UpdateProductMatchCUF", 0) != 0;
}
bool UpdateProductMatchCEF(ostrel::TVersion* version, uint8_t family, uint8_t productCode, const char* path,
                           int32_t length) {
  Called("UpdateProductMatchCEF",
         Join({Object(version), Num(family), Num(productCode), Text(path, length), Num(length)}));
  if (gMatchByContent) return ContentMatches("CEF", path, length, family, productCode);
  return gFake.Result("UpdateProductMatchCEF", 0) != 0;
}
uint8_t UpdateGetCurrentProtocolID() {
  return Called("UpdateGetCurrentProtocolID"), uint8_t(gFake.Result("UpdateGetCurrentProtocolID", 0));
}

uint8_t UpdateProg(ostrel::TComParameters* parameters, const char* path, int32_t length,
                   ostrel::TProductInfoList* products) {
  Called("UpdateProg", Join({Object(parameters), Text(path, length), Num(length), Object(products)}));
  return uint8_t(gFake.Result("UpdateProg", 2));
}
void UpdateGetProgVersion(ostrel::TProductInfoList* products, ostrel::TVersion* version,
                          platform::TStringList* serials) {
  Called("UpdateGetProgVersion", Join({Object(products), Object(version), Object(serials)}));
  std::lock_guard<std::mutex> g(RecordLock());
  if (products) products->Assign(VersionList());
}
void UpdateProgOnVersionReturn(ostrel::TProductInfoList* products) {
  Called("UpdateProgOnVersionReturn", Object(products));
}
void UpdateProgOnVersionResult(bool cancel) { Called("UpdateProgOnVersionResult", Num(cancel)); }
void UpdateProgOnLoginResult(const OstrelShortString* user, const OstrelShortString* password, bool cancelled) {
  Called("UpdateProgOnLoginResult", Join({Text(user), Text(password), Num(cancelled)}));
}
void UpdateProgOnCallBackResult(bool flag) { Called("UpdateProgOnCallBackResult", Num(flag)); }
void UpdateProgOnLanguageResult(bool flag) { Called("UpdateProgOnLanguageResult", Num(flag)); }
void UpdateProgOnLanguageSetResult(ostrel::TLanguageSet* first, ostrel::TLanguageSet* second, bool flag) {
  Called("UpdateProgOnLanguageSetResult", Join({Object(first), Object(second), Num(flag)}));
}
void UpdateOnAudioVersionResult(ostrel::TAudioLayoutList* layouts, bool cancel) {
  Called("UpdateOnAudioVersionResult", Join({Object(layouts), Num(cancel)}));
}
ostrel::TProductInfoList* UpdateProgGetResultRef() { return Called("UpdateProgGetResultRef"), &ResultList(); }
void UpdateStop() { Called("UpdateStop"); }
void UpdateTerminateUpdate() { Called("UpdateTerminateUpdate"); }

bool UpdateLogin(const OstrelShortString* user, const OstrelShortString* password) {
  Called("UpdateLogin", Join({Text(user), Text(password)}));
  return gFake.Result("UpdateLogin", 0) != 0;
}
bool UpdateLoginV2(const OstrelShortString* user, const OstrelShortString* password) {
  Called("UpdateLoginV2", Join({Text(user), Text(password)}));
  return gFake.Result("UpdateLoginV2", 0) != 0;
}
bool UpdateLoginUnified(const OstrelShortString* user, const OstrelShortString* password, uint8_t flag) {
  Called("UpdateLoginUnified", Join({Text(user), Text(password), Num(flag)}));
  return gFake.Result("UpdateLoginUnified", 0) != 0;
}
bool UpdateOpenListeningSocketUnified(const OstrelShortString* user, const OstrelShortString* password,
                                      uint8_t flag) {
  Called("UpdateOpenListeningSocketUnified", Join({Text(user), Text(password), Num(flag)}));
  return gFake.Result("UpdateOpenListeningSocketUnified", 0) != 0;
}
bool UpdateLogout() { return Called("UpdateLogout"), gFake.Result("UpdateLogout", 0) != 0; }
void UpdateInitiateModuleListRetreival(int32_t first, int32_t last, const OstrelShortString* text1,
                                       const OstrelShortString* text2, uint8_t flag) {
  Called("UpdateInitiateModuleListRetreival", Join({Num(first), Num(last), Text(text1), Text(text2), Num(flag)}));
}
void UpdateGetModuleList(ostrel::TCNModuleList* list) {
  Called("UpdateGetModuleList", Object(list));
  // As the library: the caller's list stays as it was while ours is empty.
  std::lock_guard<std::mutex> g(RecordLock());
  if (list && ModuleList().GetCount() > 0) list->Assign(&ModuleList());
}
void UpdateCloseConnectionCN(bool all) { Called("UpdateCloseConnectionCN", Num(all)); }
void UpdateConnectionTerminateThread() { Called("UpdateConnectionTerminateThread"); }
void UpdateEnableKeepAlive(bool flag) { Called("UpdateEnableKeepAlive", Num(flag)); }
void UpdateSetIPModuleInfo(ostrel::TIPModuleInfoObject* info) { Called("UpdateSetIPModuleInfo", Object(info)); }
platform::HRESULT UpdateGetConnectionParams(ostrel::TComParameters* parameters) {
  Called("UpdateGetConnectionParams", Object(parameters));
  return platform::HRESULT(gFake.Result("UpdateGetConnectionParams", 0));
}

void UpdateLocateIPModules() { Called("UpdateLocateIPModules"); }
void UpdateGetLocateIPModuleString(std::u16string* text) {
  Called("UpdateGetLocateIPModuleString", Object(text));
  if (text) text->clear();
}

platform::HRESULT InitAutomaticGPRSCallback(ostrel::TComParameters* parameters) {
  // The connection type and the two addresses at the time of the call.
  Called("InitAutomaticGPRSCallback",
         parameters ? Join({std::to_string(parameters->Medium), parameters->CallbackAddress.Text.str(),
                            std::to_string(parameters->CallbackPort), parameters->SocketAddress.Text.str(),
                            std::to_string(parameters->SocketPort)})
                    : std::string("null"));
  return platform::HRESULT(gFake.Result("InitAutomaticGPRSCallback", 0));
}
platform::HRESULT UpdateGPRSModuleCallBackRequest() {
  return Called("UpdateGPRSModuleCallBackRequest"),
         platform::HRESULT(gFake.Result("UpdateGPRSModuleCallBackRequest", 0));
}
platform::HRESULT UpdateGPRSCallBack_LogoutToPrepareTCPUpgrade() {
  return Called("UpdateGPRSCallBack_LogoutToPrepareTCPUpgrade"),
         platform::HRESULT(gFake.Result("UpdateGPRSCallBack_LogoutToPrepareTCPUpgrade", 0));
}
void UpdateQuillonRetrievingDataToSend(platform::TStream* stream) {
  Called("UpdateQuillonRetrievingDataToSend", Object(stream));
}
void UpdateQuillonPassingDataReceived(platform::TStream* stream) {
  Called("UpdateQuillonPassingDataReceived", Object(stream));
}

int32_t MergeCUFCSK(const char* cufPath, const char* cskPath, const char* outputPath, uint8_t directoryKind) {
  Called("MergeCUFCSK", Join({cufPath ? cufPath : "", cskPath ? cskPath : "", outputPath ? outputPath : "",
                              Num(directoryKind)}));
  return gFake.Result("MergeCUFCSK", 0);
}
int32_t MergeCUFCSKex(const char* cufPath, const char* cskPath, const char* extraPath, const char* outputPath,
                      uint8_t directoryKind) {
  Called("MergeCUFCSKex", Join({cufPath ? cufPath : "", cskPath ? cskPath : "", extraPath ? extraPath : "",
                                outputPath ? outputPath : "", Num(directoryKind)}));
  return gFake.Result("MergeCUFCSKex", 0);
}

// ---- the test controls ----

FAKE_LIBRARY_CONTROLS(Ostrel, gFake)
FAKE_EXPORT void FakeOstrelSetScan(const ostrel::TScanResult* result, const ostrel::TProductInfo* product,
                                   const ostrel::TProductInfo* face) {
  std::lock_guard<std::mutex> g(RecordLock());
  if (result) ScanResultRecord().Assign(*result);
  if (product) ScanProduct().Assign(*product);
  if (face) InterfaceProduct().Assign(*face);
}
FAKE_EXPORT void FakeOstrelSetMultiScan(const int32_t* ports, const uint32_t* bauds,
                                        const ostrel::TProductInfo* const* products, int32_t count) {
  std::lock_guard<std::mutex> g(RecordLock());
  MultiScanAnswers() = true;
  Attached().clear();
  for (int32_t i = 0; ports && i < count; ++i) {
    TAttached a;
    a.Baud = bauds ? bauds[i] : 57600;
    a.Product = std::make_shared<ostrel::TProductInfo>();
    if (products && products[i]) a.Product->Assign(*products[i]);
    Attached()[ports[i]] = a;
  }
}
FAKE_EXPORT void FakeOstrelSetLists(const ostrel::TProductInfoList* results, const ostrel::TProductInfoList* version) {
  std::lock_guard<std::mutex> g(RecordLock());
  if (results) ResultList().Assign(*results);
  if (version) VersionList().Assign(*version);
}
FAKE_EXPORT void FakeOstrelSetProductCode(const char* serial, uint8_t family, uint8_t product) {
  std::lock_guard<std::mutex> g(RecordLock());
  ProductCodes()[serial ? serial : ""] = {family, product};
}
FAKE_EXPORT void FakeOstrelSetModuleList(const ostrel::TCNModuleInfo* entries, int32_t count) {
  std::lock_guard<std::mutex> g(RecordLock());
  ModuleList().Clear();
  for (int32_t i = 0; entries && i < count; ++i) {
    auto info = std::make_unique<ostrel::TCNModuleInfo>();
    info->Assign(entries[i]);
    ModuleList().Add(std::move(info));
  }
}
FAKE_EXPORT void FakeOstrelSetKeepSecondProcessor(const char* serial) {
  std::lock_guard<std::mutex> g(RecordLock());
  KeepsSecond().insert(serial ? serial : "");
}
FAKE_EXPORT void FakeOstrelMatchByContent(int32_t on) { gMatchByContent = on != 0; }
