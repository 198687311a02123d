// The converter's window: the product list, the structure tree of the chosen
// product's parts (a check box per part: scramble it), the part labels, the
// version limits, the output name and the conversion. The logic is
// TConverter's; the window shows it and asks the user through the dialog
// seam.
#pragma once

#include <memory>
#include <string>

#include "platform/gui/comctrls.h"
#include "platform/gui/extctrls.h"
#include "platform/gui/forms.h"
#include "platform/gui/imagelist.h"
#include "platform/gui/menus.h"
#include "platform/gui/stdctrls.h"
#include "kestrel/common/versioninfo.h"
#include "tolvane/converter.h"
#include "treeview/stringtree.h"

namespace tolvane {

class TFormMain : public platform::gui::TForm, public IConverterView {
 public:
  explicit TFormMain(platform::gui::TComponent* owner);
  ~TFormMain() override;

  TConverter& Converter() { return *FConverter; }

  // ---- IConverterView ----
  bool Box(TBoxKind kind, const std::string& caption, const std::string& text, bool yesNo) override;
  void ProductChanged() override;
  void PartChanged(int32_t index) override;
  void SetBusy(bool busy) override;

  // ---- Handlers ----
  void FormShow(platform::gui::TObject* sender);
  void FComboProductsChange(platform::gui::TObject* sender);
  void FButtonConvertClick(platform::gui::TObject* sender);
  void FButtonVersionsClick(platform::gui::TObject* sender);
  void FButtonBrowseClick(platform::gui::TObject* sender);
  // Double click on the tree and "Select new": a source file for the focused part.
  void SelectNewSourceFile();
  // "Remove current".
  void SourcefilenameRemove();
  void SetPartScrambler(uint8_t value);
  // The part of a tree node (its position), -1 for none.
  int32_t PartIndex(treeview::PLatticeNode node) const;
  treeview::PLatticeNode NodeOfPart(int32_t index);
  // Sum of the widths of the first n columns.
  int32_t ColumnsWidth(int32_t n);
  bool IsOverIconColumn();
  // The menu items of the tree's pop-up menu: "Source file name" ("Select new",
  // "Remove current"), "Encryption" ("Original", "Extended", "None"), "-", "Cancel".
  platform::gui::TMenuItem& PopupItems() { return FPopup->Items(); }
  // The tree's pop-up menu: a right click on a part (which selects it first),
  // the menu key or Shift+F10 on the focused part.
  platform::gui::TPopupMenu* FPopup;

  // ---- Controls ----
  platform::gui::TImage* FImageBanner;
  platform::gui::TImageList* ImageList1;
  platform::gui::TGroupBox* FGroupProduct;
  platform::gui::TComboBox* FComboProducts;
  platform::gui::TLabel *FLabelFamilyID, *FLabelID, *FLabelHrdVer, *FLabelHrdRev;
  platform::gui::TButton* FButtonExit;
  platform::gui::TGroupBox* FGroupStructure;
  treeview::TLatticeStringTree* FvstListStructure;
  platform::gui::TLabel *FLabelVersion, *FLabelVersionMin, *FLabelVersionMax, *FLabelAppStartAddress,
      *FLabelAppEndAddress, *FLabelProcessorID, *FLabelStructureAddress, *FLabelFileProcessorID, *FLabelDLLVersion;
  platform::gui::TButton* FButtonVersions;
  platform::gui::TEdit* FEditOutputFileName;
  platform::gui::TButton* FButtonBrowse;
  platform::gui::TButton* FButtonConvert;
  platform::gui::TListView* FListEmbedded;
  platform::gui::TButton *FFileAddButton, *FFileRemoveButton, *FFileModifyButton;
  platform::gui::TStatusBar* TolvaneStatus;

 protected:
  bool CloseQuery() override;
  void DoClose(platform::gui::TCloseAction& action) override;

 private:
  void RefreshVersionLabels();
  // The tree's check boxes from the converter's marks.
  void ShowMarks();
  // Focuses and selects the node of a part, as a click on it does.
  void FocusPart(int32_t index);
  // The structure tree's columns as wide as their titles (and the cells
  // every product has); the part and area names then widen theirs.
  int32_t TitleWidth(int32_t column);
  void SetColumnWidths();
  void FitColumns();
  int32_t FColumnsMinimum = 0;
  void SyncOutputFromEdit();
  std::string FProgramFolder;
  std::string FIconStripPadding;  // blanks as wide as the icon strip
  std::unique_ptr<TConverter> FConverter;
  // Enables the menu's items for the focused part.
  void FPopupPopup();
  platform::gui::TCursor FSavedCursor = platform::gui::crDefault;
  int32_t FBusy = 0;
};

}  // namespace tolvane
