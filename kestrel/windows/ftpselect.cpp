#include "kestrel/windows/ftpselect.h"

#include <algorithm>

#include "platform/gui/dialogs.h"
#include "platform/sysutils.h"

namespace kestrel {

using namespace platform::gui;

namespace {

std::string ShortVersion(const ostrel::TVersion& v) { return platform::Format("%d.%.2d", v.Major(), v.Minor()); }
std::string LongVersion(const ostrel::TVersion& v) {
  return platform::Format("%d.%.2d.%.3d", v.Major(), v.Minor(), v.Build());
}

const TFTPProduct& Chosen(const TFTPProductGroup& g) {
  return g.Items(g.ChosenVersion).Items(g.ChosenLanguage);
}

TLabel* NewLabel(TWinControl* parent, const std::string& caption, int32_t left, int32_t top) {
  auto* label = new TLabel(parent);
  label->SetParent(parent);
  label->SetCaption(caption);
  label->SetBounds(left, top, 60, 17);
  return label;
}

}  // namespace

TFTPSelect::TFTPSelect(TComponent* owner) : TForm(owner) {
  SetCaption("Select Firmware(s) To Download");
  SetBorderStyle(TBorderStyle::bsDialog);
  SetPosition(TPosition::poOwnerFormCenter);
  SetBounds(0, 0, 560, 360);
  FTree = new TListView(this);
  FTree->SetParent(this);
  FTree->SetBounds(8, 8, 536, 236);
  FTree->SetCheckboxes(true);
  FTree->SetRowSelect(true);
  FTree->SetGridLines(true);
  FTree->SetReadOnly(true);
  FTree->AddColumn("Product", 150);
  FTree->AddColumn("Description", 230);
  FTree->AddColumn("Version", 70);
  FTree->AddColumn("Language", 80);
  FTree->OnItemChecked = [this](TObject*, TListItem* item) {
    // Program entries stay checked.
    TFTPProductGroup* g = GroupOf(item);
    if (!g) return;
    if (g->ProgramEntry() && !item->Checked()) {
      item->SetChecked(true);
      return;
    }
    g->Checked = item->Checked();
  };
  FTree->OnSelectItem = [this](TObject*, TListItem* item, bool selected) {
    if (selected) RowSelected(item);
  };
  FVersionLabel = NewLabel(this, "Version", 8, 256);
  FVersionBox = new TComboBox(this);
  FVersionBox->SetParent(this);
  FVersionBox->SetStyle(TComboBoxStyle::csDropDownList);
  FVersionBox->SetBounds(72, 252, 100, 21);
  FVersionBox->OnChange = [this](TObject*) { VersionChosen(); };
  FLanguageLabel = NewLabel(this, "Language", 190, 256);
  FLanguageBox = new TComboBox(this);
  FLanguageBox->SetParent(this);
  FLanguageBox->SetStyle(TComboBoxStyle::csDropDownList);
  FLanguageBox->SetBounds(254, 252, 120, 21);
  FLanguageBox->OnChange = [this](TObject*) { LanguageChosen(); };
  FSelectAll = new TCheckBox(this);
  FSelectAll->SetParent(this);
  FSelectAll->SetCaption("Select all products ...");
  FSelectAll->SetBounds(8, 288, 200, 21);
  FSelectAll->OnClick = [this](TObject*) {
    if (FQuiet) return;
    for (int32_t i = 0; i < FTree->Items().Count(); ++i) {
      TListItem* item = FTree->Items()[i];
      TFTPProductGroup* g = GroupOf(item);
      if (!g || g->ProgramEntry()) continue;
      item->SetChecked(FSelectAll->Checked());
      g->Checked = FSelectAll->Checked();
    }
  };
  FDownload = new TButton(this);
  FDownload->SetParent(this);
  FDownload->SetCaption("Download");
  FDownload->SetBounds(360, 288, 88, 27);
  FDownload->SetDefault(true);
  FDownload->OnClick = [this](TObject*) { DownloadClick(); };
  FCancel = new TButton(this);
  FCancel->SetParent(this);
  FCancel->SetCaption("Cancel");
  FCancel->SetBounds(456, 288, 88, 27);
  FCancel->SetModalResult(mrCancel);
  FCancel->SetCancel(true);
  FCancel->OnClick = [this](TObject*) { SetModalResult(mrCancel); };
}

TFTPProductGroup* TFTPSelect::GroupOf(const TListItem* item) {
  return item ? static_cast<TFTPProductGroup*>(item->Data()) : nullptr;
}

void TFTPSelect::ShowRow(TListItem* item) const {
  const TFTPProductGroup& g = *GroupOf(item);
  const TFTPProduct& p = Chosen(g);
  const ostrel::TVersion& v = g.Items(g.ChosenVersion).Version;
  item->SetCaption(p.Name);
  item->SubItems() = {p.Description, g.ProgramEntry() ? LongVersion(v) : ShortVersion(v), p.Language};
  item->SetChecked(g.Checked);
}

void TFTPSelect::AddRow(TFTPProductGroup& group, bool checked) {
  group.Checked = checked;
  TListItem* item = FTree->Items().Add();
  item->SetData(&group);
  ShowRow(item);
}

int32_t TFTPSelect::FillCatalog(TFTPProductList& catalog, uint8_t productCode, uint8_t familyCode,
                                bool wholeLibrary, const ostrel::TVersion& mainVersion,
                                const ostrel::TVersion& engineVersion, const ostrel::TVersion& utilityVersion) {
  FTree->Items().Clear();
  FPreselected = nullptr;
  try {
    FTree->BeginUpdate();
    std::vector<TFTPProductGroup*> drop[3];
    for (int32_t i = 0; i < catalog.Count(); ++i) {
      TFTPProductGroup& g = catalog.Items(i);
      g.ChosenVersion = 0;
      g.ChosenLanguage = 0;
      const std::string& name = g.First().Name;
      const ostrel::TVersion* installed = nullptr;
      int which = -1;
      if (g.ProgramEntry()) {
        if (name == kProgramFileName) installed = &mainVersion, which = 0;
        if (name == kEngineFileName) installed = &engineVersion, which = 1;
        if (name == kUtilityFileName) installed = &utilityVersion, which = 2;
      }
      if (installed) {
        if (installed->IsLess(g.Items(0).Version))
          AddRow(g, true);
        else
          drop[which].push_back(&g);
      } else {
        const bool focus = !wholeLibrary && g.ProductCode == productCode && g.FamilyCode == familyCode;
        AddRow(g, focus || g.ProgramEntry());
        if (focus && !FPreselected) FPreselected = &g;
      }
    }
    for (const auto& list : drop)
      for (TFTPProductGroup* g : list)
        for (int32_t i = 0; i < catalog.Count(); ++i)
          if (&catalog.Items(i) == g) {
            catalog.Delete(i);
            break;
          }
    FTree->EndUpdate();
    return catalog.Count();
  } catch (const std::exception&) {
    FTree->Items().Clear();
    FTree->EndUpdate();
    FPreselected = nullptr;
    return -1;
  }
}

bool TFTPSelect::GetSelectedFiles(std::vector<std::string>& files) const {
  try {
    files.clear();
    for (int32_t i = 0; i < FTree->Items().Count(); ++i) {
      TListItem* item = FTree->Items()[i];
      if (!item->Checked()) continue;
      const TFTPProduct& p = Chosen(*GroupOf(item));
      files.push_back(p.Path + "\\" + p.File1);
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void TFTPSelect::SortRows() {
  // Program rows keep their places at the top; the others by name, case ignored.
  FTree->CustomSort([](TListItem* a, TListItem* b) -> int32_t {
    const TFTPProductGroup* ga = GroupOf(a);
    const TFTPProductGroup* gb = GroupOf(b);
    if (ga->ProgramEntry() || gb->ProgramEntry()) return int32_t(gb->ProgramEntry()) - int32_t(ga->ProgramEntry());
    return platform::CompareText(Chosen(*ga).Name, Chosen(*gb).Name);
  });
}

void TFTPSelect::DoShow() {
  FQuiet = true;
  FSelectAll->SetChecked(false);
  FQuiet = false;
  SortRows();
  SetActiveControl(FTree);
  for (int32_t i = 0; i < FTree->Items().Count(); ++i) {
    TListItem* item = FTree->Items()[i];
    if (GroupOf(item) == FPreselected && FPreselected) {
      FTree->SetSelected(item);
      if (i >= FTree->TopIndex() + std::max(1, FTree->VisibleRowCount())) FTree->SetTopIndex(i);
    }
  }
  if (!FTree->Selected() && FTree->Items().Count() > 0) RowSelected(FTree->Items()[0]);
  TForm::DoShow();
}

void TFTPSelect::RowSelected(TListItem* item) {
  TFTPProductGroup* g = GroupOf(item);
  if (!g) return;
  FQuiet = true;
  FVersionBox->ClearItems();
  for (int32_t v = 0; v < g->Count(); ++v)
    FVersionBox->AddItem(g->ProgramEntry() ? LongVersion(g->Items(v).Version) : ShortVersion(g->Items(v).Version),
                         nullptr);
  FVersionBox->SetItemIndex(g->ChosenVersion);
  FLanguageBox->ClearItems();
  const TFTPProductGroupVersion& version = g->Items(g->ChosenVersion);
  for (int32_t l = 0; l < version.Count(); ++l) FLanguageBox->AddItem(version.Items(l).Language, nullptr);
  FLanguageBox->SetItemIndex(g->ChosenLanguage);
  // Program rows cannot be edited.
  FVersionBox->SetEnabled(!g->ProgramEntry());
  FLanguageBox->SetEnabled(!g->ProgramEntry());
  FQuiet = false;
}

void TFTPSelect::VersionChosen() {
  TListItem* item = FTree->Selected();
  TFTPProductGroup* g = GroupOf(item);
  if (FQuiet || !g || g->ProgramEntry() || FVersionBox->ItemIndex() < 0) return;
  g->ChosenVersion = FVersionBox->ItemIndex();
  g->ChosenLanguage = 0;
  ShowRow(item);
  RowSelected(item);
  FTree->Invalidate();
}

void TFTPSelect::LanguageChosen() {
  TListItem* item = FTree->Selected();
  TFTPProductGroup* g = GroupOf(item);
  if (FQuiet || !g || g->ProgramEntry() || FLanguageBox->ItemIndex() < 0) return;
  g->ChosenLanguage = FLanguageBox->ItemIndex();
  ShowRow(item);
  FTree->Invalidate();
}

void TFTPSelect::DownloadClick() {
  for (int32_t i = 0; i < FTree->Items().Count(); ++i)
    if (FTree->Items()[i]->Checked()) {
      SetModalResult(mrOk);
      return;
    }
  MessageBox(Handle(), kMustSelectText, "Message", MB_OK | MB_ICONINFORMATION | MB_TOPMOST);
}

}  // namespace kestrel
