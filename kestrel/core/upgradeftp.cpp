/*
 * Runs catalogue and download jobs on a worker thread, one at a time, and tells a window how they
 * go through sent messages. A caller leaves a job number, sets the event and returns; Execute
 * takes the number, runs DoCatalog or DoDownload and sends one closing message. Each job logs in
 * for itself and is logged out before that message, so no login carries over. FLock guards the
 * download list and the refused names, which both sides touch; the job number and last result are
 * atomics.
 */
#include "kestrel/core/upgradeftp.h"

#include "kestrel/core/dialup.h"
#include "kestrel/core/upgradeserver.h"
#include "platform/debug.h"
#include "platform/files.h"

namespace kestrel {

std::string CatalogFailureText(int32_t code) {
  const std::string tail = std::string(kMakerWebSiteName) + ".    ";
  switch (code) {
    case kCatalogLoginFailed: return "Unable to login at " + tail;
    case kCatalogListFailed: return "Unable to locate structure at " + tail;
    case kCatalogSourceFailed: return "Unable to retrieve source from " + tail;
    case kCatalogFirmwareFailed: return "Unable to retrieve firmware(s) from " + tail;
    default: return "Unknown error.    ";
  }
}

TUpgradeFTP::TUpgradeFTP(platform::HWND window, platform::TFtpAccount account, std::string baseFolder)
    : FWindow(window), FBaseFolder(platform::IncludeTrailingPathDelimiter(baseFolder)), FSession(std::move(account)) {
  // Started last, when every member that Execute uses has been constructed.
  Start();
}

TUpgradeFTP::~TUpgradeFTP() {
  Stop();
  // The thread has to end before the members go, since Execute uses the session, the event and the
  // lists.
  if (Started() && !Finished()) WaitFor();
}

void TUpgradeFTP::StartCatalog() {
  // The number is stored before the event is set, so the woken thread finds it. There is one slot
  // and no queue: a job requested before the thread takes this one replaces it.
  FJobType = 1;
  FJobEvent.Set();
}

bool TUpgradeFTP::StartDownload(const std::vector<std::string>& serverPaths) {
  if (serverPaths.empty()) return false;
  {
    std::lock_guard<std::mutex> lock(FLock);
    FDownloads = serverPaths;
  }
  FJobType = 2;
  FJobEvent.Set();
  return true;
}

int32_t TUpgradeFTP::Dial(platform::HWND window) {
  switch (DialUp(window)) {
    case kDialConnected: return 1;
    case kDialCancelled: return 2;
    default: return 3;
  }
}

int32_t TUpgradeFTP::HangUp() {
  // Only a connection DialUp made is hung up; none is "connected" as before.
  HangUpDialUp();
  return 1;
}

void TUpgradeFTP::Stop() {
  // The flag is raised before the event: a thread woken with the flag still clear and no job
  // waiting would go back to an endless wait.
  Terminate();
  FSession.Abort();
  FJobEvent.Set();
}

std::string TUpgradeFTP::CatalogueFileName() const { return FBaseFolder + kCatalogueFileName; }

std::string TUpgradeFTP::FindProductFile(const std::vector<std::string>& downloaded, uint8_t productCode,
                                         uint8_t familyCode) const {
  return kestrel::FindProductFile(CatalogueFileName(), downloaded, productCode, familyCode);
}

std::vector<std::string> TUpgradeFTP::RefusedNames() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FRefused;
}

LRESULT TUpgradeFTP::Send(UINT msg, platform::WPARAM w, platform::LPARAM l) {
  return platform::SendMessage(FWindow, msg, w, l);
}

void TUpgradeFTP::Execute() {
  platform::SetThreadName(platform::ThreadDebugName("TUpgradeFTP", "TThread"));
  while (!Terminated()) {
    platform::WaitForSingleObject(FJobEvent, platform::INFINITE);
    if (Terminated()) break;
    // Reading and clearing in one step runs a request once; a wake-up without a job reads 0 and
    // waits again.
    const int32_t job = FJobType.exchange(0);
    if (job != 1 && job != 2) continue;
    {
      std::lock_guard<std::mutex> lock(FLock);
      FRefused.clear();
    }
    // Set beforehand so that a job that throws still ends with a failure code of its own kind, 9
    // or 10.
    int32_t result = job == 1 ? kCatalogSourceFailed : kCatalogFirmwareFailed;
    try {
      result = job == 1 ? DoCatalog() : DoDownload();
    } catch (const std::exception& e) {
      platform::OutputDebugString(std::string("TUpgradeFTP.Execute: Exception: ") + e.what());
    }
    if (FSession.LoggedIn()) FSession.Logout();
    // Stored before the message goes out, so a handler calling LastResult sees this job's code.
    // SendMessage returns after the window has handled the message, so the thread leaves FCatalog
    // alone while the handler reads it through the pointer.
    FResult = result;
    if (result == kCatalogSuccess)
      Send(job == 1 ? WM_CATALOG_RECEIVED : WM_CATALOG_DOWNLOAD_DONE, 0,
           job == 1 ? reinterpret_cast<platform::LPARAM>(&FCatalog) : 0);
    else
      Send(WM_CATALOG_FAILED, 0, result);
  }
  platform::OutputDebugString("**************** TUpgradeFTP.Execute: Leaving Thread");
}

int32_t TUpgradeFTP::DoCatalog() {
  Send(WM_CATALOG_START);
  if (!FSession.Login()) {
    platform::OutputDebugString("TUpgradeFTP: log-in failed: " + FSession.Error());
    return kCatalogLoginFailed;
  }
  std::string listing, data, path, error;
  int32_t result = kCatalogSuccess;
  if (!FSession.List(listing)) {
    result = kCatalogListFailed;
  } else if (!FSession.Retrieve(kCatalogueFileName, data)) {
    result = kCatalogSourceFailed;
  } else if (!SaveDownload(FBaseFolder, kCatalogueFileName, data, path, error)) {
    platform::OutputDebugString("TUpgradeFTP: " + error);
    result = kCatalogSourceFailed;
  } else {
    TCatalogueReport report;
    if (!ReadCatalogue(path, CufFolder(FBaseFolder), FCatalog, &report)) result = kCatalogSourceFailed;
    std::lock_guard<std::mutex> lock(FLock);
    for (const std::string& name : report.RefusedNames) {
      platform::OutputDebugString("TUpgradeFTP: refused file name in the catalogue: " + name);
      FRefused.push_back(name);
    }
  }
  if (result != kCatalogSuccess) platform::OutputDebugString("TUpgradeFTP: " + FSession.Error());
  FSession.Logout();
  return result;
}

int32_t TUpgradeFTP::DoDownload() {
  std::vector<std::string> paths;
  {
    std::lock_guard<std::mutex> lock(FLock);
    // The run works on a copy, so StartDownload can replace the list meanwhile.
    paths = FDownloads;
  }
  if (!FSession.Login()) return kCatalogLoginFailed;
  Send(WM_CATALOG_DOWNLOAD_START);
  int32_t result = kCatalogSuccess;
  for (size_t i = 0; i < paths.size() && result == kCatalogSuccess && !Terminated(); ++i) {
    // Sent before the file is fetched: three files give indexes 0, 1 and 2, each with count 3.
    Send(WM_CATALOG_DOWNLOAD_PROGRESS, i, static_cast<platform::LPARAM>(paths.size()));
    const std::string name = ServerFileName(paths[i]);
    std::string data, path, error;
    if (!IsPlainFileName(name)) {
      error = "file name refused: " + name;
      std::lock_guard<std::mutex> lock(FLock);
      FRefused.push_back(name);
      result = kCatalogFirmwareFailed;
    } else if (!FSession.Retrieve(paths[i], data)) {
      error = FSession.Error();
      result = kCatalogFirmwareFailed;
    } else if (!SaveDownload(IsProgramFileName(name) ? UtilityFolder(FBaseFolder) : CufFolder(FBaseFolder),
                             IsProgramFileName(name) ? LocalFileName(name) : std::string(name), data, path, error)) {
      result = kCatalogFirmwareFailed;
    }
    if (result != kCatalogSuccess) platform::OutputDebugString("TUpgradeFTP: " + paths[i] + ": " + error);
  }
  // A stop can leave the loop early with no file failed; the failure code keeps a partial list
  // from being announced as done.
  if (Terminated() && result == kCatalogSuccess) result = kCatalogFirmwareFailed;
  FSession.Logout();
  return result;
}

}  // namespace kestrel
