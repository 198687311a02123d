// The main window's panel binding for the update manager, its firmware
// catalogue (the catalogue thread, "Get Latest Files..." and the catalogue's
// messages) and the web thread of the downgrade flow with its messages.
#include "kestrel/core/downgrade.h"
#include "kestrel/core/messages.h"
#include "kestrel/core/quillonpanellink.h"
#include "kestrel/core/upgradeserver.h"
#include "kestrel/windows/mainform.h"
#include "kestrel/windows/place.h"
#include "kestrel/windows/progressform.h"
#include "platform/debug.h"
#include "platform/files.h"
#include "platform/inifiles.h"
#include "platform/messages.h"

namespace kestrel {

void TKestrelForm::CreatePanelLinkAndCatalogue() {
  // The update manager logs on to panels through the panel binding, also when
  // the library did not load (the log-on then ends with its failure).
  FUM->OwnerHandle = Handle();
  if (FQuillon) FUM->SetGen(&FQuillon->PanelLink());

  // The servers' settings live beside the window's own in the settings file.
  platform::TFtpAccount account = DefaultUpgradeAccount();
  TDowngradeSettings web = DefaultDowngradeSettings();
  if (!FConfig->FileName().empty() && platform::FileExists(FConfig->FileName())) {
    try {
      platform::TMemIniFile ini(FConfig->FileName());
      account = ReadUpgradeAccount(ini);
      web = ReadDowngradeSettings(ini);
    } catch (const std::exception& e) {
      platform::OutputDebugString(std::string("TKestrelForm: the server settings are unreadable: ") + e.what());
    }
  }
  FUpgradeFTP = std::make_unique<TUpgradeFTP>(Handle(), account, FDataFolder);
  FCatalogue = std::make_unique<TCatalogueFlow>(Handle(), *FUpgradeFTP, FDataFolder);
  FCatalogue->Versions = [this] {
    TInstalledVersions v;
    if (DataModel) v = {DataModel->MainVersion, DataModel->EngineVersion, DataModel->UtilityVersion};
    return v;
  };
  FCatalogue->ReadVersionsAgain = [this] {
    if (DataModel) DataModel->ReadVersions();
  };
  FCatalogue->Progress = [this](TCatalogueProgress what, int32_t percent) { ShowCatalogueProgress(what, percent); };
  FCatalogue->RefillUpdateFiles = [this](const std::string& file) {
    // The selected product's list again, the downloaded file chosen.
    if (SelectedItem() && SelectedItem()->FirstProduct()) ListFirmwareFiles(file);
  };
  OnCloseProgress = [this] { CloseProgressForm(); };
  btnGetFromCorvaneWebSite = Place<platform::gui::TButton>(this, pnlFirmware, FButtonBrowse->Left() + 90 + 6,
                                                           FButtonBrowse->Top(), 130, 22);
  btnGetFromCorvaneWebSite->SetAnchors(platform::gui::akTop | platform::gui::akRight);
  btnGetFromCorvaneWebSite->SetCaption("Get Latest Files...");
  btnGetFromCorvaneWebSite->OnClick = [this](platform::gui::TObject*) { GetLatestFiles(); };
  FWeb = std::make_unique<TWeb>(Handle(), account, FDataFolder);
  FDowngrade = std::make_unique<TDowngradeFlow>(Handle(), *FWeb, web, FDataFolder, nullptr);
}

void TKestrelForm::EndCatalogueAndWeb() {
  if (FCatalogueEnded) return;
  FCatalogueEnded = true;
  if (FCatalogue) FCatalogue->SetWholeLibrary();
  // The threads end first; what they still send while ending is ignored.
  if (FUpgradeFTP) {
    FUpgradeFTP->HangUp();
    FUpgradeFTP->Stop();
  }
  if (FWeb) FWeb->Stop();
  FUpgradeFTP.reset();
  FWeb.reset();
  FCatalogue.reset();
  FDowngrade.reset();
}

void TKestrelForm::GetLatestFiles() {
  if (FCatalogue && !FCatalogueEnded) FCatalogue->GetLatestFiles();
}

void TKestrelForm::ShowCatalogueProgress(TCatalogueProgress what, int32_t percent) {
  switch (what) {
    case TCatalogueProgress::Connecting: ShowProgress(psConnectingWeb, 8, false, false); break;
    case TCatalogueProgress::Downloading: ShowProgress(psConnectingWeb | psDownloading, 0, false, false); break;
    case TCatalogueProgress::DownloadStarted:
      ProgressForm()->ShowProgressBar(true);
      ProgressForm()->SetStep(9);
      break;
    case TCatalogueProgress::Percent: ProgressForm()->SetPercent(percent); break;
  }
}

void TKestrelForm::WMCatalogFocus() {
  const ostrel::TProductInfo* first = FCurrentItem ? FCurrentItem->FirstProduct() : nullptr;
  if (!first || !FCatalogue) return;
  const uint8_t product = first->ProductCode, family = first->FamilyCode;
  if (SelectNodeFirmware()) FCatalogue->FocusProduct(product, family);
}

bool TKestrelForm::DispatchCatalogueAndWeb(platform::TMessage& m) {
  const bool catalogue = (m.Msg >= WM_CATALOG_READY && m.Msg <= WM_CATALOG_DOWNLOAD_DONE);
  const bool web = (m.Msg >= WM_WEB_KEEPALIVE && m.Msg <= WM_WEB_STREAM_END);
  if (m.Msg == WM_KESTREL_REPOST) {
    if (OnCloseProgress) OnCloseProgress();
    platform::PostMessage(Handle(), static_cast<platform::UINT>(m.WParam), 0, m.LParam);
    m.Result = 0;
    return true;
  }
  if (m.Msg == WM_CATALOG_FOCUS) {
    m.Result = 0;
    if (!FCatalogueEnded) WMCatalogFocus();
    return true;
  }
  if (!catalogue && !web) return false;
  m.Result = 0;
  if (FCatalogueEnded) return true;
  if (catalogue) return FCatalogue && FCatalogue->Dispatch(m);
  return FDowngrade && FDowngrade->Dispatch(m);
}

}  // namespace kestrel
