// What the main window does with the firmware catalogue: "Get Latest
// Files...", the catalogue thread's messages, the selection dialog, the
// downloads' results and the hand-over to the self-update program. The main
// window owns one, gives it its handle and the installed versions, and
// routes the catalogue messages (6124 to 6131) to Dispatch.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kestrel/core/catalogue.h"
#include "kestrel/core/upgradeftp.h"
#include "platform/messages.h"

namespace kestrel {

class TFTPSelect;

inline constexpr const char* kUpToDateText = "Your firmware library is up to date.    ";
inline constexpr const char* kCatalogueErrorText = "Error while retrieving firmware(s) from FTP.    ";
inline constexpr const char* kDownloadedText = "Selected firmware(s) downloaded successfully.    ";
inline constexpr const char* kNewVersionText =
    "A new version of Kestrel has been downloaded.\r\nFor it to take effect, Kestrel must shutdown.\r\n"
    "Would you like to launch Kestrel once the upgrade has completed?    ";
inline constexpr const char* kNoUtilityText = "Upgrade utility software does not exist.    ";

// The installed program, update library and self-update program.
struct TInstalledVersions {
  ostrel::TVersion Main;
  ostrel::TVersion Engine;
  ostrel::TVersion Utility;
};

// What the progress window is told.
enum class TCatalogueProgress {
  Connecting,       // one row "Connecting with ..." current, no bar
  Downloading,      // rows 8 and 9, neither current, no bar
  DownloadStarted,  // the bar shown, row 9 current
  Percent,          // the bar's percent
};

class TCatalogueFlow {
 public:
  TCatalogueFlow(platform::HWND window, TUpgradeFTP& thread, std::string baseFolder);

  // The main window's parts this flow drives.
  std::function<TInstalledVersions()> Versions;
  std::function<void()> ReadVersionsAgain;
  std::function<void(TCatalogueProgress, int32_t)> Progress;
  // The selected product's update-file choice refilled with this file preselected.
  std::function<void(const std::string&)> RefillUpdateFiles;
  // Shows the dialog modally, centred on the window; the modal result.
  std::function<int32_t(TFTPSelect&)> ShowSelect;
  // Starts a program by its argument vector.
  std::function<bool(const std::vector<std::string>&)> Launch;

  // The library focus.
  void SetWholeLibrary() { FWholeLibrary = true; }
  void FocusProduct(uint8_t productCode, uint8_t familyCode);
  bool WholeLibrary() const { return FWholeLibrary; }

  // "Get Latest Files...".
  void GetLatestFiles();
  // The catalogue messages; true when the message was one of them.
  bool Dispatch(platform::TMessage& message);

  bool RestartFlag() const { return FRestart; }
  const std::vector<std::string>& Downloads() const { return FDownloads; }
  const TFTPProductList& Catalog() const { return FCatalog; }
  int32_t LastFailure() const { return FFailure; }

 private:
  void Repost(platform::LPARAM what);
  void CatalogReady();
  void DownloadsDone();

  const platform::HWND FWindow;
  TUpgradeFTP& FThread;
  const std::string FBaseFolder;
  TFTPProductList FCatalog;
  std::vector<std::string> FDownloads;
  int32_t FFailure = 0;
  bool FRestart = false;
  bool FWholeLibrary = true;
  uint8_t FProductCode = 0;
  uint8_t FFamilyCode = 0;
};

}  // namespace kestrel
