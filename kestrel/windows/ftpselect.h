// "Select Firmware(s) To Download": one row per catalogue group with its
// check box, the chosen version and language (picked in the two lists under
// the rows for the selected row), "Select all products ..." and the buttons.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kestrel/core/catalogue.h"
#include "platform/gui/comctrls.h"
#include "platform/gui/forms.h"
#include "platform/gui/stdctrls.h"

namespace kestrel {

inline constexpr const char* kMustSelectText = "You must select at least one firmware file to download.    ";

class TFTPSelect : public platform::gui::TForm {
 public:
  explicit TFTPSelect(platform::gui::TComponent* owner);

  // Fills the rows from the catalogue (which must outlive the dialog): the
  // program entries only when newer than the installed ones (the others are
  // dropped from the catalogue), every product, the focused product's row
  // preselected and checked unless wholeLibrary. The groups left, or -1
  // after a failure (no rows then).
  int32_t FillCatalog(TFTPProductList& catalog, uint8_t productCode, uint8_t familyCode, bool wholeLibrary,
                      const ostrel::TVersion& mainVersion, const ostrel::TVersion& engineVersion,
                      const ostrel::TVersion& utilityVersion);
  // "Path\File1" of the chosen entry of every checked row; false after a failure.
  bool GetSelectedFiles(std::vector<std::string>& files) const;

  platform::gui::TListView* Tree() const { return FTree; }
  platform::gui::TComboBox* VersionBox() const { return FVersionBox; }
  platform::gui::TComboBox* LanguageBox() const { return FLanguageBox; }
  platform::gui::TCheckBox* SelectAllBox() const { return FSelectAll; }
  platform::gui::TButton* DownloadButton() const { return FDownload; }
  platform::gui::TButton* CancelButton() const { return FCancel; }
  // The group of a row.
  static TFTPProductGroup* GroupOf(const platform::gui::TListItem* item);

 protected:
  void DoShow() override;

 private:
  void AddRow(TFTPProductGroup& group, bool checked);
  void ShowRow(platform::gui::TListItem* item) const;
  void RowSelected(platform::gui::TListItem* item);
  void VersionChosen();
  void LanguageChosen();
  void SortRows();
  void DownloadClick();

  platform::gui::TListView* FTree;
  platform::gui::TComboBox* FVersionBox;
  platform::gui::TComboBox* FLanguageBox;
  platform::gui::TCheckBox* FSelectAll;
  platform::gui::TButton* FDownload;
  platform::gui::TButton* FCancel;
  platform::gui::TLabel* FVersionLabel;
  platform::gui::TLabel* FLanguageLabel;
  TFTPProductGroup* FPreselected = nullptr;
  bool FQuiet = false;  // changes made by the dialog itself
};

}  // namespace kestrel
