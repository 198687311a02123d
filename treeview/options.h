// The tree's settings objects: the option sets (TStringTreeOptions), the
// scroll bar settings and the colour set. Sets are bit masks, bit n being the
// value with ordinal n.
#pragma once

#include <array>
#include <cstdint>

#include "platform/gui/types.h"
#include "treeview/types.h"

namespace treeview {

using platform::gui::TColor;

using TLTPaintOptions = uint32_t;
// Combined with bitwise or. toHotFonts and toHotTrack exclude each other: SetPaintOptions drops
// toHotTrack when both are passed.
inline constexpr TLTPaintOptions toAlwaysHideSelection = 1u << 0, toFocusRectFitToEditor = 1u << 1,
                                 toFullVertGridLines = 1u << 2, toGhostedIfUnfocused = 1u << 3,
                                 toHideFocusRect = 1u << 4, toHideFocusRectIfEditing = 1u << 5,
                                 toHideSelection = 1u << 6, toHideText = 1u << 7, toHotFonts = 1u << 8,
                                 toHotTrack = 1u << 9, toPopupMode = 1u << 10, toShowBackground = 1u << 11,
                                 toShowButtons = 1u << 12, toShowDropmark = 1u << 13,
                                 toShowHorzGridLines = 1u << 14, toShowRoot = 1u << 15,
                                 toShowTreeLines = 1u << 16, toShowVertGridLines = 1u << 17,
                                 toThemeAware = 1u << 18, toUseBlendedImages = 1u << 19,
                                 toUseBlendedSelection = 1u << 20;

using TLTAnimationOptions = uint8_t;
inline constexpr TLTAnimationOptions toAnimatedToggle = 1u << 0;

using TLTAutoOptions = uint32_t;
// Of these bits, SetAutoOptions repaints for toAutoSpanColumns; a change of the others is just
// stored for whoever reads the set.
inline constexpr TLTAutoOptions toAutoDigitSortFilter = 1u << 0, toAutoDropExpand = 1u << 1,
                                toAutoExpand = 1u << 2, toAutoScroll = 1u << 3, toAutoScrollOnExpand = 1u << 4,
                                toAutoSort = 1u << 5, toAutoSorting = 1u << 6, toAutoSortDirection = 1u << 7,
                                toAutoSpanColumns = 1u << 8, toAutoTristateTracking = 1u << 9,
                                toAutoHideButtons = 1u << 10, toAutoDeleteMovedNodes = 1u << 11,
                                toDisableAutoscrollOnFocus = 1u << 12, toAutoChangeScale = 1u << 13,
                                toAutoFreeOnCollapse = 1u << 14, toAutoHideSearchBox = 1u << 15,
                                toAutoHideSearchBoxOnEnter = 1u << 16,
                                toAutoHideSearchResultsBoxOnEnter = 1u << 17,
                                toAutoFocusOnCollapsedNode = 1u << 18, toAutoFocusOnExpandedNode = 1u << 19,
                                toAutoSelectOnCollapsedNode = 1u << 20, toAutoSelectOnExpandedNode = 1u << 21;

using TLTSelectionOptions = uint16_t;
// Held in 16 bits, of which bits 0 to 12 are taken, so a new value must stay at or below bit 15.
// Changing toMultiSelect, or adding a level or sibling constraint, clears the tree's selection.
inline constexpr TLTSelectionOptions toDisableDrawSelection = 1u << 0, toExtendedFocus = 1u << 1,
                                     toExtendSelectionOnEditors = 1u << 2, toFullRowSelect = 1u << 3,
                                     toLevelSelectConstraint = 1u << 4, toMiddleClickSelect = 1u << 5,
                                     toMultiSelect = 1u << 6, toRightClickSelect = 1u << 7,
                                     toSiblingSelectConstraint = 1u << 8, toCenterScrollIntoView = 1u << 9,
                                     toSimpleDrawSelection = 1u << 10, toSelectionFitToColBounds = 1u << 11,
                                     toCanEditOnRightClick = 1u << 12;

using TLTMiscOptions = uint32_t;
// toUseInternalObjects brings toEditable, toFullRepaintOnResize, toGridExtensions and
// toVariableNodeHeight with it when set through SetMiscOptions. Clearing that one bit later leaves
// the others set.
inline constexpr TLTMiscOptions toAcceptOLEDrop = 1u << 0, toCheckSupport = 1u << 1, toEditable = 1u << 2,
                                toFullRepaintOnResize = 1u << 3, toGridExtensions = 1u << 4,
                                toInitOnSave = 1u << 5, toReportMode = 1u << 6, toToggleOnDblClick = 1u << 7,
                                toWheelPanning = 1u << 8, toReadOnly = 1u << 9, toVariableNodeHeight = 1u << 10,
                                toFullRowDrag = 1u << 11, toShowCursorWhenDragging = 1u << 12,
                                toDeleteOnDelKey = 1u << 13, toNextEditableColOnEnter = 1u << 14,
                                toEndNodeToNextNodeOnEnter = 1u << 15, toUseInternalObjects = 1u << 16;

using TLTStringOptions = uint8_t;
// Held in 8 bits; a change of toShowStaticText repaints a live tree.
inline constexpr TLTStringOptions toSaveCaptions = 1u << 0, toShowStaticText = 1u << 1,
                                  toAutoAcceptEditChange = 1u << 2, toUseDefaultText = 1u << 3;

// Bits 1, 12, 13, 15, 16, 18 and 19: toFocusRectFitToEditor, toShowButtons, toShowDropmark,
// toShowRoot, toShowTreeLines, toThemeAware and toUseBlendedImages. The number depends on the bit
// positions above, so moving a flag changes the default.
inline constexpr TLTPaintOptions DefaultPaintOptions = 0x000DB002;
inline constexpr TLTAnimationOptions DefaultAnimationOptions = 0;
// Bits 1, 4, 9, 11, 15 and 17: toAutoDropExpand, toAutoScrollOnExpand, toAutoTristateTracking,
// toAutoDeleteMovedNodes, toAutoHideSearchBox and toAutoHideSearchResultsBoxOnEnter.
inline constexpr TLTAutoOptions DefaultAutoOptions = 0x00028A12;
// Empty: no multi-selection, extended focus or full row selection until asked for.
inline constexpr TLTSelectionOptions DefaultSelectionOptions = 0;
// Bits 0, 3, 5, 7, 8, 14 and 15: toAcceptOLEDrop, toFullRepaintOnResize, toInitOnSave,
// toToggleOnDblClick, toWheelPanning, toNextEditableColOnEnter and toEndNodeToNextNodeOnEnter.
// toCheckSupport and toEditable are off.
inline constexpr TLTMiscOptions DefaultMiscOptions = 0x0000C1A9;
// Bits 0, 2 and 3, which leaves toShowStaticText off.
inline constexpr TLTStringOptions DefaultStringOptions = 0x0D;

// The five option sets of every tree. Each write accessor does nothing for an
// unchanged set; otherwise it stores the set and then applies its effects on
// the owner tree.
class TCustomLatticeTreeOptions : public TObject {
 public:
  // Stores the pointer without taking ownership. A null owner is allowed: the setters then just
  // store. The starting sets come from the member initialisers and trigger no effects.
  explicit TCustomLatticeTreeOptions(TBaseLatticeTree* owner);
  TBaseLatticeTree* Owner() const { return FOwner; }

  TLTPaintOptions PaintOptions() const { return FPaintOptions; }
  void SetPaintOptions(TLTPaintOptions value);
  TLTAnimationOptions AnimationOptions() const { return FAnimationOptions; }
  void SetAnimationOptions(TLTAnimationOptions value);
  TLTAutoOptions AutoOptions() const { return FAutoOptions; }
  void SetAutoOptions(TLTAutoOptions value);
  TLTSelectionOptions SelectionOptions() const { return FSelectionOptions; }
  void SetSelectionOptions(TLTSelectionOptions value);
  TLTMiscOptions MiscOptions() const { return FMiscOptions; }
  void SetMiscOptions(TLTMiscOptions value);

  // Copies into dest through dest's write accessors (paint, animation, auto,
  // selection, misc), so that their effects run on dest's tree.
  virtual void AssignTo(TCustomLatticeTreeOptions& dest) const;
  // Turns the call round so that the source's type decides, through the virtual AssignTo, what is
  // copied.
  void Assign(const TCustomLatticeTreeOptions& source) { source.AssignTo(*this); }

 protected:
  // Lets the tree reach the sets directly, past the setters and their effects.
  friend class TBaseLatticeTree;
  TBaseLatticeTree* FOwner;
  TLTPaintOptions FPaintOptions = DefaultPaintOptions;
  TLTAnimationOptions FAnimationOptions = DefaultAnimationOptions;
  TLTAutoOptions FAutoOptions = DefaultAutoOptions;
  TLTSelectionOptions FSelectionOptions = DefaultSelectionOptions;
  TLTMiscOptions FMiscOptions = DefaultMiscOptions;
};

// Adds the string set to the five above. The inherited Assign copies it too, because AssignTo is
// overridden here.
class TCustomStringTreeOptions : public TCustomLatticeTreeOptions {
 public:
  explicit TCustomStringTreeOptions(TBaseLatticeTree* owner) : TCustomLatticeTreeOptions(owner) {}
  TLTStringOptions StringOptions() const { return FStringOptions; }
  void SetStringOptions(TLTStringOptions value);
  // StringOptions first when dest is a string options object, then the rest.
  void AssignTo(TCustomLatticeTreeOptions& dest) const override;

 protected:
  TLTStringOptions FStringOptions = DefaultStringOptions;
};

// Takes over constructors and behaviour unchanged.
class TStringTreeOptions : public TCustomStringTreeOptions {
 public:
  using TCustomStringTreeOptions::TCustomStringTreeOptions;
};

enum class TScrollStyle : uint8_t { ssNone, ssHorizontal, ssVertical, ssBoth };
enum class TScrollBarStyle : uint8_t { sbmRegular, sbmFlat, sbm3D };
// 1..10000 pixels.
using TLTScrollIncrement = uint16_t;

// Scroll bar settings of one tree. Visibility, bar choice and style recreate an existing window
// when they change, while the increments are just clamped and stored.
class TScrollBarOptions : public TObject {
 public:
  explicit TScrollBarOptions(TBaseLatticeTree* owner) : FOwner(owner) {}
  TBaseLatticeTree* Owner() const { return FOwner; }

  bool AlwaysVisible() const { return FAlwaysVisible; }
  void SetAlwaysVisible(bool value);
  TScrollStyle ScrollBars() const { return FScrollBars; }
  void SetScrollBars(TScrollStyle value);
  TScrollBarStyle ScrollBarStyle() const { return FScrollBarStyle; }
  void SetScrollBarStyle(TScrollBarStyle value);
  TLTScrollIncrement HorizontalIncrement() const { return FHorizontalIncrement; }
  // Values outside 1..10000 are clamped.
  void SetHorizontalIncrement(TLTScrollIncrement value);
  TLTScrollIncrement VerticalIncrement() const { return FVerticalIncrement; }
  void SetVerticalIncrement(TLTScrollIncrement value);

  // Goes through the setters, so several differing window settings can recreate the window several
  // times.
  void Assign(const TScrollBarOptions& source);

 private:
  TBaseLatticeTree* FOwner;
  bool FAlwaysVisible = false;
  TScrollStyle FScrollBars = TScrollStyle::ssBoth;
  TScrollBarStyle FScrollBarStyle = TScrollBarStyle::sbmRegular;
  TLTScrollIncrement FHorizontalIncrement = 20;
  TLTScrollIncrement FVerticalIncrement = 20;
};

// Indices of the colour set.
enum TLTColorIndex : int {
  // The enumerators are positions in FColors. Their order must match the initialiser list in the
  // TLTColors constructor, where for instance entry 8, ciHotColor, gets clWindowText.
  ciDisabledColor,
  ciDropMarkColor,
  ciDropTargetColor,
  ciFocusedSelectionColor,
  ciGridLineColor,
  ciTreeLineColor,
  ciUnfocusedSelectionColor,
  ciBorderColor,
  ciHotColor,
  ciFocusedSelectionBorderColor,
  ciUnfocusedSelectionBorderColor,
  ciDropTargetBorderColor,
  ciSelectionRectangleBlendColor,
  ciSelectionRectangleBorderColor,
  ciHeaderHotColor,
  ciSelectionRectangleBorderColorHighlight,
  // Not a colour but the number of colours, 16; it sizes FColors and bounds the index check, so it
  // must stay last.
  ciColorCount
};

class TLTColors : public TObject {
 public:
  explicit TLTColors(TBaseLatticeTree* owner);
  TBaseLatticeTree* Owner() const { return FOwner; }

  // Index 0..15; another index raises ELatticeTreeError.
  TColor GetColor(int32_t index) const;
  // Has the same range check, does nothing for an unchanged colour, and redraws what the colour
  // affects on a live tree.
  void SetColor(int32_t index, TColor value);
  // All 16 colours at once; the tree repaints unless it is inside an update batch.
  void Assign(const TLTColors& source);

// Makes a getter and a setter per colour: the getter reads the array unchecked, as the index is an
// enumerator, while the setter goes through SetColor and its redraw.
#define TREEVIEW_COLOR(name)                                        \
  TColor name() const { return FColors[ci##name]; }                 \
  void Set##name(TColor value) { SetColor(ci##name, value); }
  TREEVIEW_COLOR(DisabledColor)
  TREEVIEW_COLOR(DropMarkColor)
  TREEVIEW_COLOR(DropTargetColor)
  TREEVIEW_COLOR(FocusedSelectionColor)
  TREEVIEW_COLOR(GridLineColor)
  TREEVIEW_COLOR(TreeLineColor)
  TREEVIEW_COLOR(UnfocusedSelectionColor)
  TREEVIEW_COLOR(BorderColor)
  TREEVIEW_COLOR(HotColor)
  TREEVIEW_COLOR(FocusedSelectionBorderColor)
  TREEVIEW_COLOR(UnfocusedSelectionBorderColor)
  TREEVIEW_COLOR(DropTargetBorderColor)
  TREEVIEW_COLOR(SelectionRectangleBlendColor)
  TREEVIEW_COLOR(SelectionRectangleBorderColor)
  TREEVIEW_COLOR(HeaderHotColor)
  TREEVIEW_COLOR(SelectionRectangleBorderColorHighlight)
#undef TREEVIEW_COLOR

 private:
  TBaseLatticeTree* FOwner;
  // Entries may be system colours such as clHighlight; the painting code converts them with
  // ColorToRGB where it blends.
  std::array<TColor, ciColorCount> FColors;
};

}  // namespace treeview
