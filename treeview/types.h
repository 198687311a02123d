// Shared small types of the tree control: the node record, node and tree
// states, columns, hit information, attach modes, change reasons, the error
// class and the enumerations of the tree's properties.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/exception.h"
#include "platform/gui/types.h"

namespace treeview {

using platform::gui::TObject;

class TBaseLatticeTree;

// ---- Node record -------------------------------------------------------------
struct TLatticeNode;
using PLatticeNode = TLatticeNode*;

// Node states (bit = value order).
using TLatticeNodeStates = uint16_t;
inline constexpr TLatticeNodeStates vsInitialized = 1u << 0, vsChecking = 1u << 1, vsCutOrCopy = 1u << 2,
                                    vsDisabled = 1u << 3, vsDeleting = 1u << 4, vsExpanded = 1u << 5,
                                    vsHasChildren = 1u << 6, vsVisible = 1u << 7, vsSelected = 1u << 8,
                                    vsOwnsObject = 1u << 9, vsAllChildrenHidden = 1u << 10,
                                    vsClearing = 1u << 11, vsMultiline = 1u << 12,
                                    vsHeightMeasured = 1u << 13, vsNavigationSkip = 1u << 14,
                                    vsNoCheckBox = 1u << 15;

// What OnInitNode answers (bits 0-4).
using TLatticeNodeInitStates = uint8_t;
inline constexpr TLatticeNodeInitStates ivsDisabled = 1u << 0, ivsExpanded = 1u << 1, ivsHasChildren = 1u << 2,
                                        ivsMultiline = 1u << 3, ivsSelected = 1u << 4;

enum class TCheckState : uint8_t {
  csUncheckedNormal,
  csUncheckedPressed,
  csCheckedNormal,
  csCheckedPressed,
  csMixedNormal,
  csMixedPressed
};

// One heap block per node: this fixed part, then the internal data area of
// the tree classes, then the user data area of NodeDataSize bytes. The block
// is zero-filled when allocated.
struct TLatticeNode {
  uint32_t Index;          // position among the siblings, from 0
  uint32_t AbsoluteIndex;  // nodes before it in tree order when AddChild made it
  uint32_t ChildCount;
  uint32_t AddLevel;  // the update count when AddChild returned it
  uint16_t NodeHeight;
  TLatticeNodeStates States;
  uint8_t Align;  // vertical position of button and tree-line joint, 0..100
  TCheckState CheckState;
  uint8_t CheckType;  // 0 = no check box
  uint8_t Reserved;
  uint32_t TotalCount;   // 1 + the TotalCount of every child
  uint32_t TotalHeight;  // NodeHeight + (expanded) the TotalHeight of every visible child
  // The root's Parent holds the tree; its siblings point to itself.
  PLatticeNode Parent;
  PLatticeNode PrevSibling;
  PLatticeNode NextSibling;
  PLatticeNode FirstChild;
  PLatticeNode LastChild;
  TObject* UserObject;   // initial user object of AddChild (not owned)
  TObject* ExtraObject;  // freed only by ClearAndFreeObjects
};
static_assert(sizeof(TLatticeNode) % alignof(void*) == 0);

// ---- Tree states (a 64-bit set over 60 values, bit = value order) ----------
using TLatticeTreeStates = uint64_t;
enum TLatticeTreeStateBit : int {
  tsbCancelHintAnimation,
  tsbChangePending,
  tsbCheckPropagation,
  tsbCollapsing,
  tsbClearPending,
  tsbClipboardFlushing,
  tsbCopyPending,
  tsbCreateExtraControl,
  tsbCutPending,
  tsbDestroyPending,
  tsbDrawSelPending,
  tsbDrawSelecting,
  tsbEditing,
  tsbEditPending,
  tsbExpanding,
  tsbHint,
  tsbInAnimation,
  tsbIncrementalSearching,
  tsbIncrementalSearchPending,
  tsbInternalObjectExist,
  tsbIterating,
  tsbKeyCheckPending,
  tsbKeyboardInUse,
  tsbLeftButtonDown,
  tsbMouseCheckPending,
  tsbMiddleButtonDown,
  tsbNeedScale,
  tsbNeedRootCountUpdate,
  tsbOLEDragging,
  tsbOLEDragPending,
  tsbPainting,
  tsbRightButtonDown,
  tsbPopupMenuShown,
  tsbScrolling,
  tsbScrollPending,
  tsbSizing,
  tsbAutoSorting,
  tsbRightClicking,
  tsbStopValidation,
  tsbStructureChangePending,
  tsbSynchMode,
  tsbThumbTracking,
  tsbToggleFocusedSelection,
  tsbUpdateHiddenChildrenNeeded,
  tsbUpdating,
  tsbUseCache,
  tsbUserDragObject,
  tsbUseThemes,
  tsbValidating,
  tsbValidationNeeded,
  tsbVCLDragging,
  tsbVCLDragPending,
  tsbWheelPanning,
  tsbWheelScrolling,
  tsbWindowCreating,
  tsbEditingForceNodeRepaint,
  tsbFocusIsChanging,
  tsbEditorsFocusIsChanging,
  tsbParentChanging,
  tsbClearing,
  tsbCount
};
static_assert(tsbCount == 60);
constexpr TLatticeTreeStates TreeState(TLatticeTreeStateBit b) { return TLatticeTreeStates(1) << b; }
#define TREEVIEW_TS(name) inline constexpr TLatticeTreeStates ts##name = TreeState(tsb##name)
TREEVIEW_TS(CancelHintAnimation);
TREEVIEW_TS(ChangePending);
TREEVIEW_TS(CheckPropagation);
TREEVIEW_TS(Collapsing);
TREEVIEW_TS(ClearPending);
TREEVIEW_TS(ClipboardFlushing);
TREEVIEW_TS(CopyPending);
TREEVIEW_TS(CreateExtraControl);
TREEVIEW_TS(CutPending);
TREEVIEW_TS(DestroyPending);
TREEVIEW_TS(DrawSelPending);
TREEVIEW_TS(DrawSelecting);
TREEVIEW_TS(Editing);
TREEVIEW_TS(EditPending);
TREEVIEW_TS(Expanding);
TREEVIEW_TS(Hint);
TREEVIEW_TS(InAnimation);
TREEVIEW_TS(IncrementalSearching);
TREEVIEW_TS(IncrementalSearchPending);
TREEVIEW_TS(InternalObjectExist);
TREEVIEW_TS(Iterating);
TREEVIEW_TS(KeyCheckPending);
TREEVIEW_TS(KeyboardInUse);
TREEVIEW_TS(LeftButtonDown);
TREEVIEW_TS(MouseCheckPending);
TREEVIEW_TS(MiddleButtonDown);
TREEVIEW_TS(NeedScale);
TREEVIEW_TS(NeedRootCountUpdate);
TREEVIEW_TS(OLEDragging);
TREEVIEW_TS(OLEDragPending);
TREEVIEW_TS(Painting);
TREEVIEW_TS(RightButtonDown);
TREEVIEW_TS(PopupMenuShown);
TREEVIEW_TS(Scrolling);
TREEVIEW_TS(ScrollPending);
TREEVIEW_TS(Sizing);
TREEVIEW_TS(AutoSorting);
TREEVIEW_TS(RightClicking);
TREEVIEW_TS(StopValidation);
TREEVIEW_TS(StructureChangePending);
TREEVIEW_TS(SynchMode);
TREEVIEW_TS(ThumbTracking);
TREEVIEW_TS(ToggleFocusedSelection);
TREEVIEW_TS(UpdateHiddenChildrenNeeded);
TREEVIEW_TS(Updating);
TREEVIEW_TS(UseCache);
TREEVIEW_TS(UserDragObject);
TREEVIEW_TS(UseThemes);
TREEVIEW_TS(Validating);
TREEVIEW_TS(ValidationNeeded);
TREEVIEW_TS(VCLDragging);
TREEVIEW_TS(VCLDragPending);
TREEVIEW_TS(WheelPanning);
TREEVIEW_TS(WheelScrolling);
TREEVIEW_TS(WindowCreating);
TREEVIEW_TS(EditingForceNodeRepaint);
TREEVIEW_TS(FocusIsChanging);
TREEVIEW_TS(EditorsFocusIsChanging);
TREEVIEW_TS(ParentChanging);
TREEVIEW_TS(Clearing);
#undef TREEVIEW_TS

// ---- Small shared types ------------------------------------------------------
// -1 = no column (the whole row), -2 = invalid column.
using TColumnIndex = int32_t;
inline constexpr TColumnIndex NoColumn = -1;
inline constexpr TColumnIndex InvalidColumn = -2;

using TNodeArray = std::vector<PLatticeNode>;

struct TCacheEntry {
  PLatticeNode Node = nullptr;
  uint32_t AbsoluteTop = 0;  // top of the node's row from the top of the first row
};
using TCache = std::vector<TCacheEntry>;

using THitPositions = uint16_t;
inline constexpr THitPositions hpAbove = 1u << 0, hpBelow = 1u << 1, hpNowhere = 1u << 2, hpOnRow = 1u << 3,
                               hpOnButton = 1u << 4, hpOnCheckBox = 1u << 5, hpOnIndent = 1u << 6,
                               hpOnLabel = 1u << 7, hpLeftOfLabel = 1u << 8, hpRightOfLabel = 1u << 9,
                               hpOnImage = 1u << 10, hpOnStateImage = 1u << 11, hpLeftOfClient = 1u << 12,
                               hpRightOfClient = 1u << 13;
struct THitInfo {
  PLatticeNode HitNode = nullptr;
  THitPositions HitPositions = 0;
  TColumnIndex HitColumn = NoColumn;
};

enum class TLTNodeAttachMode : uint8_t { amNoWhere, amInsertBefore, amInsertAfter, amAddChildFirst, amAddChildLast };
enum class TChangeReason : uint8_t {
  crIgnore,
  crAccumulated,
  crChildAdded,
  crChildDeleted,
  crNodeAdded,
  crNodeCopied,
  crNodeMoved,
  crLastNodeDeleted
};
enum class TLTUpdateState : uint8_t { usBegin, usBeginSynch, usSynch, usUpdate, usEnd, usEndSynch };
enum class TSortDirection : uint8_t { sdAscending, sdDescending };
enum class TLSTTextType : uint8_t { ttNormal, ttStatic };
enum class TLTImageKind : uint8_t { ikNormal, ikNormal1, ikSelected, ikState, ikOverlay };
enum class TLTImageType : uint8_t { itNormal, itNormal1 };

// ---- Enumerations of the tree's properties ----------------------------------
enum class TLTButtonFillMode : uint8_t { fmTreeColor, fmWindowColor, fmShaded, fmTransparent };
enum class TLTButtonStyle : uint8_t { bsRectangle, bsTriangle };
enum class TCheckImageKind : uint8_t {
  ckLightCheck,
  ckDarkCheck,
  ckLightTick,
  ckDarkTick,
  ckFlat,
  ckXP,
  ckCustom,
  ckSystem,
  ckSystemFlat
};
enum class TLTDragImageKind : uint8_t { diComplete, diMainColumnOnly, diNoImage };
using TDragOperations = uint8_t;
inline constexpr TDragOperations doCopy = 1u << 0, doMove = 1u << 1, doLink = 1u << 2;
enum class TLTDragType : uint8_t { dtOLE, dtVCL };
enum class TLTDrawSelectionMode : uint8_t { smDottedRectangle, smBlendedRectangle };
enum class THintAnimationType : uint8_t { hatNone, hatFade, hatSlide, hatSystemDefault };
enum class TLTHintMode : uint8_t { hmDefault, hmHint, hmHintAndDefault, hmTooltip };
enum class TLTIncrementalSearch : uint8_t { isAll, isNone, isInitializedOnly, isVisibleOnly };
enum class TLTSearchDirection : uint8_t { sdForward, sdBackward };
enum class TLTSearchStart : uint8_t { ssAlwaysStartOver, ssLastHit, ssFocusedNode };
enum class TLTLineMode : uint8_t { lmNormal, lmBands };
enum class TLTLineStyle : uint8_t { lsCustomStyle, lsDotted, lsSolid };
enum class TLTNodeAlignment : uint8_t { naFromBottom, naFromTop, naProportional };
using TAutoScrollInterval = uint32_t;  // 1..1000 ms

// ---- Errors ------------------------------------------------------------------
// A failure of the tree: the message and a numeric code (2000..2008).
class ELatticeTreeError : public platform::Exception {
 public:
  ELatticeTreeError(std::string message, int32_t code) : platform::Exception(std::move(message)), FCode(code) {}
  int32_t HelpContext() const noexcept { return FCode; }
  int32_t Code() const noexcept { return FCode; }

 private:
  int32_t FCode;
};

inline constexpr const char* SEditLinkIsNil = "Edit link must not be nil.";
inline constexpr const char* SWrongMoveError = "Target node cannot be a child node of the node to be moved.";
inline constexpr const char* SWrongStreamFormat = "Unable to load tree structure, the format is wrong.";
inline constexpr const char* SWrongStreamVersion = "Unable to load tree structure, the version is unknown.";
inline constexpr const char* SStreamTooSmall = "Unable to load tree structure, not enough data available.";
inline constexpr const char* SCorruptStream1 = "Stream data corrupt. A node's anchor chunk is missing.";
inline constexpr const char* SCorruptStream2 = "Stream data corrupt. Unexpected data after node's end position.";
inline constexpr const char* SClipboardFailed = "Clipboard operation failed.";
inline constexpr const char* SCannotSetUserData =
    "Cannot set initial user data because there is not enough user data space allocated.";
inline constexpr int32_t hcTFEditLinkIsNil = 2000, hcTFWrongMoveError = 2001, hcTFWrongStreamFormat = 2002,
                         hcTFWrongStreamVersion = 2003, hcTFStreamTooSmall = 2004, hcTFCorruptStream1 = 2005,
                         hcTFCorruptStream2 = 2006, hcTFClipboardFailed = 2007, hcTFCannotSetUserData = 2008;

}  // namespace treeview
