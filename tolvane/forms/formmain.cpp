#include "tolvane/forms/formmain.h"

#include <algorithm>

#include "platform/files.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/extctrls.h"
#include "platform/sysutils.h"
#include "platform/text.h"
#include "tolvane/forms/formversion.h"
#include "tolvane/forms/pictures.h"
#include "tolvane/structure.h"

namespace tolvane {

using namespace platform::gui;
using treeview::PLatticeNode;
using treeview::TBaseLatticeTree;

namespace {

constexpr int32_t kMargin = 8;
// The window as designed; the controls keep their distances to the edges
// their anchors name from there.
constexpr int32_t kDesignWidth = 760;
constexpr int32_t kProductBand = 92, kOutputBand = 56, kConvertBand = 33, kEmbeddedBand = 134, kStatusHeight = 24;
constexpr int32_t kStructureGroup = 250;  // the labels and the "Versions" button

TLabel* AddCaption(TWinControl* parent, const char* text, int32_t x, int32_t y) {
  auto* l = new TLabel(parent);
  l->SetParent(parent);
  l->SetText(text);
  l->SetBounds(x, y, l->Width(), l->Height());
  return l;
}

TLabel* AddValue(TWinControl* parent, int32_t x, int32_t y, const char* text = "") {
  auto* l = new TLabel(parent);
  l->SetParent(parent);
  l->SetText(text);
  l->SetBounds(x, y, 90, l->Height());
  return l;
}

TButton* AddButton(TWinControl* parent, const char* text, int32_t x, int32_t y, int32_t w = 75) {
  auto* b = new TButton(parent);
  b->SetParent(parent);
  b->SetText(text);
  b->SetBounds(x, y, w, 25);
  return b;
}

// A band of the window, aligned to one of its edges (or taking the room left).
TPanel* Band(TWinControl* form, TAlign align, int32_t height) {
  auto* band = new TPanel(form);
  band->SetParent(form);
  band->SetBounds(0, 0, form->ClientWidth(), height);
  band->SetAlign(align);
  return band;
}

// A group filling its band but for the margins, following the band's size.
TGroupBox* BandGroup(TWinControl* band, const char* caption, int32_t top, int32_t bottom) {
  auto* group = new TGroupBox(band);
  group->SetParent(band);
  group->SetText(caption);
  group->SetBounds(kMargin, top, band->ClientWidth() - 2 * kMargin, band->ClientHeight() - top - bottom);
  group->SetAnchors(akLeft | akTop | akRight | akBottom);
  return group;
}

}  // namespace

TFormMain::TFormMain(TComponent* owner) : TForm(owner) {
  SetText("Tolvane");
  // The bands, top to bottom: the banner, the product, the structure (taking
  // the room the others leave), the output, Convert, the embedded files and
  // the status bar. The bottom ones go in the list first, the lowest first.
  SetBounds(0, 0, kDesignWidth,
            kBannerHeight + kProductBand + kStructureGroup + 4 + kOutputBand + kConvertBand + kEmbeddedBand +
                kStatusHeight);
  SetPosition(TPosition::poScreenCenter);

  FImageBanner = new TImage(this);
  FImageBanner->SetParent(this);
  FImageBanner->SetBounds(0, 0, ClientWidth(), kBannerHeight);
  FImageBanner->SetAlign(TAlign::alTop);
  // The banner is drawn as wide as the window.
  FImageBanner->OnResize = [this](TObject*) {
    if (FImageBanner->Width() == FImageBanner->Picture().Width()) return;
    DrawBanner(FImageBanner->Picture(), FImageBanner->Width());
    FImageBanner->PictureChanged();
  };
  DrawBanner(FImageBanner->Picture(), FImageBanner->Width());
  FImageBanner->PictureChanged();
  ImageList1 = new TImageList(this, 16, 16);
  FillStructureImages(*ImageList1);

  auto* productBand = Band(this, TAlign::alTop, kProductBand);
  TolvaneStatus = new TStatusBar(this);
  TolvaneStatus->SetParent(this);
  TolvaneStatus->SetBounds(0, 0, ClientWidth(), kStatusHeight);
  TolvaneStatus->SetAlign(TAlign::alBottom);
  TolvaneStatus->AddPanel("", 400);
  auto* embeddedBand = Band(this, TAlign::alBottom, kEmbeddedBand);
  auto* convertBand = Band(this, TAlign::alBottom, kConvertBand);
  auto* outputBand = Band(this, TAlign::alBottom, kOutputBand);
  auto* structureBand = Band(this, TAlign::alClient, kStructureGroup + 4);
  structureBand->SetBounds(0, 0, ClientWidth(), kStructureGroup + 4);
  productBand->SetTabOrder(0);
  structureBand->SetTabOrder(1);
  outputBand->SetTabOrder(2);
  convertBand->SetTabOrder(3);
  embeddedBand->SetTabOrder(4);

  FGroupProduct = BandGroup(productBand, "Product", 8, 0);
  AddCaption(FGroupProduct, "Select :", 12, 26);
  FComboProducts = new TComboBox(this);
  FComboProducts->SetParent(FGroupProduct);
  FComboProducts->SetStyle(TComboBoxStyle::csDropDownList);
  FComboProducts->SetSorted(true);
  FComboProducts->SetDropDownCount(20);
  FComboProducts->SetBounds(70, 22, 260, 22);
  AddCaption(FGroupProduct, "Family ID :", 350, 20);
  FLabelFamilyID = AddValue(FGroupProduct, 470, 20);
  AddCaption(FGroupProduct, "Product ID :", 350, 38);
  FLabelID = AddValue(FGroupProduct, 470, 38);
  AddCaption(FGroupProduct, "Hardware version :", 350, 56);
  FLabelHrdVer = AddValue(FGroupProduct, 470, 56);
  AddCaption(FGroupProduct, "Hardware revision :", 12, 56);
  FLabelHrdRev = AddValue(FGroupProduct, 130, 56);
  FButtonExit = AddButton(FGroupProduct, "Exit", FGroupProduct->ClientWidth() - 88, 22);
  FButtonExit->SetAnchors(akTop | akRight);
  FButtonExit->OnClick = [this](TObject*) { Close(); };

  FGroupStructure = BandGroup(structureBand, "Structure", 4, 0);
  // The labels of the focused part stand at the right, the tree takes the rest.
  const int32_t labelsLeft = FGroupStructure->ClientWidth() - 256;
  FvstListStructure = new treeview::TLatticeStringTree(this);
  FvstListStructure->SetParent(FGroupStructure);
  FvstListStructure->SetBounds(8, 18, labelsLeft - 18, FGroupStructure->ClientHeight() - 26);
  FvstListStructure->SetAnchors(akLeft | akTop | akRight | akBottom);
  {
    auto& header = FvstListStructure->Header();
    for (int32_t c = 0; c < scColumnCount; ++c) {
      auto* column = header.Columns().Add();
      column->SetText(platform::Cp1252ToUtf16(StructureColumnTitle(c)));
      column->SetOptions(column->Options() & ~(treeview::coShowSearchBtn | treeview::coUseAutoSearch |
                                               treeview::coUseSearchResultList));
    }
    header.SetOptions(header.Options() | treeview::hoVisible);
    auto& o = FvstListStructure->TreeOptions();
    o.SetMiscOptions(o.MiscOptions() | treeview::toCheckSupport);
    o.SetSelectionOptions(o.SelectionOptions() | treeview::toFullRowSelect | treeview::toMultiSelect |
                          treeview::toRightClickSelect);
    o.SetPaintOptions(o.PaintOptions() & ~(treeview::toShowRoot | treeview::toShowTreeLines));
    FvstListStructure->SetShowHint(true);
    // The cells' own hints (the tree asks OnGetHint).
    FvstListStructure->SetHintMode(treeview::TLTHintMode::hmHint);
    SetColumnWidths();
    // The file path takes the room a wider tree gives.
    header.SetAutoSizeIndex(scFilePath);
    header.SetOptions(header.Options() | treeview::hoAutoResize);
  }
  FvstListStructure->OnGetText = [this](TBaseLatticeTree*, PLatticeNode node, treeview::TColumnIndex column,
                                        treeview::TLSTTextType, std::u16string& text) {
    const int32_t i = PartIndex(node);
    if (i < 0 || !FConverter->Product) return;
    std::string cell = StructureCellText(*FConverter->Product->FParts.GetPart(i), column);
    // The source name starts right of the 18-pixel icon strip.
    if (column == scSourceName) cell = FIconStripPadding + cell;
    text = platform::Cp1252ToUtf16(cell);
  };
  FvstListStructure->OnGetHint = [this](TBaseLatticeTree*, PLatticeNode, treeview::TColumnIndex column,
                                        treeview::TLSTTextType, std::u16string& text) {
    text = platform::Cp1252ToUtf16(StructureHint(platform::Utf16ToCp1252(text), column, IsOverIconColumn()));
  };
  // The icon strip of the source-name column: image 3 at the column's left.
  FvstListStructure->OnAfterCellPaint = [this](TBaseLatticeTree*, TCanvas* canvas, PLatticeNode,
                                               treeview::TColumnIndex column, const TRect& cell) {
    if (column == scSourceName) ImageList1->Draw(*canvas, ColumnsWidth(2) + 1, cell.Top + 1, 3);
  };
  {
    const int32_t space = std::max(1, FvstListStructure->Canvas().TextWidth(std::string_view(" ")));
    FIconStripPadding.assign(size_t((18 + space - 1) / space), ' ');
  }
  FvstListStructure->OnEditing = [](TBaseLatticeTree*, PLatticeNode, treeview::TColumnIndex, bool& allowed) {
    allowed = false;
  };
  FvstListStructure->OnChecked = [this](TBaseLatticeTree* tree, PLatticeNode node) {
    const int32_t i = PartIndex(node);
    if (i < 0 || size_t(i) >= FConverter->Checked.size()) return;
    FConverter->Checked[size_t(i)] = tree->CheckState(node) == treeview::TCheckState::csCheckedNormal;
    FConverter->ForcedMarks[size_t(i)] = false;
  };
  FvstListStructure->OnDblClick = [this](TObject*) { SelectNewSourceFile(); };
  FvstListStructure->OnClick = [this](TObject*) {
    if (IsOverIconColumn()) SelectNewSourceFile();
  };
  FvstListStructure->OnFocusChanged = [this](TBaseLatticeTree*, PLatticeNode node, treeview::TColumnIndex) {
    if (node != FvstListStructure->FocusedNode()) return;
    const int32_t i = PartIndex(node);
    if (i < 0 || !FConverter->Product) return;
    ostrel::TPart& part = *FConverter->Product->FParts.GetPart(i);
    const TPartLabels labels = PartLabels(*FConverter->Product, part);
    FLabelProcessorID->SetText(labels.ProcessorID);
    FLabelStructureAddress->SetText(labels.StructureAddress);
    PartChanged(i);
    if (!part.FFileName.empty()) {
      TolvaneStatus->Panel(0).Text = platform::ExtractFilePath(part.FFileName);
      if (platform::FileExists(part.FFileName)) {
        FConverter->SetSourceFile(i, part.FFileName);
      } else if (!Box(TBoxKind::Warning, "Warning", "File not found! Keep reference?", true)) {
        part.FFileName.clear();
      }
    } else {
      TolvaneStatus->Panel(0).Text = FProgramFolder;
    }
    TolvaneStatus->Invalidate();
    FvstListStructure->Invalidate();
  };
  FPopup = new TPopupMenu(this);
  FPopup->OnPopup = [this](TObject*) { FPopupPopup(); };
  FvstListStructure->SetPopupMenu(FPopup);
  {
    TMenuItem& items = FPopup->Items();
    TMenuItem* source = items.Add("Source file name");
    source->Add("Select new")->OnClick = [this](TObject*) { SelectNewSourceFile(); };
    source->Add("Remove current")->OnClick = [this](TObject*) { SourcefilenameRemove(); };
    TMenuItem* encryption = items.Add("Encryption");
    encryption->Add("Original")->OnClick = [this](TObject*) { SetPartScrambler(1); };
    encryption->Add("Extended")->OnClick = [this](TObject*) { SetPartScrambler(2); };
    encryption->Add("None")->OnClick = [this](TObject*) { SetPartScrambler(0); };
    items.Add("-");
    items.Add("Cancel");
  }

  const char* labels[9] = {"Version :",         "Minimum version :",        "Maximum version :",
                           "Application start address :", "Application end address :", "Device ID :",
                           "Structure base address :",    "File device ID :",          "Minimum DLL version :"};
  TLabel* values[9];
  for (int i = 0; i < 9; ++i) {
    AddCaption(FGroupStructure, labels[i], labelsLeft, 20 + 20 * i)->SetAnchors(akTop | akRight);
    values[i] = AddValue(FGroupStructure, labelsLeft + 162, 20 + 20 * i);
    values[i]->SetAnchors(akTop | akRight);
  }
  FLabelVersion = values[0];
  FLabelVersionMin = values[1];
  FLabelVersionMax = values[2];
  FLabelAppStartAddress = values[3];
  FLabelAppEndAddress = values[4];
  FLabelProcessorID = values[5];
  FLabelStructureAddress = values[6];
  FLabelFileProcessorID = values[7];
  FLabelDLLVersion = values[8];
  FButtonVersions = AddButton(FGroupStructure, "Versions", FGroupStructure->ClientWidth() - 88,
                              FGroupStructure->ClientHeight() - 38);
  FButtonVersions->SetAnchors(akRight | akBottom);
  FButtonVersions->OnClick = [this](TObject* s) { FButtonVersionsClick(s); };

  auto* output = BandGroup(outputBand, "Output", 0, 4);
  AddCaption(output, "File name :", 12, 24);
  FEditOutputFileName = new TEdit(this);
  FEditOutputFileName->SetParent(output);
  FEditOutputFileName->SetBounds(80, 20, output->ClientWidth() - 144, 22);
  FEditOutputFileName->SetAnchors(akLeft | akTop | akRight);
  // What the user types is the output name at once: a part's file given later
  // finds it not empty, and Convert and the product's settings take it as typed.
  FEditOutputFileName->OnChange = [this](TObject*) {
    if (FConverter) SyncOutputFromEdit();
  };
  FButtonBrowse = AddButton(output, "...", output->ClientWidth() - 56, 19, 40);
  FButtonBrowse->SetAnchors(akTop | akRight);
  FButtonBrowse->OnClick = [this](TObject* s) { FButtonBrowseClick(s); };
  FButtonConvert = AddButton(convertBand, "Convert", convertBand->ClientWidth() - kMargin - 75, 2);
  FButtonConvert->SetAnchors(akTop | akRight);
  FButtonConvert->OnClick = [this](TObject* s) { FButtonConvertClick(s); };

  auto* embedded = BandGroup(embeddedBand, "Embeded Files", 0, 4);
  FListEmbedded = new TListView(this);
  FListEmbedded->SetParent(embedded);
  FListEmbedded->SetBounds(8, 18, embedded->ClientWidth() - 124, embedded->ClientHeight() - 26);
  FListEmbedded->SetAnchors(akLeft | akTop | akRight | akBottom);
  FListEmbedded->AddColumn("#", 30);
  FListEmbedded->AddColumn("Description", 250);
  FListEmbedded->AddColumn("File", 330);
  const int32_t buttonsLeft = embedded->ClientWidth() - 108;
  FFileAddButton = AddButton(embedded, "Add New File", buttonsLeft, 18, 100);
  FFileRemoveButton = AddButton(embedded, "Remove File", buttonsLeft, 50, 100);
  FFileModifyButton = AddButton(embedded, "Modify File", buttonsLeft, 82, 100);
  for (TButton* b : {FFileAddButton, FFileRemoveButton, FFileModifyButton}) b->SetAnchors(akTop | akRight);

  // Nothing is cut down to this size: the product group's labels and Exit,
  // the structure tree's columns beside the part's labels, the groups below.
  SetConstraints(std::max(kDesignWidth, ClientWidth() - FvstListStructure->ClientWidth() + FColumnsMinimum + 2),
                 Height());

  // FormCreate.
  FConverter = std::make_unique<TConverter>(*this);
  FProgramFolder = platform::ProgramFolder();
  TolvaneStatus->Panel(0).Text = FProgramFolder;
  for (const TProductItem& item : ProductItems())
    FComboProducts->AddItem(item.Name, const_cast<TProductItem*>(&item));
  FComboProducts->SetItemIndex(-1);
  FComboProducts->OnChange = [this](TObject* s) { FComboProductsChange(s); };
  RefreshVersionLabels();
  for (TButton* b : {FButtonConvert, FFileAddButton, FFileRemoveButton, FFileModifyButton}) b->SetEnabled(false);
  OnShow = [this](TObject* s) { FormShow(s); };
}

TFormMain::~TFormMain() = default;

void TFormMain::FormShow(TObject*) {
  // The caption carries the program's own file version.
  kestrel::TVersionInfo info;
  SetText(platform::Format("Tolvane - Version %d.%.d.%.d - []", int(info.FileVersionMajor),
                           int(info.FileVersionMinor), int(info.FileVersionRelease)));
  if (FComboProducts->HandleAllocated() && Showing()) FComboProducts->SetFocus();
}

bool TFormMain::Box(TBoxKind kind, const std::string& caption, const std::string& text, bool yesNo) {
  uint32_t flags = yesNo ? MB_YESNO : MB_OK;
  switch (kind) {
    case TBoxKind::Error: flags |= MB_ICONERROR; break;
    case TBoxKind::Warning: flags |= MB_ICONWARNING; break;
    case TBoxKind::Information: flags |= MB_ICONINFORMATION; break;
    case TBoxKind::Question: flags |= MB_ICONQUESTION; break;
  }
  const int32_t answer = MessageBox(HandleAllocated() ? Handle() : 0, text, caption, flags);
  return yesNo ? answer == IDYES : true;
}

int32_t TFormMain::PartIndex(PLatticeNode node) const {
  if (!node || !FConverter->Product) return -1;
  const int32_t i = static_cast<int32_t>(node->Index);
  return i < FConverter->Product->FParts.Count() ? i : -1;
}

PLatticeNode TFormMain::NodeOfPart(int32_t index) {
  for (PLatticeNode n = FvstListStructure->GetFirst(); n; n = FvstListStructure->GetNext(n))
    if (static_cast<int32_t>(n->Index) == index) return n;
  return nullptr;
}

void TFormMain::ProductChanged() {
  FvstListStructure->Clear();
  if (FConverter->Product) {
    for (int32_t i = 0; i < FConverter->Product->FParts.Count(); ++i) {
      PLatticeNode node = FvstListStructure->AddChild(nullptr);
      FvstListStructure->InitNode(node);
      FvstListStructure->SetCheckType(node, 1);
      const bool checked = size_t(i) < FConverter->Checked.size() && FConverter->Checked[size_t(i)];
      FvstListStructure->SetCheckState(node, checked ? treeview::TCheckState::csCheckedNormal
                                                     : treeview::TCheckState::csUncheckedNormal);
    }
  }
  FitColumns();
  FvstListStructure->Invalidate();
}

void TFormMain::PartChanged(int32_t index) {
  if (!FConverter->Product || index < 0 || index >= FConverter->Product->FParts.Count()) return;
  const TPartLabels l = PartLabels(*FConverter->Product, *FConverter->Product->FParts.GetPart(index));
  FLabelVersion->SetText(l.Version);
  FLabelFileProcessorID->SetText(l.FileProcessorID);
  FLabelAppStartAddress->SetText(l.AppStartAddress);
  FLabelAppEndAddress->SetText(l.AppEndAddress);
  FLabelDLLVersion->SetText(l.DLLVersion);
  // The name as the converter holds it: the edit's own text, unless loading
  // the part's file has just named the output.
  if (FEditOutputFileName->Text() != FConverter->OutputName) FEditOutputFileName->SetText(FConverter->OutputName);
  // The marks may have changed (the size rule marks long images).
  ShowMarks();
}

void TFormMain::SetBusy(bool busy) {
  if (busy) {
    if (FBusy++ == 0) {
      FSavedCursor = Screen()->Cursor();
      Screen()->SetCursor(crHourGlass);
    }
  } else if (FBusy > 0 && --FBusy == 0) {
    Screen()->SetCursor(FSavedCursor);
  }
}

void TFormMain::SyncOutputFromEdit() { FConverter->OutputName = FEditOutputFileName->Text(); }

void TFormMain::RefreshVersionLabels() {
  FLabelVersionMin->SetText(TConverter::VersionText(FConverter->MinVersion));
  FLabelVersionMax->SetText(TConverter::VersionText(FConverter->MaxVersion));
  FLabelVersion->SetText(TConverter::VersionText(FConverter->PartVersion));
}

void TFormMain::FComboProductsChange(TObject*) {
  for (TButton* b : {FButtonConvert, FFileAddButton, FFileRemoveButton, FFileModifyButton}) b->SetEnabled(true);
  SyncOutputFromEdit();
  const int32_t index = FComboProducts->ItemIndex();
  const auto* item = index >= 0 ? static_cast<const TProductItem*>(FComboProducts->Items().Objects(index)) : nullptr;
  FConverter->SelectItem(item);
  FEditOutputFileName->SetText(FConverter->OutputName);
  if (!FConverter->Product) return;
  const ostrel::TProduct& p = *FConverter->Product;
  FLabelID->SetText(HexByte(p.FProductCode));
  FLabelFamilyID->SetText(HexByte(p.FFamilyCode));
  FGroupProduct->SetText(ProductGroupCaption(p));
  FLabelHrdVer->SetText(HexByte(p.FVariantMajor));
  FLabelHrdRev->SetText(HexByte(p.FVariantMinor));
  FLabelProcessorID->SetText("0x00");
  FLabelStructureAddress->SetText("0x00000000");
}

void TFormMain::FButtonConvertClick(TObject*) {
  SyncOutputFromEdit();
  // The tree stays as it is; only the touch keypads' conversion replaces the
  // product (and so rebuilds the tree) on its way and back. The part focused
  // before is focused again then.
  const int32_t focused = PartIndex(FvstListStructure->FocusedNode());
  FConverter->Convert();
  ShowMarks();
  if (focused >= 0 && !FvstListStructure->FocusedNode()) FocusPart(focused);
  FEditOutputFileName->SetText(FConverter->OutputName);
}

int32_t TFormMain::TitleWidth(int32_t column) {
  TBitmap scratch(1, 1);
  scratch.Canvas().Font().Assign(FvstListStructure->Header().Font());
  auto* c = FvstListStructure->Header().Columns()[column];
  // The title between the column's margins, clear of the divider.
  return scratch.Canvas().TextWidth(std::string_view(StructureColumnTitle(column))) + 2 * c->Margin() + 6;
}

void TFormMain::SetColumnWidths() {
  TBitmap scratch(1, 1);
  scratch.Canvas().Font().Assign(FvstListStructure->Font());
  TCanvas& canvas = scratch.Canvas();
  const treeview::TLatticeStringTree& tree = *FvstListStructure;
  // The check box and the longest scrambler name.
  const int32_t check = tree.CheckImages() ? tree.CheckImages()->Width() : 16;
  const int32_t scrambler =
      2 * tree.Margin() + check + 2 + canvas.TextWidth(std::string_view("Extended")) + 2 * tree.TextMargin() + 2;
  const int32_t widths[scColumnCount] = {std::max(TitleWidth(scEncryption), scrambler),
                                         std::max(TitleWidth(scDevice), 130), TitleWidth(scSourceName),
                                         std::max(TitleWidth(scFilePath), 100), TitleWidth(scUsedFor)};
  auto& columns = FvstListStructure->Header().Columns();
  FColumnsMinimum = 0;
  for (int32_t c = 0; c < scColumnCount; ++c) {
    columns[c]->SetWidth(widths[c]);
    FColumnsMinimum += widths[c];
  }
  columns[scFilePath]->SetMinWidth(TitleWidth(scFilePath));
}

void TFormMain::FitColumns() {
  // The part names and the areas' names in full; the file path gives way.
  auto& columns = FvstListStructure->Header().Columns();
  for (int32_t c : {scDevice, scUsedFor}) {
    const int32_t base = c == scDevice ? std::max(TitleWidth(c), 130) : TitleWidth(c);
    columns[c]->SetWidth(std::max(base, FvstListStructure->GetMaxColumnWidth(c)));
  }
}

void TFormMain::ShowMarks() {
  for (PLatticeNode n = FvstListStructure->GetFirst(); n; n = FvstListStructure->GetNext(n)) {
    const size_t i = n->Index;
    if (i < FConverter->Checked.size())
      n->CheckState = FConverter->Checked[i] ? treeview::TCheckState::csCheckedNormal
                                             : treeview::TCheckState::csUncheckedNormal;
  }
  FvstListStructure->Invalidate();
}

void TFormMain::FocusPart(int32_t index) {
  PLatticeNode node = NodeOfPart(index);
  if (!node) return;
  FvstListStructure->ClearSelection();
  FvstListStructure->SetSelected(node, true);
  FvstListStructure->SetFocusedNode(node);
  FvstListStructure->ScrollIntoView(node, false);
}

void TFormMain::FButtonVersionsClick(TObject*) {
  auto& mn = FConverter->MinVersion;
  auto& mx = FConverter->MaxVersion;
  auto& pv = FConverter->PartVersion;
  std::unique_ptr<TFormVersion> dialog(
      CreateForm<TFormVersion>(this, mn[0], mn[1], mn[2], mx[0], mx[1], mx[2], pv[0], pv[1], pv[2]));
  if (dialog->ShowModal() == mrOk) RefreshVersionLabels();
}

void TFormMain::SelectNewSourceFile() {
  PLatticeNode node = FvstListStructure->FocusedNode();
  const int32_t i = PartIndex(node);
  if (i < 0) return;
  ostrel::TPart& part = *FConverter->Product->FParts.GetPart(i);
  TOpenDialog dialog(nullptr);
  dialog.Title = "Browse For Source File";
  dialog.Filter = part.FFileFilter.str();
  dialog.Options |= ofHideReadOnly;
  if (platform::FileExists(part.FFileName)) dialog.FileName = part.FFileName;
  // The folder is handed to the dialog; the process's current folder stays.
  if (platform::DirectoryExists(FConverter->Config.SourceDir)) dialog.InitialDir = FConverter->Config.SourceDir;
  if (dialog.Execute(Handle())) {
    SyncOutputFromEdit();
    FConverter->SetSourceFile(i, dialog.FileName);
    TolvaneStatus->Panel(0).Text = FConverter->Config.SourceDir;
    TolvaneStatus->Invalidate();
  }
  FvstListStructure->Invalidate();
}

void TFormMain::SourcefilenameRemove() {
  PLatticeNode node = FvstListStructure->FocusedNode();
  const int32_t i = PartIndex(node);
  if (i < 0) return;
  ostrel::TPart& part = *FConverter->Product->FParts.GetPart(i);
  part.FFileName.clear();
  if (i == 0) {
    FConverter->OutputName = part.FFileName;
    FEditOutputFileName->SetText(FConverter->OutputName);
  }
  for (ostrel::TArea* area : part) area->Clear();
  FvstListStructure->Invalidate();
}

void TFormMain::FPopupPopup() {
  const int32_t i = PartIndex(FvstListStructure->FocusedNode());
  const ostrel::TPart* part = i >= 0 ? FConverter->Product->FParts.GetPart(i) : nullptr;
  TMenuItem& items = FPopup->Items();
  // The file items act on the focused part; only a processor is scrambled,
  // and its scrambler shows checked.
  TMenuItem* source = items.Items(0);
  source->SetEnabled(part != nullptr);
  TMenuItem* encryption = items.Items(1);
  encryption->SetEnabled(part && part->FPartKind == ostrel::pkProcessor);
  const uint8_t values[3] = {1, 2, 0};
  for (int32_t k = 0; k < 3; ++k) encryption->Items(k)->SetChecked(part && part->FEncryption == values[k]);
}

void TFormMain::SetPartScrambler(uint8_t value) {
  const int32_t i = PartIndex(FvstListStructure->FocusedNode());
  if (i < 0) return;
  FConverter->Product->FParts.GetPart(i)->FEncryption = value;
  FvstListStructure->Invalidate();
}

void TFormMain::FButtonBrowseClick(TObject*) {
  if (!FvstListStructure->Visible()) return;
  TSaveDialog dialog(nullptr);
  dialog.Title = "Select An Output File";
  dialog.FileName = ".CUF";
  dialog.Filter = "Corvane update files (*.CUF)|*.CUF";
  dialog.DefaultExt = "CUF";
  dialog.Options |= ofOverwritePrompt | ofHideReadOnly;
  if (platform::DirectoryExists(FConverter->Config.OutputDir)) dialog.InitialDir = FConverter->Config.OutputDir;
  if (dialog.Execute(Handle())) {
    FEditOutputFileName->SetText(dialog.FileName);
    FConverter->OutputName = dialog.FileName;
    // The folder comes from the chosen path, not from a current folder.
    FConverter->Config.OutputDir = platform::ExtractFilePath(dialog.FileName);
  }
}

int32_t TFormMain::ColumnsWidth(int32_t n) {
  int32_t width = 0;
  auto& columns = FvstListStructure->Header().Columns();
  for (int32_t i = 0; i < n && i < static_cast<int32_t>(columns.Count()); ++i) width += columns[i]->Width();
  return width;
}

bool TFormMain::IsOverIconColumn() {
  const int32_t left = ColumnsWidth(2) + FvstListStructure->OffsetX();
  return OverIconStrip(FvstListStructure->LastMousePos().X, left);
}

bool TFormMain::CloseQuery() {
  if (!TForm::CloseQuery()) return false;
  return Box(TBoxKind::Question, "Confirm", "Are you sure you want to exit ?    ", true);
}

void TFormMain::DoClose(TCloseAction& action) {
  if (FConverter->Product) {
    SyncOutputFromEdit();
    FConverter->StoreScramblerFlags(FEditOutputFileName->Text());
  }
  FConverter->Config.Save();
  TForm::DoClose(action);
}

}  // namespace tolvane
