// The tree's hot-font sets: text colours and styles for the focused, the
// unfocused and the disabled tree, and for the editors of the edited cell.
// The values are taken from the tree's font once, at construction.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "platform/gui/graphics.h"
#include "treeview/types.h"

namespace treeview {

using platform::gui::TColor;
using platform::gui::TFontStyles;

// Eight colours: 0 FontColor, 1 FocusedCellColor, 2 FocusedNodeColor,
// 3 SelectedNodeColor, 4 FocusedCellTrackColor, 5 FocusedNodeTrackColor,
// 6 SelectedNodeTrackColor, 7 TrackColor.
class TDisabledLST_FontColors : public TObject {
 public:
  // The constructor is the only way to give a set its tree: the class declares no default
  // constructor and no setter for FTree.
  explicit TDisabledLST_FontColors(TBaseLatticeTree* tree);
  TBaseLatticeTree* Tree() const { return FTree; }
  // Valid indices are 0 to 7. A negative index becomes a huge size_t in the cast, so at() throws
  // std::out_of_range for it just as it does for 8.
  TColor GetByIndex(int32_t index) const { return FColors.at(static_cast<size_t>(index)); }
  // Stores a different value; no repaint.
  void SetByIndex(int32_t index, TColor value);
  // All eight values of any colour set; the tree repaints unless updating.
  void Assign(const TDisabledLST_FontColors& source);
// Makes a getter and a setter from one name and its index. Both go through the indexed functions,
// so a named call and an indexed call behave alike.
#define TREEVIEW_HOTCOLOR(name, i)                   \
  TColor name() const { return GetByIndex(i); }      \
  void Set##name(TColor value) { SetByIndex(i, value); }
  TREEVIEW_HOTCOLOR(FontColor, 0)
  TREEVIEW_HOTCOLOR(FocusedCellColor, 1)
  TREEVIEW_HOTCOLOR(FocusedNodeColor, 2)
  TREEVIEW_HOTCOLOR(SelectedNodeColor, 3)
  TREEVIEW_HOTCOLOR(FocusedCellTrackColor, 4)
  TREEVIEW_HOTCOLOR(FocusedNodeTrackColor, 5)
  TREEVIEW_HOTCOLOR(SelectedNodeTrackColor, 6)
  TREEVIEW_HOTCOLOR(TrackColor, 7)
#undef TREEVIEW_HOTCOLOR

 protected:
  // A plain back pointer: the set does not own the tree, and destroying the set leaves the tree
  // alone.
  TBaseLatticeTree* FTree;
  std::array<TColor, 8> FColors{};
};

// Adds no data. As it derives from the disabled set, it can be passed to Assign of any of the
// three colour sets.
class TFocusedLST_FontColors : public TDisabledLST_FontColors {
 public:
  explicit TFocusedLST_FontColors(TBaseLatticeTree* tree);
};

// Starts with the same values as a focused set built for the same tree, since it only forwards to
// that constructor.
class TUnFocusedLST_FontColors : public TFocusedLST_FontColors {
 public:
  explicit TUnFocusedLST_FontColors(TBaseLatticeTree* tree) : TFocusedLST_FontColors(tree) {}
};

// Eight styles: 0 FontStyle, 1 FocusedCellStyle, 2 FocusedNodeStyle,
// 3 SelectedNodeStyle, 4 TrackStyle, 5 FocusedCellTrackStyle,
// 6 FocusedNodeTrackStyle, 7 SelectedNodeTrackStyle.
class TDisabledLST_FontStyles : public TObject {
 public:
  explicit TDisabledLST_FontStyles(TBaseLatticeTree* tree);
  TBaseLatticeTree* Tree() const { return FTree; }
  TFontStyles GetByIndex(int32_t index) const { return FStyles.at(static_cast<size_t>(index)); }
  void SetByIndex(int32_t index, TFontStyles value);
  void Assign(const TDisabledLST_FontStyles& source);
// The order differs from the colours: index 4 is TrackStyle here but FocusedCellTrackColor there,
// and TrackColor is 7. An index must not be carried over from one kind of set to the other.
#define TREEVIEW_HOTSTYLE(name, i)                        \
  TFontStyles name() const { return GetByIndex(i); }      \
  void Set##name(TFontStyles value) { SetByIndex(i, value); }
  TREEVIEW_HOTSTYLE(FontStyle, 0)
  TREEVIEW_HOTSTYLE(FocusedCellStyle, 1)
  TREEVIEW_HOTSTYLE(FocusedNodeStyle, 2)
  TREEVIEW_HOTSTYLE(SelectedNodeStyle, 3)
  TREEVIEW_HOTSTYLE(TrackStyle, 4)
  TREEVIEW_HOTSTYLE(FocusedCellTrackStyle, 5)
  TREEVIEW_HOTSTYLE(FocusedNodeTrackStyle, 6)
  TREEVIEW_HOTSTYLE(SelectedNodeTrackStyle, 7)
#undef TREEVIEW_HOTSTYLE

 protected:
  TBaseLatticeTree* FTree;
  std::array<TFontStyles, 8> FStyles{};
};

// Inherits the constructor, so it starts with the styles of the disabled set; the focused colours
// have a constructor of their own.
class TFocusedLST_FontStyles : public TDisabledLST_FontStyles {
 public:
  using TDisabledLST_FontStyles::TDisabledLST_FontStyles;
};

class TUnFocusedLST_FontStyles : public TFocusedLST_FontStyles {
 public:
  using TFocusedLST_FontStyles::TFocusedLST_FontStyles;
};

// Holds a single value, so there is no index. The setter and Assign only store; neither tells the
// tree to repaint.
class TEditingLST_FontColors : public TObject {
 public:
  explicit TEditingLST_FontColors(TBaseLatticeTree* tree);
  TColor FontColor() const { return FColor; }
  void SetFontColor(TColor value) { FColor = value; }
  // Copies the colour but not FTree, so the target stays bound to its own tree.
  void Assign(const TEditingLST_FontColors& source) { FColor = source.FColor; }

 private:
  TBaseLatticeTree* FTree;
  // Has no default initialiser, unlike the arrays above, so the constructor must set it before
  // FontColor() is read.
  TColor FColor;
};

class TEditingLST_FontStyles : public TObject {
 public:
  explicit TEditingLST_FontStyles(TBaseLatticeTree* tree);
  TFontStyles FontStyle() const { return FStyle; }
  void SetFontStyle(TFontStyles value) { FStyle = value; }
  void Assign(const TEditingLST_FontStyles& source) { FStyle = source.FStyle; }

 private:
  TBaseLatticeTree* FTree;
  TFontStyles FStyle;
};

// Owns the eight sets. The accessors hand out references into them, which are valid only while
// this object lives.
class TLTHotFonts : public TObject {
 public:
  explicit TLTHotFonts(TBaseLatticeTree* tree);
  ~TLTHotFonts() override;
  TFocusedLST_FontColors& FocusedLST_FontColors() { return *FFocusedColors; }
  TUnFocusedLST_FontColors& UnFocusedLST_FontColors() { return *FUnFocusedColors; }
  TDisabledLST_FontColors& DisabledLST_FontColors() { return *FDisabledColors; }
  TFocusedLST_FontStyles& FocusedLST_FontStyles() { return *FFocusedStyles; }
  TUnFocusedLST_FontStyles& UnFocusedLST_FontStyles() { return *FUnFocusedStyles; }
  TDisabledLST_FontStyles& DisabledLST_FontStyles() { return *FDisabledStyles; }
  TEditingLST_FontColors& EditingLST_FontColors() { return *FEditingColors; }
  TEditingLST_FontStyles& EditingLST_FontStyles() { return *FEditingStyles; }
  // Copies set by set.
  void Assign(const TLTHotFonts& source);

 private:
  // The unique_ptr members make the object non-copyable; Assign is the way to carry values over to
  // another one.
  std::unique_ptr<TFocusedLST_FontColors> FFocusedColors;
  std::unique_ptr<TUnFocusedLST_FontColors> FUnFocusedColors;
  std::unique_ptr<TDisabledLST_FontColors> FDisabledColors;
  std::unique_ptr<TFocusedLST_FontStyles> FFocusedStyles;
  std::unique_ptr<TUnFocusedLST_FontStyles> FUnFocusedStyles;
  std::unique_ptr<TDisabledLST_FontStyles> FDisabledStyles;
  std::unique_ptr<TEditingLST_FontColors> FEditingColors;
  std::unique_ptr<TEditingLST_FontStyles> FEditingStyles;
};

}  // namespace treeview
