// The update singleton behind the library's exported functions: it keeps
// the records the host reads back, starts scans and product tasks, turns
// their callbacks into notifications to the host window and keeps the host's
// answers where a waiting worker polls them.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ostrel/api/notifications.h"
#include "ostrel/firmware/connection.h"
#include "ostrel/firmware/consolelayout.h"
#include "ostrel/firmware/productinfo.h"
#include "ostrel/firmware/records.h"
#include "ostrel/firmware/systemport.h"
#include "ostrel/firmware/version.h"
#include "ostrel/products/product.h"
#include "ostrel/products/progmanager.h"
#include "platform/hresult.h"
#include "platform/messages.h"
#include "platform/stringlist.h"
#include "platform/sync.h"

namespace ostrel {

class TCNModuleList;
class TScan;
class TScanMulti;

// One notification on its way to the host: the message and a snapshot of
// the records its handler may read back. Shared by the sender, the pending
// table and the relay; the last of them frees it.
struct TNotice {
  platform::UINT Msg = 0;
  platform::WPARAM WParam = 0;
  platform::LPARAM LParam = 0;
  TResultParameters Failure;
  TScanResult ScanResult;
  TScanProgress ScanProgress;
  // The version question's data (6032).
  bool HasVersion = false;
  TProductInfoList VersionProducts;
  TVersion VersionFileVersion;
  platform::TStringList VersionSerials;
  // A COM-port opening report (7024): wParam points here.
  TOpenComPort OpenComPort;
  // Copies of the records a notification's parameters point at (6035, 6037,
  // 6043, 6144, 6145): the parameters point here, so a handler that runs on
  // after the sender has gone on still reads what was announced.
  TProductInfoList PayloadProducts;
  TModuleAccess PayloadAccess;
  TLanguageSet PayloadProductSet, PayloadFileSet;
  std::vector<uint8_t> PayloadLanguages1, PayloadLanguages2;
  platform::TEvent Done{true, false};
  std::atomic<bool> Handled{false};
};

class TUpdate {
 public:
  TUpdate();
  // Stops the scan threads and the product task and waits for them, drops
  // pending notifications, then frees the records.
  ~TUpdate();
  TUpdate(const TUpdate&) = delete;
  TUpdate& operator=(const TUpdate&) = delete;

  // ---- notifications ----
  // Snapshots the records into a notice and hands it to the host's thread;
  // waits until the host has handled it or kNotifyTimeoutMs have passed
  // (whatever the host's handler does afterwards). True when handled in time.
  // Nothing is sent while no host window is known.
  bool Notify(platform::UINT msg, platform::WPARAM wParam, platform::LPARAM lParam);
  // The same after fill(notice) has added data of its own (under the lock).
  bool Notify(platform::UINT msg, platform::WPARAM wParam, platform::LPARAM lParam,
              const std::function<void(TNotice&)>& fill);
  // Hands a notice to the host's thread without waiting for it, after
  // fill(notice) has set its data; it takes no lock but the notices' own, so
  // a job may post while another thread waits for that job. Nothing goes out
  // once the singleton is gone.
  bool Post(platform::UINT msg, platform::LPARAM lParam, const std::function<void(TNotice&)>& fill);
  // Call on the host's thread: the relay window is made on this thread.
  void SetHostWindow(platform::HWND wnd);
  platform::HWND GetHostWindow();

  // ---- scans ----
  uint8_t Scan(const TComParameters* parameters);
  uint8_t ScanPorts(const TComParameters* parameters, const TSystemPort* ports);
  TProductInfo* GetScanProductInfo();
  TProductInfo* GetScanInterfaceInfo();
  uint8_t ScanMulti(const TComParameters* parameters, const int32_t* ports, int32_t count);
  TProductInfo* GetScanMultiProductInfo();
  void SuspendScan();
  void ResumeScan();
  void SuspendMultiScan();
  void ResumeMultiScan();

  // ---- products ----
  uint8_t PrepareProduct(const std::string& path, const TProductInfoList* products);
  uint8_t Prog(const TComParameters* parameters, const std::string& path, const TProductInfoList* products);
  bool CreateProductByID(uint8_t family, uint8_t productCode, uint8_t major, uint8_t minor);
  bool CreateProductByInfo(TProductInfo* info);
  bool CreateProductBySerial(const std::string& serial, uint8_t v1, uint8_t v2, uint8_t v3);
  void GetProductInfo(TProductInfo* info);
  bool AddProduct(TProductInfo* info, const std::string& name);
  static bool ProductMatchCUF(TVersion* version, uint8_t family, uint8_t productCode, const std::string& path,
                              uint8_t major, uint8_t minor);
  static bool ProductMatchCEF(TVersion* version, uint8_t family, uint8_t productCode, const std::string& path);

  // ---- the host's answers ----
  void SetVersionAnswer(bool cancel);
  void SetVersionReturn(const TProductInfoList* products);
  void GetProgVersion(TProductInfoList* products, TVersion* version, platform::TStringList* serials);
  void SetCallBackAnswer(bool flag);
  void SetLoginAnswer(const std::string& user, const std::string& password, bool cancelled);
  void SetLanguageAnswer(bool flag);
  void SetLanguageSetAnswer(const TLanguageSet* first, const TLanguageSet* second, bool flag);
  void SetAudioVersionAnswer(const TAudioLayoutList* layouts, bool cancel);
  TProductInfoList* GetProgResultList();
  // Hands out the user name and password the host gave last and wipes the
  // library's copy; false when none is kept.
  bool TakeLogin(std::string& user, std::string& password);

  // ---- stopping ----
  // Stops a scan job or the product task; a pending question is answered
  // "cancel".
  void Stop();
  // Ends the scan threads, the product task and the current connection.
  void TerminateUpdate();

  // ---- records ----
  // The senders' side: the record a following notification carries.
  void SetFailure(const TResultParameters& failure);
  void SetScanResult(const TScanResult& result);
  void SetScanProgress(const TScanProgress& progress);
  void GetFailure(TResultParameters* out);
  void GetScanResult(TScanResult* out);
  void GetScanProgress(TScanProgress* out);
  platform::HRESULT GetConnectionParams(TComParameters* out);

  // ---- connections ----
  void CloseConnectionCN(bool all);
  void TerminateConnectionThread();
  void InitiateModuleListRetreival(int32_t first, int32_t last, uint8_t flag, const std::string& text1,
                                   const std::string& text2);
  void GetModuleList(TCNModuleList* list);
  bool HasModuleList();
  void LocateIPModules();
  void GetLocateIPModuleString(std::u16string* out);
  bool Login(const std::string& user, const std::string& password, uint8_t flag);
  bool LoginV2(const std::string& user, const std::string& password);
  // The log-in's result byte (2 logged in, 6 stopped); 3 without a current connection.
  uint8_t LoginUnified(const std::string& user, const std::string& password, uint8_t flag);
  bool OpenListeningSocketUnified(const std::string& user, const std::string& password, uint8_t flag);
  bool Logout();
  platform::HRESULT GPRSCallBackLogin();
  platform::HRESULT GPRSCallBack_LogoutToPrepareTCPUpgrade();
  platform::HRESULT GPRSModuleCallBackRequest();
  void StopComPortOpening();

  // ---- library-wide state ----
  // The products' shared state: the result record and the answer cells.
  TProductContext& Context() { return FContext; }
  TProgramManager& Slots() { return FSlots; }
  // Ends the current slot's product (stopping its task first) and makes the
  // other slot current.
  void SwitchProductSlot();
  // The identify frame of the last scan (copied into the product of an update).
  TCommand72 FScanCommand;


 private:
  friend class TScan;
  friend class TScanMulti;
  void HookProduct(TProduct* product);
  // Stops the current slot's task when its owner is active.
  void StopCurrentProduct();
  bool StoreProduct(TProduct* product);
  void ForgetVersionData();
  void Relay(platform::TMessage& message);
  void DropNotices();
  static void DropConnection();
  TNotice* CurrentNotice();
  void WipeLogin();
  void StartScanThreads();
  void EndScanThreads(uint32_t ms);

  std::recursive_mutex FLock;
  // What the relay window's method reaches (the singleton while it exists).
  struct TRelayState {
    std::mutex Lock;
    TUpdate* Update = nullptr;
  };
  std::shared_ptr<TRelayState> FRelayState = std::make_shared<TRelayState>();
  std::atomic<platform::HWND> FHostWindow{0};
  std::atomic<platform::HWND> FRelayWindow{0};
  uint32_t FRelayThread = 0;
  // The version question's data: the product's own objects (valid while its
  // task waits for the answer).
  TProductInfoList* FVersionProducts = nullptr;
  TVersion* FVersionFileVersion = nullptr;
  TSerialNumberList* FVersionSerials = nullptr;
  TResultParameters FFailure;
  TScanResult FScanResult;
  TScanProgress FScanProgress;
  TProductContext FContext;
  TProgramManager FSlots;
  std::string FLoginUser;
  std::string FLoginPassword;
  bool FLoginKept = false;
  // Notices waiting for the relay, by id (under FNoticeLock, which is taken
  // after FLock or alone, never before it).
  std::mutex FNoticeLock;
  // Set by the terminate: senders hand their notices over without waiting.
  platform::TEvent FTerminating{true, false};
  std::map<uint64_t, std::shared_ptr<TNotice>> FPending;
  // The scan threads (they free themselves) and their end events.
  TScan* FScan = nullptr;
  TScanMulti* FScanMulti = nullptr;
  std::shared_ptr<platform::TEvent> FScanLoopEnded = std::make_shared<platform::TEvent>(true, false);
  std::shared_ptr<platform::TEvent> FScanDestroyed = std::make_shared<platform::TEvent>(true, false);
  std::shared_ptr<platform::TEvent> FScanMultiDestroyed = std::make_shared<platform::TEvent>(true, false);
  uint64_t FNextNotice = 1;
  // The temporary connection of the IP-module location.
  TConnectionRef FLocateConnection;
  // The notices whose handlers run now on the relay's thread (innermost last).
  std::vector<std::shared_ptr<TNotice>> FHandling;
};

// The library's singleton (nil before the library is loaded and after it is unloaded).
extern TUpdate* GUpdate;

}  // namespace ostrel
