// libFuzzer target: received "Lattice Tree Data" (a global block: a 32-bit
// byte count, then the nodes) pasted into a string tree. With bit 0 of the
// first byte the count is made to match the rest, so that the node reader
// is reached. Data that pastes must render and paste again to the same count.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/gui/forms.h"
#include "treeview/dragdrop.h"
#include "treeview/stringtree.h"

namespace {

using namespace platform::gui;

// Offers only the tree data, as one block of exactly the given bytes.
class TreeDataOnly : public IDataObject {
 public:
  explicit TreeDataOnly(std::vector<uint8_t> bytes) : FBytes(std::move(bytes)) {}
  HRESULT GetData(const FORMATETC& f, STGMEDIUM& m) override {
    if (QueryGetData(f) != platform::S_OK) return DV_E_FORMATETC;
    m = STGMEDIUM{};
    m.tymed = TYMED_HGLOBAL;
    m.hGlobal = GlobalAlloc(GMEM_MOVEABLE, FBytes.size());
    if (!FBytes.empty()) std::memcpy(GlobalLock(m.hGlobal), FBytes.data(), FBytes.size());
    GlobalUnlock(m.hGlobal);
    return platform::S_OK;
  }
  HRESULT GetDataHere(const FORMATETC&, STGMEDIUM&) override { return platform::E_NOTIMPL; }
  HRESULT QueryGetData(const FORMATETC& f) override {
    return f.cfFormat == treeview::CF_TREEDATA() && (f.tymed & TYMED_HGLOBAL) ? platform::S_OK : DV_E_FORMATETC;
  }
  HRESULT GetCanonicalFormatEtc(const FORMATETC&, FORMATETC&) override { return DATA_S_SAMEFORMATETC; }
  HRESULT SetData(const FORMATETC&, STGMEDIUM&, bool) override { return platform::E_NOTIMPL; }
  HRESULT EnumFormatEtc(uint32_t, std::shared_ptr<IEnumFORMATETC>&) override { return OLE_S_USEREG; }

 private:
  std::vector<uint8_t> FBytes;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    platform::gui::Application()->Initialize();
    return true;
  }();
  (void)started;
  std::vector<uint8_t> bytes;
  if (size > 0 && (data[0] & 1)) {
    auto count = static_cast<uint32_t>(size - 1);
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(count >> (8 * i)));
    bytes.insert(bytes.end(), data + 1, data + size);
  } else {
    bytes.assign(data, data + size);
  }
  treeview::TLatticeStringTree tree(nullptr);
  tree.TreeOptions().SetStringOptions(tree.TreeOptions().StringOptions() | treeview::toSaveCaptions);
  tree.ClipboardFormats().Add(treeview::CFSTR_TREEDATA);
  tree.TreeOptions().SetSelectionOptions(treeview::toMultiSelect);
  auto object = std::make_shared<TreeDataOnly>(bytes);
  if (!tree.InsertOLEData(nullptr, object, nullptr, treeview::TLTNodeAttachMode::amAddChildLast, false)) {
    if (tree.TotalCount() != 0) std::abort();  // a refused paste leaves nothing behind
    return 0;
  }
  // What pasted renders again and pastes into another tree to the same count.
  tree.SelectAll(false);
  auto again = std::make_shared<treeview::TLTDataObject>(&tree, false);
  treeview::TLatticeStringTree second(nullptr);
  second.ClipboardFormats().Add(treeview::CFSTR_TREEDATA);
  if (tree.RootNodeCount() > 0) {
    if (!second.InsertOLEData(nullptr, again, nullptr, treeview::TLTNodeAttachMode::amAddChildLast, false))
      std::abort();
    if (second.TotalCount() != tree.TotalCount()) std::abort();
  }
  return 0;
}
