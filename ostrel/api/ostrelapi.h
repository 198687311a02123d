// The exported C functions of the update library (libOstrel.so). Records
// cross as pointers to the classes of libostrel_records.so, which the host
// links as well; texts as short strings or as characters with a count;
// streams and string lists as the platform's classes. The caller creates and
// frees what it passes; references the library returns stay the library's.
#pragma once

#include <cstdint>
#include <string>

#include "ostrel/firmware/consolelayout.h"
#include "ostrel/firmware/productinfo.h"
#include "ostrel/firmware/records.h"
#include "ostrel/firmware/systemport.h"
#include "ostrel/firmware/version.h"
#include "platform/hresult.h"
#include "platform/messages.h"
#include "platform/streams.h"
#include "platform/stringlist.h"
#include "platform/text.h"

#define OSTREL_EXPORT extern "C" __attribute__((visibility("default")))

namespace ostrel {
// The module list of a network-library connection (filled only by such a connection).
class TCNModuleList;
}  // namespace ostrel

using OstrelShortString = platform::ShortString;

// ---- set-up, ports and baud rates ----
OSTREL_EXPORT void UpdateInitialize(platform::HWND hostWindow);
OSTREL_EXPORT int32_t UpdateFindPort();
OSTREL_EXPORT int32_t UpdateGetPortCount();
OSTREL_EXPORT int32_t UpdateGetPort(int32_t index);
OSTREL_EXPORT int32_t UpdateGetPortIndex(int32_t port);
OSTREL_EXPORT int32_t UpdateGetBaudCount();
OSTREL_EXPORT int32_t UpdateGetBaud(int32_t index);
OSTREL_EXPORT int32_t UpdateGetBaudIndex(int32_t rate);
OSTREL_EXPORT void UpdateStopComPortOpening();

// ---- scan ----
OSTREL_EXPORT uint8_t UpdateScan(ostrel::TComParameters* parameters, ostrel::TSystemPort* ports);
OSTREL_EXPORT void UpdateGetScanProgress(ostrel::TScanProgress* progress);
OSTREL_EXPORT void UpdateGetScanResult(ostrel::TScanResult* result);
OSTREL_EXPORT void UpdateSuspendScan();
OSTREL_EXPORT ostrel::TProductInfo* UpdateScanGetResult();
OSTREL_EXPORT ostrel::TProductInfo* UpdateScanGetInterface();
OSTREL_EXPORT void UpdateResumeScan();
OSTREL_EXPORT uint8_t UpdateScanMulti(ostrel::TComParameters* parameters, const int32_t* ports, int32_t count);
OSTREL_EXPORT void UpdateSuspendMultiScan();
OSTREL_EXPORT ostrel::TProductInfo* UpdateScanMultiGetResult();
OSTREL_EXPORT void UpdateResumeMultiScan();
OSTREL_EXPORT void UpdateGetFailure(ostrel::TResultParameters* failure);

// ---- product information and file matching ----
OSTREL_EXPORT void UpdateGetProductInfo(ostrel::TProductInfo* info, uint8_t variant);
OSTREL_EXPORT bool UpdateAddProduct(ostrel::TProductInfo* info, const OstrelShortString* name);
OSTREL_EXPORT bool UpdateProductMatchCUF(ostrel::TVersion* version, uint8_t family, uint8_t productCode,
                                         const char* path, int32_t length, const OstrelShortString* serial,
                                         uint8_t major, uint8_t minor);
OSTREL_EXPORT bool UpdateProductMatchCEF(ostrel::TVersion* version, uint8_t family, uint8_t productCode,
                                         const char* path, int32_t length);
OSTREL_EXPORT uint8_t UpdateGetCurrentProtocolID();

// ---- programming and the host's answers ----
OSTREL_EXPORT uint8_t UpdateProg(ostrel::TComParameters* parameters, const char* path, int32_t length,
                                 ostrel::TProductInfoList* products);
// The serial numbers come as the string list they are.
OSTREL_EXPORT void UpdateGetProgVersion(ostrel::TProductInfoList* products, ostrel::TVersion* version,
                                        platform::TStringList* serials);
OSTREL_EXPORT void UpdateProgOnVersionReturn(ostrel::TProductInfoList* products);
OSTREL_EXPORT void UpdateProgOnVersionResult(bool cancel);
OSTREL_EXPORT void UpdateProgOnLoginResult(const OstrelShortString* user, const OstrelShortString* password,
                                           bool cancelled);
OSTREL_EXPORT void UpdateProgOnCallBackResult(bool flag);
OSTREL_EXPORT void UpdateProgOnLanguageResult(bool flag);
OSTREL_EXPORT void UpdateProgOnLanguageSetResult(ostrel::TLanguageSet* first, ostrel::TLanguageSet* second,
                                                 bool flag);
OSTREL_EXPORT void UpdateOnAudioVersionResult(ostrel::TAudioLayoutList* layouts, bool cancel);
OSTREL_EXPORT ostrel::TProductInfoList* UpdateProgGetResultRef();
OSTREL_EXPORT void UpdateStop();
OSTREL_EXPORT void UpdateTerminateUpdate();

// ---- network modules, log-in and module lists ----
OSTREL_EXPORT bool UpdateLogin(const OstrelShortString* user, const OstrelShortString* password);
OSTREL_EXPORT bool UpdateLoginV2(const OstrelShortString* user, const OstrelShortString* password);
OSTREL_EXPORT bool UpdateLoginUnified(const OstrelShortString* user, const OstrelShortString* password, uint8_t flag);
OSTREL_EXPORT bool UpdateOpenListeningSocketUnified(const OstrelShortString* user, const OstrelShortString* password,
                                                    uint8_t flag);
OSTREL_EXPORT bool UpdateLogout();
OSTREL_EXPORT void UpdateInitiateModuleListRetreival(int32_t first, int32_t last, const OstrelShortString* text1,
                                                     const OstrelShortString* text2, uint8_t flag);
OSTREL_EXPORT void UpdateGetModuleList(ostrel::TCNModuleList* list);
OSTREL_EXPORT void UpdateCloseConnectionCN(bool all);
OSTREL_EXPORT void UpdateConnectionTerminateThread();
OSTREL_EXPORT void UpdateEnableKeepAlive(bool flag);
OSTREL_EXPORT void UpdateSetIPModuleInfo(ostrel::TIPModuleInfoObject* info);
OSTREL_EXPORT platform::HRESULT UpdateGetConnectionParams(ostrel::TComParameters* parameters);

// ---- IP-module location ----
OSTREL_EXPORT void UpdateLocateIPModules();
OSTREL_EXPORT void UpdateGetLocateIPModuleString(std::u16string* text);

// ---- GPRS call-back and pass-through data ----
OSTREL_EXPORT platform::HRESULT InitAutomaticGPRSCallback(ostrel::TComParameters* parameters);
OSTREL_EXPORT platform::HRESULT UpdateGPRSModuleCallBackRequest();
OSTREL_EXPORT platform::HRESULT UpdateGPRSCallBack_LogoutToPrepareTCPUpgrade();
OSTREL_EXPORT void UpdateQuillonRetrievingDataToSend(platform::TStream* stream);
OSTREL_EXPORT void UpdateQuillonPassingDataReceived(platform::TStream* stream);

// ---- CSK merge ----
OSTREL_EXPORT int32_t MergeCUFCSK(const char* cufPath, const char* cskPath, const char* outputPath,
                                  uint8_t directoryKind);
OSTREL_EXPORT int32_t MergeCUFCSKex(const char* cufPath, const char* cskPath, const char* extraPath,
                                    const char* outputPath, uint8_t directoryKind);

// Every exported function, for a host that binds them by name.
#define OSTREL_EXPORTED_FUNCTIONS(X) \
  X(UpdateInitialize) \
  X(UpdateFindPort) \
  X(UpdateGetPortCount) \
  X(UpdateGetPort) \
  X(UpdateGetPortIndex) \
  X(UpdateGetBaudCount) \
  X(UpdateGetBaud) \
  X(UpdateGetBaudIndex) \
  X(UpdateStopComPortOpening) \
  X(UpdateScan) \
  X(UpdateGetScanProgress) \
  X(UpdateGetScanResult) \
  X(UpdateSuspendScan) \
  X(UpdateScanGetResult) \
  X(UpdateScanGetInterface) \
  X(UpdateResumeScan) \
  X(UpdateScanMulti) \
  X(UpdateSuspendMultiScan) \
  X(UpdateScanMultiGetResult) \
  X(UpdateResumeMultiScan) \
  X(UpdateGetFailure) \
  X(UpdateGetProductInfo) \
  X(UpdateAddProduct) \
  X(UpdateProductMatchCUF) \
  X(UpdateProductMatchCEF) \
  X(UpdateGetCurrentProtocolID) \
  X(UpdateProg) \
  X(UpdateGetProgVersion) \
  X(UpdateProgOnVersionReturn) \
  X(UpdateProgOnVersionResult) \
  X(UpdateProgOnLoginResult) \
  X(UpdateProgOnCallBackResult) \
  X(UpdateProgOnLanguageResult) \
  X(UpdateProgOnLanguageSetResult) \
  X(UpdateOnAudioVersionResult) \
  X(UpdateProgGetResultRef) \
  X(UpdateStop) \
  X(UpdateTerminateUpdate) \
  X(UpdateLogin) \
  X(UpdateLoginV2) \
  X(UpdateLoginUnified) \
  X(UpdateOpenListeningSocketUnified) \
  X(UpdateLogout) \
  X(UpdateInitiateModuleListRetreival) \
  X(UpdateGetModuleList) \
  X(UpdateCloseConnectionCN) \
  X(UpdateConnectionTerminateThread) \
  X(UpdateEnableKeepAlive) \
  X(UpdateSetIPModuleInfo) \
  X(UpdateGetConnectionParams) \
  X(UpdateLocateIPModules) \
  X(UpdateGetLocateIPModuleString) \
  X(InitAutomaticGPRSCallback) \
  X(UpdateGPRSModuleCallBackRequest) \
  X(UpdateGPRSCallBack_LogoutToPrepareTCPUpgrade) \
  X(UpdateQuillonRetrievingDataToSend) \
  X(UpdateQuillonPassingDataReceived) \
  X(MergeCUFCSK) \
  X(MergeCUFCSKex) \
  /* end */
