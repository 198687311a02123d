// Data transfer of the tree: the registry of clipboard formats with the tree
// classes that render them, the format enumerator, the data object, the drag
// manager (drop target and drop source of a tree) and the registry of live
// trees behind the "Lattice Tree Reference" format.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/gui/ole.h"
#include "treeview/basetree.h"

namespace treeview {

using platform::gui::CLIPFORMAT;
using platform::gui::FORMATETC;
using platform::gui::HRESULT;
using platform::gui::PDataObject;
using platform::gui::STGMEDIUM;

// A tree class of the registry: the test whether a tree is of it.
struct TTreeClass {
  const char* Name;
  bool (*Is)(const TBaseLatticeTree* tree);
};
const TTreeClass* BaseTreeClass();
const TTreeClass* StringTreeClass();

inline constexpr const char* CFSTR_TREEDATA = "Lattice Tree Data";
inline constexpr const char* CFSTR_TREEREFERENCE = "Lattice Tree Reference";
inline constexpr const char* CFSTR_HTML = "HTML Format";
inline constexpr const char* CFSTR_RTF = "Rich Text Format";
inline constexpr const char* CFSTR_RTFNOOBJS = "Rich Text Format Without Objects";
inline constexpr const char* CFSTR_CSV = "CSV";

// The unit's formats; registered once (the first tree does it).
void RegisterTreeFormats();
CLIPFORMAT CF_TREEDATA();
CLIPFORMAT CF_TREEREFERENCE();
CLIPFORMAT CF_HTML();
CLIPFORMAT CF_RTF();
CLIPFORMAT CF_RTFNOOBJS();
CLIPFORMAT CF_CSV();

CLIPFORMAT RegisterFormat(const std::string& description, const TTreeClass* treeClass, int32_t priority,
                          uint32_t tymed = platform::gui::TYMED_HGLOBAL);
// Standard numbers 1-16 get their descriptions; 0 registers nothing.
void RegisterFormat(CLIPFORMAT format, const TTreeClass* treeClass, int32_t priority);
// The formats of entries whose class the tree is, in priority order; with
// allowed, only those whose description is in it.
std::vector<FORMATETC> FormatsForTree(const TBaseLatticeTree* tree, const TClipboardFormats* allowed);
// The entry of a description (letter case ignored, last entry first).
const TTreeClass* FindFormat(const std::string& description, CLIPFORMAT& format);
std::string StandardFormatDescription(CLIPFORMAT format);

// Format equality of the data object: format, ptd, aspect and lindex equal,
// at least one medium in common.
bool FormatsEqual(const FORMATETC& a, const FORMATETC& b);
// Copies a medium (a copy of a global block when asked); the release object
// becomes owner where the medium cannot be copied.
HRESULT CopyMedium(const STGMEDIUM& source, STGMEDIUM& dest, const std::shared_ptr<void>& owner, bool asCopy);

class TEnumFormatEtc : public platform::gui::IEnumFORMATETC {
 public:
  TEnumFormatEtc(std::vector<FORMATETC> formats, size_t index = 0)
      : FFormats(std::move(formats)), FIndex(index) {}
  HRESULT Next(uint32_t count, FORMATETC* formats, uint32_t* fetched) override;
  HRESULT Skip(uint32_t count) override;
  HRESULT Reset() override;
  HRESULT Clone(std::shared_ptr<platform::gui::IEnumFORMATETC>& result) override;
  size_t Index() const { return FIndex; }

 private:
  std::vector<FORMATETC> FFormats;
  size_t FIndex;
};

class TLTDataObject : public platform::gui::IDataObject, public std::enable_shared_from_this<TLTDataObject> {
 public:
  TLTDataObject(TBaseLatticeTree* owner, bool forClipboard);
  ~TLTDataObject() override;
  HRESULT GetData(const FORMATETC& format, STGMEDIUM& medium) override;
  HRESULT GetDataHere(const FORMATETC& format, STGMEDIUM& medium) override;
  HRESULT QueryGetData(const FORMATETC& format) override;
  HRESULT GetCanonicalFormatEtc(const FORMATETC& in, FORMATETC& out) override;
  HRESULT SetData(const FORMATETC& format, STGMEDIUM& medium, bool release) override;
  HRESULT EnumFormatEtc(uint32_t direction, std::shared_ptr<platform::gui::IEnumFORMATETC>& result) override;
  // Data connections through an advise holder made on the first DAdvise;
  // SetData tells their sinks.
  HRESULT DAdvise(const FORMATETC& format, uint32_t advf, const platform::gui::PAdviseSink& sink,
                  uint32_t& connection) override;
  HRESULT DUnadvise(uint32_t connection) override;
  HRESULT EnumDAdvise(std::shared_ptr<platform::gui::IEnumSTATDATA>& result) override;

  TBaseLatticeTree* Owner() const;
  bool ForClipboard() const { return FForClipboard; }
  const std::vector<FORMATETC>& Formats() const { return FFormats; }

 private:
  uint64_t FOwnerToken;
  bool FForClipboard;
  std::vector<FORMATETC> FFormats;
  std::vector<std::pair<CLIPFORMAT, STGMEDIUM>> FStore;
  std::shared_ptr<platform::gui::IDataAdviseHolder> FAdviseHolder;
};

class TLTDragManager : public platform::gui::IDropTarget, public platform::gui::IDropSource {
 public:
  explicit TLTDragManager(TBaseLatticeTree* owner) : FOwner(owner) {}
  ~TLTDragManager() override;
  HRESULT DragEnter(const PDataObject& data, uint32_t keyState, TPoint pt, uint32_t& effect) override;
  HRESULT DragOver(uint32_t keyState, TPoint pt, uint32_t& effect) override;
  HRESULT DragLeave() override;
  HRESULT Drop(const PDataObject& data, uint32_t keyState, TPoint pt, uint32_t& effect) override;
  HRESULT QueryContinueDrag(bool escapePressed, uint32_t keyState) override;
  HRESULT GiveFeedback(uint32_t effect) override;

  void ForceDragLeave() {}
  // The current drag's object over the tree, else OnCreateDataObject's, else a new one.
  PDataObject GetDataObject();
  TBaseLatticeTree* DragSource() const { return FDragSource; }
  bool DropTargetHelperSupported() const { return false; }
  bool IsDropTarget() const { return FIsDropTarget; }
  void Detach() { FOwner = nullptr; }

 private:
  TBaseLatticeTree* FOwner;
  TBaseLatticeTree* FDragSource = nullptr;
  bool FIsDropTarget = false;
  PDataObject FDataObject;
};

// The live trees by their random reference token.
uint64_t RegisterLiveTree(TBaseLatticeTree* tree);
void UnregisterLiveTree(uint64_t token);
TBaseLatticeTree* LiveTree(uint64_t token);

}  // namespace treeview
