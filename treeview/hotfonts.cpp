/*
 * Keeps the font colours and styles of a tree for its focused, unfocused, disabled and editing
 * states. TLTHotFonts owns one object for each set and builds them all with the same tree pointer,
 * from which the defaults are read. Changing a single entry just stores it, while assigning a
 * whole colour or style array also repaints the tree.
 */
#include "treeview/hotfonts.h"

#include "treeview/basetree.h"

namespace treeview {

using namespace platform::gui;

namespace {
void RepaintUnlessUpdating(TBaseLatticeTree* tree) {
  // While updates are being counted the repaint is skipped, as it is for a set without a tree.
  if (tree && tree->UpdateCount() == 0) tree->Invalidate();
}
}  // namespace

TDisabledLST_FontColors::TDisabledLST_FontColors(TBaseLatticeTree* tree) : FTree(tree) {
  FColors = {clGrayText,           clInactiveCaptionText, clInactiveCaptionText, clInactiveCaptionText,
             clInactiveCaptionText, clInactiveCaptionText, clInactiveCaptionText, clGrayText};
}

void TDisabledLST_FontColors::SetByIndex(int32_t index, TColor value) {
  // An index out of range throws; a negative one turns into a huge size_t and throws as well.
  TColor& c = FColors.at(static_cast<size_t>(index));
  if (c != value) c = value;
}

void TDisabledLST_FontColors::Assign(const TDisabledLST_FontColors& source) {
  if (&source == this) return;
  // The tree pointer is not copied, so the set stays with its own tree and repaints that one.
  FColors = source.FColors;
  RepaintUnlessUpdating(FTree);
}

TFocusedLST_FontColors::TFocusedLST_FontColors(TBaseLatticeTree* tree) : TDisabledLST_FontColors(tree) {
  // The font colour is read once, here. Slots 0 and 7 take it, replacing the grey set by the base
  // constructor; without a tree the system's text colour is used.
  TColor font = tree ? tree->Font().Color() : clWindowText;
  FColors[0] = FColors[7] = font;
  for (size_t i = 1; i <= 6; ++i) FColors[i] = clHighlightText;
}

TDisabledLST_FontStyles::TDisabledLST_FontStyles(TBaseLatticeTree* tree) : FTree(tree) {
  FStyles[0] = tree ? tree->Font().Style() : 0;
}

void TDisabledLST_FontStyles::SetByIndex(int32_t index, TFontStyles value) {
  TFontStyles& s = FStyles.at(static_cast<size_t>(index));
  if (s != value) s = value;
}

void TDisabledLST_FontStyles::Assign(const TDisabledLST_FontStyles& source) {
  if (&source == this) return;
  FStyles = source.FStyles;
  RepaintUnlessUpdating(FTree);
}

TEditingLST_FontColors::TEditingLST_FontColors(TBaseLatticeTree* tree)
    : FTree(tree), FColor(tree ? tree->Font().Color() : clWindowText) {}

TEditingLST_FontStyles::TEditingLST_FontStyles(TBaseLatticeTree* tree)
    : FTree(tree), FStyle(tree ? tree->Font().Style() : 0) {}

TLTHotFonts::TLTHotFonts(TBaseLatticeTree* tree)
    : FFocusedColors(std::make_unique<TFocusedLST_FontColors>(tree)),
      FUnFocusedColors(std::make_unique<TUnFocusedLST_FontColors>(tree)),
      FDisabledColors(std::make_unique<TDisabledLST_FontColors>(tree)),
      FFocusedStyles(std::make_unique<TFocusedLST_FontStyles>(tree)),
      FUnFocusedStyles(std::make_unique<TUnFocusedLST_FontStyles>(tree)),
      FDisabledStyles(std::make_unique<TDisabledLST_FontStyles>(tree)),
      FEditingColors(std::make_unique<TEditingLST_FontColors>(tree)),
      FEditingStyles(std::make_unique<TEditingLST_FontStyles>(tree)) {}

TLTHotFonts::~TLTHotFonts() {
  FFocusedColors.reset();
  FUnFocusedColors.reset();
  FDisabledColors.reset();
  FFocusedStyles.reset();
  FUnFocusedStyles.reset();
  FDisabledStyles.reset();
  FEditingColors.reset();
  FEditingStyles.reset();
}

// Copies values into the existing objects, so pointers to them stay valid.
void TLTHotFonts::Assign(const TLTHotFonts& s) {
  if (&s == this) return;
  FFocusedColors->Assign(*s.FFocusedColors);
  FUnFocusedColors->Assign(*s.FUnFocusedColors);
  FDisabledColors->Assign(*s.FDisabledColors);
  FFocusedStyles->Assign(*s.FFocusedStyles);
  FUnFocusedStyles->Assign(*s.FUnFocusedStyles);
  FDisabledStyles->Assign(*s.FDisabledStyles);
  FEditingColors->Assign(*s.FEditingColors);
  FEditingStyles->Assign(*s.FEditingStyles);
}

}  // namespace treeview
