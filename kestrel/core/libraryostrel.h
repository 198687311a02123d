// The binding of the update library: the file is loaded at run time by the
// path the caller gives, and 56 of its exported functions are bound by name
// behind ILibraryOstrel. The library's merge functions and its language-list
// answer are not bound. A numbered copy of the file (libraryfiles.h) is a
// separate instance with globals of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ostrel/api/ostrelapi.h"
#include "ostrel/firmware/librarywrapper.h"

namespace kestrel {

using ostrel::TAudioLayoutList;
using ostrel::TCNModuleList;
using ostrel::TComParameters;
using ostrel::TIPModuleInfoObject;
using ostrel::TLanguageSet;
using ostrel::TProductInfo;
using ostrel::TProductInfoList;
using ostrel::TResultParameters;
using ostrel::TScanProgress;
using ostrel::TScanResult;
using ostrel::TSystemPort;
using ostrel::TVersion;
using platform::HRESULT;
using platform::HWND;

// The COM port numbers handed to a multi-port scan.
using TCOMPortList = std::vector<int32_t>;

// The names in the order they are looked up; the first one the file lacks is
// the one reported. This is the interface's order but for four names: the
// connection-parameter and the two GPRS call-back functions come right after
// UpdateGetFailure, and the pass-through input before UpdateEnableKeepAlive.
#define KESTREL_OSTREL_BOUND_FUNCTIONS(X)          \
  X(UpdateInitialize)                              \
  X(UpdateGetBaudCount)                            \
  X(UpdateGetBaud)                                 \
  X(UpdateGetBaudIndex)                            \
  X(UpdateGetPortCount)                            \
  X(UpdateGetPort)                                 \
  X(UpdateGetPortIndex)                            \
  X(UpdateFindPort)                                \
  X(UpdateScan)                                    \
  X(UpdateScanGetResult)                           \
  X(UpdateScanGetInterface)                        \
  X(UpdateScanMulti)                               \
  X(UpdateScanMultiGetResult)                      \
  X(UpdateProg)                                    \
  X(UpdateProgGetResultRef)                        \
  X(UpdateProgOnVersionResult)                     \
  X(UpdateProgOnVersionReturn)                     \
  X(UpdateProgOnCallBackResult)                    \
  X(UpdateStop)                                    \
  X(UpdateProductMatchCUF)                         \
  X(UpdateProductMatchCEF)                         \
  X(UpdateGetProductInfo)                          \
  X(UpdateProgOnLoginResult)                       \
  X(UpdateProgOnLanguageSetResult)                 \
  X(UpdateTerminateUpdate)                         \
  X(UpdateCloseConnectionCN)                       \
  X(UpdateInitiateModuleListRetreival)             \
  X(UpdateGetModuleList)                           \
  X(UpdateLogin)                                   \
  X(UpdateLogout)                                  \
  X(UpdateGetScanResult)                           \
  X(UpdateGetFailure)                              \
  X(UpdateGetConnectionParams)                     \
  X(UpdateGPRSCallBack_LogoutToPrepareTCPUpgrade)  \
  X(UpdateGPRSModuleCallBackRequest)               \
  X(UpdateGetScanProgress)                         \
  X(UpdateGetProgVersion)                          \
  X(UpdateQuillonRetrievingDataToSend)             \
  X(UpdateQuillonPassingDataReceived)              \
  X(UpdateEnableKeepAlive)                         \
  X(UpdateSetIPModuleInfo)                         \
  X(UpdateAddProduct)                              \
  X(UpdateStopComPortOpening)                      \
  X(UpdateGetCurrentProtocolID)                    \
  X(UpdateOnAudioVersionResult)                    \
  X(UpdateLoginV2)                                 \
  X(UpdateLoginUnified)                            \
  X(UpdateOpenListeningSocketUnified)              \
  X(UpdateSuspendScan)                             \
  X(UpdateResumeScan)                              \
  X(UpdateSuspendMultiScan)                        \
  X(UpdateResumeMultiScan)                         \
  X(UpdateLocateIPModules)                         \
  X(UpdateGetLocateIPModuleString)                 \
  X(InitAutomaticGPRSCallback)                     \
  X(UpdateConnectionTerminateThread)               \
  /* end */

inline constexpr int32_t kOstrelBoundFunctionCount = 56;

// The update library's functions. Short strings are copied before the call,
// so the library never sees the caller's storage; paths and file names go as
// characters and a length. Objects the library returns stay the library's.
class ILibraryOstrel : public ostrel::ILibraryWrapper {
 public:
  // The path the library was loaded from.
  virtual std::u16string GetLibraryName() const = 0;

  virtual void UpdateInitialize(HWND window) = 0;
  virtual int32_t UpdateGetBaudCount() = 0;
  virtual int32_t UpdateGetBaud(int32_t index) = 0;
  virtual int32_t UpdateGetBaudIndex(int32_t rate) = 0;
  virtual int32_t UpdateGetPortCount() = 0;
  virtual int32_t UpdateGetPort(int32_t index) = 0;
  virtual int32_t UpdateGetPortIndex(int32_t port) = 0;
  virtual int32_t UpdateFindPort() = 0;
  virtual uint8_t UpdateScan(TComParameters* parameters, TSystemPort* ports) = 0;
  virtual TProductInfo* UpdateScanGetResult() = 0;
  virtual TProductInfo* UpdateScanGetInterface() = 0;
  virtual uint8_t UpdateScanMulti(TComParameters* parameters, const TCOMPortList& ports) = 0;
  virtual TProductInfo* UpdateScanMultiGetResult() = 0;
  virtual uint8_t UpdateProg(TComParameters* parameters, const std::string& path, TProductInfoList* products) = 0;
  virtual TProductInfoList* UpdateProgGetResultRef() = 0;
  virtual void UpdateProgOnVersionResult(bool cancelled) = 0;
  virtual void UpdateProgOnVersionReturn(TProductInfoList* products) = 0;
  virtual void UpdateProgOnCallBackResult(bool cancelled) = 0;
  virtual void UpdateStop() = 0;
  virtual bool UpdateProductMatchCUF(TVersion* version, uint8_t family, uint8_t productCode,
                                     const std::string& fileName, const std::string& serial, uint8_t major,
                                     uint8_t minor) = 0;
  virtual bool UpdateProductMatchCEF(TVersion* version, uint8_t family, uint8_t productCode,
                                     const std::string& fileName) = 0;
  virtual void UpdateGetProductInfo(TProductInfo* info, uint8_t variant) = 0;
  virtual void UpdateProgOnLoginResult(const std::string& id, const std::string& password, bool cancelled) = 0;
  virtual void UpdateProgOnLanguageSetResult(TLanguageSet* product, TLanguageSet* file, bool cancelled) = 0;
  virtual void UpdateTerminateUpdate() = 0;
  virtual void UpdateCloseConnectionCN(bool all) = 0;
  virtual void UpdateInitiateModuleListRetreival(int32_t first, int32_t last, const std::string& user,
                                                 const std::string& password, bool flag) = 0;
  virtual void UpdateGetModuleList(TCNModuleList* list) = 0;
  virtual bool UpdateLogin(const std::string& user, const std::string& password) = 0;
  virtual bool UpdateLogout() = 0;
  virtual void UpdateGetScanResult(TScanResult* result) = 0;
  virtual void UpdateGetFailure(TResultParameters* failure) = 0;
  virtual void UpdateGetScanProgress(TScanProgress* progress) = 0;
  virtual HRESULT UpdateGetConnectionParams(TComParameters* parameters) = 0;
  virtual HRESULT UpdateGPRSCallBack_LogoutToPrepareTCPUpgrade() = 0;
  virtual HRESULT UpdateGPRSModuleCallBackRequest() = 0;
  virtual void UpdateGetProgVersion(TProductInfoList* products, TVersion* version,
                                    platform::TStringList* serials) = 0;
  virtual void UpdateQuillonRetrievingDataToSend(platform::TStream* stream) = 0;
  virtual void UpdateEnableKeepAlive(bool enabled) = 0;
  virtual void UpdateQuillonPassingDataReceived(platform::TStream* stream) = 0;
  virtual void UpdateSetIPModuleInfo(TIPModuleInfoObject* info) = 0;
  virtual bool UpdateAddProduct(TProductInfo* info, const std::string& name) = 0;
  virtual void UpdateStopComPortOpening() = 0;
  virtual uint8_t UpdateGetCurrentProtocolID() = 0;
  virtual void UpdateOnAudioVersionResult(TAudioLayoutList* layouts, bool cancelled) = 0;
  virtual bool UpdateLoginV2(const std::string& user, const std::string& password) = 0;
  virtual bool UpdateLoginUnified(const std::string& user, const std::string& password, bool flag) = 0;
  virtual bool UpdateOpenListeningSocketUnified(const std::string& first, const std::string& second,
                                                bool flag) = 0;
  virtual void UpdateSuspendScan() = 0;
  virtual void UpdateResumeScan() = 0;
  virtual void UpdateSuspendMultiScan() = 0;
  virtual void UpdateResumeMultiScan() = 0;
  virtual void UpdateLocateIPModules() = 0;
  virtual void UpdateGetLocateIPModuleString(std::u16string* text) = 0;
  virtual HRESULT InitAutomaticGPRSCallback(TComParameters* parameters) = 0;
  virtual void UpdateConnectionTerminateThread() = 0;
};

// Loads the file at `path` (an absolute path, see libraryfiles.h; a bare
// library name such as "Ostrel1.dll" is its file in the program's folder) and binds
// every function. A file that cannot be loaded raises platform::Exception
// "Missing library: \"<path>\" not found"; a missing function raises
// "Library error: missing \"<name>\" function from library \"<path>\"" and
// unloads the file again. Used on the thread that owns the update manager.
class TLibraryOstrel final : public ostrel::TLibraryWrapper, public ILibraryOstrel {
 public:
  explicit TLibraryOstrel(const std::string& path);

  platform::HMODULE GetHandle() const override { return TLibraryWrapper::GetHandle(); }
  std::u16string GetFileName() const override { return TLibraryWrapper::GetFileName(); }
  std::u16string GetLibraryName() const override { return TLibraryWrapper::GetFileName(); }

  void UpdateInitialize(HWND window) override { F_UpdateInitialize(window); }
  int32_t UpdateGetBaudCount() override { return F_UpdateGetBaudCount(); }
  int32_t UpdateGetBaud(int32_t index) override { return F_UpdateGetBaud(index); }
  int32_t UpdateGetBaudIndex(int32_t rate) override { return F_UpdateGetBaudIndex(rate); }
  int32_t UpdateGetPortCount() override { return F_UpdateGetPortCount(); }
  int32_t UpdateGetPort(int32_t index) override { return F_UpdateGetPort(index); }
  int32_t UpdateGetPortIndex(int32_t port) override { return F_UpdateGetPortIndex(port); }
  int32_t UpdateFindPort() override { return F_UpdateFindPort(); }
  uint8_t UpdateScan(TComParameters* parameters, TSystemPort* ports) override {
    return F_UpdateScan(parameters, ports);
  }
  TProductInfo* UpdateScanGetResult() override { return F_UpdateScanGetResult(); }
  TProductInfo* UpdateScanGetInterface() override { return F_UpdateScanGetInterface(); }
  uint8_t UpdateScanMulti(TComParameters* parameters, const TCOMPortList& ports) override;
  TProductInfo* UpdateScanMultiGetResult() override { return F_UpdateScanMultiGetResult(); }
  uint8_t UpdateProg(TComParameters* parameters, const std::string& path, TProductInfoList* products) override;
  TProductInfoList* UpdateProgGetResultRef() override { return F_UpdateProgGetResultRef(); }
  void UpdateProgOnVersionResult(bool cancelled) override { F_UpdateProgOnVersionResult(cancelled); }
  void UpdateProgOnVersionReturn(TProductInfoList* products) override { F_UpdateProgOnVersionReturn(products); }
  void UpdateProgOnCallBackResult(bool cancelled) override { F_UpdateProgOnCallBackResult(cancelled); }
  void UpdateStop() override { F_UpdateStop(); }
  bool UpdateProductMatchCUF(TVersion* version, uint8_t family, uint8_t productCode, const std::string& fileName,
                             const std::string& serial, uint8_t major, uint8_t minor) override;
  bool UpdateProductMatchCEF(TVersion* version, uint8_t family, uint8_t productCode,
                             const std::string& fileName) override;
  void UpdateGetProductInfo(TProductInfo* info, uint8_t variant) override { F_UpdateGetProductInfo(info, variant); }
  void UpdateProgOnLoginResult(const std::string& id, const std::string& password, bool cancelled) override;
  void UpdateProgOnLanguageSetResult(TLanguageSet* product, TLanguageSet* file, bool cancelled) override {
    F_UpdateProgOnLanguageSetResult(product, file, cancelled);
  }
  void UpdateTerminateUpdate() override { F_UpdateTerminateUpdate(); }
  void UpdateCloseConnectionCN(bool all) override { F_UpdateCloseConnectionCN(all); }
  void UpdateInitiateModuleListRetreival(int32_t first, int32_t last, const std::string& user,
                                         const std::string& password, bool flag) override;
  void UpdateGetModuleList(TCNModuleList* list) override { F_UpdateGetModuleList(list); }
  bool UpdateLogin(const std::string& user, const std::string& password) override;
  bool UpdateLogout() override { return F_UpdateLogout(); }
  void UpdateGetScanResult(TScanResult* result) override { F_UpdateGetScanResult(result); }
  void UpdateGetFailure(TResultParameters* failure) override { F_UpdateGetFailure(failure); }
  void UpdateGetScanProgress(TScanProgress* progress) override { F_UpdateGetScanProgress(progress); }
  HRESULT UpdateGetConnectionParams(TComParameters* parameters) override {
    return F_UpdateGetConnectionParams(parameters);
  }
  HRESULT UpdateGPRSCallBack_LogoutToPrepareTCPUpgrade() override {
    return F_UpdateGPRSCallBack_LogoutToPrepareTCPUpgrade();
  }
  HRESULT UpdateGPRSModuleCallBackRequest() override { return F_UpdateGPRSModuleCallBackRequest(); }
  void UpdateGetProgVersion(TProductInfoList* products, TVersion* version, platform::TStringList* serials) override {
    F_UpdateGetProgVersion(products, version, serials);
  }
  void UpdateQuillonRetrievingDataToSend(platform::TStream* stream) override {
    F_UpdateQuillonRetrievingDataToSend(stream);
  }
  void UpdateEnableKeepAlive(bool enabled) override { F_UpdateEnableKeepAlive(enabled); }
  void UpdateQuillonPassingDataReceived(platform::TStream* stream) override {
    F_UpdateQuillonPassingDataReceived(stream);
  }
  void UpdateSetIPModuleInfo(TIPModuleInfoObject* info) override { F_UpdateSetIPModuleInfo(info); }
  bool UpdateAddProduct(TProductInfo* info, const std::string& name) override;
  void UpdateStopComPortOpening() override { F_UpdateStopComPortOpening(); }
  uint8_t UpdateGetCurrentProtocolID() override { return F_UpdateGetCurrentProtocolID(); }
  void UpdateOnAudioVersionResult(TAudioLayoutList* layouts, bool cancelled) override {
    F_UpdateOnAudioVersionResult(layouts, cancelled);
  }
  bool UpdateLoginV2(const std::string& user, const std::string& password) override;
  bool UpdateLoginUnified(const std::string& user, const std::string& password, bool flag) override;
  bool UpdateOpenListeningSocketUnified(const std::string& first, const std::string& second, bool flag) override;
  void UpdateSuspendScan() override { F_UpdateSuspendScan(); }
  void UpdateResumeScan() override { F_UpdateResumeScan(); }
  void UpdateSuspendMultiScan() override { F_UpdateSuspendMultiScan(); }
  void UpdateResumeMultiScan() override { F_UpdateResumeMultiScan(); }
  void UpdateLocateIPModules() override { F_UpdateLocateIPModules(); }
  void UpdateGetLocateIPModuleString(std::u16string* text) override { F_UpdateGetLocateIPModuleString(text); }
  HRESULT InitAutomaticGPRSCallback(TComParameters* parameters) override {
    return F_InitAutomaticGPRSCallback(parameters);
  }
  void UpdateConnectionTerminateThread() override { F_UpdateConnectionTerminateThread(); }

 private:
  // One pointer per bound function, typed by the library's own declaration.
#define KESTREL_OSTREL_POINTER(name) decltype(&::name) F_##name = nullptr;
  KESTREL_OSTREL_BOUND_FUNCTIONS(KESTREL_OSTREL_POINTER)
#undef KESTREL_OSTREL_POINTER
};

// Binds the library at `path`; the owner's one reference unloads it when released.
std::shared_ptr<ILibraryOstrel> BindOstrel(const std::string& path);

}  // namespace kestrel
