/*
 * Holds a tree's option sets, scroll bar settings and colours, and makes the owning tree react
 * when they change. A setter stores the new value and then, if the tree is in a fit state, may ask
 * it to repaint, rebuild its button bitmaps, recreate its window or adjust selection and focus.
 * The option sets influence one another: the misc setter can rewrite paint and selection bits
 * directly. Copying options or scroll bar settings goes through the destination's setters, so its
 * tree reacts as it would to single changes, while colours are copied in one block.
 */
#include "treeview/options.h"

#include "platform/gui/graphics.h"
#include "platform/sysutils.h"
#include "treeview/basetree.h"

namespace treeview {

using namespace platform::gui;

// ---- TCustomLatticeTreeOptions ------------------------------------------------------

TCustomLatticeTreeOptions::TCustomLatticeTreeOptions(TBaseLatticeTree* owner) : FOwner(owner) {}

// The set is normalised before the comparison: 0x300 (hot fonts and hot tracking) becomes 0x100,
// so it counts as unchanged when 0x100 is already stored.
void TCustomLatticeTreeOptions::SetPaintOptions(TLTPaintOptions value) {
  // Hot fonts win over hot tracking.
  if ((value & toHotFonts) && (value & toHotTrack)) value &= ~toHotTrack;
  if (value == FPaintOptions) return;
  TLTPaintOptions old = FPaintOptions;
  FPaintOptions = value;
  TBaseLatticeTree* tree = FOwner;
  if (!tree || !tree->IsLive()) return;
  if ((old ^ value) & toThemeAware) {
    // The theme state needs both the option and available theme services; otherwise it is cleared,
    // even when the option has just been switched on.
    if ((value & toThemeAware) && ThemeServicesEnabled())
      tree->DoStateChange(tsUseThemes);
    else
      tree->DoStateChange(0, tsUseThemes);
    tree->PrepareBitmaps(true, false);
    RedrawWindow(tree->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_VALIDATE | RDW_FRAME);
  } else {
    tree->Invalidate();
  }
}

// A plain store: the tree is not told.
void TCustomLatticeTreeOptions::SetAnimationOptions(TLTAnimationOptions value) { FAnimationOptions = value; }

void TCustomLatticeTreeOptions::SetAutoOptions(TLTAutoOptions value) {
  if (value == FAutoOptions) return;
  TLTAutoOptions changed = FAutoOptions ^ value;
  FAutoOptions = value;
  if ((changed & toAutoSpanColumns) && FOwner && FOwner->IsLive()) FOwner->Invalidate();
}

void TCustomLatticeTreeOptions::SetSelectionOptions(TLTSelectionOptions value) {
  if (value == FSelectionOptions) return;
  TLTSelectionOptions old = FSelectionOptions;
  FSelectionOptions = value;
  TBaseLatticeTree* tree = FOwner;
  if (!tree) return;
  // Newly set bits. A constraint clears the selection when it is switched on, not when it is
  // dropped: going from 0x50 to 0x40 adds nothing and leaves multi-selection alone, so the
  // selection stays.
  TLTSelectionOptions added = value & ~old;
  if (((old ^ value) & toMultiSelect) || (added & (toLevelSelectConstraint | toSiblingSelectConstraint)))
    tree->ClearSelection();
  if ((old & toExtendedFocus) && !(value & toExtendedFocus) && tree->FFocusedColumn > 0 &&
      tree->HandleAllocated()) {
    tree->FFocusedColumn = tree->Header().MainColumn();
    tree->Invalidate();
  }
  // Also covers a tree without a window, where the branch above is skipped.
  if (!(value & toExtendedFocus)) tree->FFocusedColumn = tree->Header().MainColumn();
}

void TCustomLatticeTreeOptions::SetMiscOptions(TLTMiscOptions value) {
  if (value == FMiscOptions) return;
  // The internal objects need their companions, applied whatever the tree's state.
  if (value & toUseInternalObjects) {
    // Direct writes, so the selection and paint setters and their effects are bypassed.
    FSelectionOptions |= toExtendedFocus | toFullRowSelect | toMultiSelect;
    value |= toEditable | toFullRepaintOnResize | toGridExtensions | toVariableNodeHeight;
    FPaintOptions |= toFocusRectFitToEditor;
  } else {
    FPaintOptions &= ~toFocusRectFitToEditor;
  }
  // Compared after the companions are added, so that their bits count as changes too.
  TLTMiscOptions old = FMiscOptions;
  FMiscOptions = value;
  TLTMiscOptions added = value & ~old, removed = old & ~value;
  TBaseLatticeTree* tree = FOwner;
  if (!tree || !tree->IsLive()) return;
  if ((added | removed) & toCheckSupport) tree->Invalidate();
  // At design time the window is not recreated and no drop target is registered or revoked.
  if (tree->Designing()) return;
  if ((added | removed) & toFullRepaintOnResize) tree->RecreateWnd();
  if ((added & toAcceptOLEDrop) && !tree->DropTargetRegistered()) tree->RegisterDropTarget();
  if ((removed & toAcceptOLEDrop) && tree->DropTargetRegistered()) tree->RevokeDropTarget();
}

void TCustomLatticeTreeOptions::AssignTo(TCustomLatticeTreeOptions& dest) const {
  if (&dest == this) return;
  dest.SetPaintOptions(FPaintOptions);
  dest.SetAnimationOptions(FAnimationOptions);
  dest.SetAutoOptions(FAutoOptions);
  dest.SetSelectionOptions(FSelectionOptions);
  // Last, because this setter can rewrite selection and paint bits; if it ran earlier, the plain
  // sets would overwrite them.
  dest.SetMiscOptions(FMiscOptions);
}

void TCustomStringTreeOptions::SetStringOptions(TLTStringOptions value) {
  if (value == FStringOptions) return;
  TLTStringOptions changed = FStringOptions ^ value;
  FStringOptions = value;
  if ((changed & toShowStaticText) && FOwner && FOwner->IsLive()) FOwner->Invalidate();
}

void TCustomStringTreeOptions::AssignTo(TCustomLatticeTreeOptions& dest) const {
  if (&dest == this) return;
  if (auto* s = dynamic_cast<TCustomStringTreeOptions*>(&dest)) s->SetStringOptions(FStringOptions);
  TCustomLatticeTreeOptions::AssignTo(dest);
}

// ---- TScrollBarOptions -----------------------------------------------------------------

void TScrollBarOptions::SetAlwaysVisible(bool value) {
  if (value == FAlwaysVisible) return;
  FAlwaysVisible = value;
  if (FOwner && FOwner->IsLive()) FOwner->RecreateWnd();
}

void TScrollBarOptions::SetScrollBars(TScrollStyle value) {
  if (value == FScrollBars) return;
  FScrollBars = value;
  if (FOwner && FOwner->IsLive()) FOwner->RecreateWnd();
}

void TScrollBarOptions::SetScrollBarStyle(TScrollBarStyle value) {
  if (value == FScrollBarStyle) return;
  FScrollBarStyle = value;
  // Tests for a window handle where the two setters above test IsLive.
  if (FOwner && FOwner->HandleAllocated()) FOwner->RecreateWnd();
}

void TScrollBarOptions::SetHorizontalIncrement(TLTScrollIncrement value) {
  // Zero becomes 1 and 65535 becomes 10000. The type is unsigned, so a negative argument has
  // wrapped before the clamp.
  FHorizontalIncrement = std::clamp<TLTScrollIncrement>(value, 1, 10000);
}

void TScrollBarOptions::SetVerticalIncrement(TLTScrollIncrement value) {
  FVerticalIncrement = std::clamp<TLTScrollIncrement>(value, 1, 10000);
}

void TScrollBarOptions::Assign(const TScrollBarOptions& source) {
  if (&source == this) return;
  SetAlwaysVisible(source.FAlwaysVisible);
  SetHorizontalIncrement(source.FHorizontalIncrement);
  SetScrollBars(source.FScrollBars);
  SetScrollBarStyle(source.FScrollBarStyle);
  SetVerticalIncrement(source.FVerticalIncrement);
}

// ---- TLTColors --------------------------------------------------------------------------

TLTColors::TLTColors(TBaseLatticeTree* owner)
    : FOwner(owner),
      FColors{clBtnShadow, clHighlight, clHighlight, clHighlight, clBtnFace,   clBtnShadow,
              clBtnFace,   clBtnFace,   clWindowText, clHighlight, clBtnFace,  clHighlight,
              clHighlight, clHighlight, clBtnShadow,  static_cast<TColor>(0x000000FF)} {}

namespace {
void CheckColorIndex(int32_t index) {
  if (index < 0 || index >= ciColorCount)
    throw ELatticeTreeError(platform::Format("Colour index out of range (%d)", index), 0);
}
}  // namespace

TColor TLTColors::GetColor(int32_t index) const {
  CheckColorIndex(index);
  return FColors[static_cast<size_t>(index)];
}

void TLTColors::SetColor(int32_t index, TColor value) {
  CheckColorIndex(index);
  TColor& slot = FColors[static_cast<size_t>(index)];
  if (slot == value) return;
  slot = value;
  if (!FOwner || !FOwner->IsLive()) return;
  switch (index) {
    case ciTreeLineColor:
      // The plus and minus bitmaps can contain this colour as their box outline, so repainting
      // alone would show the old one.
      FOwner->PrepareBitmaps(true, false);
      FOwner->Invalidate();
      break;
    case ciBorderColor:
      // The border lies outside the client area, so the redraw has to include the frame.
      RedrawWindow(FOwner->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_NOERASE | RDW_NOCHILDREN | RDW_FRAME);
      break;
    default: FOwner->Invalidate(); break;
  }
}

void TLTColors::Assign(const TLTColors& source) {
  if (&source == this) return;
  // Bypasses SetColor, giving one repaint rather than one per changed colour.
  FColors = source.FColors;
  if (FOwner && FOwner->UpdateCount() == 0) FOwner->RepaintTree();
}

}  // namespace treeview
