// Global memory, media, the clipboard over QClipboard, drop targets and the
// drag loop.
#include "platform/gui/ole.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>

#include <algorithm>
#include <cstring>
#include <map>

#include "platform/exception.h"
#include "platform/gui/forms.h"
#include "platform/gui/window.h"
#include "platform/gui/winapi.h"

namespace platform::gui {

// A handle is simply a pointer to one of these blocks, so null is the only handle that can be told
// apart as invalid. The lock count does not pin anything, because the vector is not resized after
// allocation; it exists only for the result of GlobalUnlock.
struct TGlobalBlock {
  std::vector<uint8_t> bytes;
  int32_t locks = 0;
};

// The flags are ignored: every block is zero-filled and owned by the caller until GlobalFree, or
// until a medium carrying it is released.
HGLOBAL GlobalAlloc(uint32_t, size_t size) {
  auto* b = new TGlobalBlock;
  b->bytes.assign(size, 0);
  return b;
}
void* GlobalLock(HGLOBAL h) {
  if (!h) return nullptr;
  ++h->locks;
  return h->bytes.data();
}
// True means the block is still locked. After two GlobalLock calls the first unlock returns true
// and the second false; a further one also returns false and leaves the count at 0.
bool GlobalUnlock(HGLOBAL h) {
  if (!h || h->locks == 0) return false;
  return --h->locks > 0;
}
size_t GlobalSize(HGLOBAL h) { return h ? h->bytes.size() : 0; }
HGLOBAL GlobalFree(HGLOBAL h) {
  delete h;
  return nullptr;
}

// Ends the caller's ownership of whatever the medium holds. The medium is reset afterwards so that
// it no longer names a freed block and drops its references to a stream or release object.
void ReleaseStgMedium(STGMEDIUM& m) {
  // With a release object the block belongs to it.
  if (m.tymed == TYMED_HGLOBAL && m.hGlobal && !m.pUnkForRelease) GlobalFree(m.hGlobal);
  m = STGMEDIUM{};
}

int32_t TOLEMemoryStream::Write(const void*, int32_t) {
  throw platform::EStreamError("Can't write to a read-only resource stream");
}

// ---- Format names -----------------------------------------------------------------------

namespace {

// Keyed by the lower-cased name. Both tables are function-local statics, so they are built on
// first use and do not depend on the order of static initialisation.
std::map<std::string, CLIPFORMAT>& FormatNumbers() {
  static std::map<std::string, CLIPFORMAT> m;
  return m;
}
// The reverse table keeps the spelling of the first registration, which is what goes into the MIME
// type.
std::map<CLIPFORMAT, std::string>& FormatNames() {
  static std::map<CLIPFORMAT, std::string> m;
  return m;
}

std::string Lower(std::string s) {
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // bytes above 127 become where char is signed.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The MIME type a format travels as between programs.
QString MimeOf(CLIPFORMAT f) {
  if (f == CF_TEXT) return QStringLiteral("text/plain");
  if (f == CF_UNICODETEXT) return QStringLiteral("text/plain;charset=utf-16");
  // A format that is neither text nor registered here has no name, gets an empty MIME type and is
  // therefore not offered to other programs.
  std::string name = GetClipboardFormatName(f);
  if (name.empty()) return {};
  return QStringLiteral("application/x-qt-windows-mime;value=\"%1\"").arg(QString::fromStdString(name));
}

// The format of a MIME type, 0 for none.
CLIPFORMAT FormatOfMime(const QString& mime) {
  if (mime == QLatin1String("text/plain")) return CF_TEXT;
  if (mime == QLatin1String("text/plain;charset=utf-16")) return CF_UNICODETEXT;
  const QString prefix = QStringLiteral("application/x-qt-windows-mime;value=\"");
  if (mime.startsWith(prefix) && mime.endsWith(QLatin1Char('"'))) {
    // Cuts out the text between the prefix, which ends in a quote, and the closing quote:
    // value="Sample" gives Sample. This is the inverse of what MimeOf builds.
    QString name = mime.mid(prefix.size(), mime.size() - prefix.size() - 1);
    // Registering instead of only looking up gives a format first met on the clipboard a number of
    // its own, so it can be requested like the others.
    return RegisterClipboardFormat(name.toStdString());
  }
  return 0;
}

}  // namespace

CLIPFORMAT RegisterClipboardFormat(const std::string& name) {
  if (name.empty()) return 0;
  // Names are matched without regard to letter case, as the system does.
  std::string key = Lower(name);
  auto it = FormatNumbers().find(key);
  if (it != FormatNumbers().end()) return it->second;
  // Numbers run upwards from 0xC000: the first name gets 0xC000, the second 0xC001. This stays
  // unique only because entries are never removed from the table.
  auto number = static_cast<CLIPFORMAT>(0xC000 + FormatNumbers().size());
  FormatNumbers()[key] = number;
  FormatNames()[number] = name;
  return number;
}

std::string GetClipboardFormatName(CLIPFORMAT format) {
  auto it = FormatNames().find(format);
  return it == FormatNames().end() ? std::string() : it->second;
}

// ---- The clipboard ----------------------------------------------------------------------

namespace {

// The program's data object as Qt clipboard data; other programs read it
// through retrieveData, which renders on demand.
class TDataObjectMime : public QMimeData {
 public:
  // Only the format list is taken here; the data itself is rendered when retrieveData is called.
  // Formats are fetched one at a time until the enumerator gives no more.
  explicit TDataObjectMime(const PDataObject& data) : FData(data) {
    std::shared_ptr<IEnumFORMATETC> e;
    if (data->EnumFormatEtc(DATADIR_GET, e) == S_OK && e) {
      FORMATETC f;
      uint32_t got = 0;
      e->Reset();
      while (e->Next(1, &f, &got) == S_OK && got == 1) {
        QString mime = MimeOf(f.cfFormat);
        // Skipping empty and repeated MIME types before both pushes keeps FFormats and FNumbers
        // parallel, so an index in one is valid in the other.
        if (!mime.isEmpty() && !FFormats.contains(mime)) {
          FFormats << mime;
          FNumbers.push_back(f.cfFormat);
        }
      }
    }
  }
  PDataObject Data() const { return FData.lock(); }
  QStringList formats() const override { return FFormats; }
  bool hasFormat(const QString& mime) const override { return FFormats.contains(mime); }

 protected:
  // Renders one format by asking the data object for it. An unknown type, an object already gone
  // or a refused request gives an empty variant.
  QVariant retrieveData(const QString& mime, QMetaType) const override {
    qsizetype i = FFormats.indexOf(mime);
    if (i < 0) return {};
    FORMATETC f;
    f.cfFormat = FNumbers[static_cast<size_t>(i)];
    STGMEDIUM m;
    PDataObject data = FData.lock();
    if (!data || data->GetData(f, m) != S_OK) return {};
    QByteArray bytes;
    if (m.tymed == TYMED_HGLOBAL && m.hGlobal) {
      // QByteArray copies the bytes here, so the medium can be released below without affecting
      // the result.
      bytes = QByteArray(static_cast<const char*>(GlobalLock(m.hGlobal)), static_cast<qsizetype>(GlobalSize(m.hGlobal)));
      GlobalUnlock(m.hGlobal);
    } else if (m.tymed == TYMED_ISTREAM && m.pstm) {
      // Only the part from the stream's current position to its end is delivered. The upper bound
      // keeps the size within the int32_t that Read takes.
      int64_t size = m.pstm->Size() - m.pstm->Position();
      if (size > 0 && size < (int64_t(1) << 31)) {
        bytes.resize(static_cast<qsizetype>(size));
        // The second resize trims the buffer to the count Read reports, so a short read leaves no
        // unfilled tail.
        bytes.resize(m.pstm->Read(bytes.data(), static_cast<int32_t>(size)));
      }
    }
    ReleaseStgMedium(m);
    return bytes;
  }

 private:
  // The clipboard holds the object; the Qt data only refers to it.
  std::weak_ptr<IDataObject> FData;
  QStringList FFormats;
  std::vector<CLIPFORMAT> FNumbers;
};

// Enumerates its own copy of the formats, so it stays valid whatever happens to the object that
// made it.
class TFormatList : public IEnumFORMATETC {
 public:
  TFormatList(std::vector<FORMATETC> f, size_t index) : FFormats(std::move(f)), FIndex(index) {}
  // Hands out up to count entries and returns S_FALSE when fewer were left. With three formats,
  // Next(2) gives two and S_OK; the next Next(2) gives one, sets fetched to 1 and returns S_FALSE.
  HRESULT Next(uint32_t count, FORMATETC* out, uint32_t* fetched) override {
    uint32_t n = 0;
    while (n < count && FIndex < FFormats.size()) out[n++] = FFormats[FIndex++];
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(uint32_t count) override {
    // All or nothing: at index 2 of 3, Skip(2) returns S_FALSE and the index stays at 2.
    if (FIndex + count > FFormats.size()) return S_FALSE;
    FIndex += count;
    return S_OK;
  }
  HRESULT Reset() override {
    FIndex = 0;
    return S_OK;
  }
  HRESULT Clone(std::shared_ptr<IEnumFORMATETC>& r) override {
    // The clone starts at the current position, not at the beginning, and moves independently from
    // then on.
    r = std::make_shared<TFormatList>(FFormats, FIndex);
    return S_OK;
  }

 private:
  std::vector<FORMATETC> FFormats;
  size_t FIndex;
};

// Another program's clipboard data as a data object: global blocks of the
// bytes it gives for each format.
class TMimeDataObject : public IDataObject {
 public:
  // All bytes are fetched now, because the Qt data belongs to the clipboard and may be replaced
  // while this object is still in use.
  explicit TMimeDataObject(const QMimeData* mime) {
    for (const QString& m : mime->formats()) {
      CLIPFORMAT f = FormatOfMime(m);
      // Types without a format number are passed over, and when two types map to the same number
      // the first one wins.
      if (!f || FBytes.count(f)) continue;
      FBytes[f] = mime->data(m);
      FORMATETC fe;
      fe.cfFormat = f;
      FFormats.push_back(fe);
    }
  }
  HRESULT GetData(const FORMATETC& f, STGMEDIUM& m) override {
    // Checking first also guarantees that the map lookup below finds an existing entry instead of
    // inserting an empty one.
    HRESULT hr = QueryGetData(f);
    if (hr != S_OK) return hr;
    const QByteArray& b = FBytes[f.cfFormat];
    m = STGMEDIUM{};
    m.tymed = TYMED_HGLOBAL;
    // Each call makes a fresh block that the caller must release, so callers cannot disturb the
    // stored bytes or each other.
    m.hGlobal = GlobalAlloc(GMEM_MOVEABLE, static_cast<size_t>(b.size()));
    if (b.size()) std::memcpy(GlobalLock(m.hGlobal), b.constData(), static_cast<size_t>(b.size()));
    GlobalUnlock(m.hGlobal);
    return S_OK;
  }
  HRESULT GetDataHere(const FORMATETC&, STGMEDIUM&) override { return E_NOTIMPL; }
  HRESULT QueryGetData(const FORMATETC& f) override {
    if (!FBytes.count(f.cfFormat)) return DV_E_CLIPFORMAT;
    if (!(f.tymed & TYMED_HGLOBAL)) return DV_E_TYMED;
    if (f.dwAspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
    return S_OK;
  }
  HRESULT GetCanonicalFormatEtc(const FORMATETC&, FORMATETC&) override { return DATA_S_SAMEFORMATETC; }
  HRESULT SetData(const FORMATETC&, STGMEDIUM&, bool) override { return E_NOTIMPL; }
  HRESULT EnumFormatEtc(uint32_t direction, std::shared_ptr<IEnumFORMATETC>& r) override {
    if (direction != DATADIR_GET) return OLE_S_USEREG;
    r = std::make_shared<TFormatList>(FFormats, 0);
    return S_OK;
  }

 private:
  std::map<CLIPFORMAT, QByteArray> FBytes;
  std::vector<FORMATETC> FFormats;
};

// Null without an application object, since Qt's clipboard needs one; callers must check for it.
QClipboard* Clipboard() { return QApplication::instance() ? QGuiApplication::clipboard() : nullptr; }

// The program's object on the clipboard and the Qt data made for it.
PDataObject gClipboardObject;
// Kept only to compare its address with the clipboard's current data. The clipboard owns the Qt
// object and deletes it.
const QMimeData* gClipboardMime = nullptr;

// Lets the program's object go when the clipboard holds something else now.
void CheckClipboardOwner() {
  QClipboard* cb = Clipboard();
  if (gClipboardObject && (!cb || cb->mimeData() != gClipboardMime)) {
    // The globals are cleared before the last reference is dropped, so code run by the object's
    // release that comes back here finds no object and does nothing.
    PDataObject old = std::move(gClipboardObject);
    gClipboardObject.reset();
    gClipboardMime = nullptr;
    old.reset();
  }
}

}  // namespace

HRESULT OleSetClipboard(const PDataObject& data) {
  QClipboard* cb = Clipboard();
  if (!cb) return CLIPBRD_E_CANT_OPEN;
  static bool connected = false;
  // The handler is connected once for the whole program; connecting on each call would add another
  // handler every time.
  if (!connected) {
    connected = true;
    QObject::connect(cb, &QClipboard::dataChanged, [] { CheckClipboardOwner(); });
  }
  // The previous object is let go first (its owner may end a pending cut or copy).
  PDataObject old = std::move(gClipboardObject);
  gClipboardObject.reset();
  gClipboardMime = nullptr;
  old.reset();
  if (data) {
    auto* mime = new TDataObjectMime(data);
    // The strong reference kept here is what keeps the object alive for rendering, as the Qt data
    // holds only a weak one. Both globals are set before setMimeData because its change signal
    // runs CheckClipboardOwner, which would otherwise compare against stale values.
    gClipboardObject = data;
    gClipboardMime = mime;
    cb->setMimeData(mime);
  } else {
    cb->clear();
  }
  return S_OK;
}

HRESULT OleGetClipboard(PDataObject& data) {
  data.reset();
  QClipboard* cb = Clipboard();
  if (!cb) return CLIPBRD_E_CANT_OPEN;
  CheckClipboardOwner();
  const QMimeData* mime = cb->mimeData();
  // Data put there by this program is given back as the original object, without a round trip
  // through MIME types and byte copies.
  if (auto* own = dynamic_cast<const TDataObjectMime*>(mime)) {
    data = own->Data();
    if (data) return S_OK;
  }
  if (!mime) return E_FAIL;
  data = std::make_shared<TMimeDataObject>(mime);
  return S_OK;
}

// Compares identity, not content: another object with equal data gives S_FALSE. Ownership is
// checked first so that an object already displaced does not count.
HRESULT OleIsCurrentClipboard(const PDataObject& data) {
  QClipboard* cb = Clipboard();
  CheckClipboardOwner();
  return cb && data && gClipboardObject == data ? S_OK : S_FALSE;
}

// ---- Drop targets and the drag loop ---------------------------------------------------------

namespace {

// Holds plain pointers and owns no target; a registered target must stay alive until
// RevokeDragDrop.
std::map<HWND, IDropTarget*>& DropTargets() {
  static std::map<HWND, IDropTarget*> m;
  return m;
}
bool gDragging = false;

// The registered target of the window under a screen point or of one of its ancestors.
std::pair<HWND, IDropTarget*> TargetAt(TPoint screen) {
  // The window returned is the one registered, not the one hit. Moving between two children of the
  // same target window thus counts as staying inside it.
  for (HWND w = WindowFromPoint(screen); w; w = GetParent(w)) {
    auto it = DropTargets().find(w);
    if (it != DropTargets().end()) return {w, it->second};
  }
  return {0, nullptr};
}

}  // namespace

HRESULT RegisterDragDrop(HWND wnd, IDropTarget* target) {
  if (!wnd || !target) return E_INVALIDARG;
  // A second registration is refused, leaving the first target in place; it has to be revoked
  // before another can be set.
  if (DropTargets().count(wnd)) return DRAGDROP_E_ALREADYREGISTERED;
  DropTargets()[wnd] = target;
  return S_OK;
}

HRESULT RevokeDragDrop(HWND wnd) {
  return DropTargets().erase(wnd) ? S_OK : DRAGDROP_E_NOTREGISTERED;
}

bool DragLoopRunning() { return gDragging; }

// Runs the drag modally: input messages are diverted to a hook, each one performs a step, and the
// call returns when the source answers drop or cancel. A nested drag is refused. The effect is
// DROPEFFECT_NONE unless a target accepted the drop.
HRESULT DoDragDrop(const PDataObject& data, IDropSource* source, uint32_t okEffects, uint32_t& effect) {
  effect = DROPEFFECT_NONE;
  if (!data || !source || gDragging) return E_INVALIDARG;
  gDragging = true;
  HWND current = 0;
  IDropTarget* target = nullptr;
  // Zero means the drag is still running; both end codes, DRAGDROP_S_DROP and DRAGDROP_S_CANCEL,
  // are nonzero, which the hook and the wait condition rely on.
  HRESULT result = 0;
  uint32_t lastEffect = DROPEFFECT_NONE;
  bool escape = false;
  // Builds the MK_ flags from the key states; a negative GetKeyState means the key or button is
  // down.
  auto keyState = [] {
    uint32_t k = 0;
    if (GetKeyState(VK_LBUTTON) < 0) k |= MK_LBUTTON;
    if (GetKeyState(VK_RBUTTON) < 0) k |= MK_RBUTTON;
    if (GetKeyState(VK_MBUTTON) < 0) k |= MK_MBUTTON;
    if (GetKeyState(VK_SHIFT) < 0) k |= MK_SHIFT;
    if (GetKeyState(VK_CONTROL) < 0) k |= MK_CONTROL;
    if (GetKeyState(VK_MENU) < 0) k |= 0x20;  // MK_ALT
    return k;
  };
  // One step of the loop at a screen point: ask the source, then move over the targets.
  auto step = [&](TPoint screen) {
    uint32_t keys = keyState();
    HRESULT q = source->QueryContinueDrag(escape, keys);
    if (q == DRAGDROP_S_DROP || q == DRAGDROP_S_CANCEL) {
      if (target) {
        // A drop reaches the target only if its last answer allowed an effect; otherwise it gets
        // DragLeave, so every entered target is closed by one of the two calls.
        if (q == DRAGDROP_S_DROP && lastEffect != DROPEFFECT_NONE) {
          uint32_t e = okEffects;
          // The mask stops a target from granting more than the source offered: if only copy is
          // allowed and the target answers copy and move, the result is copy.
          if (target->Drop(data, keys, screen, e) == S_OK) lastEffect = e & (okEffects | DROPEFFECT_SCROLL);
          else lastEffect = DROPEFFECT_NONE;
        } else {
          target->DragLeave();
          lastEffect = DROPEFFECT_NONE;
        }
      }
      if (q == DRAGDROP_S_CANCEL || !target) lastEffect = DROPEFFECT_NONE;
      result = q;
      return;
    }
    auto [w, t] = TargetAt(screen);
    uint32_t e = okEffects;
    // A change of registered window sends DragLeave to the old target before DragEnter to the new
    // one. Going to a place without a target gives window 0, so the old target is still left
    // properly.
    if (w != current) {
      if (target) target->DragLeave();
      current = w;
      target = t;
      // A target that fails DragEnter stays current and merely yields no effect for this step; it
      // is asked again through DragOver.
      if (target && target->DragEnter(data, keys, screen, e) != S_OK) e = DROPEFFECT_NONE;
    } else if (target) {
      if (target->DragOver(keys, screen, e) != S_OK) e = DROPEFFECT_NONE;
    }
    lastEffect = target ? e & (okEffects | DROPEFFECT_SCROLL) : DROPEFFECT_NONE;
    source->GiveFeedback(lastEffect);
  };
  auto previousHook = detail::gDragHook;
  // The hook captures this function's locals by reference, so it must be taken out on every way
  // out, including exceptions.
  detail::gDragHook = [&](MSG& m) {
    // Once the drag has ended, remaining messages are swallowed until RunUntil returns, so no
    // second drop or leave is sent.
    if (result) return true;
    bool mouse = (m.message >= WM_MOUSEFIRST && m.message <= WM_MOUSELAST);
    bool key = m.message >= WM_KEYFIRST && m.message <= WM_KEYLAST;
    // Other messages, such as painting and timers, are left to normal handling so the program's
    // windows stay alive during the drag.
    if (!mouse && !key) return false;
    // Escape is only recorded; the source decides in QueryContinueDrag whether it cancels the
    // drag.
    if (key && m.message == WM_KEYDOWN && m.wParam == VK_ESCAPE) escape = true;
    TPoint p;
    if (mouse) {
      p = SmallPointToPoint(m.lParam);
      // Mouse messages carry client coordinates of their window, whereas targets are looked up by
      // screen point. Key messages use the cursor position instead.
      ClientToScreen(m.hwnd, p);
    } else {
      GetCursorPos(p);
    }
    step(p);
    return true;
  };
  try {
    TPoint start;
    GetCursorPos(start);
    // The first step runs before any message, so a target already under the pointer is entered
    // without waiting for a mouse move, and the source may end the drag at once.
    step(start);
    Application()->RunUntil([&] { return result != 0; }, platform::INFINITE);
  } catch (...) {
    detail::gDragHook = previousHook;
    gDragging = false;
    throw;
  }
  detail::gDragHook = previousHook;
  gDragging = false;
  if (!result) {
    // The application ended the loop.
    if (target) target->DragLeave();
    result = DRAGDROP_S_CANCEL;
    lastEffect = DROPEFFECT_NONE;
  }
  effect = lastEffect;
  return result;
}

// ---- Data connections -------------------------------------------------------------------

namespace {

// Works over a copy of the connections, so Advise and Unadvise calls made during an enumeration do
// not disturb it.
class TStatDataList : public IEnumSTATDATA {
 public:
  TStatDataList(std::vector<STATDATA> items, size_t index) : FItems(std::move(items)), FIndex(index) {}
  HRESULT Next(uint32_t count, STATDATA* out, uint32_t* fetched) override {
    uint32_t n = 0;
    while (n < count && FIndex < FItems.size()) out[n++] = FItems[FIndex++];
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(uint32_t count) override {
    if (FIndex + count > FItems.size()) return S_FALSE;
    FIndex += count;
    return S_OK;
  }
  HRESULT Reset() override {
    FIndex = 0;
    return S_OK;
  }
  HRESULT Clone(std::shared_ptr<IEnumSTATDATA>& r) override {
    r = std::make_shared<TStatDataList>(FItems, FIndex);
    return S_OK;
  }

 private:
  std::vector<STATDATA> FItems;
  size_t FIndex;
};

// Keeps the sinks interested in a data object's changes. The data object is not stored but passed
// in with each call, so the holder does not keep it alive.
class TDataAdviseHolder : public IDataAdviseHolder {
 public:
  HRESULT Advise(IDataObject* data, const FORMATETC& format, uint32_t advf, const PAdviseSink& sink,
                 uint32_t& connection) override {
    connection = 0;
    if (!sink) return E_INVALIDARG;
    // Any flag outside these four is refused before an entry is stored.
    if (advf & ~(ADVF_NODATA | ADVF_PRIMEFIRST | ADVF_ONLYONCE | ADVF_DATAONSTOP)) return OLE_E_ADVF;
    STATDATA entry;
    entry.formatetc = format;
    entry.advf = advf;
    entry.pAdvSink = sink;
    // Identifiers start at 1 and are not given out again after Unadvise, which leaves 0 free to
    // mean no connection.
    entry.dwConnection = ++FLastConnection;
    FConnections.push_back(entry);
    connection = entry.dwConnection;
    // The first notification comes after the entry is stored and its number returned through
    // connection, so the sink can already find both from within its call.
    if ((advf & ADVF_PRIMEFIRST) && data) Notify(data, entry);
    return S_OK;
  }
  HRESULT Unadvise(uint32_t connection) override {
    for (auto it = FConnections.begin(); it != FConnections.end(); ++it)
      if (it->dwConnection == connection) {
        FConnections.erase(it);
        return S_OK;
      }
    return OLE_E_NOCONNECTION;
  }
  HRESULT EnumAdvise(std::shared_ptr<IEnumSTATDATA>& result) override {
    result = std::make_shared<TStatDataList>(FConnections, 0);
    return S_OK;
  }
  HRESULT SendOnDataChange(IDataObject* data, uint32_t, uint32_t) override {
    if (!data) return E_INVALIDARG;
    // A sink may change the connections from its call: each one is looked up
    // again, and connections made during the round wait for the next change.
    std::vector<uint32_t> round;
    for (const STATDATA& c : FConnections) round.push_back(c.dwConnection);
    for (uint32_t id : round) {
      auto it = std::find_if(FConnections.begin(), FConnections.end(),
                             [id](const STATDATA& c) { return c.dwConnection == id; });
      // With connections 1, 2 and 3, if sink 1 removes connection 2 during its call, 2 is skipped
      // here and 3 is still notified.
      if (it == FConnections.end()) continue;
      // The copy is needed because the iterator is invalid after the erase, and the sink's call
      // may change the vector too. A one-time connection is removed before its call, so a change
      // raised from inside that call does not reach it again.
      STATDATA entry = *it;
      if (entry.advf & ADVF_ONLYONCE) FConnections.erase(it);
      Notify(data, entry);
    }
    return S_OK;
  }

 private:
  // The sink gets an empty medium when it asked for no data or when rendering fails, so it is told
  // of the change either way. The medium is released after the call, even on an exception, so a
  // sink must copy what it wants to keep.
  static void Notify(IDataObject* data, const STATDATA& entry) {
    STGMEDIUM medium;
    if (!(entry.advf & ADVF_NODATA) && data->GetData(entry.formatetc, medium) != S_OK) medium = STGMEDIUM{};
    try {
      entry.pAdvSink->OnDataChange(entry.formatetc, medium);
    } catch (...) {
      ReleaseStgMedium(medium);
      throw;
    }
    ReleaseStgMedium(medium);
  }
  std::vector<STATDATA> FConnections;
  uint32_t FLastConnection = 0;
};

}  // namespace

HRESULT CreateDataAdviseHolder(std::shared_ptr<IDataAdviseHolder>& holder) {
  holder = std::make_shared<TDataAdviseHolder>();
  return S_OK;
}

}  // namespace platform::gui
