#include "kestrel/windows/audioversionform.h"

#include "kestrel/windows/place.h"

#include <string>

#include "platform/gui/winapi.h"

namespace kestrel {

using namespace platform::gui;

namespace {

TLabel* GroupLabel(TForm* form, const std::string& text) {
  auto* label = Place<TLabel>(form, form, 0, 40, 100, 16);
  label->SetAutoSize(false);
  label->SetAlignment(TAlignment::taCenter);
  label->SetLayout(TTextLayout::tlCenter);
  label->SetTransparent(false);
  label->SetColor(clBtnShadow);
  label->Font().SetColor(clWhite);
  label->SetCaption(text);
  return label;
}

}  // namespace

TAudioVersionForm::TAudioVersionForm(TComponent* owner) : TForm(owner) {
  SetCaption("Audio Selection");
  SetBorderStyle(TBorderStyle::bsDialog);
  SetPosition(TPosition::poScreenCenter);
  SetBounds(0, 0, 470, 290);
  auto* text = Place<TLabel>(this, this, 8, 8, 454, 28);
  text->SetAutoSize(false);
  text->SetWordWrap(true);
  text->SetCaption("Please verify the information below and select which audio section(s) you wish to transfer.");
  FCurrentGroup = GroupLabel(this, "Current");
  FNewGroup = GroupLabel(this, "New (selected .CUF)");
  FTree = Place<TListView>(this, this, 8, 56, 454, 180);
  FTree->SetCheckboxes(true);
  FTree->SetRowSelect(true);
  FTree->SetReadOnly(true);
  FTree->SetGridLines(true);
  FTree->AddColumn("Select", 54);
  FTree->AddColumn("Audio section", 130);
  FTree->AddColumn("Version", 70);
  FTree->AddColumn("Audio section", 130);
  FTree->AddColumn("Version", 66);
  FTree->OnItemChecked = [this](TObject*, TListItem* item) { Checked(item); };
  // The group header follows a column while the user sizes it.
  FTree->OnColumnResize = [this](TObject*, int32_t) { LayoutGroups(); };
  LayoutGroups();
  FReadFlash = Place<TButton>(this, this, 8, 250, 84, 27);
  FReadFlash->SetCaption("Read Flash");
  FReadFlash->SetVisible(false);
  FReadFlash->OnClick = [this](TObject*) {
    if (FLayouts) FLayouts->FChoice = 1;
    SetModalResult(mrOk);
  };
  FTransfer = Place<TButton>(this, this, 286, 250, 84, 27);
  FTransfer->SetCaption("Transfer");
  FTransfer->OnClick = [this](TObject*) {
    if (FLayouts) ApplyAudioSelection(*FLayouts, FRows);
    SetModalResult(mrOk);
  };
  FCancel = Place<TButton>(this, this, 378, 250, 84, 27);
  FCancel->SetCaption("Cancel");
  FCancel->SetModalResult(mrCancel);
  FCancel->SetCancel(true);
  FTransfer->SetDefault(true);
  FEvents = new TApplicationEvents(this);
  FEvents->OnShortCut = [this](platform::MSG& msg, bool& handled) { ShortCut(msg, handled); };
}

// The groups stand over the module's and the file's two columns each,
// starting at the tree's second column.
void TAudioVersionForm::LayoutGroups() {
  const int32_t left = FTree->Left() + FTree->Column(0).Width;
  const int32_t current = FTree->Column(1).Width + FTree->Column(2).Width;
  const int32_t next = FTree->Column(3).Width + FTree->Column(4).Width;
  FCurrentGroup->SetBounds(left, FTree->Top() - 17, current, 16);
  FNewGroup->SetBounds(left + current, FTree->Top() - 17, next, 16);
}

void TAudioVersionForm::DoShow() {
  FReadFlash->SetVisible(false);
  FFilling = true;
  FTree->Items().Clear();
  FRows.clear();
  if (FLayouts) FRows = PreselectAudioSections(*FLayouts);
  FTree->BeginUpdate();
  for (const TRowObject& row : FRows) {
    TListItem* item = FTree->Items().Add();
    item->SetCaption(std::to_string(row.Index + 1));
    item->AddSubItem(row.ModuleName);
    item->AddSubItem(row.InModule ? AudioVersionText(row.ModuleVersion) : std::string());
    item->AddSubItem(row.FileName);
    item->AddSubItem(AudioVersionText(row.FileVersion));
    item->SetChecked(row.Checked);
  }
  FTree->EndUpdate();
  FFilling = false;
  LayoutGroups();
  UpdateTransfer();
  TForm::DoShow();
}

void TAudioVersionForm::Checked(TListItem* item) {
  if (FFilling) return;
  const int32_t index = item->Index();
  if (index < 0 || index >= int32_t(FRows.size())) return;
  FRows[size_t(index)].Checked = item->Checked();
  UpdateTransfer();
}

void TAudioVersionForm::UpdateTransfer() {
  bool any = false;
  for (const TRowObject& row : FRows) any = any || row.Checked;
  FTransfer->SetEnabled(any);
}

void TAudioVersionForm::ShortCut(platform::MSG& msg, bool&) {
  if (!IsCtrlAltShortCut(*this, msg, kReadFlashKey)) return;
  FReadFlash->SetVisible(!FReadFlash->Visible());
  if (FReadFlash->Visible()) FReadFlash->SetFocus();
}

}  // namespace kestrel
