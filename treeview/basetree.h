// TBaseLatticeTree: the window control behind every tree and list. It owns
// fixed node records (the application attaches data to them and answers the
// events that initialise them on first use), the header with its columns, the
// option sets, scroll bar settings and colours, and keeps counts, heights,
// selection, focus and change notification.
//
// Everything runs on the GUI thread. A node argument of nullptr addresses the
// root where the operation says "nil = root"; every query that returns a
// node returns nullptr instead of the root.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/controls.h"
#include "platform/gui/hints.h"
#include "platform/gui/ole.h"
#include "platform/gui/imagelist.h"
#include "platform/gui/menus.h"
#include "treeview/editors.h"
#include "treeview/header.h"
#include "treeview/hotfonts.h"
#include "treeview/options.h"
#include "treeview/types.h"
#include "uikit/strings.h"

namespace treeview {

using platform::gui::TBitmap;
using platform::gui::TCanvas;
using platform::gui::TComponent;
using platform::gui::TCursor;
using platform::gui::TImageList;
using platform::gui::TPoint;
using platform::gui::TRect;

// ---- Events (sender first; reference parameters may be changed) -----------
using TLTNotifyEvent = std::function<void(TBaseLatticeTree* Sender)>;
using TLTGetNodeDataSizeEvent = std::function<void(TBaseLatticeTree* Sender, int32_t& NodeDataSize)>;
using TLTInitNodeEvent = std::function<void(TBaseLatticeTree* Sender, PLatticeNode ParentNode, PLatticeNode Node,
                                            TLatticeNodeInitStates& InitialStates)>;
using TLTInitChildrenEvent = std::function<void(TBaseLatticeTree* Sender, PLatticeNode Node, uint32_t& ChildCount)>;
using TLTNodeEvent = std::function<void(TBaseLatticeTree* Sender, PLatticeNode Node)>;
using TLTMeasureItemEvent =
    std::function<void(TBaseLatticeTree* Sender, TCanvas* TargetCanvas, PLatticeNode Node, int32_t& NodeHeight)>;
using TLTStructureChangeEvent =
    std::function<void(TBaseLatticeTree* Sender, PLatticeNode Node, TChangeReason Reason)>;
using TLTDeletingNodeEvent =
    std::function<void(TBaseLatticeTree* Sender, PLatticeNode Node, bool& Reindex, bool& AllowDelete)>;
using TLTNodeMovingEvent =
    std::function<void(TBaseLatticeTree* Sender, PLatticeNode Node, PLatticeNode Target, bool& Allowed)>;
using TLTCompareEvent = std::function<void(TBaseLatticeTree* Sender, PLatticeNode Node1, PLatticeNode Node2,
                                           TColumnIndex Column, int32_t& Result)>;
using TLTSortingNodesEvent = std::function<void(TBaseLatticeTree* Sender, PLatticeNode Node1, PLatticeNode Node2,
                                                TColumnIndex Column, int32_t& Result, std::u16string& Text1,
                                                std::u16string& Text2, bool& SortingAllowed)>;
using TLTUpdatingEvent = std::function<void(TBaseLatticeTree* Sender, TLTUpdateState State)>;
using TLTStateChangeEvent =
    std::function<void(TBaseLatticeTree* Sender, TLatticeTreeStates Enter, TLatticeTreeStates Leave)>;
using TLTChangingEvent = std::function<void(TBaseLatticeTree* Sender, PLatticeNode Node, bool& Allowed)>;
using TLTFocusChangingEvent =
    std::function<void(TBaseLatticeTree* Sender, PLatticeNode OldNode, PLatticeNode NewNode, TColumnIndex OldColumn,
                       TColumnIndex NewColumn, bool& Allowed)>;
using TLTFocusChangeEvent = std::function<void(TBaseLatticeTree* Sender, PLatticeNode Node, TColumnIndex Column)>;
using TLTFocusChangedExEvent = std::function<void(TBaseLatticeTree* Sender, PLatticeNode Node, TColumnIndex Column,
                                                  bool NodeChanged, bool ColumnChanged)>;
using TLTCanvasEvent = std::function<void(TBaseLatticeTree* Sender, TCanvas* TargetCanvas)>;
using TLTBeforeItemPaintEvent = std::function<void(TBaseLatticeTree* Sender, TCanvas* TargetCanvas, PLatticeNode Node,
                                                   const TRect& ItemRect, bool& CustomDraw)>;
using TLTItemPaintEvent =
    std::function<void(TBaseLatticeTree* Sender, TCanvas* TargetCanvas, PLatticeNode Node, const TRect& ItemRect)>;
enum class TItemEraseAction : uint8_t;
using TLTBeforeItemEraseEvent =
    std::function<void(TBaseLatticeTree* Sender, TCanvas* TargetCanvas, PLatticeNode Node, const TRect& ItemRect,
                       platform::gui::TColor& ItemColor, TItemEraseAction& EraseAction)>;
using TLTCellPaintEvent = std::function<void(TBaseLatticeTree* Sender, TCanvas* TargetCanvas, PLatticeNode Node,
                                             TColumnIndex Column, const TRect& CellRect)>;
using TLTCellHighlightEvent = std::function<void(TBaseLatticeTree* Sender, TCanvas* TargetCanvas, PLatticeNode Node,
                                                 TColumnIndex Column, const TRect& CellRect, bool& Highlighted)>;
using TLTBackgroundPaintEvent =
    std::function<void(TBaseLatticeTree* Sender, TCanvas* TargetCanvas, const TRect& R, bool& Handled)>;
// Bits: a pointer to 8 rows of 16 bits.
using TLTGetLineStyleEvent = std::function<void(TBaseLatticeTree* Sender, const uint16_t*& Bits)>;
using TLTScrollEvent = std::function<void(TBaseLatticeTree* Sender, int32_t DeltaX, int32_t DeltaY)>;
enum class TThumbPos : uint8_t { tposNone, tposTop, tposBottom, tposLeft, tposRight };
using TLTScrollExEvent = std::function<void(TBaseLatticeTree* Sender, TThumbPos ThumbPos)>;
using platform::gui::TMouseButton;
using platform::gui::TShiftState;
using TLTHeaderClickEvent = std::function<void(TLTHeader* Sender, TColumnIndex Column, TMouseButton Button,
                                               TShiftState Shift, int32_t X, int32_t Y)>;
using TLTHeaderClickExEvent =
    std::function<void(TLTHeader* Sender, TColumnIndex Column, TMouseButton Button, TShiftState Shift, int32_t X,
                       int32_t Y, bool SearchButtonHit, bool& SortingAllowed)>;
using TLTSortingPrepareEvent =
    std::function<void(TLTHeader* Sender, TColumnIndex Column, TMouseButton Button, TShiftState Shift, int32_t X,
                       int32_t Y, TSortDirection& SortDirection, bool& SortingAllowed)>;
using TLTHeaderMouseEvent =
    std::function<void(TLTHeader* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y)>;
using TLTHeaderMouseMoveEvent = std::function<void(TLTHeader* Sender, TShiftState Shift, int32_t X, int32_t Y)>;
using TLTHeaderDraggingEvent = std::function<void(TLTHeader* Sender, TColumnIndex Column, bool& Allowed)>;
using TLTHeaderDraggedEvent = std::function<void(TLTHeader* Sender, TColumnIndex Column, int32_t OldPosition)>;
using TLTHeaderDraggedOutEvent = std::function<void(TLTHeader* Sender, TColumnIndex Column, TPoint DropPosition)>;
using TLTHeaderPaintEvent =
    std::function<void(TLTHeader* Sender, TCanvas* HeaderCanvas, TLatticeTreeColumn* Column, const TRect& R,
                       bool Hover, bool Pressed, TLTDropMarkMode DropMark)>;
using TLTHeaderPaintQueryElementsEvent =
    std::function<void(TLTHeader* Sender, THeaderPaintInfo& PaintInfo, THeaderPaintElements& Elements)>;
using TLTAdvancedHeaderPaintEvent =
    std::function<void(TLTHeader* Sender, THeaderPaintInfo& PaintInfo, THeaderPaintElements Elements)>;
using TLTGetHeaderCursorEvent = std::function<void(TLTHeader* Sender, TCursor& Cursor)>;
using TLTColumnResizeEvent = std::function<void(TLTHeader* Sender, TColumnIndex Column)>;
using TLTKeyActionEvent =
    std::function<void(TBaseLatticeTree* Sender, uint16_t& CharCode, TShiftState& Shift, bool& DoDefault)>;
using TLTDeleteSelectedNodesEvent =
    std::function<void(TBaseLatticeTree* Sender, const TNodeArray& Nodes, uint16_t Key, bool& AllowDelete,
                       bool& UseDialog, std::u16string& DlgTitle, std::u16string& DlgInformation)>;
using TLTGetCellIsEmptyEvent =
    std::function<void(TBaseLatticeTree* Sender, PLatticeNode Node, TColumnIndex Column, bool& IsEmpty)>;
using TLTIncrementalSearchEvent =
    std::function<void(TBaseLatticeTree* Sender, PLatticeNode Node, const std::u16string& SearchText, int32_t& Result)>;
// Node is nullptr for the root.
using TLTSaveNodeEvent = std::function<void(TBaseLatticeTree* Sender, PLatticeNode Node, platform::TStream& Stream)>;
using TLTGetCursorExEvent = std::function<void(TBaseLatticeTree* Sender, PLatticeNode Node, TColumnIndex Column,
                                              TCursor& Cursor, const TPoint& Pointer)>;
using TLTGetImageEvent =
    std::function<void(TBaseLatticeTree* Sender, PLatticeNode Node, TLTImageKind Kind, TLTImageType ImageType,
                       TColumnIndex Column, bool& Ghosted, int32_t& ImageIndex)>;

using TLTCheckChangingEvent =
    std::function<void(TBaseLatticeTree* Sender, PLatticeNode Node, TCheckState& NewState, bool& Allowed)>;
using TLTHotNodeChangeEvent = std::function<void(TBaseLatticeTree* Sender, PLatticeNode OldNode, PLatticeNode NewNode)>;
using TLTGetCursorEvent = std::function<void(TBaseLatticeTree* Sender, TCursor& Cursor)>;
using TLTPopupEvent =
    std::function<void(TBaseLatticeTree* Sender, PLatticeNode Node, TColumnIndex Column, const TPoint& P,
                       bool& AskParent, platform::gui::TPopupMenu*& PopupMenu)>;
using TLTRightClickEvent =
    std::function<void(TBaseLatticeTree* Sender, int16_t X, int16_t Y, const THitInfo& HitInfo)>;
using TLTHelpContextEvent =
    std::function<void(TBaseLatticeTree* Sender, PLatticeNode Node, TColumnIndex Column, int32_t& HelpContext)>;
using TLTBeforeScrollingXEvent =
    std::function<void(TObject* Sender, int32_t OffsetX, const TRect& ColRect, int32_t ColWidth, int32_t& NewOffset,
                       bool& Accept)>;
using TLTColumnClickEvent = std::function<void(TBaseLatticeTree* Sender, TColumnIndex Column, TShiftState Shift)>;
using TLTDragAllowedEvent =
    std::function<void(TBaseLatticeTree* Sender, PLatticeNode Node, TColumnIndex Column, bool& Allowed)>;
using TLTEditChangingEvent =
    std::function<void(TBaseLatticeTree* Sender, PLatticeNode Node, TColumnIndex Column, bool& Allowed)>;

// The application's editor of one cell (without internal objects).
class ILTEditLink {
 public:
  virtual ~ILTEditLink() = default;
  // Binds the editor to the cell; false ends the start.
  virtual bool PrepareEditing(TBaseLatticeTree* Tree, PLatticeNode Node, TColumnIndex Column) = 0;
  virtual bool ShowEditor() = 0;
  // Commits the edit; false keeps it running.
  virtual bool FinishEditing() = 0;
  // Drops the edit; false keeps it running.
  virtual bool CancelEditing() = 0;
  virtual void SetEditorBounds(TRect R) = 0;
};
using PLTEditLink = std::shared_ptr<ILTEditLink>;
using TLTCreateEditorEvent =
    std::function<void(TBaseLatticeTree* Sender, PLatticeNode Node, TColumnIndex Column, PLTEditLink& EditLink)>;
using TLTEditedEvent = std::function<void(TBaseLatticeTree* Sender, PLatticeNode Node, TColumnIndex Column)>;
using TLTEditCancelEvent = std::function<void(TBaseLatticeTree* Sender, TColumnIndex Column)>;

// What PaintTree draws (bit = value order).
using TLTInternalPaintOptions = uint8_t;
inline constexpr TLTInternalPaintOptions ipBackground = 1u << 0, ipColumnColor = 1u << 1, ipFocusRect = 1u << 2,
                                         ipSelection = 1u << 3, ipDropMark = 1u << 4, ipGridLines = 1u << 5,
                                         ipMainColumnOnly = 1u << 6, ipSelectedOnly = 1u << 7;

enum class TDropMode : uint8_t { dmNowhere, dmAbove, dmOnNode, dmBelow };
enum class TItemEraseAction : uint8_t { eaColor, eaDefault, eaNone };
enum class TLTLineType : uint8_t { ltNone, ltBottomRight, ltTopDown, ltTopDownRight, ltRight, ltTopRight, ltLeft,
                                   ltLeftBottom };
using TLineImage = std::vector<TLTLineType>;

struct TLTImageInfo {
  int32_t Index = -1;
  int32_t XPos = 0;
  int32_t YPos = 0;
  bool Ghosted = false;
  TImageList* Images = nullptr;
};
// ImageInfo entries.
inline constexpr int32_t iiNormal = 0, iiNormal1 = 1, iiState = 2, iiCheck = 3;

// The paint record of one cell.
struct TLTPaintInfo {
  TCanvas* Canvas = nullptr;
  TLTInternalPaintOptions PaintOptions = 0;
  PLatticeNode Node = nullptr;
  TColumnIndex Column = NoColumn;
  TColumnIndex Position = NoColumn;
  TRect CellRect;
  TRect ContentRect;
  int32_t NodeWidth = 0;
  platform::gui::TAlignment Alignment = platform::gui::TAlignment::taLeftJustify;
  platform::gui::TBiDiMode BidiMode = platform::gui::TBiDiMode::bdLeftToRight;
  TPoint BrushOrigin;
  TLTImageInfo ImageInfo[4];
};

// What the tree's hint window gets with a hint request.
struct TLTHintData {
  TBaseLatticeTree* OwnerTree = nullptr;
  PLatticeNode HintNode = nullptr;
  TColumnIndex HintColumn = NoColumn;
  TRect Area;
  std::u16string FallbackText;
  std::u16string Text;
  platform::gui::TBiDiMode Direction = platform::gui::TBiDiMode::bdLeftToRight;
  platform::gui::TAlignment TextAlignment = platform::gui::TAlignment::taLeftJustify;
};
using TLTHeaderGetHintEvent = std::function<void(TBaseLatticeTree* Sender, PLatticeNode Node, TColumnIndex Column,
                                                 bool PointInSearchBtn, std::u16string& HeaderHint, bool& Allowed)>;

class TLTDragManager;
class TLTDragImage;
class TPanningWindow;
enum class TDragState : uint8_t { dsDragEnter, dsDragLeave, dsDragMove };
using TFormatArray = std::vector<uint16_t>;
using TFormatEtcArray = std::vector<platform::gui::FORMATETC>;
using TLTCreateDataObjectEvent = std::function<void(TBaseLatticeTree* Sender, platform::gui::PDataObject& IDataObject)>;
using TLTCreateDragManagerEvent =
    std::function<void(TBaseLatticeTree* Sender, std::shared_ptr<TLTDragManager>& DragManager)>;
using TLTDragOverEvent =
    std::function<void(TBaseLatticeTree* Sender, TObject* Source, platform::gui::TShiftState Shift, TDragState State,
                       TPoint Pt, TDropMode Mode, uint32_t& Effect, bool& Accept)>;
using TLTDragDropEvent = std::function<void(TBaseLatticeTree* Sender, TObject* Source,
                                            const platform::gui::PDataObject& DataObject, const TFormatArray& Formats,
                                            platform::gui::TShiftState Shift, TPoint Pt, uint32_t& Effect,
                                            TDropMode Mode)>;
using TLTRenderOLEDataEvent =
    std::function<void(TBaseLatticeTree* Sender, const platform::gui::FORMATETC& FormatEtcIn,
                       platform::gui::STGMEDIUM& Medium, bool ForClipboard, platform::HRESULT& Result)>;
using TLTGetUserClipboardFormatsEvent = std::function<void(TBaseLatticeTree* Sender, TFormatEtcArray& Formats)>;
using TLTNodeCopyingEvent =
    std::function<void(TBaseLatticeTree* Sender, PLatticeNode Node, PLatticeNode Target, bool& Allowed)>;

// The names of the clipboard formats a tree offers: sorted, without
// duplicates, only names of the format registry whose tree class the owner
// tree is (or derives from); a list without owner takes any registered name.
class TClipboardFormats : public TObject {
 public:
  explicit TClipboardFormats(TBaseLatticeTree* owner = nullptr) : FOwner(owner) {}
  int32_t Count() const { return static_cast<int32_t>(FNames.size()); }
  const std::string& Names(int32_t index) const { return FNames.at(static_cast<size_t>(index)); }
  // The index of the name, or -1 when it is refused.
  int32_t Add(const std::string& name);
  // Inserts only a name Add would take (the list stays sorted).
  int32_t Insert(int32_t index, const std::string& name);
  int32_t IndexOf(const std::string& name) const;
  void Clear() { FNames.clear(); }
  // Empties the list and adds every name of source in order.
  void Assign(const TClipboardFormats& source);
  TBaseLatticeTree* Owner() const { return FOwner; }

 private:
  TBaseLatticeTree* FOwner;
  std::vector<std::string> FNames;
};

// Tree-view messages the tree answers for other code.
inline constexpr platform::UINT TVM_GETITEMRECT = 0x1104, TVM_GETNEXTITEM = 0x110A, TVM_GETITEMA = 0x110C;
inline constexpr platform::WPARAM TVGN_ROOT = 0, TVGN_NEXT = 1, TVGN_PREVIOUS = 2, TVGN_PARENT = 3, TVGN_CHILD = 4,
                                  TVGN_FIRSTVISIBLE = 5, TVGN_NEXTVISIBLE = 6, TVGN_PREVIOUSVISIBLE = 7,
                                  TVGN_DROPHILITE = 8, TVGN_CARET = 9, TVGN_LASTVISIBLE = 10;
inline constexpr uint32_t TVIF_TEXT = 0x1, TVIF_IMAGE = 0x2, TVIF_PARAM = 0x4, TVIF_STATE = 0x8,
                          TVIF_HANDLE = 0x10, TVIF_SELECTEDIMAGE = 0x20, TVIF_CHILDREN = 0x40;
inline constexpr uint32_t TVIS_FOCUSED = 0x1, TVIS_SELECTED = 0x2, TVIS_CUT = 0x4, TVIS_DROPHILITED = 0x8,
                          TVIS_EXPANDED = 0x20, TVIS_OVERLAYMASK = 0x0F00, TVIS_STATEIMAGEMASK = 0xF000;
struct TVITEMA {
  uint32_t mask = 0;
  PLatticeNode hItem = nullptr;
  uint32_t state = 0;
  uint32_t stateMask = 0;
  char* pszText = nullptr;
  int32_t cchTextMax = 0;
  int32_t iImage = 0;
  int32_t iSelectedImage = 0;
  int32_t cChildren = 0;
  intptr_t lParam = 0;
};

// Private messages of the tree.
inline constexpr platform::UINT WM_CHANGESTATE = platform::WM_APP + 32;  // from the position-cache worker
inline constexpr platform::UINT CM_AUTOADJUST = platform::gui::CM_BASE + 2000;
inline constexpr platform::UINT WM_UPDATEEDITORS = 0x81F5;
inline constexpr platform::UINT WM_TOGGLESELECTIONRANGE = 0x81F6;

// Window timer ids.
inline constexpr platform::UINT_PTR ExpandTimer = 1, EditTimer = 2, HeaderTimer = 3, ScrollTimer = 4,
                                    ChangeTimer = 5, StructureChangeTimer = 6, SearchTimer = 7;

class TBaseLatticeTree : public platform::gui::TCustomControl {
 public:
  using TOptionsFactory = std::function<std::unique_ptr<TCustomLatticeTreeOptions>(TBaseLatticeTree*)>;

  // optionsFactory names the options class (TCustomLatticeTreeOptions when empty).
  explicit TBaseLatticeTree(TComponent* owner, const TOptionsFactory& optionsFactory = {});
  ~TBaseLatticeTree() override;

  // ---- Node data and initialisation ------------------------------------------
  PLatticeNode RootNode() const { return FRoot; }
  // The tree a node belongs to (through its root), or nullptr for nullptr.
  static TBaseLatticeTree* TreeFromNode(PLatticeNode node);
  // The user data area; nullptr for nullptr, the root, or NodeDataSize <= 0.
  void* GetNodeData(PLatticeNode node) const;
  template <class T>
  T* GetNodeData(PLatticeNode node) const {
    return static_cast<T*>(GetNodeData(node));
  }
  uint32_t TotalInternalDataSize() const { return FTotalInternalDataSize; }
  void InitNode(PLatticeNode node);
  void InitChildren(PLatticeNode node);
  void ReinitChildren(PLatticeNode node, bool recursive);
  void ResetNode(PLatticeNode node);

  // ---- Structure ---------------------------------------------------------------
  // With userObject, NodeDataSize must hold a pointer (error 2008 otherwise).
  PLatticeNode AddChild(PLatticeNode parent, TObject* userObject = nullptr, bool storeAbsoluteIndex = true);
  void SetChildCount(PLatticeNode node, uint32_t newCount);
  uint32_t ChildCount(PLatticeNode node) const { return (node ? node : FRoot)->ChildCount; }
  void DeleteNode(PLatticeNode node, bool reindex = true);
  void DeleteChildren(PLatticeNode node, bool resetHasChildren = false);
  virtual void Clear();
  virtual void ClearAndFreeObjects(bool freeObjects);
  bool DeleteNodeWithQuery(PLatticeNode node, bool reindex);
  void MoveTo(PLatticeNode source, PLatticeNode target, TLTNodeAttachMode mode, bool childrenOnly);
  virtual void Sort(PLatticeNode node, TColumnIndex column, TSortDirection direction, bool doInit = true);
  void SortTree(TColumnIndex column, TSortDirection direction, bool doInit = true);
  virtual int32_t DoCompare(PLatticeNode node1, PLatticeNode node2, TColumnIndex column);
  virtual void FullCollapse(PLatticeNode node = nullptr);
  virtual void FullExpand(PLatticeNode node = nullptr);
  // Expands a collapsed node (creating its children) or collapses an
  // expanded one, with the expanding/collapsing events.
  virtual void ToggleExpanded(PLatticeNode node);
  bool Expanded(PLatticeNode node) const { return node && (node->States & vsExpanded); }
  void SetExpanded(PLatticeNode node, bool value);
  // The sorting-allowed flag of the automatic text sorting (set by header clicks).
  bool SortingAllowed() const { return FSortingAllowed; }
  void SetSortingAllowed(bool value) { FSortingAllowed = value; }

  // The height of the scrolling panel while it is shown (0 here).
  virtual int32_t VisiblePanelHeight() const { return 0; }
  // Client height without the shown scrolling panel; also without the
  // header's height while it is visible.
  int32_t BodyHeight() const { return ClientHeight() - VisiblePanelHeight(); }
  int32_t VisibleBodyHeight() const;
  // A first visible node exists and the visible body is taller than it.
  bool HasRoomBelowFirstRow();
  bool IsLastNode(PLatticeNode node) { return node && node == GetLast(); }
  // The row's selection band limited to the columns' shown width.
  TRect SelectionBandFitToColumns(const TRect& r) const;

  // ---- Mouse moves over the body ----------------------------------------------------
  // After the platform's mouse-move handling: the column cursor (and, in
  // the string tree, the hint zones of a cell's editors).
  virtual void HandleMouseMoveExtras(platform::TMessage& message);
  // The column under the mouse at the last move, and the cursor chosen then.
  TColumnIndex HoverColumn() const { return FHoverColumn; }
  TCursor BodyCursor() const { return FBodyCursor; }
  TLTGetCursorExEvent OnGetCursorEx;
  // The parent change runs inside the tsParentChanging state.
  void SetParent(platform::gui::TWinControl* parent) override;

  // Opens a column's search box; the string tree has one.
  virtual void ShowSearchBox(TColumnIndex) {}

  // ---- Node stream -------------------------------------------------------------
  // Header, root count and every top-level node (or only node's subtree).
  virtual void SaveToStream(platform::TStream& stream, PLatticeNode node = nullptr);
  // Clears the tree and reads a stream of SaveToStream; the five stream
  // errors (2002-2006) end the load with the nodes read so far kept.
  virtual void LoadFromStream(platform::TStream& stream);
  virtual void LoadFromFile(const std::string& fileName);
  // One node as an anchor chunk (the entry of every writer).
  void WriteNodeAnchored(platform::TStream& stream, PLatticeNode node);
  // The base chunk with the children, then the user data chunk.
  virtual void WriteNode(platform::TStream& stream, PLatticeNode node);
  // Reads one anchor chunk into an existing node.
  virtual void ReadNode(platform::TStream& stream, int32_t version, PLatticeNode node);
  // Moves past one anchor chunk.
  virtual void SkipNode(platform::TStream& stream);
  // Reads one node into a connected node, then fixes the visible count and
  // the selection of its subtree.
  void AddFromStream(platform::TStream& stream, int32_t version, PLatticeNode node);
  // The old single option set of form files: names "vo..." switch on the
  // option "to..." of the same name in its set; the five sets are cleared first.
  void ReadOldOptions(const std::vector<std::string>& names);
  // Copies the settings (no nodes) of another tree; false when source is
  // not a tree or this tree is read-only (nothing copied).
  virtual bool AssignFromTree(const TBaseLatticeTree& source);
  // Stream version written, greatest version read, deepest nesting read.
  static constexpr int32_t StreamVersion = 2;
  static constexpr uint32_t MaxStreamDepth = 1000;
  TLTSaveNodeEvent OnSaveNode;
  TLTSaveNodeEvent OnLoadNode;
  TLTNodeEvent OnNodeCopied;

  // Places and removes nodes (moves, paste, streaming).
  void InternalConnectNode(PLatticeNode node, PLatticeNode destination, TLTNodeAttachMode mode,
                           TBaseLatticeTree* targetTree);
  void InternalDisconnectNode(PLatticeNode node, bool keepFocus, bool reindex);

  // ---- Counts, heights, positions ----------------------------------------------
  // The number of nodes (without the root).
  uint32_t TotalCount() const { return FRoot->TotalCount - 1; }
  uint32_t NodeHeight(PLatticeNode node);
  void SetNodeHeight(PLatticeNode node, uint32_t value);
  void MeasureItemHeight(TCanvas* canvas, PLatticeNode node);
  uint32_t VisibleCount() const { return FVisibleCount; }
  // Visible, and every ancestor below the root expanded and visible.
  bool FullyVisible(PLatticeNode node) const;
  uint32_t GetNodeLevel(PLatticeNode node) const;
  bool HasAsParent(PLatticeNode node, PLatticeNode potentialParent) const;
  int32_t CompareNodePositions(PLatticeNode node1, PLatticeNode node2) const;
  uint32_t ComputeAbsoluteIndex(PLatticeNode node);
  // The same, counted from the end of the tree: constant for a node appended last.
  uint32_t AbsoluteIndexOfNewNode(PLatticeNode node);
  uint32_t VisibleChildCount(PLatticeNode node) const;
  int32_t OffsetX() const { return FOffsetX; }
  int32_t OffsetY() const { return FOffsetY; }
  int32_t RangeX() const { return FRangeX; }
  int32_t RangeY() const { return FRangeY; }

  // ---- Selection ----------------------------------------------------------------
  uint32_t SelectedCount() const { return FSelectionUsed - FSelectionMarked; }
  bool FindNodeInSelection(PLatticeNode node, int32_t& index, int32_t lowBound = -1, int32_t highBound = -1) const;
  bool InternalAddToSelection(const TNodeArray& newItems, bool forceInsert);
  void AddToSelection(PLatticeNode node);
  void AddToSelection(const TNodeArray& items, bool forceInsert);
  void InternalRemoveFromSelection(PLatticeNode node);
  void RemoveFromSelection(PLatticeNode node);
  void InternalClearSelection();
  void ClearSelection();
  void ResetRangeAnchor();
  void AddToSelectionRange(PLatticeNode startNode, PLatticeNode endNode, bool addOnly);
  void ToggleSelectionRange(PLatticeNode startNode, PLatticeNode endNode);
  TNodeArray GetSortedSelection(bool trimOverlapped);
  TNodeArray GetCutCopyNodes(bool trimOverlapped);
  void MarkCutCopyNodes();
  PLatticeNode RangeAnchor() const { return FRangeAnchor; }
  // Records a selection change and reports it (at once, after ChangeDelay or
  // at the end of the update batch).
  void Change(PLatticeNode node);

  // ---- Focus and selection of single nodes --------------------------------------
  PLatticeNode FocusedNode() const { return FFocusedNode; }
  void SetFocusedNode(PLatticeNode node);
  TColumnIndex FocusedColumn() const { return FFocusedColumn; }
  void SetFocusedColumn(TColumnIndex column);
  bool Selected(PLatticeNode node) const { return node && (node->States & vsSelected); }
  void SetSelected(PLatticeNode node, bool value);
  void SelectAll(bool visibleOnly);
  PLatticeNode HotNode() const { return FHotNode; }
  // The node under the mouse (mouse tracking sets it).
  void SetHotNode(PLatticeNode node) { FHotNode = node; }
  PLatticeNode DropTargetNode() const { return FDropTargetNode; }

  // ---- Traversal --------------------------------------------------------------------
  PLatticeNode GetFirst();
  PLatticeNode GetFirstNoInit() const;
  PLatticeNode GetFirstChild(PLatticeNode node);
  PLatticeNode GetFirstInitialized() const;
  PLatticeNode GetNextInitialized(PLatticeNode node) const;
  PLatticeNode GetFirstSelected();
  PLatticeNode GetNextSelected(PLatticeNode node);
  PLatticeNode GetFirstCutCopy();
  PLatticeNode GetNextCutCopy(PLatticeNode node);
  PLatticeNode GetFirstVisible();
  PLatticeNode GetNextVisible(PLatticeNode node);
  PLatticeNode GetFirstVisibleNoInit() const;
  PLatticeNode GetNextVisibleNoInit(PLatticeNode node) const;
  PLatticeNode GetFirstVisibleChild(PLatticeNode node);
  PLatticeNode GetNextVisibleSibling(PLatticeNode node);
  PLatticeNode GetLast(PLatticeNode node = nullptr);
  PLatticeNode GetLastNoInit(PLatticeNode node = nullptr) const;
  PLatticeNode GetLastChild(PLatticeNode node);
  PLatticeNode GetLastChildNoInit(PLatticeNode node) const;
  PLatticeNode GetLastVisible(PLatticeNode node = nullptr);
  PLatticeNode GetLastVisibleNoInit(PLatticeNode node = nullptr) const;
  PLatticeNode GetLastVisibleChild(PLatticeNode node);
  PLatticeNode GetLastVisibleChildNoInit(PLatticeNode node) const;
  PLatticeNode GetNext(PLatticeNode node);
  PLatticeNode GetNextNoInit(PLatticeNode node) const;
  PLatticeNode GetNextSibling(PLatticeNode node);
  PLatticeNode GetPreviousSibling(PLatticeNode node);
  PLatticeNode GetPrevious(PLatticeNode node);
  PLatticeNode GetPreviousNoInit(PLatticeNode node) const;
  PLatticeNode GetPreviousVisible(PLatticeNode node);
  PLatticeNode GetPreviousVisibleNoInit(PLatticeNode node) const;
  PLatticeNode GetPreviousVisibleSibling(PLatticeNode node);
  PLatticeNode GetPreviousVisibleSiblingNoInit(PLatticeNode node) const;
  PLatticeNode GetFirstVisibleNavigable();
  PLatticeNode GetNextVisibleNavigable(PLatticeNode node);
  PLatticeNode GetPreviousVisibleNavigable(PLatticeNode node);
  PLatticeNode GetLastVisibleNavigable();
  // Nearest ancestor whose chain is expanded and visible; nullptr for the root.
  PLatticeNode GetVisibleParent(PLatticeNode node) const;

  // ---- Update batches and notification -----------------------------------------
  void BeginUpdate();
  void EndUpdate();
  uint32_t UpdateCount() const { return FUpdateCount; }
  void StructureChanged(PLatticeNode node, TChangeReason reason);
  TLatticeTreeStates TreeStates() const { return FStates; }
  bool HasState(TLatticeTreeStates s) const { return (FStates & s) != 0; }
  // New states = (current + enter) - leave; OnStateChange first when that
  // changes something (not while the tree is being destroyed).
  virtual void DoStateChange(TLatticeTreeStates enter, TLatticeTreeStates leave = 0);

  // ---- Position cache ------------------------------------------------------------
  // Marks the cache as needing validation (any structure or height change).
  void MarkCacheForValidation();
  void InvalidateCache();
  void InterruptValidation();
  // Runs on the worker thread: fills the cache (one entry per 2000 visible
  // nodes and a final one); true when entries were made and not stopped.
  bool ValidateCache();
  const TCache& PositionCache() const { return FPositionCache; }
  uint32_t PositionCacheCount() const { return FVisibleCacheCount; }
  // Whether node is a node of this tree (the root excluded); walks the tree,
  // so that pointers from messages are never used unchecked.
  bool IsNodeOfTree(PLatticeNode node) const;

  // ---- Positions and hit tests ---------------------------------------------------
  // The visible node whose row covers y (x unused); nodeTop gets its top.
  PLatticeNode GetNodeAt(int32_t x, int32_t y, bool relative, int32_t& nodeTop);
  PLatticeNode GetNodeAt(int32_t x, int32_t y) {
    int32_t top = 0;
    return GetNodeAt(x, y, true, top);
  }
  PLatticeNode GetTopNode() { return GetNodeAt(0, 0); }
  // The node's row (column -1) or cell in client coordinates; empty for a
  // node that is not shown.
  TRect GetDisplayRect(PLatticeNode node, TColumnIndex column, bool textOnly, bool unclipped = false);
  // The column's strip over the whole client height is invalidated.
  void InvalidateColumn(TColumnIndex column);
  // The node's row is painted at once, also inside an update batch.
  void RepaintNode(PLatticeNode node);
  void GetHitTestInfoAt(int32_t x, int32_t y, bool relative, THitInfo& hitInfo);
  // The one place where the scroll offsets change.
  using TScrollUpdateOptions = uint8_t;
  static constexpr TScrollUpdateOptions suoRepaintHeader = 1, suoRepaintScrollBars = 2, suoScrollClientArea = 4,
                                        suoUpdateNCArea = 8, suoAll = 15;
  virtual bool DoSetOffsetXY(TPoint value, TScrollUpdateOptions options, const TRect* clipRect = nullptr);
  void SetOffsetXY(TPoint value) { DoSetOffsetXY(value, suoAll); }
  // The content width a node needs (the string tree: its text); 0 here.
  virtual int32_t DoGetNodeWidth(PLatticeNode node, TColumnIndex column, TCanvas* canvas = nullptr);

  // ---- Painting -------------------------------------------------------------------
  // Paints the content rectangle window (content coordinates) onto target
  // with its top-left corner at targetPoint.
  void PaintTree(TCanvas& target, const TRect& window, TPoint targetPoint, TLTInternalPaintOptions options,
                 platform::gui::TPixelFormat pixelFormat = platform::gui::TPixelFormat::pfDevice);
  int32_t GetContentWidth();
  int32_t GetMaxColumnWidth(TColumnIndex column);
  // The window border ring (red while highlighted) on a canvas of the whole
  // window (0, 0, Width, Height).
  void PaintBorder(TCanvas& dc);
  TDropMode DropMode() const { return FDropMode; }
  // The drop target and mode as drag and drop sets them.
  void SetDropTarget(PLatticeNode node, TDropMode mode);
  // The check picture of a node (-1 = none) by type, state, enabled and hot.
  virtual int32_t GetCheckImage(PLatticeNode node);
  // The brush colour the last erase left.
  platform::gui::TColor LastEraseColor() const { return FLastEraseColor; }

  // ---- Owned objects ----------------------------------------------------------------
  TLTHeader& Header() { return *FHeader; }
  // The header row in window coordinates; empty while no header is shown.
  virtual TRect HeaderRect() {
    UpdateHeaderRect();
    return FHeaderRect;
  }
  void SetHeader(const TLTHeader& value) { FHeader->Assign(value); }
  TCustomLatticeTreeOptions& TreeOptions() { return *FOptions; }
  const TCustomLatticeTreeOptions& TreeOptions() const { return *FOptions; }
  void SetTreeOptions(const TCustomLatticeTreeOptions& value) { value.AssignTo(*FOptions); }
  TScrollBarOptions& ScrollBarOptions() { return *FScrollBarOptions; }
  void SetScrollBarOptions(const TScrollBarOptions& value) { FScrollBarOptions->Assign(value); }
  TLTHotFonts& HotFonts() { return *FHotFonts; }
  // Copies set by set.
  void SetHotFonts(const TLTHotFonts& value) { FHotFonts->Assign(value); }
  TLTColors& Colors() { return *FColors; }
  void SetColors(const TLTColors& value) { FColors->Assign(value); }
  TClipboardFormats& ClipboardFormats() { return *FClipboardFormats; }
  void SetClipboardFormats(const TClipboardFormats& value) { FClipboardFormats->Assign(value); }
  TBitmap& Background() { return *FBackground; }
  void SetBackground(const TBitmap& value);
  TBitmap& PlusBM() { return *FPlusBM; }
  TBitmap& MinusBM() { return *FMinusBM; }
  uikit::TStringManager* StringManager() const { return FStringManager.get(); }
  // Owned objects of the application, freed with the tree.
  void AddOwnedObject(std::unique_ptr<TObject> object) { FObjectList.push_back(std::move(object)); }

  // ---- Properties -------------------------------------------------------------------
  platform::gui::TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(platform::gui::TAlignment value);
  uint32_t AnimationDuration() const { return FAnimationDuration; }
  void SetAnimationDuration(uint32_t value);
  uint32_t AutoExpandDelay() const { return FAutoExpandDelay; }
  void SetAutoExpandDelay(uint32_t value) { FAutoExpandDelay = value; }
  uint32_t AutoScrollDelay() const { return FAutoScrollDelay; }
  void SetAutoScrollDelay(uint32_t value) { FAutoScrollDelay = value; }
  TAutoScrollInterval AutoScrollInterval() const { return FAutoScrollInterval; }
  void SetAutoScrollInterval(TAutoScrollInterval value) { FAutoScrollInterval = value; }
  int32_t BackgroundOffsetX() const { return FBackgroundOffsetX; }
  int32_t BackgroundOffsetY() const { return FBackgroundOffsetY; }
  // index 0 = X, 1 = Y.
  void SetBackgroundOffset(int32_t index, int32_t value);
  void SetBackgroundOffsetX(int32_t value) { SetBackgroundOffset(0, value); }
  void SetBackgroundOffsetY(int32_t value) { SetBackgroundOffset(1, value); }
  platform::gui::TBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(platform::gui::TBorderStyle value);
  TLTButtonFillMode ButtonFillMode() const { return FButtonFillMode; }
  void SetButtonFillMode(TLTButtonFillMode value);
  TLTButtonStyle ButtonStyle() const { return FButtonStyle; }
  void SetButtonStyle(TLTButtonStyle value);
  uint32_t ChangeDelay() const { return FChangeDelay; }
  void SetChangeDelay(uint32_t value) { FChangeDelay = value; }
  TCheckImageKind CheckImageKind() const { return FCheckImageKind; }
  void SetCheckImageKind(TCheckImageKind value);
  // The check image list in use (nullptr while none is set up).
  TImageList* CheckImages() const { return FCheckImages; }
  TImageList* CustomCheckImages() const { return FCustomCheckImages; }
  void SetCustomCheckImages(TImageList* value);
  uint32_t DefaultNodeHeight() const { return FDefaultNodeHeight; }
  void SetDefaultNodeHeight(uint32_t value);
  TLTNodeAttachMode DefaultPasteMode() const { return FDefaultPasteMode; }
  void SetDefaultPasteMode(TLTNodeAttachMode value) { FDefaultPasteMode = value; }
  int32_t DragHeight() const { return FDragHeight; }
  void SetDragHeight(int32_t value) { FDragHeight = value; }
  int32_t DragWidth() const { return FDragWidth; }
  void SetDragWidth(int32_t value) { FDragWidth = value; }
  TLTDragImageKind DragImageKind() const { return FDragImageKind; }
  void SetDragImageKind(TLTDragImageKind value) { FDragImageKind = value; }
  TDragOperations DragOperations() const { return FDragOperations; }
  void SetDragOperations(TDragOperations value) { FDragOperations = value; }
  TLTDragType DragType() const { return FDragType; }
  void SetDragType(TLTDragType value) { FDragType = value; }
  TLTDrawSelectionMode DrawSelectionMode() const { return FDrawSelectionMode; }
  void SetDrawSelectionMode(TLTDrawSelectionMode value) { FDrawSelectionMode = value; }
  uint32_t EditDelay() const { return FEditDelay; }
  void SetEditDelay(uint32_t value) { FEditDelay = value; }
  THintAnimationType HintAnimation() const { return FHintAnimation; }
  void SetHintAnimation(THintAnimationType value) { FHintAnimation = value; }
  const std::u16string& HintExEditor() const { return FHintExEditor; }
  void SetHintExEditor(const std::u16string& value) { FHintExEditor = value; }
  TLTHintMode HintMode() const { return FHintMode; }
  void SetHintMode(TLTHintMode value) { FHintMode = value; }
  TCursor HotCursor() const { return FHotCursor; }
  void SetHotCursor(TCursor value) { FHotCursor = value; }
  TImageList* Images() const { return FImages; }
  void SetImages(TImageList* value);
  TImageList* Images1() const { return FImages1; }
  void SetImages1(TImageList* value);
  TImageList* StateImages() const { return FStateImages; }
  void SetStateImages(TImageList* value);
  TLTIncrementalSearch IncrementalSearch() const { return FIncrementalSearch; }
  void SetIncrementalSearch(TLTIncrementalSearch value);
  TLTSearchDirection IncrementalSearchDirection() const { return FIncrementalSearchDirection; }
  void SetIncrementalSearchDirection(TLTSearchDirection value) { FIncrementalSearchDirection = value; }
  TLTSearchStart IncrementalSearchStart() const { return FIncrementalSearchStart; }
  void SetIncrementalSearchStart(TLTSearchStart value) { FIncrementalSearchStart = value; }
  uint32_t IncrementalSearchTimeout() const { return FIncrementalSearchTimeout; }
  void SetIncrementalSearchTimeout(uint32_t value) { FIncrementalSearchTimeout = value; }
  const std::u16string& SearchBuffer() const { return FSearchBuffer; }
  uint32_t Indent() const { return FIndent; }
  void SetIndent(uint32_t value);
  TLTLineMode LineMode() const { return FLineMode; }
  void SetLineMode(TLTLineMode value);
  TLTLineStyle LineStyle() const { return FLineStyle; }
  void SetLineStyle(TLTLineStyle value);
  int32_t Margin() const { return FMargin; }
  void SetMargin(int32_t value);
  TLTNodeAlignment NodeAlignment() const { return FNodeAlignment; }
  void SetNodeAlignment(TLTNodeAlignment value);
  int32_t NodeDataSize() const { return FNodeDataSize; }
  void SetNodeDataSize(int32_t value);
  uint32_t RootNodeCount() const;
  void SetRootNodeCount(uint32_t value);
  uint8_t SelectionBlendFactor() const { return FSelectionBlendFactor; }
  void SetSelectionBlendFactor(uint8_t value) { FSelectionBlendFactor = value; }
  uint32_t SelectionCurveRadius() const { return FSelectionCurveRadius; }
  void SetSelectionCurveRadius(uint32_t value);
  int32_t TextMargin() const { return FTextMargin; }
  void SetTextMargin(int32_t value);
  int32_t TextMargin_ExEditor() const { return FTextMarginExEditor; }
  // Stores a changed value and, unless loading, repaints the tree.
  void SetTextMargin_ExEditor(int32_t value) {
    if (value == FTextMarginExEditor) return;
    FTextMarginExEditor = value;
    if (!Loading()) RepaintTree();
  }
  bool WantTabs() const { return FWantTabs; }
  void SetWantTabs(bool value) { FWantTabs = value; }
  bool Highlighted() const { return FHighlighted; }
  // On: keeps BorderWidth and sets it to 1; off: restores it and clears HighlightSelected.
  void SetHighlighted(bool value);
  bool HighlightSelected() const { return FHighlightSelected; }
  // On: Highlighted and BorderWidth 2.
  void SetHighlightSelected(bool value);
  bool FocusSearchResultSelection() const { return FFocusSearchResultSelection; }
  void SetFocusSearchResultSelection(bool value) { FFocusSearchResultSelection = value; }
  int32_t SearchMaxResults() const { return FSearchMaxResults; }
  void SetSearchMaxResults(int32_t value) { FSearchMaxResults = value; }
  bool FocusWillChange() const { return HasState(tsFocusIsChanging); }
  // Editor key kind of the last navigation (Tab 8, Enter 7, Left 3, Right 4).
  uint8_t LastEditorNavigationKey() const { return FLastEditorNavigationKey; }
  void SetLastEditorNavigationKey(uint8_t kind) { FLastEditorNavigationKey = kind; }
  TColumnIndex EditColumn() const { return FEditColumn; }
  // The change flags of the last focus change.
  bool FocusNodeChanged() const { return FFocusNodeChanged; }
  bool FocusColumnChanged() const { return FFocusColumnChanged; }
  // Tab, Enter and Right move to the next editor of the cell, Left to the
  // previous one; past either end the key moves to another cell.
  void EditorKeyDown(platform::TMessage& message, int32_t editorIndex);
  // The last client point of a mouse move over the tree (not an editor's).
  TPoint LastMousePos() const { return FLastMousePos; }
  const TMouseMotion& MouseMotion() const { return FMouseMotion; }

  // Not loading from a form and with a window.
  bool IsLive() const { return !Loading() && HandleAllocated(); }
  bool Designing() const { return (ComponentState() & platform::gui::csDesigning) != 0; }
  // Whether the tree's window is registered as an OLE drop target.
  bool DropTargetRegistered() const { return FDropTargetRegistered; }

  void Dispatch(platform::TMessage& message) override;
  void WndProc(platform::TMessage& message) override;

  // ---- Events ---------------------------------------------------------------------
  TLTGetNodeDataSizeEvent OnGetNodeDataSize;
  TLTInitNodeEvent OnInitNode;
  TLTInitChildrenEvent OnInitChildren;
  TLTNodeEvent OnBeforeFreeNode;
  TLTNodeEvent OnFreeNode;
  TLTNodeEvent OnResetNode;
  TLTMeasureItemEvent OnMeasureItem;
  TLTStructureChangeEvent OnStructureChange;
  TLTDeletingNodeEvent OnDeletingNode;
  TLTNotifyEvent OnNodeDeleted;
  TLTNodeMovingEvent OnNodeMoving;
  TLTNodeEvent OnNodeMoved;
  TLTCompareEvent OnCompareNodes;
  TLTSortingNodesEvent OnSortingNodes;
  TLTUpdatingEvent OnUpdating;
  TLTStateChangeEvent OnStateChange;
  TLTNodeEvent OnChange;
  TLTFocusChangingEvent OnFocusChanging;
  TLTFocusChangeEvent OnFocusChanged;
  TLTFocusChangedExEvent OnFocusChangedEx;
  TLTChangingEvent OnExpanding;
  TLTChangingEvent OnCollapsing;
  TLTNodeEvent OnExpanded;
  TLTNodeEvent OnCollapsed;
  TLTGetImageEvent OnGetImageIndex;
  TLTScrollEvent OnScroll;
  TLTScrollExEvent OnScrollEx;
  TLTCanvasEvent OnBeforePaint;
  TLTCanvasEvent OnAfterPaint;
  TLTBeforeItemPaintEvent OnBeforeItemPaint;
  TLTItemPaintEvent OnAfterItemPaint;
  TLTBeforeItemEraseEvent OnBeforeItemErase;
  TLTItemPaintEvent OnAfterItemErase;
  TLTCellPaintEvent OnBeforeCellPaint;
  TLTCellPaintEvent OnAfterCellPaint;
  TLTCellHighlightEvent OnAfterCellPaintHighlight;
  TLTBackgroundPaintEvent OnPaintBackground;
  TLTGetLineStyleEvent OnGetLineStyle;
  TLTGetCellIsEmptyEvent OnGetCellIsEmpty;
  TLTHeaderClickEvent OnHeaderClick;
  TLTHeaderClickExEvent OnHeaderClickEx;
  TLTSortingPrepareEvent OnSortingPrepare;
  TLTHeaderClickEvent OnHeaderDblClick;
  TLTHeaderMouseEvent OnHeaderMouseDown;
  TLTHeaderMouseEvent OnHeaderMouseUp;
  TLTHeaderMouseMoveEvent OnHeaderMouseMove;
  TLTHeaderDraggingEvent OnHeaderDragging;
  TLTHeaderDraggedEvent OnHeaderDragged;
  TLTHeaderDraggedOutEvent OnHeaderDraggedOut;
  TLTHeaderPaintEvent OnHeaderDraw;
  TLTHeaderPaintQueryElementsEvent OnHeaderDrawQueryElements;
  TLTAdvancedHeaderPaintEvent OnAdvancedHeaderDraw;
  TLTGetHeaderCursorEvent OnGetHeaderCursor;
  TLTColumnResizeEvent OnColumnResize;
  TLTKeyActionEvent OnKeyAction;
  TLTDeleteSelectedNodesEvent OnDeleteSelectedNodes;

  // ---- Keyboard and incremental search -------------------------------------------
  // Deletes the selected nodes (ancestors only) after OnDeleteSelectedNodes
  // and, when asked, a Yes/No question; false when the deletion or any node's
  // deletion was refused.
  bool DeleteSelectedItems(uint16_t key, bool useDialog, std::u16string dlgTitle, std::u16string dlgInformation);
  // One character of incremental search (8 = Backspace).
  void IncrementalSearchCharacter(char16_t c);
  PLatticeNode LastSearchHit() const { return FLastSearchNode; }
  // Scrolls so that the node's row is shown (centred when asked); expands
  // its collapsed ancestors. False for no node.
  bool ScrollIntoView(PLatticeNode node, bool center, bool horizontally = false);
  // While set, ScrollIntoView leaves the offsets alone (and answers true).
  bool KeepScrollPosition() const { return FKeepScrollPosition; }
  void SetKeepScrollPosition(bool value) { FKeepScrollPosition = value; }
  // No room below the first row, or the keep-scroll flag: scrolling a node
  // into view does nothing.
  bool KeepScrollPositionInEffect();

  // ---- Check states ------------------------------------------------------------------
  // The state a click gives: types 1, 2 toggle checked/unchecked, 3 checks,
  // 4 unchecks, anything else gives mixed.
  virtual TCheckState NextCheckState(uint8_t checkType, TCheckState state);
  // The guarded change (a node's own value, disabled nodes and an OnChecking
  // refusal change nothing); the tri-state and radio rules follow.
  void ChangeCheckState(PLatticeNode node, TCheckState value);
  // The change itself with propagation; false when the node is already being
  // changed or an ancestor refused to follow.
  bool ApplyCheckState(PLatticeNode node, TCheckState value);
  TCheckState CheckState(PLatticeNode node) const { return node ? node->CheckState : TCheckState::csUncheckedNormal; }
  void SetCheckState(PLatticeNode node, TCheckState value) { ChangeCheckState(node, value); }
  uint8_t CheckType(PLatticeNode node) const { return node ? node->CheckType : 0; }
  void SetCheckType(PLatticeNode node, uint8_t value);
  // The node whose box is held down (Space or mouse) and the state it gets on release.
  PLatticeNode PendingCheckNode() const { return FCheckNode; }
  TCheckState PendingCheckState() const { return FPendingCheckState; }
  TLTCheckChangingEvent OnChecking;
  TLTNodeEvent OnChecked;

  // ---- Mouse, cursor, pop-up menu, help ----------------------------------------------
  TLTHotNodeChangeEvent OnHotChange;
  TLTGetCursorEvent OnGetCursor;
  TLTPopupEvent OnGetPopupMenu;
  TLTRightClickEvent OnRightClick;
  TLTHelpContextEvent OnGetHelpContext;
  TLTBeforeScrollingXEvent OnBeforeScrollingX;
  TLTColumnClickEvent OnColumnClick;
  // With DragMode dmManual: whether a mouse press on the node may start a drag (Allowed starts false).
  TLTDragAllowedEvent OnDragAllowed;
  // Published; nothing in the control raises it.
  TLTColumnClickEvent OnColumnDblClick;
  TLTEditChangingEvent OnEditing;
  TLTCreateEditorEvent OnCreateEditor;
  TLTEditedEvent OnEdited;
  TLTEditCancelEvent OnEditCancelled;
  // Edits a cell: focuses the node and starts the edit; true while an edit
  // runs. Throws for a column that is no valid index.
  virtual bool EditNode(PLatticeNode node, TColumnIndex column);
  bool IsEditing() const { return HasState(tsEditing); }
  // Ends a running or pending edit; false when the edit refuses to end.
  virtual bool EndEditNode();
  // Cancels a running or pending edit; false when the edit refuses.
  virtual bool CancelEditNode();
  // The link of a running edit without internal objects.
  const PLTEditLink& EditLink() const { return FEditLink; }
  // The cell of a running internal edit (nil and -1 otherwise).
  PLatticeNode EditedNode() const { return FEditedNode; }
  TColumnIndex EditedColumn() const { return FEditedColumn; }
  platform::gui::TPopupMenu* PopupMenu() const { return FPopupMenu; }
  void SetPopupMenu(platform::gui::TPopupMenu* value) {
    FPopupMenu = value;
    if (value) value->FreeNotification(this);
  }
  // Whether a cell may be edited: the tree's own answer, then OnEditing
  // (never while a column is being sized).
  virtual bool CanEditCell(PLatticeNode node, TColumnIndex column);
  // The pop-up menu for a node (asked for it, then its ancestors while
  // AskParent stays set); without a node once with no column.
  virtual platform::gui::TPopupMenu* DoGetPopupMenu(PLatticeNode node, TColumnIndex column, TPoint p);
  // The help context of F1 for the focused node and its ancestors, then of
  // the tree and its parents; 0 when none.
  int32_t FocusedHelpContext();
  // The draw-selection band: the previous and the current rectangle in content coordinates.
  TRect DrawSelectionStart() const { return FLastSelRect; }
  TRect DrawSelectionEnd() const { return FNewSelRect; }
  // Auto-scroll directions (1 left, 2 up, 4 right, 8 down).
  uint8_t ScrollDirections() const { return FScrollDirections; }
  TPoint PanStart() const { return FPanStart; }
  // Wheel panning: started by a middle click with toWheelPanning.
  void StartWheelPanning(TPoint position);
  // The name of the cursor picture wheel panning shows now.
  const char* PanningCursorName() const { return FPanningCursor; }
  // The floating window shown while wheel panning runs (nullptr otherwise).
  platform::gui::TWinControl* PanningWindow() const;
  // Runs steps of callback(stepsDone, stepSize) over duration ms (test clock);
  // a false answer ends it early; a last call with (0, 0) follows.
  void Animate(uint32_t steps, uint32_t duration, const std::function<bool(uint32_t, uint32_t)>& callback);

  // The header's click: click sorting for a column with coAutoSortingAllowed,
  // then OnHeaderClick (not while auto-sorting).
  virtual void DoHeaderClick(TColumnIndex column, TMouseButton button, TShiftState shift, int32_t x, int32_t y);
  virtual void DoColumnResize(TColumnIndex column);
  // The header's timer (id 3, 50 ms) and, when a header button goes down,
  // the end of scrolling and of a pending edit.
  void StartHeaderTimer() { StartTimer(HeaderTimer, 50); }
  void StopHeaderTimer() { StopTimer(HeaderTimer); }
  void StopHeaderTimers();
  TLTIncrementalSearchEvent OnIncrementalSearch;

  // Whether a cell counts as empty for column spanning (OnGetCellIsEmpty,
  // true when unassigned).
  virtual bool ColumnIsEmpty(PLatticeNode node, TColumnIndex column);
  // The incremental-search test of one node: 0 = match (OnIncrementalSearch;
  // every node matches when it is unassigned).
  virtual int32_t DoIncrementalSearch(PLatticeNode node, const std::u16string& text);
  // Hint texts: the node hint and the tooltip text of a cell (the control's
  // Hint here), and the hint of a cell editor (HintExEditor when it has more
  // than blanks and control characters, else fallback); false denies it.
  virtual std::u16string DoGetNodeHint(PLatticeNode node, TColumnIndex column);
  virtual std::u16string DoGetNodeToolTip(PLatticeNode node, TColumnIndex column);
  virtual bool DoGetEditorHint(PLatticeNode node, TColumnIndex column, int32_t refIndex, TLSTTextType textType,
                               std::u16string& text);
  // The header's main column changed.
  virtual void MainColumnChanged();

  // ---- Hints ---------------------------------------------------------------------------
  // CM_HINTSHOW: 0 shows the hint (the tree's hint window with its data for
  // node hints and tooltips).
  int32_t HandleHintShow(platform::gui::THintInfo& info);
  // CM_HINTSHOWPAUSE: 0 for tooltips (and over the header once a hint window went).
  void HandleHintShowPause(int32_t& pause);
  // The header column's hint (its own text, else fallback) through OnHeaderGetHint.
  virtual std::u16string DoGetHeaderHint(PLatticeNode node, TColumnIndex column, const std::u16string& fallback,
                                         bool inSearchButton);
  // HintAnimation with the system default resolved.
  THintAnimationType GetHintAnimation() const;
  // An OLE drag pending or running, or a platform drag of this tree.
  bool IsDragging() const;
  // The cursor rectangle of the hint shown last (client coordinates).
  TRect LastHintRect() const { return FLastHintRect; }
  // The hint window hid.
  void ForgetHintWindow();
  TLTHeaderGetHintEvent OnHeaderGetHint;

  // ---- Drag and drop, clipboard ------------------------------------------------------
  // Starts a drag of the selected nodes (pending until the mouse leaves the
  // threshold, unless immediate).
  void BeginDrag(bool immediate, int32_t threshold = -1);
  // A whole OLE drag with this tree as source (hot spot in client coordinates).
  void StartOLEDrag(TPoint hotSpot);
  // The platform drag (DragType dtVCL) between the trees of this process:
  // this tree as target of a drag from source (points in screen
  // coordinates); each answers the effect the target takes (0: refused).
  uint32_t PlatformDragOver(TBaseLatticeTree* source, TDragState state, TPoint screen, uint32_t keyState);
  uint32_t PlatformDragDrop(TBaseLatticeTree* source, TPoint screen, uint32_t keyState);
  // The tree the platform drag of this tree is over, or nullptr.
  TBaseLatticeTree* PlatformDragTarget() const { return FPlatformDragTarget; }
  // Repaints r (client coordinates) at once under the drag image of source
  // (another tree or this one) without the picture smearing.
  // withNonClient: the frame and header too (the offsets changed under the picture).
  void RepaintUnderDragImage(TBaseLatticeTree* source, TRect r, bool reshow, bool withNonClient = false);
  // The frame and the header drawn on a canvas in window coordinates (WM_PRINT with PRF_NONCLIENT).
  void PrintNonClient(TCanvas& dc);
  // Points are screen coordinates, keyState MK_* flags.
  virtual platform::HRESULT HandleDrop(const platform::gui::PDataObject& dataObject, uint32_t keyState, TPoint pt,
                                       uint32_t& effect);
  virtual platform::HRESULT HandleDragEnter(uint32_t keyState, TPoint pt, uint32_t& effect);
  virtual void HandleDragLeave();
  virtual platform::HRESULT HandleDragOver(TObject* source, uint32_t keyState, TDragState state, TPoint pt,
                                           uint32_t& effect);
  virtual void ListNativeFormats(TFormatEtcArray& formats);
  virtual platform::HRESULT RenderData(const platform::gui::FORMATETC& formatEtcIn, platform::gui::STGMEDIUM& medium,
                                       bool forClipboard);
  virtual uint32_t ProposeDropEffect(TObject* source, TShiftState shift, uint32_t allowedEffects, TPoint pt);
  virtual void CopyToClipboard();
  virtual void CutToClipboard();
  virtual bool PasteFromClipboard();
  void CancelCutOrCopy();
  void DeleteCutNodes();
  // The tree of this process a data object comes from, or nullptr.
  static TBaseLatticeTree* GetSourceTree(const platform::gui::PDataObject& dataObject);
  bool InsertOLEData(TBaseLatticeTree* source, const platform::gui::PDataObject& dataObject, PLatticeNode targetNode,
                     TLTNodeAttachMode mode, bool optimized);
  TLTDragManager& DragManager();
  // Paints the dragged nodes around the hot spot and hands the picture to the drag image.
  void BuildDragImage(TPoint hotSpot, const platform::gui::PDataObject& dataObject);
  TLTDragImage& DragImage() { return *FDragImage; }
  const TNodeArray& DragSelection() const { return FDragSelection; }
  // The random token that "Lattice Tree Reference" carries for this tree.
  uint64_t ReferenceToken() const { return FReferenceToken; }
  // The effects allowed as a drag source (all three for an empty set).
  uint32_t AllowedDropEffects() const;
  TLTCreateDataObjectEvent OnCreateDataObject;
  TLTCreateDragManagerEvent OnCreateDragManager;
  TLTDragOverEvent OnDragOver;
  TLTDragDropEvent OnDragDrop;
  TLTRenderOLEDataEvent OnRenderOLEData;
  TLTGetUserClipboardFormatsEvent OnGetUserClipboardFormats;
  TLTNodeCopyingEvent OnNodeCopying;
  TLTNotifyEvent OnStartDrag;
  TLTNotifyEvent OnEndDrag;
  // Interprets one chunk of a node in the tree stream (chunkSize bytes after
  // its header); a chunk of a type the tree does not know is skipped and
  // gives false.
  virtual bool ReadChunk(platform::TStream& stream, int32_t version, PLatticeNode node, int32_t chunkType,
                         int32_t chunkSize);
  void ReinitNode(PLatticeNode node, bool recursive);

 protected:
  // Reserves size bytes (rounded up to the pointer size) in every node for a
  // descendant class; returns the area's offset from the node start. Only
  // before any node exists.
  uint32_t AllocateInternalDataArea(uint32_t size);
  // The text of a cell for sorting and item queries; false for a tree that
  // has no cell texts (the base tree).
  virtual bool GetCellText(PLatticeNode node, TColumnIndex column, std::u16string& text);

  // Event dispatchers.
  virtual void DoGetNodeDataSize(int32_t& size);
  virtual void DoSaveNode(PLatticeNode node, platform::TStream& stream);
  virtual void DoLoadNode(PLatticeNode node, platform::TStream& stream);
  virtual void DoInitNode(PLatticeNode parent, PLatticeNode node, TLatticeNodeInitStates& initStates);
  virtual void DoInitChildren(PLatticeNode node, uint32_t& childCount);
  virtual void DoReset(PLatticeNode node);
  virtual void DoMeasureItem(TCanvas* canvas, PLatticeNode node, int32_t& nodeHeight);
  virtual void DoBeforeFreeNode(PLatticeNode node);
  // Raises OnFreeNode and releases the node's memory.
  virtual void DoFreeNode(PLatticeNode node);
  virtual void DoStructureChange(PLatticeNode node, TChangeReason reason);
  virtual void DoChange(PLatticeNode node);
  virtual void DoUpdating(TLTUpdateState state);
  virtual bool DoNodeMoving(PLatticeNode node, PLatticeNode target);
  virtual void DoNodeMoved(PLatticeNode node);
  virtual void DoNodeDeleted();
  virtual void DoDeletingNode(PLatticeNode node, bool& reindex, bool& allowDelete);
  virtual void DoSortingNodes(PLatticeNode node1, PLatticeNode node2, TColumnIndex column, int32_t& result,
                              std::u16string& text1, std::u16string& text2, bool& sortingAllowed);
  virtual int32_t DoCompareNodesEvent(PLatticeNode node1, PLatticeNode node2, TColumnIndex column);
  virtual bool DoFocusChanging(PLatticeNode oldNode, PLatticeNode newNode, TColumnIndex oldColumn,
                               TColumnIndex newColumn);
  virtual void DoFocusNode(PLatticeNode node, bool ask);
  virtual void DoFocusChange(PLatticeNode node, TColumnIndex column);
  virtual bool DoExpanding(PLatticeNode node);
  virtual void DoExpanded(PLatticeNode node);
  virtual bool DoCollapsing(PLatticeNode node);
  virtual void DoCollapsed(PLatticeNode node);
  virtual void DoGetImageIndex(PLatticeNode node, TLTImageKind kind, TLTImageType imageType, TColumnIndex column,
                               bool& ghosted, int32_t& index);

  // Painting.
  void Paint() override;
  // Hot tracking, then the platform's OnMouseMove (once per move).
  void MouseMove(TShiftState shift, int32_t x, int32_t y) override;
  virtual void DoPaintNode(TLTPaintInfo& paintInfo);
  virtual void DoAfterCellPaint(TCanvas& canvas, PLatticeNode node, TColumnIndex column, const TRect& cellRect);
  void EraseNodeBackground(TLTPaintInfo& paintInfo, bool useBackground, const TRect& itemRect, bool atScrollOffset);
  void PaintCellBackgroundAndSelection(TLTPaintInfo& paintInfo, int32_t windowLeft, int32_t maxWidth);
  int32_t DetermineLineImageAndSelectLevel(PLatticeNode node, TLineImage& lineImage);
  virtual void PaintTreeLines(TLTPaintInfo& paintInfo, int32_t vAlignment, const TLineImage& lineImage);
  void DrawLineImage(TLTPaintInfo& paintInfo, int32_t x, int32_t y, int32_t height, int32_t vAlign,
                     TLTLineType style, bool reverse);
  void DrawHorizontalLine(TCanvas& canvas, int32_t left, int32_t top, int32_t right);
  void DrawVerticalLine(TCanvas& canvas, int32_t top, int32_t left, int32_t bottom);
  virtual void PaintNodeButton(TCanvas& canvas, PLatticeNode node, bool reverse, int32_t buttonX, int32_t buttonY,
                               const TRect& cellRect);
  virtual void PaintCheckImage(TLTPaintInfo& paintInfo);
  virtual void PaintImage(TLTPaintInfo& paintInfo, int32_t imageInfoIndex, bool doOverlay);
  virtual void DoPaintDropMark(TCanvas& canvas, PLatticeNode node, const TRect& itemRect);
  void PaintSelectionRectangle(TCanvas& canvas, int32_t windowOrgX, const TRect& selectionRect,
                               const TRect& targetRect);
  void TileBackground(TBitmap& picture, TCanvas& canvas, const TRect& target, TPoint offset);
  // The active selection colours (focused or popup mode: focused ones).
  platform::gui::TColor SelectionBrushColor() const;
  platform::gui::TColor SelectionPenColor() const;

  // Hooks of the other parts of the control (painting, editing, scrolling,
  // the header layout, drag and drop); the base versions do nothing.
  virtual void PrepareBitmaps(bool needButtons, bool needLines);
  // The draw-selection rectangle (content coordinates) while draw-selecting.
  TRect FNewSelRect;
  virtual void UpdateScrollBars(bool doRepaint);
  virtual void UpdateHeaderRect();
  TRect FHeaderRect;
  virtual void LayoutScrollingPanel() {}
  virtual void UpdateEditors() {}
  virtual void StopWheelPanning();
  // Moves the painted content by the offset change (children on it too) and
  // invalidates what it uncovers.
  void ScrollClientArea(int32_t deltaX, int32_t deltaY, const TRect* clipRect);
  // A child control of the tree that keeps its place when the content scrolls.
  virtual bool IsFixedChild(const TControl*) const { return false; }
  // Starts editing the focused cell in the edit column (edit timer, F2).
  virtual void DoEdit() { BeginCellEdit(); }
  virtual bool CancelCellEdit();
  virtual void DoCreateEditor(PLatticeNode node, TColumnIndex column, PLTEditLink& link);
  virtual void BeginCellEdit();
  virtual bool EndCellEdit();
  // Positions the running editors in the cell.
  virtual void PlaceEditors();
  // The tree messages that place, edit, cancel and end; false for others.
  bool HandleEditMessage(platform::TMessage& m);
  // The internal editors of the focused cell (with toUseInternalObjects);
  // the string tree supplies them, a base tree has none.
  virtual bool HasEditors() const { return false; }
  virtual void BuildEditorList(PLatticeNode, TColumnIndex) {}
  virtual bool PrepareEditors(PLatticeNode, TColumnIndex) { return false; }
  virtual bool ShowEditors() { return false; }
  // Gives the shown editors of a cell the cell's text.
  virtual void LoadEditorTexts(PLatticeNode, TColumnIndex) {}
  virtual bool FinishEditors() { return false; }
  virtual bool CancelEditors() { return false; }
  virtual void ClearEditorList();
  // Places the internal editors in the editor area of the cell.
  virtual void PlaceInternalEditors(const TRect&) {}
  // The places of the editor list, and focusing the editor of one place
  // (false when the place is empty or outside the list).
  virtual int32_t EditorPlaceCount() const { return 0; }
  virtual bool ActivateEditor(int32_t) { return false; }
  // After a mouse press: the editor under the last mouse position takes the focus.
  virtual void FocusEditorAtMouse() {}
  // The focus-change record of the last focus change and the editors'
  // one-shot flag (read and cleared).
  void EnterKeyboardInUse() { FStates |= tsKeyboardInUse; }
  // Paints the typed editors of a cell after OnAfterCellPaint (none here).
  virtual void PaintEditorsOfCell(TCanvas&, PLatticeNode, TColumnIndex, const TRect&) {}
  bool TakeEditorsOneShot() {
    bool set = FEditorsOneShot;
    FEditorsOneShot = false;
    return set;
  }
  // Runs the tree's mouse-move handling for a move a cell editor passes on
  // (client point): hot passes skip by their options, and the point does not
  // become the last mouse position.
  void EditorMouseMove(TShiftState shift, int32_t x, int32_t y);
  // The platform's mouse-down/up handling (OnMouseDown/OnMouseUp) for a
  // press a cell editor passes on.
  void EditorMouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) { MouseDown(button, shift, x, y); }
  void EditorMouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) { MouseUp(button, shift, x, y); }
  // The editor area inside a cell rectangle; the whole cell here.
  virtual TRect GetEditorArea(PLatticeNode, TColumnIndex, const TRect& cell) { return cell; }
  // The mouse left the drag threshold with a drag pending: the drag starts.
  // Here the pending drag becomes a running one; drag and drop replaces it.
  virtual void DoDragging(TPoint p);
  // The platform drag of this tree as source: moved to / ended at a client point.
  void PlatformDragMoveTo(TPoint client, uint32_t keyState);
  void EndPlatformDrag(TPoint client, uint32_t keyState, bool drop);
  // Leaves the platform drag states (the drag ended or never started).
  void FinishPlatformDrag();
  // The check dispatchers: asks OnChecking (never with toReadOnly), and
  // applies a state and reports OnChecked.
  virtual bool DoChecking(PLatticeNode node, TCheckState& newState);
  virtual bool DoCheckClick(PLatticeNode node, TCheckState newState);
  virtual void DoHotChange(PLatticeNode oldNode, PLatticeNode newNode);
  // OnScroll; with internal objects a running edit ends first and the tree takes the focus back.
  virtual void DoScroll(int32_t deltaX, int32_t deltaY);
  virtual void DoGetCursor(TCursor& cursor);
  virtual void DoColumnClick(TColumnIndex column, TShiftState shift);
  virtual void DoColumnDblClick(TColumnIndex column, TShiftState shift);
  virtual bool DoBeforeScrollingX(int32_t offsetX, const TRect& colRect, int32_t colWidth, int32_t& newOffset);
  virtual void RebuildSharedCheckImages();
  virtual void RegisterDropTarget();
  virtual void RevokeDropTarget();

  // Widens a cell over the following cells it may span; next becomes the
  // column painted after it. Nothing here.
  virtual void AdjustPaintCellRect(TLTPaintInfo& paintInfo, TColumnIndex& next);
  // A node is initialised again (after its states were reset).
  virtual void DoReinitNode(PLatticeNode) {}

  // Repaint helpers (whole control while row geometry lives elsewhere).
  virtual void InvalidateNode(PLatticeNode node);
  void InvalidateToBottom(PLatticeNode node);
  void RepaintTree();

  // Window timers of the tree (need the window; without one and without a
  // parent to create it, the caller's fallback runs instead).
  bool StartTimer(platform::UINT_PTR id, uint32_t ms);
  void StopTimer(platform::UINT_PTR id);

  void CreateParams(platform::gui::TCreateParams& params) override;
  void CreateWnd() override;
  void Loaded() override;
  void Notification(TComponent* component, platform::gui::TOperation operation) override;
  void ChangeScale(int32_t m, int32_t d) override;

  friend class TCustomLatticeTreeOptions;
  friend class TCustomStringTreeOptions;
  friend class TScrollBarOptions;
  friend class TLTColors;

  // Option effects applied by the options objects.
  void ApplyThemeState();

 private:
  PLatticeNode MakeNewNode();
  // The other-tree half of MoveTo: through the node stream.
  void MoveToOtherTree(PLatticeNode source, TBaseLatticeTree* targetTree, PLatticeNode target, TLTNodeAttachMode mode,
                       bool childrenOnly);
  void FreeNodeMemory(PLatticeNode node);
  void AdjustTotalCount(PLatticeNode node, int64_t value, bool relative);
  void AdjustTotalHeight(PLatticeNode node, int64_t value, bool relative);
  void DetermineHiddenChildrenFlag(PLatticeNode node);
  void DetermineHiddenChildrenFlagAllNodes();
  bool IsRoot(PLatticeNode node) const { return node == FRoot; }
  PLatticeNode VisibleParentOf(PLatticeNode node) const;
  bool IsNodeFullyVisible(PLatticeNode node) const;
  void EnsureInitialized(PLatticeNode node) {
    if (node && !IsRoot(node) && !(node->States & vsInitialized)) InitNode(node);
  }
  void EnsureChildren(PLatticeNode node) {
    if (node && (node->States & vsHasChildren) && node->ChildCount == 0) InitChildren(node);
  }
  PLatticeNode NextInTree(PLatticeNode node, bool init);
  PLatticeNode NextInTreeNoInit(PLatticeNode node) const;
  PLatticeNode NextAfterSubtree(PLatticeNode node) const;
  PLatticeNode NextVisibleAfterSubtree(PLatticeNode node, bool init);
  PLatticeNode NextVisibleWalk(PLatticeNode node, bool init);
  PLatticeNode PreviousVisibleWalk(PLatticeNode node, bool init);
  PLatticeNode LastVisibleBelow(PLatticeNode node, bool init);
  PLatticeNode FirstVisibleChildOf(PLatticeNode node, bool init);
  PLatticeNode NextNavigable(PLatticeNode node, bool forward);
  PLatticeNode SortChain(PLatticeNode first, uint32_t count, TColumnIndex column, TSortDirection direction);
  void SortTreeLevel(PLatticeNode node, TColumnIndex column, TSortDirection direction, bool doInit);
  void PackSelection();
  TNodeArray SortedNodes(TNodeArray list, bool trimOverlapped, TLatticeNodeStates flag) const;
  void SetImageList(TImageList*& field, platform::gui::TChangeLink& link, TImageList* value, bool needWindow);
  void ImageListChange();
  void HandleTimer(platform::UINT_PTR id);
  void HandleGetItem(TVITEMA& item);
  platform::LRESULT HandleGetNextItem(platform::WPARAM code, PLatticeNode node);
  std::u16string CellTextForSort(PLatticeNode node, TColumnIndex column, bool& isStringTree);

  friend class TWorkerThread;
  // Cache validation flags shared with the worker thread.
  std::atomic<bool> FStopValidation{false};
  std::atomic<platform::HWND> FWorkerWindow{0};
  bool FHasWorkerReference = false;
  void UpdateRanges();
  // Sets one scroll bar from the range, the client size and the offset.
  void UpdateScrollBar(int32_t bar, bool doRepaint);

  PLatticeNode FRoot = nullptr;
  int32_t FNodeDataSize = -1;
  uint32_t FTotalInternalDataSize = 0;
  uint32_t FDefaultNodeHeight = 18;
  uint32_t FVisibleCount = 0;
  uint32_t FUpdateCount = 0;
  TLatticeTreeStates FStates = 0;
  uint32_t FPendingRootCount = 0;
  PLatticeNode FLastStructureChangeNode = nullptr;
  TChangeReason FLastStructureChangeReason = TChangeReason::crIgnore;
  PLatticeNode FLastChangedNode = nullptr;
  TCache FPositionCache;
  uint32_t FVisibleCacheCount = 0;
  PLatticeNode FFocusedNode = nullptr;
  TColumnIndex FFocusedColumn = NoColumn;
  PLatticeNode FRangeAnchor = nullptr;
  int32_t FLastSelectionLevel = -1;
  PLatticeNode FHotNode = nullptr;
  PLatticeNode FDropTargetNode = nullptr;
  TBaseLatticeTree* FPlatformDragTarget = nullptr;  // source side: the tree under the platform drag
  bool FPlatformDragSource = false;                 // this tree's own platform drag runs
  PLatticeNode FPlatformDropTarget = nullptr;       // target side: the node the last drag message chose
  uint32_t FPlatformDropEffect = 0;
  int32_t FOffsetX = 0, FOffsetY = 0, FRangeX = 0, FRangeY = 0;
  bool FSortingAllowed = false;
  // Selection array: sorted by address; an entry with bit 0 set is marked for removal.
  TNodeArray FSelection;
  uint32_t FSelectionUsed = 0;
  uint32_t FSelectionMarked = 0;
  TNodeArray FTempNodeCache;
  // Focus change record.
  bool FFocusNodeChanged = false, FFocusColumnChanged = false;
  bool FEditorsOneShot = false;
  TPoint FLastMousePos;
  TMouseMotion FMouseMotion;
  bool FEditorMoveHot = false, FEditorMoveKeep = false;

  // Owned objects.
  std::unique_ptr<uikit::TStringManager> FStringManager;
  std::vector<std::unique_ptr<TObject>> FObjectList;
  std::unique_ptr<TLTHeader> FHeader;
  std::unique_ptr<TCustomLatticeTreeOptions> FOptions;
  std::unique_ptr<TScrollBarOptions> FScrollBarOptions;
  std::unique_ptr<TLTColors> FColors;
  std::unique_ptr<TLTHotFonts> FHotFonts;
  std::unique_ptr<TBitmap> FBackground;
  std::unique_ptr<TClipboardFormats> FClipboardFormats;
  std::unique_ptr<TBitmap> FPlusBM, FMinusBM;
  std::unique_ptr<TBitmap> FDottedBrushBitmap;
  TDropMode FDropMode = TDropMode::dmNowhere;
  platform::gui::TColor FLastEraseColor = platform::gui::clWindow;
  // The parts of the window the running WM_PAINT paints (its update region
  // as rectangles), so that rows far apart are painted without those between.
  std::vector<platform::gui::TRect> FPaintRects;
  int32_t FSavedBorderWidth = 0;
  int32_t FPaintRowTop = 0;  // content top of the row being painted
  platform::gui::TChangeLink FImageChangeLink, FImages1ChangeLink, FStateChangeLink, FCustomCheckChangeLink;

  // Properties.
  platform::gui::TAlignment FAlignment = platform::gui::TAlignment::taLeftJustify;
  uint32_t FAnimationDuration = 200;
  uint32_t FAutoExpandDelay = 1000;
  uint32_t FAutoScrollDelay = 1000;
  TAutoScrollInterval FAutoScrollInterval = 1;
  int32_t FBackgroundOffsetX = 0, FBackgroundOffsetY = 0;
  platform::gui::TBorderStyle FBorderStyle = platform::gui::TBorderStyle::bsSingle;
  TLTButtonFillMode FButtonFillMode = TLTButtonFillMode::fmTreeColor;
  TLTButtonStyle FButtonStyle = TLTButtonStyle::bsRectangle;
  uint32_t FChangeDelay = 0;
  TCheckImageKind FCheckImageKind = TCheckImageKind::ckLightCheck;
  TImageList* FCheckImages = nullptr;
  TImageList* FCustomCheckImages = nullptr;
  TLTNodeAttachMode FDefaultPasteMode = TLTNodeAttachMode::amAddChildLast;
  int32_t FDragHeight = 350, FDragWidth = 200;
  TLTDragImageKind FDragImageKind = TLTDragImageKind::diComplete;
  TDragOperations FDragOperations = doCopy | doMove;
  TLTDragType FDragType = TLTDragType::dtOLE;
  TLTDrawSelectionMode FDrawSelectionMode = TLTDrawSelectionMode::smDottedRectangle;
  uint32_t FEditDelay = 1000;
  THintAnimationType FHintAnimation = THintAnimationType::hatSystemDefault;
  std::u16string FHintExEditor;
  TLTHintMode FHintMode = TLTHintMode::hmDefault;
  TCursor FHotCursor = platform::gui::crDefault;
  TImageList* FImages = nullptr;
  TImageList* FImages1 = nullptr;
  TImageList* FStateImages = nullptr;
  TLTIncrementalSearch FIncrementalSearch = TLTIncrementalSearch::isNone;
  TLTSearchDirection FIncrementalSearchDirection = TLTSearchDirection::sdForward;
  TLTSearchStart FIncrementalSearchStart = TLTSearchStart::ssFocusedNode;
  uint32_t FIncrementalSearchTimeout = 1000;
  std::u16string FSearchBuffer;
  uint32_t FIndent = 18;
  TLTLineMode FLineMode = TLTLineMode::lmNormal;
  TLTLineStyle FLineStyle = TLTLineStyle::lsDotted;
  int32_t FMargin = 4;
  TLTNodeAlignment FNodeAlignment = TLTNodeAlignment::naProportional;
  uint8_t FSelectionBlendFactor = 128;
  uint32_t FSelectionCurveRadius = 0;
  int32_t FTextMargin = 4;
  int32_t FTextMarginExEditor = 0;
  bool FWantTabs = false;
  bool FHighlighted = false;
  bool FHighlightSelected = false;
  bool FFocusSearchResultSelection = true;
  int32_t FSearchMaxResults = 0;
  uint8_t FLastEditorNavigationKey = 4;
  TColumnIndex FEditColumn = NoColumn;
  PLTEditLink FEditLink;
  PLatticeNode FEditedNode = nullptr;
  TColumnIndex FEditedColumn = NoColumn;
  bool FDropTargetRegistered = false;
  PLatticeNode FLastSearchNode = nullptr;
  TColumnIndex FHoverColumn = NoColumn;
  TCursor FBodyCursor = platform::gui::crDefault;
  // End of the anchor chunk being read and the nesting depth of the read.
  int64_t FReadEnd = 0;
  uint32_t FReadDepth = 0;
  bool FKeepScrollPosition = false;
  TRect FLastHintRect;
  TLTHintData FHintData;
  // Drag and drop.
  uint64_t FReferenceToken = 0;
  TNodeArray FDragSelection;
  std::shared_ptr<TLTDragManager> FDragManager;
  std::unique_ptr<TLTDragImage> FDragImage;
  int32_t FDragThreshold = 5;
  uint32_t FAutoScrollStart = 0;

  // Check states, draw selection, scrolling and panning.
  PLatticeNode FCheckNode = nullptr;
  TCheckState FPendingCheckState = TCheckState::csUncheckedNormal;
  platform::gui::TPopupMenu* FPopupMenu = nullptr;
  TColumnIndex FClickColumn = NoColumn;
  TRect FLastSelRect;
  TShiftState FDrawSelShiftState = 0;
  uint8_t FScrollDirections = 0;
  TPoint FPanStart;
  const char* FPanningCursor = nullptr;
  // The panning cursor's picture as loaded for FPanningCursor, and its name.
  std::unique_ptr<TBitmap> FPanningCursorPicture;
  const char* FPanningCursorShown = nullptr;
  std::unique_ptr<TPanningWindow> FPanningWindow;
  bool ParentFollows(PLatticeNode node, TCheckState newState);
  void PressCheck(PLatticeNode node, TLatticeTreeStates pendingState);
  void ReleaseCheck(bool apply);
  void HotPass(int32_t x, int32_t y, bool first);
  void HandleMouseLeave();
  bool HandleSetCursor(platform::TMessage& message);
  void HandleHScroll(uint16_t code);
  void HandleRightButton(platform::TMessage& message, bool down);
  void HandleMiddleButton(platform::TMessage& message, bool down);
  void OpenPopupMenu(PLatticeNode node, TColumnIndex column, TPoint client);
  // Where a menu asked for from the keyboard opens: the middle of the focused
  // cell's text (client coordinates; the focused node must exist).
  TPoint FocusedCellPoint();
  bool HeaderBusy() const;
  bool WheelPanning() const { return HasState(tsWheelPanning | tsWheelScrolling); }
  bool CanAutoScroll() const;
  void DetermineScrollDirections(TPoint p);
  void ScrollTimerTick();
  bool UpdateDrawSelection(TPoint client);
  bool HandleDrawSelection(const TRect& oldRect, const TRect& newRect);
  void UpdatePanningCursor(TPoint p);
  // Loads the panning cursor named by FPanningCursor (when it changed) and
  // shows it over the tree and the panning window.
  void ShowPanningCursor();
  // The expand or collapse animation over the area below a node's row.
  void AnimateToggle(const TRect& area, bool expand, int64_t steps);
  void HandleKeyDown(platform::TMessage& message);
  void HandleMouseDown(const THitInfo& hit, TShiftState keys, TPoint p);
  void HandleMouseUp(const THitInfo& hit, TShiftState keys);
  bool HandleMouseWheel(TShiftState shift, int32_t wheelDelta);
  void HandleVScroll(uint16_t code);
  void StandardNavigation(uint16_t key, TShiftState shift, bool extend, PLatticeNode old);
  // The keys with toUseInternalObjects; false when the key is kept.
  bool InternalNavigation(uint16_t key, TShiftState shift, bool extend, PLatticeNode old);
  void HandleOtherKey(uint16_t key, TShiftState shift);
  void EndIncrementalSearch();
};

// The digit filter of the automatic text sorting: with a last word that is a
// number, the text becomes that number zero-padded to width (when the first
// word is a number too) or gets it moved, padded, to its end; any other text
// is unchanged.
std::string DigitSortFilter(const std::string& text, int32_t width);

}  // namespace treeview
