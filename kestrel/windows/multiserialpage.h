// The main window's multi-serial part: the list of found products (plvMS),
// the four product slots with their log-in dialogs, and the two hooks the
// window runs (the connect on the multi-serial page starts the scan; the
// transfer start in multi-serial mode starts every checked row). The
// workflow itself is kestrel/core/multiserial.h.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "kestrel/core/multiserial.h"
#include "platform/gui/forms.h"
#include "platform/gui/stdctrls.h"
#include "uikit/listviews.h"

namespace kestrel {

class TKestrelForm;
class TProductLoginForm;

inline constexpr const char* kCreatingLibrariesText = "Creating Libraries...";

// The small window shown, with the hourglass, while the product slots' library copies are made.
class TCreatingLibrariesForm : public platform::gui::TForm {
 public:
  explicit TCreatingLibrariesForm(platform::gui::TComponent* owner);
  platform::gui::TLabel* TextLabel() const { return FText; }

 private:
  platform::gui::TLabel* FText;
};

class TMultiSerialPage : public IMultiSerialView {
 public:
  // Sets the form's OnMultiSerialScan and OnMultiSerialStart.
  explicit TMultiSerialPage(TKestrelForm& form);
  ~TMultiSerialPage() override;

  // Where the numbered library copies go (empty: the per-user default).
  static std::string& CopyFolderOverride();

  uikit::TCorvaneListView* plvMS = nullptr;
  // The update file the transfer starts with (its full path).
  std::function<std::string()> SelectedUpdateFile;
  // The scan ended with these products: the product tree's root node and the
  // update files of their kind.
  std::function<void(const TProductInfoList& products)> OnScanFinished;
  std::function<void(bool connected)> OnSetConnected;
  std::function<void()> OnClearProducts;

  // Made on the first use of the page (null before).
  TMultiUpdateMng* Slots() const { return FSlots.get(); }
  TMultiSerial* Flow() const { return FFlow.get(); }
  TProductLoginForm* LoginForm(int32_t slot) const { return FLogins[size_t(slot)]; }

  // Makes the slots and their workflow once (the main window's update
  // manager must exist); the "Creating Libraries..." window and the
  // hourglass show while the library copies are made.
  void MakeSlots();
  void StartScan();
  bool StartTransfer();

 // ---- the list and the window for the workflow ----
  int32_t RowCount() override;
  std::string Cell(int32_t row, int32_t column) override;
  bool RowChecked(int32_t row) override;
  void InsertRow(int32_t index, const std::vector<std::string>& cells) override;
  void SetCell(int32_t row, int32_t column, const std::string& text) override;
  void ClearRows() override;
  void ShowDetecting() override;
  void ShowScanningPorts(int32_t done, int32_t total) override;
  void ShowScanProgress(const TScanProgress& progress) override;
  void CloseProgress() override;
  void ErrorBox(const std::string& text) override;
  void InfoBox(const std::string& text) override;
  void EnableConnectionPages(bool enabled) override;
  void SetConnected(bool connected) override;
  void ClearProducts() override;
  void ScanFinished(const TProductInfoList& products) override;
  void ShowManualPorts(const std::vector<int32_t>& ports) override;
  void SaveSlotPort(int32_t slot, int32_t port) override;
  void EnableStartTransfer(bool enabled) override;
  void ShowSlotLogin(int32_t slot, const TSlotLogin& login) override;
  void SlotLoginAnswer(int32_t slot, std::string& id, std::string& password) override;

 private:
  TKestrelForm& FForm;
  std::unique_ptr<TMultiUpdateMng> FSlots;
  std::unique_ptr<TMultiSerial> FFlow;
  TProductLoginForm* FLogins[kMultiSlots] = {};
  int32_t FStatusWidth = 0;  // the Status column's width when the list was made
};

}  // namespace kestrel
