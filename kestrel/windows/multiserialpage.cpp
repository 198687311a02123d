#include "kestrel/windows/multiserialpage.h"

#include <algorithm>

#include "kestrel/windows/columnfit.h"
#include "kestrel/windows/logindialogs.h"
#include "kestrel/windows/mainform.h"
#include "kestrel/windows/progressform.h"
#include "platform/datetime.h"
#include "platform/debug.h"
#include "platform/files.h"
#include "platform/gui/actnlist.h"
#include "platform/gui/dialogs.h"
#include "platform/sysutils.h"

namespace kestrel {

using namespace platform::gui;

std::string& TMultiSerialPage::CopyFolderOverride() {
  static std::string folder;
  return folder;
}

TMultiSerialPage::TMultiSerialPage(TKestrelForm& form) : FForm(form) {
  // On its page, under the speed group, taking the rest of the page (which
  // grows for it while the page shows).
  plvMS = new uikit::TCorvaneListView(&form);
  TTabSheet* page = form.TabMulti;
  plvMS->SetParent(page);
  plvMS->SetBounds(276, 62, page->ClientWidth() - 276 - 4, page->ClientHeight() - 62 - 4);
  plvMS->SetAnchors(akLeft | akTop | akRight | akBottom);
  plvMS->SetCheckboxes(true);
  plvMS->SetGridLines(true);
  plvMS->SetRowSelect(true);
  const std::pair<const char*, int32_t> columns[] = {{"COM Port", 70},     {"Baud Rate", 70}, {"Product (Family)", 180},
                                                     {"Firmware Ver", 90}, {"SN", 90},        {"Bootloader Ver", 100},
                                                     {"Status", 140}};
  for (const auto& [title, width] : columns) plvMS->AddColumn(title, width);
  FStatusWidth = plvMS->Column(mcStatus).Width;
  plvMS->SetVisible(false);
  form.OnMultiSerialScan = [this] { StartScan(); };
  form.OnMultiSerialStart = [this] { return StartTransfer(); };
}

TMultiSerialPage::~TMultiSerialPage() {
  FForm.OnMultiSerialScan = nullptr;
  FForm.OnMultiSerialStart = nullptr;
  // The workflow lets go of the main update manager before the slots unload their copies.
  FFlow.reset();
  FSlots.reset();
}

TCreatingLibrariesForm::TCreatingLibrariesForm(TComponent* owner) : TForm(owner) {
  SetCaption(kCreatingLibrariesText);
  SetBorderStyle(TBorderStyle::bsDialog);
  SetBorderIcons(0);
  SetPosition(TPosition::poScreenCenter);
  SetBounds(0, 0, 280, 90);
  FText = new TLabel(this);
  FText->SetParent(this);
  FText->SetAutoSize(false);
  FText->SetAlignment(TAlignment::taCenter);
  FText->SetLayout(TTextLayout::tlCenter);
  FText->SetBounds(8, 8, ClientWidth() - 16, ClientHeight() - 16);
  FText->SetCaption(kCreatingLibrariesText);
}

void TMultiSerialPage::MakeSlots() {
  if (FFlow || !FForm.UpdateManager()) return;
  const std::string copies =
      CopyFolderOverride().empty() ? TMultiUpdateMng::DefaultCopyFolder() : CopyFolderOverride();
  {
    // Copying four pairs of libraries takes a moment: the user sees why.
    platform::OutputDebugString("[" + platform::FormatDateTime("yyyy-mm-dd hh:nn:ss", platform::Now()) +
                                "] TKestrelForm.PrepareMultiSerial: creating the library copies");
    TCreatingLibrariesForm notice(&FForm);
    notice.Show();
    notice.Repaint();
    THourglassCursor hourglass;
    FSlots = std::make_unique<TMultiUpdateMng>(KestrelFormOptions().ProgramFolder, copies,
                                               FForm.UpdateManager()->Settings);
    FSlots->SetCount(kMultiSlots);
    platform::OutputDebugString("[" + platform::FormatDateTime("yyyy-mm-dd hh:nn:ss", platform::Now()) +
                                "] TKestrelForm.PrepareMultiSerial: copying the libraries completed");
    notice.Close();
  }
  FFlow = std::make_unique<TMultiSerial>(*FSlots, *FForm.UpdateManager(), *this);
  // A slot's connector problem fails that slot's manager (the form finds it by the binding's window).
  for (int32_t i = 0; i < FSlots->Count(); ++i)
    if (TMultiProduct* slot = FSlots->GetProduct(i); slot && slot->Gen)
      slot->Gen->OnSerialConnectorProblem = [this](TQuillonReference* sender, platform::TMessage& msg) {
        FForm.OnSerialConnectorProblem(sender ? sender->Handle() : 0, int32_t(msg.WParam));
      };
  for (int32_t i = 0; i < kMultiSlots; ++i) {
    FLogins[i] = new TProductLoginForm(&FForm);
    FLogins[i]->SetSlot(i);
    FLogins[i]->SetNotifyWindow(FFlow->NotifyWindow());
  }
}

void TMultiSerialPage::StartScan() {
  MakeSlots();
  if (!FFlow) return;
  plvMS->SetVisible(true);
  TConfig& config = *FForm.Config();
  if (config.MSModeAuto) {
    std::vector<int32_t> present;
    if (ostrel::TSystemPort* ports = FForm.Ports())
      for (int32_t i = 0; i < ports->PresentCount(); ++i) present.push_back(ports->GetPresentPort(i));
    FFlow->StartAutomatic(present);
    return;
  }
  std::vector<int32_t> chosen;
  for (TComboBox* box : FForm.cbMSPort) chosen.push_back(std::max(0, box->ItemIndex()));
  FFlow->StartManual(chosen);
}

bool TMultiSerialPage::StartTransfer() {
  if (!FFlow) return false;
  const std::string file = SelectedUpdateFile ? SelectedUpdateFile() : std::string();
  if (file.empty()) return false;
  int32_t baud = 0;
  if (FForm.cbMSBaud->ItemIndex() >= 0)
    baud = platform::StrToIntDef(FForm.cbMSBaud->Items().Strings(FForm.cbMSBaud->ItemIndex()), 0);
  if (!FFlow->StartTransfer(file, baud)) return false;
  // The scan that ends this transfer selects the same file again.
  FForm.FileTextAtStart = platform::ExtractFileName(file);
  return true;
}

// ---- the list ---------------------------------------------------------------------------

int32_t TMultiSerialPage::RowCount() { return plvMS->Items().Count(); }

std::string TMultiSerialPage::Cell(int32_t row, int32_t column) {
  const TListItem* item = plvMS->Items().Item(row);
  if (column == 0) return item->Caption();
  const auto& sub = item->SubItems();
  return size_t(column - 1) < sub.size() ? sub[size_t(column - 1)] : std::string();
}

bool TMultiSerialPage::RowChecked(int32_t row) { return plvMS->Items().Item(row)->Checked(); }

void TMultiSerialPage::InsertRow(int32_t index, const std::vector<std::string>& cells) {
  // The list only appends: the rows after the index are made again behind the new one.
  struct TRow {
    std::vector<std::string> Cells;
    bool Checked;
  };
  std::vector<TRow> rows;
  for (int32_t i = 0; i < RowCount(); ++i) {
    TRow r{{Cell(i, 0)}, RowChecked(i)};
    for (const std::string& s : plvMS->Items().Item(i)->SubItems()) r.Cells.push_back(s);
    rows.push_back(std::move(r));
  }
  rows.insert(rows.begin() + std::clamp(index, 0, int32_t(rows.size())), TRow{cells, true});
  plvMS->Items().Clear();
  for (const TRow& r : rows) {
    TListItem* item = plvMS->Items().Add();
    item->SetCaption(r.Cells.empty() ? std::string() : r.Cells[0]);
    for (size_t c = 1; c < r.Cells.size(); ++c) item->AddSubItem(r.Cells[c]);
    item->SetChecked(r.Checked);
  }
  FitColumnsToTexts(*plvMS, mcStatus, FStatusWidth);
}

void TMultiSerialPage::SetCell(int32_t row, int32_t column, const std::string& text) {
  TListItem* item = plvMS->Items().Item(row);
  if (column == 0) {
    item->SetCaption(text);
  } else {
    auto& sub = item->SubItems();
    if (sub.size() < size_t(column)) sub.resize(size_t(column));
    sub[size_t(column - 1)] = text;
  }
  // Every text the workflow writes, the slots' results among them, reads whole.
  FitColumnsToTexts(*plvMS, mcStatus, FStatusWidth);
}

void TMultiSerialPage::ClearRows() { plvMS->Items().Clear(); }

// ---- the progress window ----------------------------------------------------------------

void TMultiSerialPage::ShowDetecting() { FForm.ShowProgress(psDetecting, 1, true, false); }

void TMultiSerialPage::ShowScanningPorts(int32_t done, int32_t total) {
  FForm.ProgressForm()->ShowScanningPorts(done, total);
}

void TMultiSerialPage::ShowScanProgress(const TScanProgress& progress) { FForm.ShowScanProgress(progress); }

void TMultiSerialPage::CloseProgress() { FForm.CloseProgressForm(); }

// ---- the window -------------------------------------------------------------------------

void TMultiSerialPage::ErrorBox(const std::string& text) {
  MessageBox(FForm.Handle(), text, "Error", MB_ICONERROR | MB_OK);
}

void TMultiSerialPage::InfoBox(const std::string& text) {
  MessageBox(FForm.Handle(), text, "Message", MB_ICONINFORMATION | MB_OK);
}

void TMultiSerialPage::EnableConnectionPages(bool enabled) { FForm.EnableConnectionPages(enabled); }

void TMultiSerialPage::SetConnected(bool connected) {
  if (OnSetConnected) OnSetConnected(connected);
}

void TMultiSerialPage::ClearProducts() {
  if (OnClearProducts) OnClearProducts();
}

void TMultiSerialPage::ScanFinished(const TProductInfoList& products) {
  FForm.ProductTreeHasNodes = true;
  if (OnScanFinished) OnScanFinished(products);
}

void TMultiSerialPage::ShowManualPorts(const std::vector<int32_t>& ports) {
  TConfig& config = *FForm.Config();
  config.MSModeAuto = false;
  FForm.rdMSManual->SetChecked(true);
  for (int32_t i = 0; i < kMultiSerialLists; ++i) {
    const int32_t port = i < int32_t(ports.size()) ? ports[size_t(i)] : 0;
    TComboBox* box = FForm.cbMSPort[i];
    box->SetItemIndex(port >= 0 && port < box->Items().Count() ? port : 0);
    box->SetEnabled(true);
    if (uint32_t(i) < config.MSPorts.Size()) config.MSPorts.SetPort(uint32_t(i), uint16_t(std::max(0, port)));
  }
}

void TMultiSerialPage::SaveSlotPort(int32_t slot, int32_t port) {
  TConfig& config = *FForm.Config();
  if (slot >= 0 && uint32_t(slot) < config.MSPorts.Size()) config.MSPorts.SetPort(uint32_t(slot), uint16_t(port));
}

void TMultiSerialPage::EnableStartTransfer(bool enabled) {
  // Start Transfer needs a listed file; the listing enables it when it ends.
  enabled = enabled && FForm.BoxSelectFirmware->Items().Count() > 0;
  FForm.btnStartTransfer->SetEnabled(enabled);
  FForm.StartTransferEnabled = enabled;
}

void TMultiSerialPage::ShowSlotLogin(int32_t slot, const TSlotLogin& login) {
  TProductLoginForm* dialog = FLogins[size_t(slot)];
  if (!dialog) return;
  dialog->SetLoginType(login.LoginType);
  dialog->SetSerial(login.Serial);
  dialog->SetID(login.ID);
  dialog->SetPassword(login.Password);
  dialog->SetStep(login.Step);
  dialog->Show();
}

void TMultiSerialPage::SlotLoginAnswer(int32_t slot, std::string& id, std::string& password) {
  if (TProductLoginForm* dialog = FLogins[size_t(slot)]) {
    id = dialog->GetID();
    password = dialog->GetPassword();
  }
}

}  // namespace kestrel
