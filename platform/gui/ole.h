// Data transfer in the manner of OLE, over Qt: global memory blocks, format
// descriptions and media, data objects and their format enumerators, the
// clipboard (QClipboard; the program's own data object is handed back as it
// is, another program's data comes as a data object over its QMimeData),
// drop targets of windows and the drag loop. Interfaces are shared_ptr-held
// instead of reference counted; the last holder releases.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/graphics.h"
#include "platform/hresult.h"
#include "platform/messages.h"
#include "platform/streams.h"

namespace platform::gui {

using platform::HRESULT;
using CLIPFORMAT = uint16_t;

inline constexpr CLIPFORMAT CF_TEXT = 1, CF_UNICODETEXT = 13;
inline constexpr uint32_t TYMED_NULL = 0, TYMED_HGLOBAL = 1, TYMED_FILE = 2, TYMED_ISTREAM = 4, TYMED_ISTORAGE = 8,
                          TYMED_GDI = 16, TYMED_MFPICT = 32, TYMED_ENHMF = 64;
inline constexpr uint32_t DVASPECT_CONTENT = 1;
inline constexpr uint32_t DATADIR_GET = 1, DATADIR_SET = 2;
inline constexpr uint32_t GMEM_MOVEABLE = 0x2, GMEM_ZEROINIT = 0x40, GMEM_DDESHARE = 0x2000;
inline constexpr uint32_t DROPEFFECT_NONE = 0, DROPEFFECT_COPY = 1, DROPEFFECT_MOVE = 2, DROPEFFECT_LINK = 4,
                          DROPEFFECT_SCROLL = 0x80000000u;
inline constexpr HRESULT DV_E_FORMATETC = static_cast<HRESULT>(0x80040064u),
                         DV_E_LINDEX = static_cast<HRESULT>(0x80040068u),
                         DV_E_TYMED = static_cast<HRESULT>(0x80040069u),
                         DV_E_CLIPFORMAT = static_cast<HRESULT>(0x8004006Au),
                         DV_E_DVASPECT = static_cast<HRESULT>(0x8004006Bu),
                         OLE_E_ADVF = static_cast<HRESULT>(0x80040001u),
                         OLE_E_ADVISENOTSUPPORTED = static_cast<HRESULT>(0x80040003u),
                         OLE_E_NOCONNECTION = static_cast<HRESULT>(0x80040004u),
                         OLE_S_USEREG = 0x00040000, DATA_S_SAMEFORMATETC = 0x00040130,
                         DRAGDROP_S_DROP = 0x00040100, DRAGDROP_S_CANCEL = 0x00040101,
                         DRAGDROP_S_USEDEFAULTCURSORS = 0x00040102,
                         CLIPBRD_E_CANT_OPEN = static_cast<HRESULT>(0x800401D0u),
                         DRAGDROP_E_ALREADYREGISTERED = static_cast<HRESULT>(0x80040101u),
                         DRAGDROP_E_NOTREGISTERED = static_cast<HRESULT>(0x80040100u);

// A global memory block (bytes of a fixed size).
struct TGlobalBlock;
using HGLOBAL = TGlobalBlock*;
HGLOBAL GlobalAlloc(uint32_t flags, size_t size);
void* GlobalLock(HGLOBAL h);
bool GlobalUnlock(HGLOBAL h);
size_t GlobalSize(HGLOBAL h);
HGLOBAL GlobalFree(HGLOBAL h);

struct FORMATETC {
  CLIPFORMAT cfFormat = 0;
  void* ptd = nullptr;
  uint32_t dwAspect = DVASPECT_CONTENT;
  int32_t lindex = -1;
  uint32_t tymed = TYMED_HGLOBAL;
};

// A medium: a global block or a stream; pUnkForRelease keeps an owner alive
// while the medium is held (then the block is the owner's, not freed).
struct STGMEDIUM {
  uint32_t tymed = TYMED_NULL;
  HGLOBAL hGlobal = nullptr;
  std::shared_ptr<platform::TStream> pstm;
  std::u16string lpszFileName;
  std::shared_ptr<void> pUnkForRelease;
};
void ReleaseStgMedium(STGMEDIUM& medium);

class IEnumFORMATETC {
 public:
  virtual ~IEnumFORMATETC() = default;
  virtual HRESULT Next(uint32_t count, FORMATETC* formats, uint32_t* fetched) = 0;
  virtual HRESULT Skip(uint32_t count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(std::shared_ptr<IEnumFORMATETC>& result) = 0;
};

class IDataObject;

// Advise flags of a data connection.
inline constexpr uint32_t ADVF_NODATA = 1, ADVF_PRIMEFIRST = 2, ADVF_ONLYONCE = 4, ADVF_DATAONSTOP = 64;

// Told when a data object's content changed; the medium holds the data in
// the connection's format (empty with ADVF_NODATA) and is released after the call.
class IAdviseSink {
 public:
  virtual ~IAdviseSink() = default;
  virtual void OnDataChange(const FORMATETC& format, const STGMEDIUM& medium) = 0;
};
using PAdviseSink = std::shared_ptr<IAdviseSink>;

// One data connection.
struct STATDATA {
  FORMATETC formatetc;
  uint32_t advf = 0;
  PAdviseSink pAdvSink;
  uint32_t dwConnection = 0;
};

class IEnumSTATDATA {
 public:
  virtual ~IEnumSTATDATA() = default;
  virtual HRESULT Next(uint32_t count, STATDATA* items, uint32_t* fetched) = 0;
  virtual HRESULT Skip(uint32_t count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(std::shared_ptr<IEnumSTATDATA>& result) = 0;
};

// The connections of a data object: Advise numbers them from 1 on,
// SendOnDataChange tells every sink (fetching the data from the object unless
// the connection asked for none; ADVF_ONLYONCE connections end after it).
// A sink may advise or unadvise from its call.
class IDataAdviseHolder {
 public:
  virtual ~IDataAdviseHolder() = default;
  virtual HRESULT Advise(IDataObject* data, const FORMATETC& format, uint32_t advf, const PAdviseSink& sink,
                         uint32_t& connection) = 0;
  virtual HRESULT Unadvise(uint32_t connection) = 0;
  virtual HRESULT EnumAdvise(std::shared_ptr<IEnumSTATDATA>& result) = 0;
  virtual HRESULT SendOnDataChange(IDataObject* data, uint32_t reserved, uint32_t advf) = 0;
};
HRESULT CreateDataAdviseHolder(std::shared_ptr<IDataAdviseHolder>& holder);

class IDataObject {
 public:
  virtual ~IDataObject() = default;
  virtual HRESULT GetData(const FORMATETC& format, STGMEDIUM& medium) = 0;
  virtual HRESULT GetDataHere(const FORMATETC& format, STGMEDIUM& medium) = 0;
  virtual HRESULT QueryGetData(const FORMATETC& format) = 0;
  virtual HRESULT GetCanonicalFormatEtc(const FORMATETC& in, FORMATETC& out) = 0;
  virtual HRESULT SetData(const FORMATETC& format, STGMEDIUM& medium, bool release) = 0;
  virtual HRESULT EnumFormatEtc(uint32_t direction, std::shared_ptr<IEnumFORMATETC>& result) = 0;
  // Data connections; an object without them answers "not supported".
  virtual HRESULT DAdvise(const FORMATETC&, uint32_t, const PAdviseSink&, uint32_t& connection) {
    connection = 0;
    return OLE_E_ADVISENOTSUPPORTED;
  }
  virtual HRESULT DUnadvise(uint32_t) { return OLE_E_ADVISENOTSUPPORTED; }
  virtual HRESULT EnumDAdvise(std::shared_ptr<IEnumSTATDATA>& result) {
    result.reset();
    return OLE_E_ADVISENOTSUPPORTED;
  }
};
using PDataObject = std::shared_ptr<IDataObject>;

// Screen points; keyState holds MK_* flags.
class IDropTarget {
 public:
  virtual ~IDropTarget() = default;
  virtual HRESULT DragEnter(const PDataObject& data, uint32_t keyState, TPoint pt, uint32_t& effect) = 0;
  virtual HRESULT DragOver(uint32_t keyState, TPoint pt, uint32_t& effect) = 0;
  virtual HRESULT DragLeave() = 0;
  virtual HRESULT Drop(const PDataObject& data, uint32_t keyState, TPoint pt, uint32_t& effect) = 0;
};

class IDropSource {
 public:
  virtual ~IDropSource() = default;
  virtual HRESULT QueryContinueDrag(bool escapePressed, uint32_t keyState) = 0;
  virtual HRESULT GiveFeedback(uint32_t effect) = 0;
};

// Format numbers: 1-16 the standard ones, registered names from 0xC000.
CLIPFORMAT RegisterClipboardFormat(const std::string& name);
// The registered name (empty for standard and unknown numbers).
std::string GetClipboardFormatName(CLIPFORMAT format);

// The clipboard: nullptr empties it. The previous object is let go.
HRESULT OleSetClipboard(const PDataObject& data);
HRESULT OleGetClipboard(PDataObject& data);
// Whether the clipboard holds exactly this object of the program.
HRESULT OleIsCurrentClipboard(const PDataObject& data);

// Drop targets of windows (held by reference; revoke before the target goes).
HRESULT RegisterDragDrop(HWND wnd, IDropTarget* target);
HRESULT RevokeDragDrop(HWND wnd);
// The drag loop: follows the mouse and keys (the program's input) until the
// source says drop or cancel; the window under the mouse with a registered
// target (or an ancestor's) gets enter, over, leave and drop. Returns
// DRAGDROP_S_DROP or DRAGDROP_S_CANCEL; effect is the last effect of a drop.
HRESULT DoDragDrop(const PDataObject& data, IDropSource* source, uint32_t okEffects, uint32_t& effect);
bool DragLoopRunning();

// Reads a global block in place; writing raises EStreamError.
class TOLEMemoryStream : public platform::TCustomMemoryStream {
 public:
  TOLEMemoryStream(const void* data, int64_t size) : TCustomMemoryStream(data, size) {}
  int32_t Write(const void* buffer, int32_t count) override;
};

}  // namespace platform::gui
