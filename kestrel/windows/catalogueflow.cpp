#include "kestrel/windows/catalogueflow.h"

#include <filesystem>

#include "kestrel/core/messages.h"
#include "kestrel/core/upgradeserver.h"
#include "kestrel/windows/ftpselect.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/gui/dialogs.h"
#include "platform/process.h"

namespace kestrel {

using namespace platform::gui;

namespace {

void Box(platform::HWND owner, const std::string& text, const char* caption, uint32_t icon) {
  MessageBox(owner, text, caption, MB_OK | icon | MB_TOPMOST | MB_SYSTEMMODAL);
}

}  // namespace

TCatalogueFlow::TCatalogueFlow(platform::HWND window, TUpgradeFTP& thread, std::string baseFolder)
    : FWindow(window), FThread(thread), FBaseFolder(platform::IncludeTrailingPathDelimiter(baseFolder)) {
  ShowSelect = [](TFTPSelect& dialog) { return static_cast<int32_t>(dialog.ShowModal()); };
  Launch = [](const std::vector<std::string>& argv) { return platform::StartProgram(argv); };
}

void TCatalogueFlow::FocusProduct(uint8_t productCode, uint8_t familyCode) {
  FWholeLibrary = false;
  FProductCode = productCode;
  FFamilyCode = familyCode;
}

void TCatalogueFlow::GetLatestFiles() {
  if (FThread.Dial(FWindow) != 1) return;
  FThread.StartCatalog();
  if (Progress) Progress(TCatalogueProgress::Connecting, 0);
}

void TCatalogueFlow::Repost(platform::LPARAM what) {
  platform::PostMessage(FWindow, WM_KESTREL_REPOST, WM_CATALOG_READY, what);
}

bool TCatalogueFlow::Dispatch(platform::TMessage& m) {
  switch (m.Msg) {
    case WM_CATALOG_RECEIVED:
      FCatalog.Assign(*reinterpret_cast<const TFTPProductList*>(m.LParam));
      Repost(0);
      break;
    case WM_CATALOG_FAILED:
      FFailure = static_cast<int32_t>(m.LParam & 0xFF);
      Repost(2);
      break;
    case WM_CATALOG_START:
      break;
    case WM_CATALOG_DOWNLOAD_START:
      if (Progress) Progress(TCatalogueProgress::DownloadStarted, 0);
      break;
    case WM_CATALOG_DOWNLOAD_PROGRESS:
      if (Progress && m.LParam > 0)
        Progress(TCatalogueProgress::Percent, static_cast<int32_t>(m.WParam * 100 / static_cast<size_t>(m.LParam)));
      break;
    case WM_CATALOG_DOWNLOAD_DONE:
      if (Progress) Progress(TCatalogueProgress::Percent, 100);
      platform::Sleep(750);
      Repost(1);
      break;
    case WM_CATALOG_READY:
      switch (m.LParam) {
        case 0: CatalogReady(); break;
        case 1: DownloadsDone(); break;
        case 2: Box(FWindow, CatalogFailureText(FFailure), "Error", MB_ICONERROR); break;
        case 3: GetLatestFiles(); break;
      }
      break;
    default:
      return false;
  }
  m.Result = 0;
  return true;
}

void TCatalogueFlow::CatalogReady() {
  const TInstalledVersions v = Versions ? Versions() : TInstalledVersions();
  TFTPSelect* dialog = CreateForm<TFTPSelect>(nullptr);
  const int32_t groups =
      dialog->FillCatalog(FCatalog, FProductCode, FFamilyCode, FWholeLibrary, v.Main, v.Engine, v.Utility);
  if (groups == 0) {
    Box(FWindow, kUpToDateText, "Message", MB_ICONINFORMATION);
  } else if (groups < 0) {
    Box(FWindow, kCatalogueErrorText, "Error", MB_ICONERROR);
  } else if (ShowSelect(*dialog) == mrOk && dialog->GetSelectedFiles(FDownloads)) {
    if (FThread.StartDownload(FDownloads) && Progress) Progress(TCatalogueProgress::Downloading, 0);
  }
  dialog->Free();
}

void TCatalogueFlow::DownloadsDone() {
  Box(FWindow, kDownloadedText, "Result", MB_ICONINFORMATION);
  if (ReadVersionsAgain) ReadVersionsAgain();
  bool program = false, engine = false;
  for (const std::string& path : FDownloads) {
    const std::string name = ServerFileName(path);
    program = program || name == kProgramFileName;
    engine = engine || name == kEngineFileName;
  }
  if (program || engine) {
    // A downloaded program runs only when the user agrees to the upgrade.
    FRestart = MessageBox(FWindow, kNewVersionText, "New Version", MB_ICONWARNING | MB_YESNO | MB_TOPMOST) == IDYES;
    if (!FRestart) return;
    const std::string utility = UtilityFolder(FBaseFolder) + LocalFileName(kUtilityFileName);
    if (!platform::FileExists(utility)) {
      Box(FWindow, kNoUtilityText, "Error", MB_ICONERROR);
      return;
    }
    std::vector<std::string> argv = {utility, std::to_string(FWindow), FRestart ? "True" : "False"};
    if (program) argv.push_back(kProgramFileName);
    if (engine) argv.push_back(kEngineFileName);
    // The user confirmed: a helper that came as a download may run now.
    std::error_code ec;
    std::filesystem::permissions(utility, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add, ec);
    if (!Launch(argv)) Box(FWindow, kNoUtilityText, "Error", MB_ICONERROR);
    return;
  }
  if (!FWholeLibrary) {
    const std::string file = FThread.FindProductFile(FDownloads, FProductCode, FFamilyCode);
    if (!file.empty() && RefillUpdateFiles) RefillUpdateFiles(file);
  }
}

}  // namespace kestrel
