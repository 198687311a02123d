// Data transfer of the tree: the format registry, the format enumerator,
// the data object, the drag manager, the live-tree registry, and the tree's
// clipboard, drag and drop operations.
#include "treeview/dragdrop.h"


#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/thread.h"
#include "platform/gui/forms.h"
#include "platform/gui/winapi.h"
#include "platform/random.h"
#include "treeview/stringtree.h"

namespace treeview {

using namespace platform::gui;
using platform::E_FAIL;
using platform::E_NOTIMPL;
using platform::E_OUTOFMEMORY;
using platform::E_UNEXPECTED;
using platform::S_FALSE;
using platform::S_OK;

// ---- Tree classes and the format registry -----------------------------------------------------

const TTreeClass* BaseTreeClass() {
  // The registry keeps plain pointers to these objects, so they are statics and live until the
  // program ends. Each class passes its test as a captureless lambda, which converts to the
  // function pointer in TTreeClass.
  static const TTreeClass c{"TBaseLatticeTree", [](const TBaseLatticeTree* t) { return t != nullptr; }};
  return &c;
}

const TTreeClass* StringTreeClass() {
  // dynamic_cast on null gives null, so a null tree fails the test; descendants of the string tree
  // pass it.
  static const TTreeClass c{"TCustomLatticeStringTree", [](const TBaseLatticeTree* t) {
                              return dynamic_cast<const TCustomLatticeStringTree*>(t) != nullptr;
                            }};
  return &c;
}

namespace {

// One row of the registry. Nothing rejects a second row with the same description; FindFormat
// settles which one counts.
struct TFormatEntry {
  std::string Description;
  const TTreeClass* TreeClass;
  int32_t Priority;
  FORMATETC FormatEtc;
};

// AddEntry keeps the rows sorted by ascending Priority, and FormatsForTree and FindFormat rely on
// that order. The static is built on first use.
std::vector<TFormatEntry>& Registry() {
  static std::vector<TFormatEntry> r;
  return r;
}

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// a plain char above 127 may have.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Sorts again after each insertion; the stable sort leaves rows of equal priority in the order
// they were registered. RegisterTreeFormats adds CF_TEXT (100) before CF_UNICODETEXT (95), yet
// Unicode text ends up ahead of plain text.
void AddEntry(const std::string& description, const TTreeClass* treeClass, int32_t priority, const FORMATETC& f) {
  Registry().push_back({description, treeClass, priority, f});
  std::stable_sort(Registry().begin(), Registry().end(),
                   [](const TFormatEntry& a, const TFormatEntry& b) { return a.Priority < b.Priority; });
}

// The numbers are zero until RegisterTreeFormats has run, so the CF_ functions run it before they
// read one.
struct TFormatNumbers {
  CLIPFORMAT TreeData = 0, TreeReference = 0, Html = 0, Rtf = 0, RtfNoObjs = 0, Csv = 0;
};
TFormatNumbers& Numbers() {
  static TFormatNumbers n;
  return n;
}

uint32_t GetU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
// Writes the lowest byte first whatever the byte order of the machine: 0x01020304 becomes 04 03 02
// 01.
void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The "Lattice Tree Reference" block: the process id, then the tree's token.
constexpr size_t ReferenceSize = 12;

}  // namespace

std::string StandardFormatDescription(CLIPFORMAT format) {
  static const char* names[] = {"Plain text",      "Windows bitmap",          "Windows metafile",
                                "Symbolic link",   "Data interchange format", "Tiff image",
                                "OEM text",        "DIB image",               "Palette data",
                                "Pen data",        "Riff audio data",         "Wav audio data",
                                "Unicode text",    "Enhanced metafile image", "File name(s)",
                                "Locale descriptor"};
  // The numbers start at 1 and the array at 0, so format 1 reads names[0] and 16 reads names[15].
  // Zero and anything above 16 give an empty string instead of an index outside the array.
  return format >= 1 && format <= 16 ? names[format - 1] : std::string();
}

CLIPFORMAT RegisterFormat(const std::string& description, const TTreeClass* treeClass, int32_t priority,
                          uint32_t tymed) {
  FORMATETC f;
  f.cfFormat = RegisterClipboardFormat(description);
  f.tymed = tymed;
  AddEntry(description, treeClass, priority, f);
  return f.cfFormat;
}

void RegisterFormat(CLIPFORMAT format, const TTreeClass* treeClass, int32_t priority) {
  // Zero stands for no format in this registry; FindFormat also reports it for an unknown
  // description.
  if (format == 0) return;
  std::string description = format <= 16 ? StandardFormatDescription(format) : GetClipboardFormatName(format);
  if (description.size() > 2048) description.resize(2048);
  FORMATETC f;
  f.cfFormat = format;
  AddEntry(description, treeClass, priority, f);
}

void RegisterTreeFormats() {
  static std::once_flag once;
  // Every tree and every CF_ function may come here, and a second run would double the rows. The
  // lambda must not call a CF_ function itself: that would enter call_once on the same flag again
  // and deadlock.
  std::call_once(once, [] {
    TFormatNumbers& n = Numbers();
    n.TreeData = RegisterFormat(CFSTR_TREEDATA, BaseTreeClass(), 50);
    n.Html = RegisterFormat(CFSTR_HTML, StringTreeClass(), 80);
    n.RtfNoObjs = RegisterFormat(CFSTR_RTFNOOBJS, StringTreeClass(), 84);
    n.Rtf = RegisterFormat(CFSTR_RTF, StringTreeClass(), 85);
    n.Csv = RegisterFormat(CFSTR_CSV, StringTreeClass(), 90);
    RegisterFormat(CF_TEXT, StringTreeClass(), 100);
    RegisterFormat(CF_UNICODETEXT, StringTreeClass(), 95);
    // This one gets a number but no registry row, so FormatsForTree does not list it.
    // TLTDataObject::GetData answers it in a branch of its own.
    n.TreeReference = RegisterClipboardFormat(CFSTR_TREEREFERENCE);
  });
}

// The comma operator registers first and reads the number afterwards, so these functions also work
// before the first tree exists.
CLIPFORMAT CF_TREEDATA() { return RegisterTreeFormats(), Numbers().TreeData; }
CLIPFORMAT CF_TREEREFERENCE() { return RegisterTreeFormats(), Numbers().TreeReference; }
CLIPFORMAT CF_HTML() { return RegisterTreeFormats(), Numbers().Html; }
CLIPFORMAT CF_RTF() { return RegisterTreeFormats(), Numbers().Rtf; }
CLIPFORMAT CF_RTFNOOBJS() { return RegisterTreeFormats(), Numbers().RtfNoObjs; }
CLIPFORMAT CF_CSV() { return RegisterTreeFormats(), Numbers().Csv; }

// The result follows the row order, lowest Priority number first. A null allowed list means no
// filter, while an empty one lets nothing through.
std::vector<FORMATETC> FormatsForTree(const TBaseLatticeTree* tree, const TClipboardFormats* allowed) {
  std::vector<FORMATETC> result;
  for (const TFormatEntry& e : Registry()) {
    if (!e.TreeClass->Is(tree)) continue;
    if (allowed && allowed->IndexOf(e.Description) < 0) continue;
    result.push_back(e.FormatEtc);
  }
  return result;
}

const TTreeClass* FindFormat(const std::string& description, CLIPFORMAT& format) {
  std::string key = Lower(description);
  // Walks backwards, so of several rows with one description the one with the highest Priority
  // number wins, and among equal numbers the latest registered. The decrement sits in the
  // condition because an unsigned index cannot drop below zero.
  for (size_t i = Registry().size(); i-- > 0;) {
    if (Lower(Registry()[i].Description) == key) {
      format = Registry()[i].FormatEtc.cfFormat;
      return Registry()[i].TreeClass;
    }
  }
  format = 0;
  return nullptr;
}

// ---- TClipboardFormats ---------------------------------------------------------------------

int32_t TClipboardFormats::IndexOf(const std::string& name) const {
  // The binary search needs FNames sorted, which Add takes care of. The comparison is exact,
  // including letter case.
  auto it = std::lower_bound(FNames.begin(), FNames.end(), name);
  return it != FNames.end() && *it == name ? static_cast<int32_t>(it - FNames.begin()) : -1;
}

int32_t TClipboardFormats::Add(const std::string& name) {
  // Registering first lets the unit's own names be found even when no tree has been created yet.
  RegisterTreeFormats();
  CLIPFORMAT format;
  const TTreeClass* cls = FindFormat(name, format);
  // Refuses a name that is not registered, and with an owner also one whose tree class the owner
  // is not. A list without an owner takes any registered name.
  if (!cls || (FOwner && !cls->Is(FOwner))) return -1;
  auto it = std::lower_bound(FNames.begin(), FNames.end(), name);
  // A name already present is not inserted again; the caller gets its existing index.
  if (it != FNames.end() && *it == name) return static_cast<int32_t>(it - FNames.begin());
  it = FNames.insert(it, name);
  return static_cast<int32_t>(it - FNames.begin());
}

// The requested position is ignored, since a name placed elsewhere would break the sorted order
// that IndexOf searches.
int32_t TClipboardFormats::Insert(int32_t, const std::string& name) { return Add(name); }

void TClipboardFormats::Assign(const TClipboardFormats& source) {
  if (&source == this) return;
  std::vector<std::string> names = source.FNames;
  FNames.clear();
  // Goes through Add instead of copying the list, so names that do not suit this list's owner are
  // dropped.
  for (const std::string& n : names) Add(n);
}

// ---- Live trees -------------------------------------------------------------------------------

namespace {
// Maps tokens to trees without owning them. A token can be handed out and looked up later, where a
// raw pointer might outlive its tree.
std::map<uint64_t, TBaseLatticeTree*>& LiveTrees() {
  static std::map<uint64_t, TBaseLatticeTree*> m;
  return m;
}
}  // namespace

uint64_t RegisterLiveTree(TBaseLatticeTree* tree) {
  uint64_t token = 0;
  // Draws again on zero or on a token in use. Zero must stay free because TLTDataObject stores it
  // for a missing owner, and LiveTree(0) then finds nothing.
  do platform::RandomBytes(&token, sizeof(token));
  while (token == 0 || LiveTrees().count(token));
  LiveTrees()[token] = tree;
  return token;
}

// Has to run before the tree is gone, or LiveTree would hand out a dangling pointer. An unknown
// token is ignored.
void UnregisterLiveTree(uint64_t token) { LiveTrees().erase(token); }

TBaseLatticeTree* LiveTree(uint64_t token) {
  // Uses find because operator[] would add a null entry for each unknown token.
  auto it = LiveTrees().find(token);
  return it == LiveTrees().end() ? nullptr : it->second;
}

// ---- Media ------------------------------------------------------------------------------------

bool FormatsEqual(const FORMATETC& a, const FORMATETC& b) {
  // tymed is a set of bits, so one shared bit is enough: a format offering 1 | 4 matches a request
  // for 4 but not one for 8.
  return a.cfFormat == b.cfFormat && a.ptd == b.ptd && a.dwAspect == b.dwAspect && a.lindex == b.lindex &&
         (a.tymed & b.tymed) != 0;
}

HRESULT CopyMedium(const STGMEDIUM& source, STGMEDIUM& dest, const std::shared_ptr<void>& owner, bool asCopy) {
  dest = source;
  switch (source.tymed) {
    case TYMED_HGLOBAL:
      // A real copy gets its own global block and no release object, so whoever receives it frees
      // the block. Otherwise the handle is shared, and owner as release object keeps the block
      // alive until the receiver lets go.
      if (asCopy) {
        size_t size = GlobalSize(source.hGlobal);
        dest.hGlobal = GlobalAlloc(GMEM_ZEROINIT, size);
        if (!dest.hGlobal) return E_OUTOFMEMORY;
        if (size) std::memcpy(GlobalLock(dest.hGlobal), GlobalLock(source.hGlobal), size);
        GlobalUnlock(dest.hGlobal);
        GlobalUnlock(source.hGlobal);
        dest.pUnkForRelease.reset();
      } else {
        dest.pUnkForRelease = owner;
      }
      return S_OK;
    case TYMED_FILE:
    case TYMED_ISTREAM:
    case TYMED_ISTORAGE: return S_OK;
    case TYMED_GDI:
    case TYMED_MFPICT:
    case TYMED_ENHMF:
      // No duplicate is made of these handles, so a request for a copy is refused; without one
      // they are lent out under owner like a shared global block.
      if (asCopy) return DV_E_TYMED;
      dest.pUnkForRelease = owner;
      return S_OK;
    default: return DV_E_TYMED;
  }
}

// ---- TEnumFormatEtc -----------------------------------------------------------------------------

HRESULT TEnumFormatEtc::Next(uint32_t count, FORMATETC* formats, uint32_t* fetched) {
  uint32_t n = 0;
  while (n < count && FIndex < FFormats.size()) formats[n++] = FFormats[FIndex++];
  if (fetched) *fetched = n;
  // S_FALSE reports a short read: with 7 formats, position 5 and a count of 3, two are delivered
  // and fetched is 2.
  return n == count ? S_OK : S_FALSE;
}

HRESULT TEnumFormatEtc::Skip(uint32_t count) {
  // Skipping past the end leaves the position alone: at 5 of 7 formats a skip of 3 fails and the
  // next read still starts at 5.
  if (FIndex + count > FFormats.size()) return S_FALSE;
  FIndex += count;
  return S_OK;
}

HRESULT TEnumFormatEtc::Reset() {
  FIndex = 0;
  return S_OK;
}

HRESULT TEnumFormatEtc::Clone(std::shared_ptr<IEnumFORMATETC>& result) {
  // The clone starts at the current position and has its own copy of the list, so the two advance
  // independently.
  result = std::make_shared<TEnumFormatEtc>(FFormats, FIndex);
  return result ? S_OK : E_FAIL;
}

// ---- TLTDataObject ------------------------------------------------------------------------------

TLTDataObject::TLTDataObject(TBaseLatticeTree* owner, bool forClipboard)
    : FOwnerToken(owner ? owner->ReferenceToken() : 0), FForClipboard(forClipboard) {
  if (owner) owner->ListNativeFormats(FFormats);
}

TLTDataObject::~TLTDataObject() {
  TBaseLatticeTree* owner = Owner();
  // Only an object made for the clipboard ends the tree's pending cut or copy when it goes, and
  // not while the tree is flushing the clipboard. A drag object leaves that state alone.
  if (FForClipboard && owner && !owner->HasState(tsClipboardFlushing)) owner->CancelCutOrCopy();
  for (auto& [format, medium] : FStore) ReleaseStgMedium(medium);
}

// Looked up by token on each call, because another program or the clipboard may hold this object
// longer than the tree lives. Callers must expect null.
TBaseLatticeTree* TLTDataObject::Owner() const { return LiveTree(FOwnerToken); }

HRESULT TLTDataObject::GetData(const FORMATETC& format, STGMEDIUM& medium) {
  medium = STGMEDIUM{};
  TBaseLatticeTree* owner = Owner();
  // Handled ahead of QueryGetData, which knows just the formats in FFormats. It needs a live tree,
  // as the block refers to the tree instead of holding its data.
  if (format.cfFormat == CF_TREEREFERENCE()) {
    if (!owner || owner->HasState(tsClipboardFlushing)) return E_FAIL;
    medium.tymed = TYMED_HGLOBAL;
    medium.hGlobal = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_DDESHARE, ReferenceSize);
    auto* p = static_cast<uint8_t*>(GlobalLock(medium.hGlobal));
    // Bytes 0 to 3 hold the process id and bytes 4 to 11 the token, 12 in all. The id is needed
    // because a token means something only to the LiveTrees map of its own process.
    PutU32(p, platform::GetCurrentProcessId());
    uint64_t token = owner->ReferenceToken();
    std::memcpy(p + 4, &token, sizeof(token));
    GlobalUnlock(medium.hGlobal);
    return S_OK;
  }
  try {
    HRESULT hr = QueryGetData(format);
    if (hr != S_OK) return hr;
    for (const FORMATETC& f : FFormats) {
      if (!FormatsEqual(f, format)) continue;
      // Data stored by SetData takes precedence over rendering and stays available after the tree
      // is gone. It is lent, not copied: the receiver holds this object through the release
      // object, which requires that a shared_ptr owns it.
      for (auto& [number, stored] : FStore)
        if (number == f.cfFormat) return CopyMedium(stored, medium, shared_from_this(), false);
      if (!owner) return E_FAIL;
      return owner->RenderData(format, medium, FForClipboard);
    }
    // Reached when QueryGetData accepts a request that FormatsEqual does not, for instance one
    // whose ptd differs, which QueryGetData does not compare.
    return DV_E_FORMATETC;
  } catch (...) {
    // An exception must not leave through the interface; whatever the medium already holds is
    // freed before the failure is reported.
    ReleaseStgMedium(medium);
    return E_FAIL;
  }
}

HRESULT TLTDataObject::GetDataHere(const FORMATETC&, STGMEDIUM&) { return E_NOTIMPL; }

HRESULT TLTDataObject::QueryGetData(const FORMATETC& format) {
  // The code stays DV_E_CLIPFORMAT if no entry has the clipboard format. With several such entries
  // a full match wins at once; otherwise the mismatch of the last one is reported.
  HRESULT result = DV_E_CLIPFORMAT;
  for (const FORMATETC& f : FFormats) {
    if (f.cfFormat != format.cfFormat) continue;
    if (!(f.tymed & format.tymed))
      result = DV_E_TYMED;
    else if (f.dwAspect != format.dwAspect)
      result = DV_E_DVASPECT;
    else if (f.lindex != format.lindex)
      result = DV_E_LINDEX;
    else
      return S_OK;
  }
  return result;
}

HRESULT TLTDataObject::GetCanonicalFormatEtc(const FORMATETC&, FORMATETC&) { return DATA_S_SAMEFORMATETC; }

HRESULT TLTDataObject::SetData(const FORMATETC& format, STGMEDIUM& medium, bool release) {
  STGMEDIUM* slot = nullptr;
  bool offered = false;
  for (const FORMATETC& f : FFormats)
    if (FormatsEqual(f, format)) offered = true;
  if (!offered) FFormats.push_back(format);
  for (auto& [number, stored] : FStore)
    if (number == format.cfFormat) slot = &stored;
  if (!slot) {
    FStore.emplace_back(format.cfFormat, STGMEDIUM{});
    // Taken after the insertion, because growing the vector moves its elements and would
    // invalidate an earlier pointer.
    slot = &FStore.back().second;
  } else {
    // The store holds one medium per clipboard format, so the old one is freed before its slot is
    // overwritten.
    ReleaseStgMedium(*slot);
  }
  HRESULT hr = S_OK;
  if (release) {
    *slot = medium;
    // With release the object takes over the medium; blanking the caller's variable prevents a
    // second release of the same handle.
    medium = STGMEDIUM{};
  } else {
    hr = CopyMedium(medium, *slot, nullptr, true);
    // A copy that would keep this very object alive does not hold it.
    if (slot->pUnkForRelease.get() == static_cast<void*>(this)) slot->pUnkForRelease.reset();
  }
  if (FAdviseHolder) FAdviseHolder->SendOnDataChange(this, 0, 0);
  return hr;
}

HRESULT TLTDataObject::DAdvise(const FORMATETC& format, uint32_t advf, const platform::gui::PAdviseSink& sink,
                               uint32_t& connection) {
  connection = 0;
  if (!FAdviseHolder) {
    HRESULT hr = platform::gui::CreateDataAdviseHolder(FAdviseHolder);
    if (hr != S_OK) return hr;
  }
  return FAdviseHolder->Advise(this, format, advf, sink, connection);
}

HRESULT TLTDataObject::DUnadvise(uint32_t connection) {
  return FAdviseHolder ? FAdviseHolder->Unadvise(connection) : E_NOTIMPL;
}

HRESULT TLTDataObject::EnumDAdvise(std::shared_ptr<platform::gui::IEnumSTATDATA>& result) {
  result.reset();
  return FAdviseHolder ? FAdviseHolder->EnumAdvise(result) : OLE_E_ADVISENOTSUPPORTED;
}

HRESULT TLTDataObject::EnumFormatEtc(uint32_t direction, std::shared_ptr<IEnumFORMATETC>& result) {
  // Only the formats that can be read are listed here; for the other direction the caller is
  // referred to the system registry.
  if (direction != DATADIR_GET) return OLE_S_USEREG;
  result = std::make_shared<TEnumFormatEtc>(FFormats);
  return S_OK;
}

// ---- TLTDragManager -----------------------------------------------------------------------------

TLTDragManager::~TLTDragManager() = default;

HRESULT TLTDragManager::DragEnter(const PDataObject& data, uint32_t keyState, TPoint pt, uint32_t& effect) {
  // DragOver receives no data object, so the object and its source tree are worked out once here
  // and kept for the moves that follow.
  FDataObject = data;
  FIsDropTarget = true;
  FDragSource = TBaseLatticeTree::GetSourceTree(data);
  return FOwner ? FOwner->HandleDragEnter(keyState, pt, effect) : E_FAIL;
}

HRESULT TLTDragManager::DragOver(uint32_t keyState, TPoint pt, uint32_t& effect) {
  return FOwner ? FOwner->HandleDragOver(FDragSource, keyState, TDragState::dsDragMove, pt, effect) : E_FAIL;
}

HRESULT TLTDragManager::DragLeave() {
  // The tree is told first, while the drag source and data object can still be asked for; clearing
  // them earlier would leave its handler without them.
  if (FOwner) FOwner->HandleDragLeave();
  FIsDropTarget = false;
  FDragSource = nullptr;
  FDataObject.reset();
  return S_OK;
}

HRESULT TLTDragManager::Drop(const PDataObject& data, uint32_t keyState, TPoint pt, uint32_t& effect) {
  HRESULT hr = FOwner ? FOwner->HandleDrop(data, keyState, pt, effect) : E_FAIL;
  FIsDropTarget = false;
  FDataObject.reset();
  return hr;
}

HRESULT TLTDragManager::QueryContinueDrag(bool escapePressed, uint32_t keyState) {
  bool left = keyState & MK_LBUTTON, right = keyState & MK_RBUTTON;
  // Pressing the second button during a drag cancels it just as Escape does. One button held
  // continues, and none held means it was released, so the drop happens.
  if (escapePressed || (left && right)) return DRAGDROP_S_CANCEL;
  if (left || right) return S_OK;
  return DRAGDROP_S_DROP;
}

HRESULT TLTDragManager::GiveFeedback(uint32_t) { return DRAGDROP_S_USEDEFAULTCURSORS; }

PDataObject TLTDragManager::GetDataObject() {
  if (FDataObject) return FDataObject;
  PDataObject result;
  if (FOwner && FOwner->OnCreateDataObject) FOwner->OnCreateDataObject(FOwner, result);
  // Passing false marks the object as not for the clipboard, so its end does not cancel a cut or
  // copy of the tree.
  if (!result) result = std::make_shared<TLTDataObject>(FOwner, false);
  return result;
}

}  // namespace treeview
