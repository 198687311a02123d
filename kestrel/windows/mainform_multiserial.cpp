// The main window's side of the multi-serial page: the page's hooks wired to
// the product tree, the connected state and the update-file list, and the end
// of a multi-serial scan.
#include "kestrel/windows/mainform.h"
#include "kestrel/windows/multiserialpage.h"
#include "kestrel/windows/progressform.h"
#include "platform/files.h"
#include "treeview/stringtree.h"

namespace kestrel {

void TKestrelForm::WireMultiSerial() {
  TMultiSerialPage& page = *MultiSerial;
  // The transfer starts with the file the list shows, from the update-file folder.
  page.SelectedUpdateFile = [this] {
    const std::string text = BoxSelectFirmware->Text();
    return text.empty() ? std::string() : FCUFFolder + text;
  };
  page.OnSetConnected = [this](bool connected) { SetConnected(connected); };
  page.OnClearProducts = [this] { ClearProducts(); };
  page.OnScanFinished = [this](const ostrel::TProductInfoList& products) { MultiSerialScanFinished(products); };
}

void TKestrelForm::MultiSerialScanFinished(const ostrel::TProductInfoList& products) {
  // One root without text for all rows' products (they are of one kind).
  FProductTree.ResetWithUnits(products);
  RebuildTreeView();
  TProductTree::TItem* root = FProductTree.Root();
  if (treeview::TLatticeNode* node = NodeOf(root)) SelectTreeNode(node);
  // The button shows Refresh, but nothing is connected on the main update
  // manager: Refresh and Disconnect stay off until the connection is reset.
  SetConnected(true);
  Data().Connected = false;
  UpdateConnectionActions();
  // The update files of the products' kind, the file of the last start chosen again.
  ListFirmwareFiles(FileTextAtStart);
  if (const ostrel::TProductInfo* first = root ? root->FirstProduct() : nullptr) {
    NothingListed = false;
    ListedFamilyCode = first->FamilyCode;
    ListedProductCode = first->ProductCode;
  }
}

void TKestrelForm::ShowScanProgress(const ostrel::TScanProgress& progress) {
  if (FProgress)
    FProgress->ShowDetecting(progress.Value1, progress.Value2, progress.Flag != 0, progress.Value3, progress.Value4);
}

}  // namespace kestrel
