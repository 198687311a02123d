// The main window's steps 2 and 3: Connect/Refresh and Disconnect, the scan
// events, the product tree and product list, the window messages of the
// connect sequence, the update-file list with Browse, and the start checks of
// Start Transfer.
#include <algorithm>
#include <cstdio>

#include "kestrel/core/failuretext.h"
#include "kestrel/core/messages.h"
#include "kestrel/core/productfields.h"
#include "kestrel/core/transferchecks.h"
#include "kestrel/windows/columnfit.h"
#include "kestrel/windows/loginrun.h"
#include "kestrel/windows/mainform.h"
#include "kestrel/windows/place.h"
#include "kestrel/windows/progressform.h"
#include "platform/debug.h"
#include "platform/files.h"
#include "platform/gui/actnlist.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/winapi.h"
#include "platform/sysutils.h"
#include "platform/text.h"
#include "treeview/stringtree.h"
#include "uikit/listviews.h"

namespace kestrel {

using namespace platform::gui;
using namespace ostrel;
using treeview::PLatticeNode;

namespace {

constexpr platform::UINT kResizeColumnsMessage = 6424;
constexpr int32_t kStatusColumn = 4;
constexpr const char* kNoMatchText = "Selected file does not match current product.    ";
constexpr const char* kOverwriteText = "Selected file already exist.   Overwrite ?    ";
constexpr const char* kOverItselfText = "Cannot write selected file over itself.    ";
constexpr const char* kAddFailedText = "Unable to add selected file to list.    ";
constexpr const char* kBusyPanelText =
    "The panel is currently busy and cannot provide accurate module information at this moment.    \n\rYou may "
    "try to reconnect at a later time or until this message disappears.";

std::string UpperExt(const std::string& path) {
  std::string ext = platform::ExtractFileExt(path);
  for (char& c : ext) c = char(std::toupper(static_cast<unsigned char>(c)));
  return ext;
}

void Debug(const std::string& text) { platform::OutputDebugString(text); }

int32_t TextWidthIn(TControl* control, const std::string& text) {
  TBitmap scratch(1, 1);
  scratch.Canvas().Font().Assign(control->Font());
  return scratch.Canvas().TextWidth(text);
}

}  // namespace

// ---- building and wiring ----

void TKestrelForm::BuildProductControls() {
  // Step 2: Connect and Disconnect beside the caption; the tree and the
  // product list take the band's room, the list its width.
  const int32_t width = pnlDevices->ClientWidth(), height = pnlDevices->ClientHeight();
  lblStep2 = Place<TLabel>(this, pnlDevices, 8, 8, 10, 16);
  lblStep2->SetCaption("Step 2: Select Device(s)");
  btnConnectRefresh = Place<TButton>(this, pnlDevices, 150, 4, 90, 25);
  btnDisconnect = Place<TButton>(this, pnlDevices, 246, 4, 90, 25);
  BuildConnectionActions();

  constexpr int32_t kTreeWidth = 240, kListTop = 34, kButtonsRow = 30;
  vstDevices = new treeview::TLatticeStringTree(this);
  vstDevices->SetParent(pnlDevices);
  vstDevices->SetBounds(8, kListTop, kTreeWidth, height - kListTop - kButtonsRow);
  vstDevices->SetAnchors(akLeft | akTop | akBottom);
  // Read-only for the user: no cell is edited (the control's read-only
  // option would refuse the program's own nodes too).
  vstDevices->SetIndent(19);
  vstDevices->OnGetText = [this](treeview::TBaseLatticeTree*, PLatticeNode node, treeview::TColumnIndex,
                                 treeview::TLSTTextType, std::u16string& text) {
    if (TProductTree::TItem* item = ItemOf(node)) text = platform::Cp1252ToUtf16(item->Text);
  };
  vstDevices->OnEditing = [](treeview::TBaseLatticeTree*, PLatticeNode, treeview::TColumnIndex, bool& allowed) {
    allowed = false;
  };
  vstDevices->OnFocusChanged = [this](treeview::TBaseLatticeTree*, PLatticeNode node, treeview::TColumnIndex) {
    if (node && node == vstDevices->FocusedNode()) vstDevicesChange(node);
  };

  constexpr int32_t kListLeft = 8 + kTreeWidth + 8;
  vstProducts = new uikit::TCorvaneListView(this);
  vstProducts->SetParent(pnlDevices);
  vstProducts->SetBounds(kListLeft, kListTop, width - kListLeft - 8, height - kListTop - kButtonsRow);
  vstProducts->SetAnchors(akLeft | akTop | akRight | akBottom);
  vstProducts->SetCheckboxes(true);
  vstProducts->SetGridLines(true);
  vstProducts->SetRowSelect(true);
  vstProducts->SetReadOnly(true);
  // Every title readable in full.
  auto column = [this](const char* title, int32_t least) {
    vstProducts->AddColumn(title, std::max(least, TextWidthIn(vstProducts, title) + 16));
  };
  column("Product (Family)", 160);
  column("Firmware Ver", 80);
  column("SN", 70);
  column("Bootloader Ver", 80);
  column("Status", 56);
  FStatusWidth = vstProducts->Column(kStatusColumn).Width;
  // A row's check box carries its unit's selected flag.
  vstProducts->OnItemChecked = [](TObject*, TListItem* item) {
    if (auto* p = static_cast<TProductInfo*>(item->Data())) p->Selected = item->Checked() ? 1 : 0;
  };

  const int32_t buttonsTop = height - kButtonsRow + 3;
  btnSelectAllProducts = Place<TButton>(this, pnlDevices, kListLeft, buttonsTop, 90, 24);
  btnSelectAllProducts->SetCaption("Select All");
  btnSelectAllProducts->OnClick = [this](TObject*) { SelectAllProducts(true); };
  btnUnselectAllProducts = Place<TButton>(this, pnlDevices, kListLeft + 96, buttonsTop, 90, 24);
  btnUnselectAllProducts->SetCaption("Unselect All");
  btnUnselectAllProducts->OnClick = [this](TObject*) { SelectAllProducts(false); };
  btnUnselectMissingProducts = Place<TButton>(this, pnlDevices, kListLeft + 192, buttonsTop, 110, 24);
  btnUnselectMissingProducts->SetCaption("Unselect Missing");
  btnUnselectMissingProducts->OnClick = [this](TObject*) { UnselectMissingProducts(); };
  btnUnselectMissingProducts->SetVisible(false);
  for (TControl* c : {static_cast<TControl*>(btnSelectAllProducts), static_cast<TControl*>(btnUnselectAllProducts),
                      static_cast<TControl*>(btnUnselectMissingProducts)})
    c->SetAnchors(akLeft | akBottom);

  // Step 3: the file list takes the width its buttons leave ("Get Latest
  // Files..." is made with the catalogue).
  const int32_t firmwareWidth = pnlFirmware->ClientWidth();
  lblStep3 = Place<TLabel>(this, pnlFirmware, 8, 4, 10, 16);
  lblStep3->SetCaption("Step 3: Select Firmware");
  BoxSelectFirmware = Place<TComboBox>(this, pnlFirmware, 8, 22, firmwareWidth - 8 - 8 - 90 - 6 - 130 - 6, 22);
  BoxSelectFirmware->SetAnchors(akLeft | akTop | akRight);
  BoxSelectFirmware->SetStyle(TComboBoxStyle::csDropDownList);
  BoxSelectFirmware->OnChange = [this](TObject*) {
    const int32_t i = BoxSelectFirmware->ItemIndex();
    if (i >= 0 && size_t(i) < FListed.size()) AudioParser.SetFileName(FListed[size_t(i)].Path);
  };
  FButtonBrowse = Place<TButton>(this, pnlFirmware, firmwareWidth - 8 - 130 - 6 - 90, 22, 90, 22);
  FButtonBrowse->SetCaption("Browse...");
  FButtonBrowse->SetAnchors(akTop | akRight);
  FButtonBrowse->OnClick = [this](TObject*) { FButtonBrowseClick(); };

  // Step 4 ("Voice ID" and "Exit" at the right end).
  btnStartTransfer = Place<TButton>(this, pnlTransfer, 120, 4, 120, 27);
  btnStartTransfer->SetCaption("Start Transfer");
  btnStartTransfer->OnClick = [this](TObject*) { btnStartTransferClick(); };
  BoxSelectFirmware->SetEnabled(false);
  FButtonBrowse->SetEnabled(false);
  btnStartTransfer->SetEnabled(false);
}

void TKestrelForm::WireProducts() {
  FListedMessage = platform::RegisterWindowMessage("TKestrelForm.UpdateFilesListed");
  // The library answers on the matcher's thread: the matcher holds its own
  // reference, so the file stays loaded while a listing still asks it.
  FMatcher = std::make_unique<TUpdateFileMatcher>();
  FUM->OnFailure = [this](const TResultParameters& result, TProductInfoList*) { ShowUpdateFailure(result); };
  FUM->OnScanSuccess = [this](const TScanResult& result) { ScanSucceeded(result); };
  FUM->OnScanStopped = [this] { ScanStopped(); };
  FUM->OnScanFailure = [this] {
    MessageBox(Handle(), kBusyPanelText, "Warning", MB_ICONWARNING | MB_OK | MB_TOPMOST);
    ScanStopped();
    EnableConnectionPages(true);
  };
  FUM->OnScanProgress = [this] {
    TScanProgress progress;
    FUM->GetScanProgress(&progress);
    ShowScanProgress(progress);
  };
  FUM->OnLogin = [this](std::string& id, std::string& ps, TLoginType login, bool& remember, bool& cancelled) {
    LoginAsked(id, ps, login, remember, cancelled);
  };
  // The network log-in question offers the GPRS password of the settings and
  // keeps what the user answered.
  FUM->Settings.GprsPassword = FConfig->GPRSPassword;
  FUM->Host.GprsPasswordStored = [this](const std::string& password) { StoreGprsPassword(password); };
  // A refused network log-in (a wrong password on a call-back) ends the
  // connection as Disconnect does: nothing stays listed, Connect starts again.
  FUM->Host.NetworkLoginRefused = [this] { actDisconnectExecute(); };
  FUM->OnLoginSuccessfull = [this] {
    MayTransfer = true;
    if (BoxSelectFirmware->Items().Count() > 0) {
      btnStartTransfer->SetEnabled(true);
      StartTransferEnabled = true;
    }
  };
  FUM->OnIncomingTCPConnectionStartUpgrade = [this] {
    WaitingForUDPCallBack = false;
    ProgSelectedFile();
  };
  OnConnectAction = [this] { actConnectExecute(); };
  OnDisconnect = [this] { actDisconnectExecute(); };
  OnStartTransfer = [this] { btnStartTransferClick(); };
  OnToggleCodes = [this] { ToggleCodeDisplay(); };
  ProductTreeEnabled = true;
  WireMultiSerial();
}

void TKestrelForm::StopProducts() { FMatcher.reset(); }

// ---- connected state, connect and disconnect ----

void TKestrelForm::BuildConnectionActions() {
  if (!DataModel) FOwnData = std::make_unique<TfrmDataModel>(TVersionFiles{});
  ConnectionActions = new TActionList(this);
  auto action = [this](const char* caption, const char* hint) {
    auto* a = new TAction(ConnectionActions);
    a->SetCaption(caption);
    a->SetHint(hint);
    a->SetCategory("Connection");
    return a;
  };
  actConnect = action("Connect", "Connect to product");
  actConnect->OnExecute = [this](TObject*) { actConnectExecute(); };
  actConnect->OnUpdate = [this](TObject*) { actConnect->SetEnabled(!Connected()); };
  actConnect->OnHint = [this](std::string& hint, bool& canShow) { actConnectHint(hint, canShow); };
  actRefreshList = action("Refresh", "Refresh product list");
  actRefreshList->OnExecute = [this](TObject*) { actConnectExecute(); };
  actRefreshList->OnUpdate = [this](TObject*) { actRefreshList->SetEnabled(Connected()); };
  actDisconnect = action("Disconnect", "");
  actDisconnect->OnExecute = [this](TObject*) { actDisconnectExecute(); };
  actDisconnect->OnUpdate = [this](TObject*) { actDisconnect->SetEnabled(Connected()); };
  btnConnectRefresh->SetAction(actConnect);
  btnDisconnect->SetAction(actDisconnect);
  btnConnectRefresh->SetShowHint(true);
  UpdateConnectionActions();
}

void TKestrelForm::UpdateConnectionActions() {
  if (!ConnectionActions) return;
  ConnectionActions->UpdateActions();
}

void TKestrelForm::actConnectHint(std::string& hint, bool&) { hint = "Connection Type: " + ConnectionKindText(); }

void TKestrelForm::SetConnected(bool connected) {
  btnConnectRefresh->SetAction(connected ? actRefreshList : actConnect);
  Data().Connected = connected;
  UpdateConnectionActions();
}

void TKestrelForm::actConnectExecute() {
  const bool wasUp = btnDisconnect->Enabled();
  EnableConnectionPages(false);
  CloseProgressForm();
  actDisconnectExecute();
  WaitingForUDPCallBack = false;
  MayTransfer = true;
  NothingListed = true;
  if (FCatalogue) FCatalogue->SetWholeLibrary();
  TransferWaitsForCallBack = false;
  ReselectFamilyCode = ReselectProductCode = -1;
  const uint8_t kind = GetConnectionKind();
  FConnectionKind = kind;
  FUM->ComParameters().Medium = kind;
  bool prepared = false;
  switch (kind) {
    case mdSerial: prepared = PrepareSerial(); break;
    case mdIP1:
    case mdIPModule: prepared = PrepareInternet(); break;
    case mdGPRSModule: prepared = PrepareGPRSAddress(); break;
    case mdGPRSHost: prepared = PrepareGPRSCallBack(); break;
    case mdMultiSerial:
      MSPortGroup->SetEnabled(false);
      prepared = PrepareMultiSerial();
      if (!prepared) MSPortGroup->SetEnabled(true);
      break;
    default: prepared = true; break;
  }
  if (prepared) {
    if (kind == mdMultiSerial) {
      if (OnMultiSerialScan) OnMultiSerialScan();
    } else {
      ResetLoginValues();
      const uint8_t medium = FUM->ComParameters().Medium;
      // A refresh of a serial or IP link that was up when the action started.
      if ((kind == mdSerial || kind == mdIPModule) && wasUp)
        InitiateScan(false, FPorts.get(), true);
      else
        InitiateScan(true, FPorts.get(), medium != mdNetworkCallback);
    }
  }
  EnableConnectionPages(true);
}

void TKestrelForm::InitiateScan(bool newConnection, TSystemPort* ports, bool progress) {
  if (!FUM) return;
  uint8_t result = 0;
  try {
    result = FUM->Scan(newConnection, ports);
  } catch (const std::exception&) {
    MessageBox(Handle(), "Exception TKestrelForm.InitiateScan Block 1 A", "", MB_OK);
    return;
  }
  if (result != 2) return;
  try {
    ClearProducts();
    if (progress) ShowProgress(6, 1, true, false);
  } catch (const std::exception&) {
    MessageBox(Handle(), "Exception TKestrelForm.InitiateScan Block 1 B", "", MB_OK);
  }
}

void TKestrelForm::actDisconnectExecute() {
  if (FCreating) return;
  const bool wasEnabled = btnDisconnect->Enabled();
  Debug("TKestrelForm.actDisconnectExecute.Begin");
  struct TFinally {
    TKestrelForm* F;
    ~TFinally() {
      F->EnableConnectionPages(true);
      F->MSPortGroup->SetEnabled(true);
      Debug("TKestrelForm.actDisconnectExecute.End");
    }
  } finally{this};
  if (FUM) FUM->Disconnect(false, wasEnabled, true);
  ResetConnection();
}

void TKestrelForm::ResetConnection() {
  SetConnected(false);
  EnableConnectionPages(true);
  if (FUM) {
    bool drop = false;
    if (FConnectionKind == mdGPRSHost && TransferWaitsForCallBack) {
      drop = true;
    } else {
      int32_t checked = 0, cellular = 0;
      const TProductTree::TItem* item = SelectedItem();
      const bool cellularNode = item && item->Node && item->Node->FamilyCode == kFamilyCellular &&
                                (item->Node->ProductCode == kVRG791 || item->Node->ProductCode == kVRG834);
      for (int32_t i = 0; i < vstProducts->Items().Count(); ++i)
        if (vstProducts->Items()[i]->Checked()) {
          ++checked;
          if (cellularNode) ++cellular;
        }
      drop = cellular > 0 && cellular == checked;
    }
    if (drop) FUM->Disconnect(false, false, true);
  }
  NothingListed = true;
  ClearProducts();
}

void TKestrelForm::ClearProductTree() {
  vstDevices->Clear();
  FTreeNodes.clear();
  FProductTree.Clear();
  FCurrentItem = nullptr;
  ProductTreeHasNodes = false;
}

void TKestrelForm::ClearProducts() {
  ClearProductTree();
  vstProducts->Items().Clear();
  CancelFileList();
  BoxSelectFirmware->ClearItems();
  BoxSelectFirmware->ItemsChanged();
  BoxSelectFirmware->SetEnabled(false);
  FButtonBrowse->SetEnabled(false);
  btnStartTransfer->SetEnabled(false);
  StartTransferEnabled = false;
}

// ---- the progress window ----

TfrmProgress* TKestrelForm::ProgressForm() {
  if (!FProgress) {
    FProgress = new TfrmProgress(this);
    FProgress->SetOwnerWindow(Handle());
  }
  return FProgress;
}

void TKestrelForm::ShowProgress(uint32_t steps, uint8_t step, bool openingPort, bool progressBar) {
  TfrmProgress* progress = ProgressForm();
  progress->SetOwnerWindow(Handle());
  progress->SetSteps(steps);
  progress->SetStep(step);
  progress->ShowProgressBar(progressBar);
  progress->ShowOpeningPort(openingPort);
  ReshowProgress();
}

void TKestrelForm::CloseProgressForm() {
  if (FProgress) FProgress->CloseProgress();
}

// ---- scan events ----

void TKestrelForm::ScanSucceeded(const TScanResult& result) {
  CellularCallBack = false;
  EnableConnectionPages(true);
  SetConnected(true);
  FUM->EnableKeepAlive(true);
  vstProducts->Column(kStatusColumn).Caption = "Status";
  FUM->CopyProductList(ScanProducts);
  ScanPort = result.Port;
  ScanBaud = result.BaudRate;
  FUM->ComParameters().BaudRate = int32_t(result.BaudRate);
  const bool serialPage = ConnectionPages->ActivePage() == TabSerial;
  FProductTree.Reset(RootText(result.ConnectionByte, serialPage, result.Port, result.BaudRate, ScanProducts.Count()));
  FillProductTree(ScanProducts);
  CloseProgressForm();
  if (FUM->ComParameters().Medium == mdGPRSHost)
    for (TProductTree::TItem* item : FProductTree.Items())
      if (item->Node && (item->Node->ProductCode == kVRG791 || item->Node->ProductCode == kVRG834))
        CellularCallBack = true;
}

void TKestrelForm::ScanStopped() {
  vstProducts->Column(kStatusColumn).Caption = "Status";
  if (FProgress) FProgress->Hide();
  CloseProgressForm();
  if (FConnectionKind == mdGPRSHost) ResetConnection();
  Debug("OnScanStopped");
}

void TKestrelForm::LoginAsked(std::string& id, std::string& ps, TLoginType login, bool&, bool& cancelled) {
  const bool ok = RunLoginDialog(this, uint8_t(login), id, ps, FUM ? FUM->LoginCaller : std::string());
  cancelled = !ok;
  if (!ok) {
    ResetConnection();
    FUM->Disconnect(false, true, false);
    ResetConnection();
  }
}

void TKestrelForm::ShowUpdateFailure(const TResultParameters& result) {
  if (FConnectionKind == mdMultiSerial) return;  // the multi-serial rows show their own
  const uint8_t code = result.Result;
  if (code != 71 && code != 78) {
    const std::string text = GetFailureText(code);
    CloseProgressForm();
    Debug("OnFailure");
    if (code == 25) {
      const std::string question =
          "Unknown product.\n\r\n\rDo you want to browse the Corvane web site for support of this product ?";
      if (MessageBox(Handle(), question, "Confirm", MB_ICONQUESTION | MB_YESNO | MB_TOPMOST | MB_SYSTEMMODAL) ==
          IDYES) {
        ListedProductCode = result.ProductCode;
        ListedFamilyCode = result.FamilyCode;
        NothingListed = false;
        if (FCatalogue) FCatalogue->FocusProduct(result.ProductCode, result.FamilyCode);
        platform::PostMessage(Handle(), WM_CATALOG_READY, 0, 3);
      }
    } else if (code == 8 || code == 28 || code == 60 || code == 61) {
      MessageBox(Handle(), text, "Message", MB_ICONINFORMATION | MB_OK | MB_TOPMOST | MB_SYSTEMMODAL);
    } else {
      MessageBox(Handle(), text, "Warning", MB_ICONWARNING | MB_OK | MB_TOPMOST | MB_SYSTEMMODAL);
    }
  }
  // The rows show what the transfer left in their units.
  ShowResults();
  Screen()->SetCursor(crDefault);
}

// ---- the tree and the list ----

TProductTree::TItem* TKestrelForm::ItemOf(PLatticeNode node) const {
  for (const auto& [n, item] : FTreeNodes)
    if (n == node) return item;
  return nullptr;
}

PLatticeNode TKestrelForm::NodeOf(const TProductTree::TItem* item) const {
  for (const auto& [n, i] : FTreeNodes)
    if (i == item) return n;
  return nullptr;
}

TProductTree::TItem* TKestrelForm::SelectedItem() const { return ItemOf(vstDevices->FocusedNode()); }

void TKestrelForm::RebuildTreeView() {
  vstDevices->BeginUpdate();
  vstDevices->Clear();
  FTreeNodes.clear();
  if (TProductTree::TItem* root = FProductTree.Root()) {
    auto add = [this](auto& self, PLatticeNode parent, TProductTree::TItem* item) -> void {
      PLatticeNode node = vstDevices->AddChild(parent);
      FTreeNodes.emplace_back(node, item);
      for (auto& child : item->Children) self(self, node, child.get());
    };
    add(add, nullptr, root);
    vstDevices->SetExpanded(FTreeNodes.front().first, true);
    for (auto& [node, item] : FTreeNodes)
      if (item->Parent == root) vstDevices->SetExpanded(node, true);
  }
  vstDevices->EndUpdate();
  ProductTreeHasNodes = !FTreeNodes.empty();
}

void TKestrelForm::SelectTreeNode(PLatticeNode node) {
  vstDevices->ClearSelection();
  vstDevices->SetSelected(node, true);
  if (vstDevices->FocusedNode() == node)
    vstDevicesChange(node);
  else
    vstDevices->SetFocusedNode(node);  // runs vstDevicesChange
}

void TKestrelForm::FillProductTree(TProductInfoList& list) {
  const TProductTree::TFillResult found = FProductTree.Fill(list);
  if (found.PanelFound) {
    PanelFamilyAD = found.PanelFamily == 0xAD;
    PanelFamilyB4 = found.PanelFamily == 0xB4;
  }
  RebuildTreeView();
  TProductTree::TItem* chosen = nullptr;
  uint8_t family = 0, product = 0;
  if (ReselectFamilyCode >= 0) {
    const bool anyProduct = FUM && FUM->GetCurrentProtocolID() != 0;
    for (TProductTree::TItem* item : FProductTree.Items())
      if (item->Node && item->Node->Products && item->Node->FamilyCode == ReselectFamilyCode &&
          (anyProduct || item->Node->ProductCode == ReselectProductCode))
        chosen = item;  // the last one wins
    family = uint8_t(ReselectFamilyCode);
    product = uint8_t(ReselectProductCode);
  } else {
    const std::vector<TProductTree::TItem*> items = FProductTree.ProductItems();
    if (!items.empty()) {
      chosen = items.front();
      family = chosen->FirstProduct()->FamilyCode;
      product = chosen->FirstProduct()->ProductCode;
    }
  }
  if (!chosen) return;
  PLatticeNode node = NodeOf(chosen);
  SelectTreeNode(node);
  vstDevices->ScrollIntoView(node, false);
  BoxSelectFirmware->SetEnabled(true);
  FButtonBrowse->SetEnabled(true);
  NothingListed = false;
  ListedFamilyCode = family;
  ListedProductCode = product;
}

std::string TKestrelForm::ProductRowText(const TProductInfo& p) const { return ProductColumnText(p, CodeDisplay); }

void TKestrelForm::FillProductList() {
  vstProducts->BeginUpdate();
  vstProducts->Items().Clear();
  if (FCurrentItem && FCurrentItem->Node && FCurrentItem->Node->Products) {
    TProductInfoList& units = *FCurrentItem->Node->Products;
    for (int32_t i = 0; i < units.Count(); ++i) {
      TProductInfo* p = units.GetProductInfo(i);
      TListItem* row = vstProducts->Items().Add();
      row->SetCaption(ProductRowText(*p));
      row->AddSubItem(FirmwareText(*p));
      row->AddSubItem(p->SerialNumber.str());
      row->AddSubItem(BootloaderText(*p));
      row->AddSubItem(ModuleStateText(*p));
      row->SetData(p);
      row->SetChecked(p->Selected != 0);
    }
  }
  vstProducts->EndUpdate();
  FitProductColumns();
}

void TKestrelForm::vstDevicesChange(PLatticeNode node) {
  lblStep3->SetCaption("Step 3: Please select a product in list above");
  if (FCatalogue) FCatalogue->SetWholeLibrary();
  FCurrentItem = ItemOf(node);
  NothingListed = true;
  CancelFileList();
  BoxSelectFirmware->ClearItems();
  BoxSelectFirmware->ItemsChanged();
  EnableFirmwareChoice(false);
  FillProductList();
  if (FCurrentItem && FCurrentItem->Node && FConnectionKind != mdMultiSerial) SelectNodeFirmware();
}

void TKestrelForm::EnableFirmwareChoice(bool enabled) {
  BoxSelectFirmware->SetEnabled(enabled);
  FButtonBrowse->SetEnabled(enabled);
  btnStartTransfer->SetEnabled(enabled);
  StartTransferEnabled = enabled;
  btnSelectAllProducts->SetEnabled(enabled);
  btnUnselectAllProducts->SetEnabled(enabled);
  btnUnselectMissingProducts->SetVisible(false);
}

bool TKestrelForm::SelectNodeFirmware() {
  TProductInfo* first = FCurrentItem ? FCurrentItem->FirstProduct() : nullptr;
  if (!first || first->Category == 0 || !first->Upgradable) return false;
  EnableFirmwareChoice(true);
  ListFirmwareFiles(std::string());
  NothingListed = false;
  ListedProductCode = first->ProductCode;
  ListedFamilyCode = first->FamilyCode;
  return true;
}

void TKestrelForm::ListFirmwareFiles(const std::string& select) {
  BoxSelectFirmware->ClearItems();
  BoxSelectFirmware->ItemsChanged();
  TProductInfo* first = FCurrentItem ? FCurrentItem->FirstProduct() : nullptr;
  lblStep3->SetCaption(first && IsVoiceModule(*first) ? "Step 3: Select Firmware or Audio File"
                                                      : "Step 3: Select Firmware File");
  ListUpdateFiles(select);
}

void TKestrelForm::ListUpdateFiles(const std::string& select) {
  BoxSelectFirmware->SetEnabled(true);
  FButtonBrowse->SetEnabled(true);
  btnStartTransfer->SetEnabled(false);
  StartTransferEnabled = false;
  TProductInfo* first = FCurrentItem ? FCurrentItem->FirstProduct() : nullptr;
  if (!first || !FMatcher) return;
  TListRequest request;
  request.UpdateFolder = FCUFFolder;
  request.AudioFolder = FAudioFolder;
  request.Audio = IsVoiceModule(*first);
  request.Product = {first->FamilyCode, first->ProductCode, first->SerialNumber.str(), IdentByte1(*first),
                     IdentByte2(*first)};
  CancelFileList();
  FListSelect = select;
  if (std::shared_ptr<ILibraryOstrel> library = FUM ? FUM->Library() : nullptr) {
    request.Match = [library](TUpdateFileKind kind, const std::string& path, const TMatchProduct& p) {
      if (kind == ufCUF)
        return library->UpdateProductMatchCUF(nullptr, p.Family, p.ProductCode, path, p.Serial, p.Major, p.Minor);
      return library->UpdateProductMatchCEF(nullptr, p.Family, p.ProductCode, path);
    };
  }
  FListCursor = !FProgress || !FProgress->Visible();
  if (FListCursor) Screen()->SetCursor(crHourGlass);
  const platform::HWND window = Handle();
  const platform::UINT message = FListedMessage;
  FListNumber = FMatcher->Start(request, [window, message](uint64_t number) {
    platform::PostMessage(window, message, platform::WPARAM(number), 0);
  });
}

void TKestrelForm::FileListDone(uint64_t number) {
  if (number != FListNumber || !FMatcher) return;
  std::vector<TListedFile> files;
  if (!FMatcher->TakeResult(number, files)) return;
  FListNumber = 0;
  RestoreListCursor();
  FListed = std::move(files);
  BoxSelectFirmware->ClearItems();
  for (const TListedFile& f : FListed) BoxSelectFirmware->Items().Add(f.Name);
  BoxSelectFirmware->ItemsChanged();
  int32_t index = -1;
  if (!FListSelect.empty()) {
    for (size_t i = 0; i < FListed.size(); ++i)
      if (FListed[i].Name == FListSelect) index = int32_t(i);
  } else if (!FListed.empty()) {
    index = int32_t(FListed.size()) - 1;
  }
  BoxSelectFirmware->SetItemIndex(index);
  if (index >= 0) {
    const std::string& path = FListed[size_t(index)].Path;
    const std::string ext = UpperExt(path);
    if (ext == ".WAV" || ext == ".BIN") AudioParser.SetFileName(path);
  }
  const bool start = !FListed.empty() && MayTransfer;
  btnStartTransfer->SetEnabled(start);
  StartTransferEnabled = start;
}

void TKestrelForm::CancelFileList() {
  if (FMatcher) FMatcher->Cancel();
  FListNumber = 0;
  FListed.clear();
  RestoreListCursor();
}

void TKestrelForm::RestoreListCursor() {
  if (FListCursor && (!FProgress || !FProgress->Visible())) Screen()->SetCursor(crDefault);
  FListCursor = false;
}

void TKestrelForm::SelectAllProducts(bool checked) {
  TProductInfoList* units = FCurrentItem && FCurrentItem->Node ? FCurrentItem->Node->Products.get() : nullptr;
  for (int32_t i = 0; i < vstProducts->Items().Count(); ++i) vstProducts->Items()[i]->SetChecked(checked);
  for (int32_t i = 0; units && i < units->Count(); ++i) units->GetProductInfo(i)->Selected = checked ? 1 : 0;
  vstProducts->Invalidate();
}

void TKestrelForm::UnselectMissingProducts() {
  for (int32_t i = 0; i < vstProducts->Items().Count(); ++i) {
    TListItem* row = vstProducts->Items()[i];
    if (row->SubItems().size() >= 4 && row->SubItems()[3] == "Missing") {
      row->SetChecked(false);
      if (auto* p = static_cast<TProductInfo*>(row->Data())) p->Selected = 0;
    }
  }
  vstProducts->Invalidate();
}

void TKestrelForm::ToggleCodeDisplay() {
  CodeDisplay = !CodeDisplay;
  for (int32_t i = 0; i < vstProducts->Items().Count(); ++i) {
    TListItem* row = vstProducts->Items()[i];
    if (auto* p = static_cast<TProductInfo*>(row->Data())) row->SetCaption(ProductRowText(*p));
  }
  FitProductColumns();
}

// Every writer of the list's texts ends here: the rows of a node, the
// results of every end of a transfer, the cleared Status column of a start,
// the code display, message 6424.
void TKestrelForm::FitProductColumns() { FitColumnsToTexts(*vstProducts, kStatusColumn, FStatusWidth); }

// ---- window messages ----

bool TKestrelForm::DispatchProducts(TMessage& message) {
  if (FListedMessage != 0 && message.Msg == FListedMessage) {
    FileListDone(uint64_t(message.WParam));
    return true;
  }
  switch (message.Msg) {
    case WM_KESTREL_CANCEL: {
      if (FProgress) FProgress->Hide();
      Application()->ProcessMessages();
      struct TFinally {
        TKestrelForm* F;
        ~TFinally() {
          F->CloseProgressForm();
          Application()->ProcessMessages();
        }
      } finally{this};
      if (FUM) {
        if (message.WParam == 1)
          FUM->StopComPortOpening();
        else
          FUM->Stop();
        FUM->Disconnect(false, false, true);
      }
      return true;
    }
    case WM_KESTREL_STEP:
      switch (message.LParam) {
        case 0: InitiateScan(false, FPorts.get(), true); return true;
        case 1: InitiateScan(true, FPorts.get(), true); return true;
        case 2:
          ResetConnection();
          actConnectExecute();
          return true;
        case 3: ResetConnection(); return true;
        case kStepReconnect:
          actDisconnectExecute();
          actConnectExecute();
          return true;
        default: return false;  // the multi-serial steps
      }
    case kResizeColumnsMessage:
      if (message.LParam == 1) FitProductColumns();
      return true;
    default: return false;
  }
}

// ---- the update-file choice ----

void TKestrelForm::FButtonBrowseClick() {
  TProductTree::TItem* item = SelectedItem();
  TProductInfo* first = item ? item->FirstProduct() : nullptr;
  if (!first) return;
  TOpenDialog dialog(nullptr);
  dialog.InitialDir = FConfig->LastDir;
  if (IsVoiceModule(*first)) {
    dialog.Title = "Add CUF/CEF/WAV/BIN File To List";
    dialog.Filter =
        "Corvane Update Files (*.cuf)|*.CUF|Corvane Encrypted Files (*.cef)|*.CEF|Corvane Audio Files "
        "(*.wav)|*.WAV|Corvane Audio Files (*.bin)|*.BIN|All Files (*.*)|*.*";
    dialog.FilterIndex = AudioFilterIndex;
  } else {
    dialog.Title = "Add CUF/CEF File To List";
    dialog.Filter =
        "Corvane Update Files (*.cuf)|*.CUF|Corvane Encrypted Files (*.cef)|*.CEF|All Corvane Files (*.cuf "
        "*.cef)|*.CUF;*.CEF|All Files (*.*)|*.*";
    dialog.FilterIndex = CUFFilterIndex;
  }
  if (!dialog.Execute(Handle())) return;
  const std::string ext = UpperExt(dialog.FileName);
  if (ext == ".CUF" || ext == ".CEF")
    AddUpdateFile(dialog.FileName, dialog.FilterIndex);
  else if (ext == ".WAV" || ext == ".BIN")
    AddAudioFile(dialog.FileName, dialog.FilterIndex);
}

void TKestrelForm::AddUpdateFile(const std::string& path, int32_t filterIndex) {
  TProductTree::TItem* item = SelectedItem();
  TProductInfo* first = item ? item->FirstProduct() : nullptr;
  if (path.empty() || !first) return;
  // The library opens the chosen file itself; the CUF match is tried first
  // whatever the extension.
  bool matches = FUM->ProductMatchCUF(nullptr, first->FamilyCode, first->ProductCode, path,
                                      first->SerialNumber.str(), IdentByte1(*first), IdentByte2(*first));
  if (!matches) matches = FUM->ProductMatchCEF(nullptr, first->FamilyCode, first->ProductCode, path);
  AddChosenFile(path, FCUFFolder, matches, filterIndex, CUFFilterIndex);
}

void TKestrelForm::AddAudioFile(const std::string& path, int32_t filterIndex) {
  if (path.empty() || !SelectedItem() || !SelectedItem()->Node) return;
  const std::string ext = UpperExt(path);
  AddChosenFile(path, FAudioFolder, ext == ".WAV" || ext == ".BIN", filterIndex, AudioFilterIndex);
}

void TKestrelForm::AddChosenFile(const std::string& path, const std::string& folder, bool matches,
                                 int32_t filterIndex, int32_t& storedIndex) {
  auto error = [this](const char* text) {
    MessageBox(Handle(), text, "Error", MB_ICONERROR | MB_OK | MB_TOPMOST | MB_SYSTEMMODAL);
  };
  // Whatever follows, the dialog opens in the chosen file's folder next time.
  FConfig->LastDir = platform::ExtractFilePath(platform::SlashPath(path));
  storedIndex = filterIndex;
  if (!matches) {
    error(kNoMatchText);
    return;
  }
  const std::string name = platform::ExtractFileName(platform::SlashPath(path));
  const std::string target = folder + name;
  if (platform::FileExists(target)) {
    if (MessageBox(Handle(), kOverwriteText, "Warning", MB_ICONQUESTION | MB_YESNO | MB_TOPMOST | MB_SYSTEMMODAL) !=
        IDYES)
      return;
  }
  // The same file under another spelling (a relative path, "..", a link) is
  // never written over itself; nothing is deleted before the copy is whole.
  switch (CopyIntoFolder(path, target)) {
    case TCopyResult::SameFile: error(kOverItselfText); return;
    case TCopyResult::Failed: error(kAddFailedText); return;
    case TCopyResult::Copied: break;
  }
  if (FMatcher) FMatcher->Forget(target);
  if (SelectedItem()) ListFirmwareFiles(name);
}

// ---- the transfer start ----

bool TKestrelForm::CheckCellularModuleVersion(uint8_t category) {
  std::vector<const TProductInfo*> firsts;
  for (TProductTree::TItem* item : FProductTree.ProductItems()) firsts.push_back(item->FirstProduct());
  const std::string refusal = kestrel::CheckCellularModuleVersion(firsts, category);
  if (refusal.empty()) return false;
  MessageBox(Handle(), refusal, "Message", MB_ICONINFORMATION | MB_OK | MB_TOPMOST | MB_SYSTEMMODAL);
  return true;
}

bool TKestrelForm::CheckTransferSelection() {
  TSelectionFacts facts;
  for (int32_t i = 0; i < vstProducts->Items().Count(); ++i)
    facts.AnyRowChecked = facts.AnyRowChecked || vstProducts->Items()[i]->Checked();
  facts.ScanList = &ScanProducts;
  TProductTree::TItem* item = SelectedItem();
  facts.NodeFirstProduct = item ? item->FirstProduct() : nullptr;
  facts.ListedFamily = ListedFamilyCode;
  facts.ListedProduct = ListedProductCode;
  facts.ConnectionType = FConnectionKind;
  facts.AudioFileChosen = AudioParser.FKind != afkOther;
  const std::string refusal = kestrel::CheckTransferSelection(facts);
  if (refusal.empty()) return true;
  MessageBox(Handle(), refusal, "Error", MB_ICONERROR | MB_OK | MB_TOPMOST | MB_SYSTEMMODAL);
  return false;
}

bool TKestrelForm::CheckVoiceModuleAlone() {
  TProductTree::TItem* item = SelectedItem();
  TProductInfo* first = item ? item->FirstProduct() : nullptr;
  if (!first || !item->Parent) return true;
  std::vector<const TProductInfo*> siblings;
  for (auto& other : item->Parent->Children)
    if (other.get() != item && other->FirstProduct()) siblings.push_back(other->FirstProduct());
  const std::string refusal = kestrel::CheckVoiceModuleAlone(*first, siblings);
  if (refusal.empty()) return true;
  MessageBox(Handle(), refusal, "Message", MB_ICONINFORMATION | MB_OK | MB_TOPMOST | MB_SYSTEMMODAL);
  return false;
}

bool TKestrelForm::ProgSelectedFile() {
  if (WaitingForUDPCallBack) {
    // The transfer starts when the module's connection comes in.
    FUM->GPRSCallBackLogoutToPrepareTCPUpgrade();
    return true;
  }
  TComParameters& p = FUM->ComParameters();
  if (CellularCallBack) {
    p.CallbackAddress.SetText(PublicAddress);
    p.CallbackPort = platform::StrToIntDef(edGPRSCallBack->Text(), 0);
  }
  const std::string text = BoxSelectFirmware->Text();
  const std::string ext = UpperExt(text);
  TProductTree::TItem* item = SelectedItem();
  TProductInfoList* units = item && item->Node ? item->Node->Products.get() : nullptr;
  std::string folder;
  if (ext == ".CUF" || ext == ".CEF")
    folder = FCUFFolder;
  else if (ext == ".WAV" || ext == ".BIN")
    folder = FAudioFolder;
  else
    return false;
  // The result byte 2 is a started transfer; any other is a failure code
  // the update manager has reported already.
  return FUM->Prog(folder + text, units) == 2;
}

void TKestrelForm::btnStartTransferClick() {
  EnableConnectionPages(false);
  if (FConnectionKind == mdMultiSerial) {
    if (OnMultiSerialStart) OnMultiSerialStart();
    return;
  }
  TProductTree::TItem* item = SelectedItem();
  if (!item || !item->Node) return;
  const TNode& node = *item->Node;
  const std::string callBackOnly = CheckCallBackOnly(node.FamilyCode, node.ProductCode,
                                                     ConnectionPages->ActivePageIndex() == 2, rbGPRSCallBack->Checked());
  if (!callBackOnly.empty()) {
    MessageBox(Handle(), callBackOnly, "Message", MB_ICONINFORMATION | MB_OK | MB_TOPMOST | MB_SYSTEMMODAL);
    return;
  }
  if (CheckCellularModuleVersion(node.Category)) return;
  if (!CheckTransferSelection()) return;
  btnStartTransfer->SetEnabled(false);
  StartTransferEnabled = false;
  for (int32_t i = 0; i < vstProducts->Items().Count(); ++i) {
    TListItem* row = vstProducts->Items()[i];
    if (row->SubItems().size() >= 4) row->SubItems()[3].clear();
  }
  FitProductColumns();
  FUM->ComParameters().ProgBaudRate = uint32_t(std::max(0, FConfig->LastBaud));
  if (!CheckVoiceModuleAlone() || !ProgSelectedFile()) return;
  ReselectFamilyCode = node.FamilyCode;
  ReselectProductCode = node.ProductCode;
  ShowProgress(120, 3, false, false);
}

}  // namespace kestrel
