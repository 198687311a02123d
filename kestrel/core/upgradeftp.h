// The catalogue thread: fetches the firmware catalogue from the upgrade
// server and downloads the chosen files, reporting to the main window by
// sent messages.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "kestrel/core/catalogue.h"
#include "platform/https_client.h"
#include "platform/messages.h"
#include "platform/sync.h"
#include "platform/thread.h"

namespace kestrel {

using platform::LRESULT;
using platform::UINT;

inline constexpr UINT WM_CATALOG_READY = 6124;
inline constexpr UINT WM_CATALOG_FAILED = 6125;            // lParam: result code
inline constexpr UINT WM_CATALOG_START = 6127;
inline constexpr UINT WM_CATALOG_RECEIVED = 6128;          // lParam: the thread's TFTPProductList*
inline constexpr UINT WM_CATALOG_DOWNLOAD_START = 6129;
inline constexpr UINT WM_CATALOG_DOWNLOAD_PROGRESS = 6130; // wParam: index from 0; lParam: file count
inline constexpr UINT WM_CATALOG_DOWNLOAD_DONE = 6131;
inline constexpr UINT WM_CATALOG_FOCUS = 8024;

// Result codes of the jobs.
inline constexpr int32_t kCatalogSuccess = 1;
inline constexpr int32_t kCatalogLoginFailed = 4;
inline constexpr int32_t kCatalogListFailed = 5;
inline constexpr int32_t kCatalogSourceFailed = 9;
inline constexpr int32_t kCatalogFirmwareFailed = 10;

// The failure box's text of a result code.
std::string CatalogFailureText(int32_t code);

class TUpgradeFTP final : public platform::TThread {
 public:
  // The catalogue lands in baseFolder (the program's folder), firmware in
  // its "CUF" folder, program files in its "Utility" folder.
  TUpgradeFTP(platform::HWND window, platform::TFtpAccount account, std::string baseFolder);
  ~TUpgradeFTP() override;  // stops and waits

  void StartCatalog();
  // False for an empty list.
  bool StartDownload(const std::vector<std::string>& serverPaths);
  // The Internet connection: 1 connected (this platform's network is always
  // up, nothing is dialled), 2 cancelled or busy, 3 dialling failed.
  int32_t Dial(platform::HWND window);
  int32_t HangUp();
  void Stop();

  std::string FindProductFile(const std::vector<std::string>& downloaded, uint8_t productCode,
                              uint8_t familyCode) const;
  // Names the server gave that were refused (by the catalogue read or a
  // download), since the last job started.
  std::vector<std::string> RefusedNames() const;
  int32_t LastResult() const { return FResult.load(); }
  std::string CatalogueFileName() const;

 protected:
  void Execute() override;

 private:
  int32_t DoCatalog();
  int32_t DoDownload();
  LRESULT Send(UINT msg, platform::WPARAM w = 0, platform::LPARAM l = 0);

  const platform::HWND FWindow;
  const std::string FBaseFolder;
  platform::TFtpSession FSession;
  platform::TEvent FJobEvent{false, false};
  std::atomic<int32_t> FJobType{0};
  std::atomic<int32_t> FResult{0};
  mutable std::mutex FLock;
  std::vector<std::string> FDownloads;
  std::vector<std::string> FRefused;
  TFTPProductList FCatalog;  // the thread's, touched while a job runs
};

}  // namespace kestrel
