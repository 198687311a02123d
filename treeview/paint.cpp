// Painting of the tree: PaintTree composes every row in a bitmap from layers
// (background, column colour, grid lines, selection, tree lines, button,
// check image, images, content, drop mark) and copies it to the target.
#include <algorithm>
#include <cmath>

#include "platform/gui/forms.h"
#include "platform/gui/winapi.h"
#include "treeview/basetree.h"
#include "treeview/pictures.h"
#include "treeview/resources.h"

namespace treeview {

using namespace platform::gui;

namespace {

// Computes a * b / c rounded to the nearest integer, halves away from zero, for positive c: 5 * 50
// / 100 gives (250 + 50) / 100 = 3, and -5 gives -3. The 64-bit product keeps pixel sizes from
// overflowing. A zero divisor yields -1.
int32_t MulDivRound(int64_t a, int64_t b, int64_t c) {
  if (c == 0) return -1;
  int64_t p = a * b;
  return static_cast<int32_t>((p >= 0 ? p + c / 2 : p - c / 2) / c);
}

// Hidden siblings are passed over, since a tree line must not lead to a row that is not shown.
bool HasVisibleNextSibling(PLatticeNode n) {
  for (PLatticeNode s = n->NextSibling; s; s = s->NextSibling)
    if (s->States & vsVisible) return true;
  return false;
}

bool HasVisiblePrevSibling(PLatticeNode n) {
  for (PLatticeNode s = n->PrevSibling; s; s = s->PrevSibling)
    if (s->States & vsVisible) return true;
  return false;
}

// Key colour of the button bitmaps. PrepareBitmaps fills with it and PaintNodeButton passes it to
// TransparentBlt, so both must use the same value.
constexpr TColor kTransparentButton = clFuchsia;

// Restores the canvas state saved at construction.
class TSavedDC {
 public:
  // The end of the scope ends the saved state, early returns included. Clipping is part of that
  // state, so a clip rectangle set after construction disappears with the object.
  explicit TSavedDC(TCanvas& c) : FCanvas(c), FId(c.SaveDC()) {}
  ~TSavedDC() { FCanvas.RestoreDC(FId); }

 private:
  TCanvas& FCanvas;
  int32_t FId;
};

}  // namespace

// ---- Colours and small helpers ---------------------------------------------------

TColor TBaseLatticeTree::SelectionBrushColor() const {
  // toPopupMode counts as having the focus, so a popup tree shows the focused colours while
  // another window has the keyboard.
  bool focused = Focused() || (FOptions->PaintOptions() & toPopupMode);
  return focused ? FColors->FocusedSelectionColor() : FColors->UnfocusedSelectionColor();
}

TColor TBaseLatticeTree::SelectionPenColor() const {
  bool focused = Focused() || (FOptions->PaintOptions() & toPopupMode);
  return focused ? FColors->FocusedSelectionBorderColor() : FColors->UnfocusedSelectionBorderColor();
}

void TBaseLatticeTree::SetDropTarget(PLatticeNode node, TDropMode mode) {
  // A foreign node counts as no node, and no node forces dmNowhere whatever mode was passed, so
  // this method leaves no mode without a target.
  if (node && !IsNodeOfTree(node)) node = nullptr;
  if (node == FDropTargetNode && mode == FDropMode) return;
  FDropTargetNode = node;
  FDropMode = node ? mode : TDropMode::dmNowhere;
  RepaintTree();
}

// ---- Bitmaps ------------------------------------------------------------------------

void TBaseLatticeTree::PrepareBitmaps(bool needButtons, bool needLines) {
  // Plus and minus are both 9 by 9 and start out entirely in the key colour; pixels that the
  // styles below leave untouched stay transparent on screen.
  if (needButtons) {
    for (TBitmap* bm : {FPlusBM.get(), FMinusBM.get()}) {
      bm->SetSize(9, 9);
      bm->SetTransparentMode(TTransparentMode::tmFixed);
      bm->SetTransparentColor(kTransparentButton);
      bm->SetTransparent(true);
      TCanvas& c = bm->Canvas();
      c.Brush().SetStyle(TBrushStyle::bsSolid);
      c.Brush().SetColor(kTransparentButton);
      c.FillRect(TRect(0, 0, 9, 9));
    }
    if (FButtonStyle == TLTButtonStyle::bsTriangle) {
      for (int i = 0; i < 2; ++i) {
        TCanvas& c = (i == 0 ? FMinusBM : FPlusBM)->Canvas();
        c.Brush().SetColor(clBlack);
        c.Pen().SetColor(clBlack);
        c.Pen().SetStyle(TPenStyle::psSolid);
        if (i == 0) {
          // Points down, for an expanded node; the other triangle points right, for a collapsed
          // one. Index 0 is the minus bitmap in the loops of this method.
          TPoint pts[3] = {{0, 2}, {8, 2}, {4, 6}};
          c.Polygon(pts);
        } else {
          TPoint pts[3] = {{2, 0}, {6, 4}, {2, 8}};
          c.Polygon(pts);
        }
      }
    } else if (FButtonFillMode == TLTButtonFillMode::fmShaded) {
      // The shaded pictures; their magenta corners stay transparent.
      for (int i = 0; i < 2; ++i)
        if (std::unique_ptr<TBitmap> picture = LoadResourcePicture(i == 0 ? "LT_XPBUTTONMINUS" : "LT_XPBUTTONPLUS"))
          BitBlt((i == 0 ? FMinusBM : FPlusBM)->Canvas(), 0, 0, 9, 9, &picture->Canvas(), 0, 0, SRCCOPY);
    } else {
      // Interior of the box. The transparent mode uses the key colour, so the row background shows
      // through inside the outline.
      TColor fill = Color();
      if (FButtonFillMode == TLTButtonFillMode::fmWindowColor)
        fill = clWindow;
      else if (FButtonFillMode == TLTButtonFillMode::fmTransparent)
        fill = kTransparentButton;
      for (int i = 0; i < 2; ++i) {
        TCanvas& c = (i == 0 ? FMinusBM : FPlusBM)->Canvas();
        c.Brush().SetColor(fill);
        c.Pen().SetStyle(TPenStyle::psSolid);
        c.Pen().SetColor(FColors->TreeLineColor());
        c.Rectangle(0, 0, 9, 9);
        c.Pen().SetColor(Font().Color());
        // LineTo leaves out its end point, so the stroke covers pixels 2 to 6 and is centred on 4.
        // The plus adds the matching vertical stroke.
        c.MoveTo(2, 4);
        c.LineTo(7, 4);
        if (i == 1) {
          c.MoveTo(4, 2);
          c.LineTo(4, 7);
        }
      }
    }
  }
  if (needLines) {
    uint8_t bits[8];
    // Rows alternate between 01010101 and 10101010, which makes a checkerboard: a one-pixel line
    // cut from it comes out dotted in both directions.
    for (int r = 0; r < 8; ++r) bits[r] = (r % 2 == 0) ? 0x55 : 0xAA;
    if (FLineStyle == TLTLineStyle::lsSolid) {
      std::fill(std::begin(bits), std::end(bits), uint8_t(0));
    } else if (FLineStyle == TLTLineStyle::lsCustomStyle) {
      const uint16_t* custom = nullptr;
      // The handler may hand back eight 16-bit entries, of which the low bytes are used. If it
      // leaves the pointer null, the dotted pattern stays.
      if (OnGetLineStyle) OnGetLineStyle(this, custom);
      if (custom)
        for (int r = 0; r < 8; ++r) bits[r] = static_cast<uint8_t>(custom[r] & 0xFF);
    }
    FDottedBrushBitmap = CreatePatternBitmap(bits);
  }
}

// ---- Line images ---------------------------------------------------------------------

int32_t TBaseLatticeTree::DetermineLineImageAndSelectLevel(PLatticeNode node, TLineImage& lineImage) {
  // Fills lineImage with one entry per indentation step and returns how many ancestors of the node
  // are selected, the node itself not counted. At level 2 there are three entries with toShowRoot
  // and two without.
  bool showRoot = (FOptions->PaintOptions() & toShowRoot) != 0;
  bool lines = (FOptions->PaintOptions() & toShowTreeLines) != 0;
  uint32_t level = GetNodeLevel(node);
  size_t count = level + (showRoot ? 1 : 0);
  lineImage.assign(count, TLTLineType::ltNone);
  int32_t selected = 0;
  for (PLatticeNode p = node->Parent; p && !IsRoot(p); p = p->Parent)
    if (p->States & vsSelected) ++selected;
  // The entries stay ltNone here but keep their number, because PaintTree derives the indentation
  // from the size.
  if (!lines || count == 0) return selected;
  // The node's level k sits in entry k (with toShowRoot) or k - 1.
  auto entry = [&](uint32_t k) -> int64_t { return showRoot ? static_cast<int64_t>(k) : static_cast<int64_t>(k) - 1; };
  PLatticeNode n = node;
  // Walks from the node up to level 0, n being the node or ancestor at level k. k is unsigned, so
  // the loop must leave at 0 before the decrement. With toShowRoot, a last child whose parent has
  // later siblings, in the last top-level branch, gives ltNone, ltTopDown, ltTopRight.
  for (uint32_t k = level;; --k) {
    int64_t e = entry(k);
    // Without toShowRoot, level 0 maps to -1: top-level nodes have no indentation column and get
    // no line.
    if (e >= 0) {
      TLTLineType t;
      if (k == 0) {
        if (n == node) {
          // A top-level node has no parent row above it, so its line goes up just when an earlier
          // visible sibling exists.
          bool prev = HasVisiblePrevSibling(n), next = HasVisibleNextSibling(n);
          if (!prev && !next)
            t = TLTLineType::ltRight;
          else if (!next)
            t = TLTLineType::ltTopRight;
          else if (!prev)
            t = TLTLineType::ltBottomRight;
          else
            t = TLTLineType::ltTopDownRight;
        } else {
          t = HasVisibleNextSibling(n) ? TLTLineType::ltTopDown : TLTLineType::ltNone;
        }
      } else if (n == node) {
        // Below the top level the parent's row is above, so the line goes up in any case; a later
        // visible sibling decides whether it goes down.
        t = HasVisibleNextSibling(n) ? TLTLineType::ltTopDownRight : TLTLineType::ltTopRight;
      } else {
        t = HasVisibleNextSibling(n) ? TLTLineType::ltTopDown : TLTLineType::ltNone;
      }
      lineImage[static_cast<size_t>(e)] = t;
    }
    if (k == 0) break;
    n = n->Parent;
  }
  return selected;
}

void TBaseLatticeTree::DrawHorizontalLine(TCanvas& canvas, int32_t left, int32_t top, int32_t right) {
  // Both ends are included, hence the + 1, and may come in either order; right-to-left stubs run
  // from the middle to a smaller x.
  canvas.FillRect(TRect(std::min(left, right), top, std::max(left, right) + 1, top + 1));
}

void TBaseLatticeTree::DrawVerticalLine(TCanvas& canvas, int32_t top, int32_t left, int32_t bottom) {
  canvas.FillRect(TRect(left, std::min(top, bottom), left + 1, std::max(top, bottom) + 1));
}

void TBaseLatticeTree::DrawLineImage(TLTPaintInfo& pi, int32_t x, int32_t y, int32_t height, int32_t vAlign,
                                     TLTLineType style, bool reverse) {
  TCanvas& c = *pi.Canvas;
  int32_t indent = static_cast<int32_t>(FIndent);
  // Verticals of the tree lines run down the middle of the indentation step and stubs lead towards
  // the content. With x = 0, y = 0, indent = 18 and vAlign = 10 the stub covers x 9 to 18 at y 10;
  // reversed, it covers 0 to 9.
  int32_t mid = x + indent / 2;
  int32_t top = y;
  int32_t lineY = y + vAlign;
  int32_t bottom = y + height;
  int32_t rightEnd = reverse ? x : x + indent;
  switch (style) {
    case TLTLineType::ltNone: break;
    case TLTLineType::ltBottomRight:
      DrawVerticalLine(c, lineY, mid, bottom);
      DrawHorizontalLine(c, mid, lineY, rightEnd);
      break;
    case TLTLineType::ltTopDown: DrawVerticalLine(c, top, mid, bottom); break;
    case TLTLineType::ltTopDownRight:
      DrawVerticalLine(c, top, mid, bottom);
      DrawHorizontalLine(c, mid, lineY, rightEnd);
      break;
    case TLTLineType::ltRight: DrawHorizontalLine(c, mid, lineY, rightEnd); break;
    case TLTLineType::ltTopRight:
      DrawVerticalLine(c, top, mid, lineY);
      DrawHorizontalLine(c, mid, lineY, rightEnd);
      break;
    case TLTLineType::ltLeft: DrawVerticalLine(c, top, reverse ? x + indent : x, bottom); break;
    case TLTLineType::ltLeftBottom:
      DrawVerticalLine(c, top, reverse ? x + indent : x, bottom);
      DrawHorizontalLine(c, mid, bottom, x + indent);
      break;
  }
}

void TBaseLatticeTree::PaintTreeLines(TLTPaintInfo& pi, int32_t vAlignment, const TLineImage& lineImage) {
  TCanvas& c = *pi.Canvas;
  bool rtl = pi.BidiMode != TBiDiMode::bdLeftToRight;
  int32_t indent = static_cast<int32_t>(FIndent);
  int32_t x = rtl ? pi.CellRect.Right - indent : pi.CellRect.Left;
  int32_t step = rtl ? -indent : indent;
  // Taken from the node, because CellRect has already lost a pixel row if a horizontal grid line
  // was drawn.
  int32_t height = pi.Node->NodeHeight;
  if (!FDottedBrushBitmap) PrepareBitmaps(false, true);
  TSavedDC saved(c);
  // The line colour is passed as the font colour further down, not as the brush colour, which here
  // is the tree background for the gaps of the pattern.
  c.Brush().SetColor(Color());
  c.Brush().SetBitmap(FDottedBrushBitmap.get());
  if (FLineMode == TLTLineMode::lmBands) {
    if (!(pi.PaintOptions & ipGridLines)) {
      c.Brush().SetBitmap(nullptr);
      return;
    }
    // Bands from the last level to the first.
    size_t n = lineImage.size();
    TLineImage bands(n, TLTLineType::ltNone);
    bool expanded = (pi.Node->States & vsExpanded) && pi.Node->ChildCount > 0;
    // Runs from the deepest entry because bands[i] may copy bands[i + 1]. For ltTopDown,
    // ltTopRight the second becomes ltLeftBottom and the first copies it, extending the bottom
    // edge; with ltTopDownRight as the second, the first becomes ltLeft.
    for (size_t i = n; i-- > 0;) {
      if (expanded) {
        bands[i] = TLTLineType::ltLeft;
        continue;
      }
      TLTLineType t = lineImage[i];
      TLTLineType next = i + 1 < n ? lineImage[i + 1] : TLTLineType::ltNone;
      if (t == TLTLineType::ltNone || t == TLTLineType::ltTopDown) {
        if (next == TLTLineType::ltNone || next == TLTLineType::ltTopRight)
          bands[i] = i + 1 < n ? bands[i + 1] : TLTLineType::ltNone;
        else
          bands[i] = TLTLineType::ltLeft;
      } else if (t == TLTLineType::ltBottomRight || t == TLTLineType::ltTopDownRight || t == TLTLineType::ltRight ||
                 t == TLTLineType::ltTopRight) {
        bands[i] = TLTLineType::ltLeftBottom;
      } else {
        bands[i] = t;
      }
    }
    c.Font().SetColor(FColors->GridLineColor());
    // One pixel less than the row, so that the bottom edge of a band falls on the last pixel row
    // and is not cut off.
    for (size_t i = 0; i < n; ++i, x += step) DrawLineImage(pi, x, pi.CellRect.Top, height - 1, vAlignment, bands[i], rtl);
  } else {
    c.Font().SetColor(FColors->TreeLineColor());
    for (size_t i = 0; i < lineImage.size(); ++i, x += step)
      DrawLineImage(pi, x, pi.CellRect.Top, height, vAlignment, lineImage[i], rtl);
  }
  c.Brush().SetBitmap(nullptr);
}

// ---- Decorations ---------------------------------------------------------------------

void TBaseLatticeTree::PaintNodeButton(TCanvas& canvas, PLatticeNode node, bool reverse, int32_t buttonX,
                                       int32_t buttonY, const TRect& cellRect) {
  TBitmap& bm = (node->States & vsExpanded) ? *FMinusBM : *FPlusBM;
  if (bm.Empty()) return;
  // Mirrored from the right edge for right-to-left: right 200, offset 4 and width 9 give x = 187.
  int32_t x = reverse ? cellRect.Right - buttonX - bm.Width() : cellRect.Left + buttonX;
  int32_t y = cellRect.Top + buttonY;
  TransparentBlt(canvas, x, y, bm.Width(), bm.Height(), bm.Canvas(), 0, 0, bm.Width(), bm.Height(),
                 kTransparentButton);
}

void TBaseLatticeTree::PaintCheckImage(TLTPaintInfo& pi) {
  const TLTImageInfo& info = pi.ImageInfo[iiCheck];
  TImageList* list = info.Images;
  if (!list || info.Index < 0) return;
  COLORREF fg = ImageListColor(list->BlendColor());
  if ((pi.Node->States & vsSelected) && !info.Ghosted) fg = ImageListColor(SelectionBrushColor());
  list->DrawEx(info.Index, *pi.Canvas, info.XPos, info.YPos, 0, 0, ImageListColor(list->BkColor()), fg,
               ILD_TRANSPARENT);
}

void TBaseLatticeTree::PaintImage(TLTPaintInfo& pi, int32_t which, bool doOverlay) {
  const TLTImageInfo& info = pi.ImageInfo[which];
  TImageList* list = info.Images;
  if (!list || info.Index < 0) return;
  PLatticeNode node = pi.Node;
  // The flag on the node is not enough; the node shows as cut while the tree has a pending cut
  // too.
  bool cut = (node->States & vsCutOrCopy) && HasState(tsCutPending);
  TLTPaintOptions paint = FOptions->PaintOptions();
  bool selected = (node->States & vsSelected) != 0;
  COLORREF fg;
  if (!selected || info.Ghosted || cut)
    fg = ImageListColor(Color());
  else
    fg = ImageListColor((Focused() || (paint & (toGhostedIfUnfocused | toPopupMode)))
                            ? FColors->FocusedSelectionColor()
                            : FColors->UnfocusedSelectionColor());
  int32_t overlay = -1;
  if (doOverlay) {
    bool ghosted = false;
    // Asks for the overlay that belongs to the list being drawn; the index stays -1 if none is
    // supplied.
    DoGetImageIndex(node, TLTImageKind::ikOverlay, which == iiNormal1 ? TLTImageType::itNormal1 : TLTImageType::itNormal,
                    pi.Column, ghosted, overlay);
  }
  if ((node->States & vsDisabled) || !Enabled()) {
    // The text colour is put back after the call, so that a disabled image does not change the
    // colour of what is drawn next.
    TColor text = pi.Canvas->TextColor();
    list->DrawDisabled(*pi.Canvas, info.XPos, info.YPos, info.Index, overlay);
    pi.Canvas->SetTextColor(text);
    return;
  }
  uint32_t style = ILD_TRANSPARENT;
  // The image list draw flags keep the overlay number in bits 8 to 11, counted from 1: overlay 0
  // becomes 0x100.
  if (overlay >= 0) style |= static_cast<uint32_t>(overlay + 1) << 8;
  TLTMiscOptions misc = FOptions->MiscOptions();
  bool fullRow = (FOptions->SelectionOptions() & toFullRowSelect) != 0;
  // Half blending needs the option and either the focus or toGhostedIfUnfocused. Selected images
  // are left unblended with full row selection or grid extensions unless they are ghosted or cut.
  if ((paint & toUseBlendedImages) && (Focused() || (paint & toGhostedIfUnfocused)) &&
      (info.Ghosted || (selected && !fullRow && !(misc & toGridExtensions)) || cut))
    style |= ILD_BLEND50;
  if (selected && !info.Ghosted) fg = CLR_DEFAULT;
  list->DrawEx(info.Index, *pi.Canvas, info.XPos, info.YPos, 0, 0, ImageListColor(list->BkColor()), fg, style);
}

void TBaseLatticeTree::DoPaintDropMark(TCanvas& canvas, PLatticeNode, const TRect& r) {
  if (FDropMode != TDropMode::dmAbove && FDropMode != TDropMode::dmBelow) return;
  TPenStyle penStyle = canvas.Pen().Style();
  TColor brush = canvas.Brush().Color();
  canvas.Pen().SetStyle(TPenStyle::psClear);
  canvas.Brush().SetColor(FColors->DropMarkColor());
  int32_t L = r.Left, T = r.Top, R = r.Right, B = r.Bottom;
  if (FDropMode == TDropMode::dmAbove) {
    // A two-pixel bar along the top edge with a hook at either end pointing into the row. For a
    // row from 0 to 100 the bar reaches from x = 2 to 98 and the hooks go down to y = 6.
    TPoint pts[6] = {{L + 2, T}, {R - 2, T}, {R - 2, T + 6}, {R - 6, T + 2}, {L + 6, T + 2}, {L + 2, T + 6}};
    canvas.Polygon(pts);
  } else {
    TPoint pts[6] = {{L + 2, B - 1}, {R - 2, B - 1}, {R - 2, B - 8}, {R - 7, B - 3}, {L + 7, B - 3}, {L + 2, B - 8}};
    canvas.Polygon(pts);
  }
  canvas.Pen().SetStyle(penStyle);
  canvas.Brush().SetColor(brush);
}

void TBaseLatticeTree::PaintSelectionRectangle(TCanvas& canvas, int32_t windowOrgX, const TRect& selectionRect,
                                               const TRect& targetRect) {
  // A drag can go up or left, which leaves the corners swapped.
  TRect sel = OrderRect(selectionRect);
  if (FDrawSelectionMode == TLTDrawSelectionMode::smBlendedRectangle && AlphaBlendAvailable()) {
    // The blend is limited to this row. An empty overlap ends the call, frame included, since rows
    // outside the rectangle have no part of it.
    TRect r(std::max(sel.Left, targetRect.Left), std::max(sel.Top, targetRect.Top),
            std::min(sel.Right, targetRect.Right), std::min(sel.Bottom, targetRect.Bottom));
    if (r.IsEmpty()) return;
    // AlphaBlend is given device coordinates, so the window origin has to be subtracted: with
    // origin x = 100, a left edge of 130 becomes 30.
    TPoint org = canvas.WindowOrg();
    TRect device(r.Left - org.X, r.Top - org.Y, r.Right - org.X, r.Bottom - org.Y);
    (void)windowOrgX;
    AlphaBlend(nullptr, canvas, device, {}, TBlendMode::bmConstantAlphaAndColor, FSelectionBlendFactor,
               static_cast<int32_t>(ColorToRGB(FColors->SelectionRectangleBlendColor())));
    TColor brush = canvas.Brush().Color();
    canvas.Brush().SetColor(FColors->SelectionRectangleBorderColor());
    // Frames the whole rectangle, not the part in this row; framing the part would draw an edge at
    // each row boundary.
    canvas.FrameRect(sel);
    canvas.Brush().SetColor(brush);
  } else {
    // DrawFocusRect inverts pixels and depends on the canvas colours, so fixed black and white are
    // set and the old ones restored.
    TColor text = canvas.SetTextColor(clWhite);
    TColor bk = canvas.SetBkColor(clBlack);
    canvas.DrawFocusRect(sel);
    canvas.SetTextColor(text);
    canvas.SetBkColor(bk);
  }
}

void TBaseLatticeTree::TileBackground(TBitmap& picture, TCanvas& canvas, const TRect& target, TPoint offset) {
  int32_t pw = picture.Width(), ph = picture.Height();
  // An empty picture would mean a division by zero in the start position.
  if (pw <= 0 || ph <= 0 || target.IsEmpty()) return;
  // The % operator keeps the sign of its left operand; this brings the result into 0 to m - 1: -3
  // with m = 10 gives 7.
  auto positiveMod = [](int64_t v, int32_t m) { return static_cast<int32_t>(((v % m) + m) % m); };
  int32_t startY = positiveMod(int64_t(target.Top) + offset.Y + FBackgroundOffsetY, ph);
  int32_t startX = positiveMod(int64_t(target.Left) + offset.X + FBackgroundOffsetX, pw);
  int32_t sy = startY;
  for (int32_t y = target.Top; y < target.Bottom;) {
    int32_t h = std::min(ph - sy, target.Bottom - y);
    // The first tile of a line may begin inside the picture, the following ones begin at 0.
    // Picture width 64, start 50 and a target 200 wide give pieces of 14, 64, 64 and 58.
    int32_t sx = startX;
    for (int32_t x = target.Left; x < target.Right;) {
      int32_t w = std::min(pw - sx, target.Right - x);
      BitBlt(canvas, x, y, w, h, &picture.Canvas(), sx, sy, SRCCOPY);
      x += w;
      sx = 0;
    }
    y += h;
    sy = 0;
  }
}

void TBaseLatticeTree::EraseNodeBackground(TLTPaintInfo& pi, bool useBackground, const TRect& itemRect,
                                           bool atScrollOffset) {
  TCanvas& c = *pi.Canvas;
  TColor color = Color();
  TItemEraseAction action = TItemEraseAction::eaDefault;
  // The handler can change colour and action; the colour counts with eaColor, while the default
  // action reads the tree's colour again.
  if (OnBeforeItemErase) OnBeforeItemErase(this, &c, pi.Node, itemRect, color, action);
  TRect r = itemRect;
  switch (action) {
    case TItemEraseAction::eaColor:
      c.Brush().SetColor(color);
      c.FillRect(r);
      break;
    case TItemEraseAction::eaNone: break;
    case TItemEraseAction::eaDefault:
      if (useBackground) {
        // The row is drawn at y = 0 of its bitmap. Adding its top position in the tree makes the
        // picture run on across rows instead of starting again in each.
        TileBackground(*FBackground, c, r, atScrollOffset ? TPoint{0, FPaintRowTop} : TPoint{});
      } else if ((pi.PaintOptions & ipSelection) && (FOptions->SelectionOptions() & toFullRowSelect) &&
                 (pi.Node->States & vsSelected)) {
        if (FOptions->PaintOptions() & toShowHorzGridLines) r.Bottom -= 1;
        c.Brush().SetColor(Color());
        // The rounded corners do not cover the whole row, so the plain background goes underneath
        // first.
        c.FillRect(itemRect);
        c.Brush().SetColor(SelectionBrushColor());
        c.Pen().SetStyle(TPenStyle::psSolid);
        c.Pen().SetColor(SelectionPenColor());
        int32_t radius = static_cast<int32_t>(FSelectionCurveRadius);
        c.RoundRect(r, radius, radius);
      } else {
        c.Brush().SetColor(Color());
        c.FillRect(r);
      }
      break;
  }
  if (OnAfterItemErase) OnAfterItemErase(this, &c, pi.Node, itemRect);
  FLastEraseColor = c.Brush().Color();
}

void TBaseLatticeTree::PaintCellBackgroundAndSelection(TLTPaintInfo& pi, int32_t, int32_t) {
  TCanvas& c = *pi.Canvas;
  TLatticeTreeColumns& columns = FHeader->Columns();
  if ((pi.PaintOptions & ipColumnColor) && columns.IsValidColumn(pi.Column)) {
    c.Brush().SetColor(columns[pi.Column]->Color());
    c.FillRect(pi.CellRect);
  }
  if (OnBeforeCellPaint) OnBeforeCellPaint(this, &c, pi.Node, pi.Column, pi.CellRect);
  TLTSelectionOptions selOpts = FOptions->SelectionOptions();
  TLTMiscOptions misc = FOptions->MiscOptions();
  bool fullRow = (selOpts & toFullRowSelect) != 0;
  bool gridExt = (misc & toGridExtensions) != 0;
  // Without full row selection, the selection and focus marks belong to the focused column, or to
  // the single cell of a tree without columns.
  if (pi.Column == FFocusedColumn || fullRow || !FHeader->UseColumns()) {
    TRect r = pi.ContentRect;
    // Shrinks the marked area to the width of the content, at the side given by the alignment.
    // Centred: left 10, right 110 and width 40 give 40 to 80.
    if (!gridExt && pi.NodeWidth < r.Width()) {
      switch (pi.Alignment) {
        case TAlignment::taLeftJustify: r.Right = r.Left + pi.NodeWidth; break;
        case TAlignment::taRightJustify: r.Left = r.Right - pi.NodeWidth; break;
        default: {
          int32_t l = (r.Left + r.Right - pi.NodeWidth) / 2;
          r.Left = l;
          r.Right = l + pi.NodeWidth;
        }
      }
    }
    if (pi.PaintOptions & ipSelection) {
      bool draw = false;
      bool selected = (pi.Node->States & vsSelected) != 0;
      // The drop target colours replace the selection colours. With dmAbove or dmBelow an
      // unselected target gets no fill, as the drop mark shows the place.
      if (pi.Node == FDropTargetNode) {
        if (FDropMode == TDropMode::dmOnNode || selected) {
          c.Brush().SetColor(FColors->DropTargetColor());
          c.Pen().SetColor(FColors->DropTargetBorderColor());
          draw = true;
        }
      } else if (selected) {
        c.Brush().SetColor(SelectionBrushColor());
        c.Pen().SetColor(SelectionPenColor());
        draw = true;
      }
      if (draw) {
        if (gridExt || fullRow) r = pi.CellRect;
        if (!r.IsEmpty()) {
          if (FOptions->PaintOptions() & toUseBlendedSelection) {
            TPoint org = c.WindowOrg();
            TRect device(std::max(r.Left, pi.CellRect.Left) - org.X, r.Top - org.Y,
                         std::min(r.Right, pi.CellRect.Right) - org.X, r.Bottom - org.Y);
            AlphaBlend(nullptr, c, device, {}, TBlendMode::bmConstantAlphaAndColor, FSelectionBlendFactor,
                       static_cast<int32_t>(ColorToRGB(c.Brush().Color())));
          } else {
            c.Pen().SetStyle(TPenStyle::psSolid);
            int32_t radius = static_cast<int32_t>(FSelectionCurveRadius);
            c.RoundRect(r, radius, radius);
          }
        }
      }
    }
    if ((pi.PaintOptions & ipFocusRect) && (pi.Column == FFocusedColumn || !FHeader->UseColumns()) &&
        (Focused() || (FOptions->PaintOptions() & toPopupMode)) && pi.Node == FFocusedNode) {
      TColor text = c.SetTextColor(clWhite);
      TColor bk = c.SetBkColor(clBlack);
      if (!(FOptions->PaintOptions() & toFocusRectFitToEditor) && Focused())
        c.DrawFocusRect(gridExt ? pi.CellRect : r);
      c.SetTextColor(text);
      c.SetBkColor(bk);
    }
  }
  FLastEraseColor = c.Brush().Color();
}

// Draws nothing; PaintTree calls it at the point where the cell content belongs.
void TBaseLatticeTree::DoPaintNode(TLTPaintInfo&) {}

void TBaseLatticeTree::DoAfterCellPaint(TCanvas& canvas, PLatticeNode node, TColumnIndex column,
                                        const TRect& cellRect) {
  if (OnAfterCellPaint) OnAfterCellPaint(this, &canvas, node, column, cellRect);
  // Editors go on top of what the handler painted, and the highlight frame on top of both. No
  // editors are painted once destruction is pending.
  if ((FOptions->MiscOptions() & toUseInternalObjects) && !HasState(tsDestroyPending))
    PaintEditorsOfCell(canvas, node, column, cellRect);
  bool highlighted = false;
  if (OnAfterCellPaintHighlight) OnAfterCellPaintHighlight(this, &canvas, node, column, cellRect, highlighted);
  if (highlighted) {
    TColor brush = canvas.Brush().Color();
    canvas.Brush().SetColor(FColors->SelectionRectangleBorderColorHighlight());
    canvas.FrameRect(cellRect);
    // The focused cell gets a frame one pixel wide, other highlighted cells a second one inside
    // it, so two pixels.
    bool focusedCell = node == FFocusedNode && column == FFocusedColumn;
    if (!focusedCell) {
      TRect inner(cellRect.Left + 1, cellRect.Top + 1, cellRect.Right - 1, cellRect.Bottom - 1);
      canvas.FrameRect(inner);
    }
    canvas.Brush().SetColor(brush);
  }
}

// ---- PaintTree -----------------------------------------------------------------------------

void TBaseLatticeTree::PaintTree(TCanvas& target, const TRect& window, TPoint targetPoint,
                                 TLTInternalPaintOptions options, TPixelFormat pixelFormat) {
  // window is given in tree coordinates; targetPoint is the place of its top left corner on the
  // target. The row under window.Top comes first, and rows follow until the window height is
  // filled.
  DoStateChange(tsPainting);
  // Clears the state on every way out, exceptions included.
  struct TLeave {
    TBaseLatticeTree* tree;
    ~TLeave() { tree->DoStateChange(0, tsPainting); }
  } leave{this};
  if (OnBeforePaint) OnBeforePaint(this, &target);
  TLTPaintOptions paint = FOptions->PaintOptions();
  TLTMiscOptions misc = FOptions->MiscOptions();
  TLTSelectionOptions selOpts = FOptions->SelectionOptions();
  TLatticeTreeColumns& columns = FHeader->Columns();

  TBitmap bitmap;
  // Alpha blending works on 32 bits per pixel in the row bitmap; otherwise the caller's format is
  // used.
  bool wants32 = FDrawSelectionMode == TLTDrawSelectionMode::smBlendedRectangle || HasState(tsUseThemes) ||
                 (paint & toUseBlendedSelection);
  bitmap.SetPixelFormat(AlphaBlendAvailable() && wants32 ? TPixelFormat::pf32bit : pixelFormat);
  TCanvas& c = bitmap.Canvas();
  c.Lock();
  // Declared after the bitmap and so destroyed before it: the canvas is unlocked while it still
  // exists.
  struct TUnlock {
    TCanvas& canvas;
    ~TUnlock() { canvas.Unlock(); }
  } unlock{c};
  c.Font().Assign(Font());

  TRect selRect;
  bool useSelRect = HasState(tsDrawSelecting) && !FNewSelRect.IsEmpty() &&
                    (!(misc & toUseInternalObjects) || !(paint & toFocusRectFitToEditor));
  if (useSelRect) selRect = OrderRect(FNewSelRect);

  int32_t maxRight = std::max(ClientWidth(), FRangeX);
  int32_t width = window.Width();
  // Nothing to paint, but the closing event still fires and tsEditorsFocusIsChanging is still
  // cleared, as at the normal end.
  if (width <= 0 || window.Height() <= 0) {
    if (OnAfterPaint) OnAfterPaint(this, &target);
    DoStateChange(0, tsEditorsFocusIsChanging);
    return;
  }
  bool useBackground = (options & ipBackground) && (paint & toShowBackground) && !FBackground->Empty();
  bool showImages = FImages || FImages1;
  bool showStateImages = FStateImages != nullptr;
  bool showCheckImages = FCheckImages && (misc & toCheckSupport);
  bool useColumns = columns.HasVisibleColumns();
  TColumnIndex mainColumn = FHeader->MainColumn();

  TLTInternalPaintOptions baseOptions = options;
  // Selection stays if toAlwaysHideSelection is off and either the tree has the focus or
  // toHideSelection is off.
  if (!(!(paint & toAlwaysHideSelection) && (Focused() || !(paint & toHideSelection)))) baseOptions &= ~ipSelection;
  if (paint & toHideFocusRect) baseOptions &= ~ipFocusRect;

  int32_t nodeTop = 0;
  PLatticeNode node = GetNodeAt(0, window.Top, false, nodeTop);
  // Turned from tree coordinates into coordinates of the current row; the row loop moves it up by
  // the height of each row passed.
  if (useSelRect) {
    selRect.Top -= nodeTop;
    selRect.Bottom -= nodeTop;
  }
  // The first row may start above the window: window.Top 50 and nodeTop 36 put it 14 pixels above
  // targetPoint.Y.
  int32_t rowY = targetPoint.Y + nodeTop - window.Top;
  int32_t stopY = targetPoint.Y + window.Height();
  bool rtl = UseRightToLeftAlignment();
  int32_t indent = static_cast<int32_t>(FIndent);
  int32_t buttonW = FPlusBM->Empty() ? 9 : FPlusBM->Width();
  int32_t buttonH = FPlusBM->Empty() ? 9 : FPlusBM->Height();
  if (FPlusBM->Empty() && (paint & toShowButtons)) PrepareBitmaps(true, false);
  TLineImage lineImage;

  while (node && rowY < stopY) {
    // Initialising and measuring come before NodeHeight is read; a height taken earlier could be
    // out of date.
    EnsureInitialized(node);
    // The node's own selection is added to that of its ancestors, so with ipSelectedOnly the
    // visible rows of a whole selected branch are painted.
    int32_t selLevel = DetermineLineImageAndSelectLevel(node, lineImage) + ((node->States & vsSelected) ? 1 : 0);
    MeasureItemHeight(&c, node);
    int32_t h = node->NodeHeight;
    TLTPaintInfo pi;
    pi.Canvas = &c;
    pi.Node = node;
    // The dotted pattern repeats every two pixels, so the parity of the position is enough to keep
    // dots aligned across rows.
    pi.BrushOrigin = {window.Left & 1, nodeTop & 1};
    FPaintRowTop = nodeTop;
    nodeTop += h;
    if (h > 0 && (selLevel > 0 || !(options & ipSelectedOnly))) {
      if (bitmap.Width() != width || bitmap.Height() != h) {
        bitmap.SetSize(width, 0);
        bitmap.SetSize(width, h);
      }
      // Lets the drawing use the tree's x coordinates although the bitmap holds just the window's
      // width; y starts at 0 in each row.
      c.SetWindowOrg({window.Left, 0});
      c.SetBrushOrg(pi.BrushOrigin);
      int32_t levels = static_cast<int32_t>(lineImage.size());
      // Vertical alignment of button, images and tree-line joint.
      int32_t vAlign;
      switch (FNodeAlignment) {
        case TLTNodeAlignment::naFromBottom: vAlign = h - node->Align; break;
        case TLTNodeAlignment::naFromTop: vAlign = node->Align; break;
        default:
          if (showImages || showStateImages) {
            TImageList* list = FImages1 ? FImages1 : (FImages ? FImages : FStateImages);
            int32_t ih = list->Height();
            // Align is a percentage of the free height. Row 20, image 16 and Align 50 give 2 + 8 =
            // 10, the centre line of image, button and line joint.
            vAlign = MulDivRound(h - ih, node->Align, 100) + ih / 2;
          } else if (paint & toShowButtons) {
            vAlign = MulDivRound(h - buttonH, node->Align, 100) + buttonH / 2;
          } else {
            vAlign = MulDivRound(h, node->Align, 100);
          }
      }
      // Centres the button in the last indentation step. levels = 2, indent = 18 and width 9 give
      // 36 + 4 - 18 = 22; nearbyint rounds 4.5 to the even 4 in the default rounding mode.
      int32_t buttonX =
          levels * indent + static_cast<int32_t>(std::nearbyint((indent - buttonW) / 2.0)) - indent;
      int32_t buttonY = vAlign - buttonH / 2;
      TRect itemRect(0, 0, maxRight, h);
      bool customDraw = false;
      // A handler that sets customDraw takes over the row: cells, the after-item event and the
      // drop mark are skipped, but the row is still copied to the target.
      if (OnBeforeItemPaint) OnBeforeItemPaint(this, &c, node, itemRect, customDraw);
      if (!customDraw) {
        pi.PaintOptions = baseOptions;
        EraseNodeBackground(pi, useBackground, itemRect, true);
        TColumnIndex column = useColumns ? columns.GetFirstVisibleColumn() : NoColumn;
        pi.CellRect = TRect(0, 0, maxRight, h);
        for (;;) {
          if (useColumns) {
            if (column < 0) break;
            int32_t l = 0, r = 0;
            columns.GetColumnBounds(column, l, r);
            pi.CellRect = TRect(l, 0, r, h);
          }
          // Columns come from left to right, so the first one beyond the window ends the row.
          if (pi.CellRect.Left >= window.Right) break;
          TColumnIndex next = useColumns ? columns.GetNextVisibleColumn(column) : InvalidColumn;
          pi.Column = column;
          pi.Node = node;
          AdjustPaintCellRect(pi, next);
          bool isMain = !useColumns || column == mainColumn;
          bool skip = (options & ipMainColumnOnly) && !isMain;
          if (!skip && pi.CellRect.Right > window.Left) {
            pi.Column = column;
            pi.Position = column;
            pi.Alignment = useColumns ? columns[column]->Alignment() : FAlignment;
            pi.BidiMode = BiDiMode();
            pi.PaintOptions = baseOptions;
            // The cell under the editor is drawn without selection and content, unless
            // tsEditingForceNodeRepaint asks for both.
            bool editingCell = HasState(tsEditing) && node == FFocusedNode && (!useColumns || column == FFocusedColumn);
            bool forceRepaint = HasState(tsEditingForceNodeRepaint);
            if (editingCell && !forceRepaint) pi.PaintOptions &= ~ipSelection;
            // EraseNodeBackground has by default already painted a full row selection, and the
            // column colour would cover it.
            if (!useColumns || ((node->States & vsSelected) && (selOpts & toFullRowSelect) && (pi.PaintOptions & ipSelection)) ||
                (useColumns && (columns[column]->Options() & coParentColor)))
              pi.PaintOptions &= ~ipColumnColor;
            if (rtl) {
              if (pi.Alignment == TAlignment::taLeftJustify)
                pi.Alignment = TAlignment::taRightJustify;
              else if (pi.Alignment == TAlignment::taRightJustify)
                pi.Alignment = TAlignment::taLeftJustify;
            }
            pi.NodeWidth = DoGetNodeWidth(node, column, &c);
            // The content rectangle starts as the cell and loses margin, indentation and image
            // widths in turn; what is left is for the content and the narrow selection.
            pi.ContentRect = pi.CellRect;
            if (rtl)
              pi.ContentRect.Right -= FMargin;
            else
              pi.ContentRect.Left += FMargin;
            if (isMain) {
              if (rtl)
                pi.ContentRect.Right -= levels * indent;
              else
                pi.ContentRect.Left += levels * indent;
            }
            // The same pi serves all cells of the row, so results of the previous column are
            // cleared.
            for (TLTImageInfo& info : pi.ImageInfo) info = TLTImageInfo{};
            // Assigns the next free position and moves the content edge past the image and a gap
            // of 2: left 40 and width 16 give position 40 and a new left of 58. The calls below
            // therefore fix the order of the images. A negative index takes no room.
            auto place = [&](int32_t which, TImageList* list, int32_t index, bool ghosted) {
              TLTImageInfo& info = pi.ImageInfo[which];
              info.Index = index;
              info.Ghosted = ghosted;
              info.Images = list;
              if (index < 0 || !list) return;
              if (rtl) {
                info.XPos = pi.ContentRect.Right - list->Width();
                pi.ContentRect.Right -= list->Width() + 2;
              } else {
                info.XPos = pi.ContentRect.Left;
                pi.ContentRect.Left += list->Width() + 2;
              }
              info.YPos = vAlign - list->Height() / 2;
            };
            if (isMain && showCheckImages && node->CheckType != 0) place(iiCheck, FCheckImages, GetCheckImage(node), false);
            auto imageIndex = [&](TLTImageKind kind, TLTImageType type, bool& ghosted) {
              int32_t index = -1;
              ghosted = false;
              DoGetImageIndex(node, kind, type, column, ghosted, index);
              return index;
            };
            bool ghosted = false;
            if (showStateImages) {
              int32_t i = imageIndex(TLTImageKind::ikState, TLTImageType::itNormal, ghosted);
              place(iiState, FStateImages, i, ghosted);
            }
            bool selected = (node->States & vsSelected) != 0;
            if (FImages) {
              int32_t i = imageIndex(selected ? TLTImageKind::ikSelected : TLTImageKind::ikNormal, TLTImageType::itNormal, ghosted);
              place(iiNormal, FImages, i, ghosted);
            }
            if (FImages1) {
              int32_t i = imageIndex(selected ? TLTImageKind::ikSelected : TLTImageKind::ikNormal1, TLTImageType::itNormal1, ghosted);
              place(iiNormal1, FImages1, i, ghosted);
            }
            // Lives to the end of the cell, so the clip covers the cell's event handlers too and
            // is gone for the next column.
            TSavedDC cellDC(c);
            if (useColumns) c.IntersectClipRect(pi.CellRect);
            // Grid lines.
            if (options & ipGridLines) {
              if (!FDottedBrushBitmap) PrepareBitmaps(false, true);
              if (paint & toShowHorzGridLines) {
                int32_t l = pi.CellRect.Left, r = pi.CellRect.Right;
                if (isMain && FLineMode == TLTLineMode::lmBands) {
                  if (rtl)
                    r -= levels * indent;
                  else
                    l += levels * indent;
                  r -= 1;
                }
                c.Brush().SetColor(Color());
                c.Font().SetColor(FColors->GridLineColor());
                c.Brush().SetBitmap(FDottedBrushBitmap.get());
                DrawHorizontalLine(c, l, pi.CellRect.Bottom - 1, r - 1);
                c.Brush().SetBitmap(nullptr);
                // Taking the line's pixel off cell and content keeps selection and text from
                // painting over it.
                pi.CellRect.Bottom -= 1;
                pi.ContentRect.Bottom -= 1;
              }
              if (useColumns && (paint & toShowVertGridLines)) {
                bool lastAuto = column == columns.GetLastVisibleColumn() && (FHeader->Options() & hoAutoResize);
                if (!lastAuto) {
                  c.Brush().SetColor(Color());
                  c.Font().SetColor(FColors->GridLineColor());
                  c.Brush().SetBitmap(FDottedBrushBitmap.get());
                  DrawVerticalLine(c, pi.CellRect.Top, pi.CellRect.Right - 1, pi.CellRect.Bottom - 1);
                  c.Brush().SetBitmap(nullptr);
                  pi.CellRect.Right -= 1;
                  pi.ContentRect.Right -= 1;
                }
              }
            }
            // Line drawing used the font colour for the lines, so the tree's font is set again
            // before handlers and content see the canvas.
            c.Font().Assign(Font());
            PaintCellBackgroundAndSelection(pi, window.Left, maxRight);
            if (isMain) {
              if (paint & toShowTreeLines) PaintTreeLines(pi, vAlign, lineImage);
              if ((paint & toShowButtons) && (node->States & vsHasChildren) &&
                  !((FOptions->AutoOptions() & toAutoHideButtons) && (node->States & vsAllChildrenHidden)))
                PaintNodeButton(c, node, rtl, buttonX, buttonY, pi.CellRect);
              if (pi.ImageInfo[iiCheck].Index > 0) PaintCheckImage(pi);
            }
            PaintImage(pi, iiState, false);
            PaintImage(pi, iiNormal, true);
            PaintImage(pi, iiNormal1, true);
            c.Font().Assign(Font());
            if (!(editingCell && !forceRepaint)) DoPaintNode(pi);
            DoAfterCellPaint(c, node, column, pi.CellRect);
          }
          if (!useColumns) break;
          column = next;
        }
        if (OnAfterItemPaint) OnAfterItemPaint(this, &c, node, itemRect);
        if (node == FDropTargetNode && (paint & toShowDropmark) && (options & ipDropMark))
          DoPaintDropMark(c, node, itemRect);
      }
      if (useSelRect) PaintSelectionRectangle(c, window.Left, selRect, TRect(window.Left, 0, window.Right, h));
      // Back to the bitmap's own corner; with a shifted origin the copy from 0, 0 would read other
      // pixels.
      c.SetWindowOrg({0, 0});
      BitBlt(target, targetPoint.X, rowY, width, h, &c, 0, 0, SRCCOPY);
    }
    // Counts for skipped rows as well, which leaves a gap with ipSelectedOnly instead of moving
    // later rows up.
    rowY += h;
    if (useSelRect) {
      selRect.Top -= h;
      selRect.Bottom -= h;
    }
    node = GetNextVisible(node);
  }

  // The area below the last row.
  if (rowY < stopY) {
    // selRect and nodeTop already refer to the top of this area, as the loop moved them past the
    // last row.
    int32_t areaH = stopY - rowY;
    TBitmap area(width, areaH);
    area.SetPixelFormat(TPixelFormat::pf32bit);
    TCanvas& ac = area.Canvas();
    ac.SetWindowOrg({window.Left, 0});
    TRect r(window.Left, 0, window.Right, areaH);
    bool handled = false;
    if (OnPaintBackground) OnPaintBackground(this, &ac, r, handled);
    if (!handled) {
      if (useBackground) {
        TileBackground(*FBackground, ac, r, TPoint{0, nodeTop});
      } else if (useColumns) {
        bool grid = (options & ipGridLines) && (paint & toFullVertGridLines) && (paint & toShowVertGridLines);
        bool autoResize = (FHeader->Options() & hoAutoResize) != 0;
        TColumnIndex last = columns.GetLastVisibleColumn();
        int32_t lastRight = 0;
        for (TColumnIndex col = columns.GetFirstVisibleColumn(); col >= 0; col = columns.GetNextVisibleColumn(col)) {
          int32_t l = 0, rr = 0;
          columns.GetColumnBounds(col, l, rr);
          lastRight = rr;
          if (rr <= r.Left || l >= r.Right) continue;
          TLatticeTreeColumn* column = columns[col];
          ac.Brush().SetColor((column->Options() & coParentColor) ? Color() : column->Color());
          ac.FillRect(TRect(l, 0, rr, areaH));
          if (grid && !(col == last && autoResize)) {
            if (!FDottedBrushBitmap) PrepareBitmaps(false, true);
            ac.SetBrushOrg({window.Left & 1, nodeTop & 1});
            ac.Brush().SetColor(Color());
            ac.Font().SetColor(FColors->GridLineColor());
            ac.Brush().SetBitmap(FDottedBrushBitmap.get());
            DrawVerticalLine(ac, 0, rr - 1, areaH - 1);
            ac.Brush().SetBitmap(nullptr);
          }
        }
        if (lastRight < r.Right) {
          ac.Brush().SetColor(Color());
          ac.FillRect(TRect(std::max(lastRight, r.Left), 0, r.Right, areaH));
        }
      } else {
        ac.Brush().SetColor(Color());
        ac.FillRect(r);
      }
    }
    if (useSelRect) PaintSelectionRectangle(ac, window.Left, selRect, r);
    ac.SetWindowOrg({0, 0});
    BitBlt(target, targetPoint.X, rowY, width, areaH, &ac, 0, 0, SRCCOPY);
  }
  if (OnAfterPaint) OnAfterPaint(this, &target);
  DoStateChange(0, tsEditorsFocusIsChanging);
}

void TBaseLatticeTree::Paint() {
  TCanvas& c = Canvas();
  const TRect clip = c.ClipRect();
  if (clip.IsEmpty()) return;
  // Each part of the update region on its own: a row invalidated at the top
  // and the band uncovered at the bottom do not repaint the rows between.
  std::vector<TRect> parts;
  for (const TRect& r : FPaintRects) {
    TRect part;
    if (IntersectRect(part, r, clip)) parts.push_back(part);
  }
  if (parts.empty()) parts.push_back(clip);
  for (const TRect& update : parts) {
    // From client to tree coordinates: with FOffsetY = -100, client y 20 becomes 120.
    TRect window(update.Left - FOffsetX, update.Top - FOffsetY, update.Right - FOffsetX, update.Bottom - FOffsetY);
    PaintTree(c, window, update.TopLeft(),
              ipBackground | ipColumnColor | ipFocusRect | ipSelection | ipDropMark | ipGridLines);
  }
}

// ---- Widths ------------------------------------------------------------------------------

int32_t TBaseLatticeTree::GetContentWidth() {
  // An estimate from the rows that fit into the client height, starting at the top node, and not
  // from the whole tree.
  PLatticeNode node = GetTopNode();
  bool showRoot = (FOptions->PaintOptions() & toShowRoot) != 0;
  // A state or normal image list counts with its full width for every row, whether or not the node
  // has an image.
  int32_t fixed = 0;
  if (FStateImages) fixed += FStateImages->Width() + 2;
  if (FImages) fixed += FImages->Width() + 2;
  if (FImages1) fixed += FImages1->Width() + 2;
  int32_t best = 0;
  int32_t heights = 0;
  TCanvas* canvas = HandleAllocated() ? &Canvas() : nullptr;
  for (PLatticeNode n = node; n && heights <= ClientHeight(); n = GetNextVisibleNoInit(n)) {
    int32_t w = static_cast<int32_t>((GetNodeLevel(n) + (showRoot ? 1 : 0)) * FIndent) + fixed;
    if ((FOptions->MiscOptions() & toCheckSupport) && FCheckImages && n->CheckType != 0) w += FCheckImages->Width() + 2;
    w += DoGetNodeWidth(n, NoColumn, canvas);
    best = std::max(best, w);
    heights += n->NodeHeight;
  }
  return best + 2 * FMargin;
}

int32_t TBaseLatticeTree::GetMaxColumnWidth(TColumnIndex column) {
  bool showRoot = (FOptions->PaintOptions() & toShowRoot) != 0;
  bool isMain = !FHeader->UseColumns() || column == FHeader->MainColumn();
  TCanvas* canvas = HandleAllocated() ? &Canvas() : nullptr;
  int32_t best = 0;
  // Unlike GetContentWidth this visits every visible node of the tree, so the cost grows with the
  // tree.
  for (PLatticeNode n = GetFirstVisible(); n; n = GetNextVisible(n)) {
    int32_t w = 2 * FMargin;
    if (isMain) {
      w += static_cast<int32_t>((GetNodeLevel(n) + (showRoot ? 1 : 0)) * FIndent);
      if ((FOptions->MiscOptions() & toCheckSupport) && FCheckImages && n->CheckType != 0)
        w += FCheckImages->Width() + 2;
    }
    auto add = [&](TImageList* list, TLTImageKind kind, TLTImageType type) {
      if (!list) return;
      bool ghosted = false;
      int32_t index = -1;
      DoGetImageIndex(n, kind, type, column, ghosted, index);
      // Here an image counts if the node has one, not merely because the list exists.
      if (index >= 0) w += list->Width() + 2;
    };
    add(FImages, TLTImageKind::ikNormal, TLTImageType::itNormal);
    add(FImages1, TLTImageKind::ikNormal1, TLTImageType::itNormal1);
    add(FStateImages, TLTImageKind::ikState, TLTImageType::itNormal);
    w += DoGetNodeWidth(n, column, canvas);
    best = std::max(best, w);
  }
  // Room for the grid line, which PaintTree takes from the cell.
  if (FOptions->PaintOptions() & toShowVertGridLines) best += 1;
  return best;
}

// ---- Border ----------------------------------------------------------------------------------

void TBaseLatticeTree::SetHighlighted(bool value) {
  if (value == FHighlighted) return;
  FHighlighted = value;
  if (value) {
    // Saved just on the change from off to on. A second call returns above; otherwise it would
    // save the 1 set here and lose the real width.
    FSavedBorderWidth = BorderWidth();
    SetBorderWidth(1);
  } else {
    // Leaving the highlight also ends the stronger one, so the two flags cannot disagree.
    FHighlightSelected = false;
    SetBorderWidth(FSavedBorderWidth);
  }
  if (HandleAllocated()) RedrawWindow(Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME);
}

void TBaseLatticeTree::SetHighlightSelected(bool value) {
  if (value == FHighlightSelected) return;
  if (value) {
    // First, because it saves the original width and sets 1, which is then raised to 2. Starting
    // at 3, the widths go 3, 1, 2, and back to 1 and 3 as the flags are cleared in turn.
    SetHighlighted(true);
    FHighlightSelected = true;
    SetBorderWidth(2);
  } else {
    FHighlightSelected = false;
    SetBorderWidth(FHighlighted ? 1 : FSavedBorderWidth);
  }
  if (HandleAllocated()) RedrawWindow(Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME);
}

void TBaseLatticeTree::PaintBorder(TCanvas& dc) {
  TRect r(0, 0, Width(), Height());
  if (FBorderStyle == TBorderStyle::bsSingle) {
    if (Ctl3D()) {
      int32_t ex = GetSystemMetrics(SM_CXEDGE), ey = GetSystemMetrics(SM_CYEDGE);
      r = TRect(r.Left + ex, r.Top + ey, r.Right - ex, r.Bottom - ey);
    } else {
      r = TRect(r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1);
    }
  }
  TColor ring = FColors->BorderColor();
  // Highlighting replaces the bevel as well as the colour; the red ring then starts where the
  // bevel would be.
  if (FHighlighted || FHighlightSelected) {
    ring = clRed;
  } else if (BevelKind() != TBevelKind::bkNone) {
    uint32_t edge = 0;
    if (BevelInner() == TBevelCut::bvLowered) edge |= BDR_SUNKENINNER;
    if (BevelInner() == TBevelCut::bvRaised) edge |= BDR_RAISEDINNER;
    if (BevelOuter() == TBevelCut::bvLowered) edge |= BDR_SUNKENOUTER;
    if (BevelOuter() == TBevelCut::bvRaised) edge |= BDR_RAISEDOUTER;
    uint32_t flags = 0;
    TBevelEdges edges = BevelEdges();
    if (edges & beLeft) flags |= BF_LEFT;
    if (edges & beTop) flags |= BF_TOP;
    if (edges & beRight) flags |= BF_RIGHT;
    if (edges & beBottom) flags |= BF_BOTTOM;
    if (BevelKind() == TBevelKind::bkSoft) flags |= BF_SOFT;
    if (BevelKind() == TBevelKind::bkFlat) flags |= BF_FLAT;
    TRect e = r;
    DrawEdge(dc, e, edge, flags);
    // One pixel for the inner and one for the outer bevel, taken off at the sides that have an
    // edge.
    int32_t bw = (BevelInner() != TBevelCut::bvNone ? 1 : 0) + (BevelOuter() != TBevelCut::bvNone ? 1 : 0);
    if (edges & beLeft) r.Left += bw;
    if (edges & beTop) r.Top += bw;
    if (edges & beRight) r.Right -= bw;
    if (edges & beBottom) r.Bottom -= bw;
  }
  int32_t bw = BorderWidth();
  if (bw <= 0) return;
  TRect inner(r.Left + bw, r.Top + bw, r.Right - bw, r.Bottom - bw);
  TSavedDC saved(dc);
  dc.IntersectClipRect(r);
  // With the inside excluded, one fill of r colours the ring and leaves the client area alone.
  // Size 100 by 50 and width 2, without other edges, keep 2, 2, 98, 48 free.
  dc.ExcludeClipRect(inner);
  FillRect(dc, r, ring);
}

}  // namespace treeview
