#include "kestrel/windows/aboutform.h"

#include "kestrel/windows/place.h"

#include "kestrel/core/selections.h"
#include "platform/gui/winapi.h"
#include "platform/sysutils.h"

namespace kestrel {

using namespace platform::gui;

namespace {

TLabel* CentredLabel(TForm* form, const std::string& text, int32_t top) {
  auto* label = Place<TLabel>(form, form, 8, top, form->ClientWidth() - 16, 16);
  label->SetAutoSize(false);
  label->SetAlignment(TAlignment::taCenter);
  label->SetCaption(text);
  return label;
}

// The banner: the program's name on the maker's colours.
class TBanner : public TCustomControl {
 public:
  using TCustomControl::TCustomControl;

 protected:
  void Paint() override {
    TCanvas& canvas = Canvas();
    const TRect r = ClientRect();
    FillRect(canvas, r, TColor(0x00804000));
    FillRect(canvas, TRect(r.Left, r.Bottom - 4, r.Right, r.Bottom), TColor(0x0000C0FF));
    canvas.Font().Assign(Font());
    canvas.Font().SetColor(clWhite);
    canvas.Font().SetSize(16);
    canvas.Font().SetStyle(fsBold);
    canvas.Brush().SetStyle(TBrushStyle::bsClear);
    TRect text = r;
    DrawText(canvas, "KESTREL", text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    canvas.Brush().SetStyle(TBrushStyle::bsSolid);
  }
};

}  // namespace

TAboutForm::TAboutForm(TComponent* owner) : TForm(owner) {
  SetCaption("About");
  SetBorderStyle(TBorderStyle::bsDialog);
  SetBorderIcons(0);
  SetPosition(TPosition::poScreenCenter);
  SetBounds(0, 0, 300, 210);
  Place<TBanner>(this, this, 0, 0, 300, 60);
  CentredLabel(this, "Kestrel Corvane Upgrade Software", 72);
  FVersion = CentredLabel(this, "", 100);
  FYear = CentredLabel(this, "", 122);
  FOK = Place<TButton>(this, this, 108, 164, 84, 27);
  FOK->SetCaption("OK");
  FOK->SetModalResult(mrOk);
  FOK->SetDefault(true);
  FOK->SetCancel(true);  // its only button: Escape closes it too
  FEvents = new TApplicationEvents(this);
  FEvents->OnShortCut = [this](platform::MSG& msg, bool& handled) { ShortCut(msg, handled); };
}

void TAboutForm::DoShow() {
  FDetail = false;
  if (FModel) FModel->ReadVersions();
  UpdateLabels();
  TForm::DoShow();
}

void TAboutForm::UpdateLabels() {
  FVersion->SetCaption(AboutVersionText(FModel, FDetail));
  FYear->SetCaption(AboutYearText(FModel));
}

void TAboutForm::ShortCut(platform::MSG& msg, bool&) {
  if (!IsCtrlAltShortCut(*this, msg, kAboutDetailKey)) return;
  FDetail = !FDetail;
  UpdateLabels();  // the key is not marked as handled
}

// ---- language choice --------------------------------------------------------------------

TLanguageForm::TLanguageForm(TComponent* owner) : TForm(owner) {
  SetCaption("Select");
  SetBorderStyle(TBorderStyle::bsDialog);
  SetPosition(TPosition::poScreenCenter);
  SetBounds(0, 0, 260, 240);
  FList = Place<TListView>(this, this, 8, 8, 244, 180);
  FList->SetCheckboxes(true);
  FList->SetReadOnly(true);
  FList->SetRowSelect(true);
  FList->AddColumn("Languages", FList->Width() - 4);
  FList->OnMouseDown = [this](TObject*, TMouseButton, TShiftState, int32_t x, int32_t y) { ListMouseDown(x, y); };
  FList->OnItemChecked = [this](TObject*, TListItem*) {
    if (!FShowing) ShowChoice();  // a check the user turned goes back to the choice
  };
  FOK = Place<TButton>(this, this, 40, 200, 84, 27);
  FOK->SetCaption("OK");
  FOK->SetModalResult(mrOk);
  FOK->SetDefault(true);
  FCancel = Place<TButton>(this, this, 136, 200, 84, 27);
  FCancel->SetCaption("Cancel");
  FCancel->SetModalResult(mrCancel);
  FCancel->SetCancel(true);
}

void TLanguageForm::SetLanguageSet(const ostrel::TLanguageSet& set) {
  FList->Items().Clear();
  FSet.Assign(set);
  FList->Column(0).Caption = platform::Format("Language set ID: %d", FSet.Code);
  PreselectLanguages(FSet);
  ShowChoice();
}

void TLanguageForm::ShowChoice() {
  FShowing = true;
  FList->BeginUpdate();
  while (FList->Items().Count() < FSet.Count()) FList->Items().Add();
  for (int32_t i = 0; i < FSet.Count(); ++i) {
    TListItem* item = FList->Items()[i];
    item->SetCaption(FSet.GetSelection(i)->Name.str());
    item->SetChecked(FSet.GetSelection(i)->Selected != 0);
  }
  FList->EndUpdate();
  FShowing = false;
}

void TLanguageForm::ListMouseDown(int32_t x, int32_t y) {
  const THitTests hit = FList->GetHitTestInfoAt(x, y);
  if (!(hit & (htOnItem | htOnLabel | htOnStateIcon | htOnIcon))) return;
  TListItem* item = FList->GetItemAt(x, y);
  if (!item || !ChooseLanguage(FSet, item->Index())) return;
  FList->SetFocus();
  FList->SetSelected(item);
  ShowChoice();
}

}  // namespace kestrel
