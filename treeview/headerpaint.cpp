// Painting of the header row: cell backgrounds by style, glyphs, captions,
// sort glyphs, drop marks and search buttons, composed in one bitmap.
#include <algorithm>

#include "platform/gui/winapi.h"
#include "platform/text.h"
#include "treeview/basetree.h"
#include "treeview/header.h"
#include "treeview/resources.h"

namespace treeview {

using namespace platform::gui;

namespace {

// Ties a SaveDC/RestoreDC pair to a scope, so clipping set inside it ends with the scope, even
// when the loop in PaintHeader leaves through continue. Nested instances restore in reverse order,
// as the DC's save stack requires.
class TSavedState {
 public:
  explicit TSavedState(TCanvas& c) : FCanvas(c), FId(c.SaveDC()) {}
  ~TSavedState() { FCanvas.RestoreDC(FId); }

 private:
  TCanvas& FCanvas;
  int32_t FId;
};

// The edge and flags arguments of one DrawEdge call; PaintHeader picks a set of them once per
// header style.
struct TEdgeStyle {
  uint32_t Edge;
  uint32_t Flags;
};

// Packs red into the lowest byte and blue into the third: Rgb(222, 223, 216) gives 0xD8DFDE. Each
// part must be within 0..255, or its bits spill into the next colour.
constexpr TColor Rgb(int r, int g, int b) { return static_cast<TColor>(r | (g << 8) | (b << 16)); }

// Draws a connected polyline. The list needs at least one point, because the first is read
// unchecked. LineTo leaves out its end pixel, so callers pass an end one pixel beyond the last one
// they want painted.
void Line(TCanvas& c, std::initializer_list<TPoint> points, TColor colour) {
  c.Pen().SetColor(colour);
  auto it = points.begin();
  c.MoveTo(it->X, it->Y);
  for (++it; it != points.end(); ++it) c.LineTo(it->X, it->Y);
}

// The caption, shortened with the ellipsis when it is too wide; embossed when disabled.
void DrawCaption(TCanvas& c, const std::u16string& caption, TRect bounds, bool enabled, bool hot, uint32_t format,
                 TColor hotColour, TColor fontColour) {
  bool rtl = (format & DT_RTLREADING) != 0;
  std::u16string text = caption;
  if (c.TextWidth(std::u16string_view(text)) > bounds.Width())
    text = ShortenString(c, text, bounds.Width(), rtl);
  // The caption goes through the system code page.
  std::u16string shown = platform::Cp1252ToUtf16(platform::Utf16ToCp1252(text));
  // Without a transparent background the second DrawText of a disabled caption would erase parts
  // of the first, and the caption would cover the cell's background.
  c.SetBkMode(TRANSPARENT);
  if (enabled) {
    c.Font().SetColor(hot ? hotColour : fontColour);
    DrawText(c, std::u16string_view(shown), bounds, format);
  } else {
    // The light copy, one pixel right and down, has to come first; the dark copy then covers it
    // except for the rim that gives the embossed look.
    TRect shifted(bounds.Left + 1, bounds.Top + 1, bounds.Right + 1, bounds.Bottom + 1);
    c.Font().SetColor(clBtnHighlight);
    DrawText(c, std::u16string_view(shown), shifted, format);
    c.Font().SetColor(clBtnShadow);
    DrawText(c, std::u16string_view(shown), bounds, format);
  }
}

}  // namespace

// The XP look of a header cell.
void DrawXPButton(TCanvas& c, const TRect& r, bool hot, bool pressed, bool splitter) {
  // Pressed wins over hot, here and in the edges below. The splitter is drawn in the idle state
  // only.
  c.Brush().SetColor(pressed ? Rgb(222, 223, 216) : (hot ? Rgb(250, 248, 243) : Rgb(235, 234, 219)));
  c.FillRect(r);
  if (splitter && !hot && !pressed) {
    Line(c, {{r.Right - 2, r.Top + 3}, {r.Right - 2, r.Bottom - 5}}, Rgb(199, 197, 178));
    Line(c, {{r.Right - 1, r.Top + 3}, {r.Right - 1, r.Bottom - 5}}, clWhite);
  }
  if (pressed) {
    Line(c, {{r.Left, r.Top}, {r.Left, r.Bottom - 1}, {r.Right - 1, r.Bottom - 1}, {r.Right - 1, r.Top - 1}},
         Rgb(165, 165, 151));
    Line(c, {{r.Left + 1, r.Bottom - 2}, {r.Left + 1, r.Top}, {r.Right - 1, r.Top}}, Rgb(193, 194, 184));
    Line(c, {{r.Left + 2, r.Bottom - 2}, {r.Left + 2, r.Top + 1}, {r.Right - 1, r.Top + 1}}, Rgb(208, 209, 201));
  } else if (hot) {
    TImageList* u = UtilityImages();
    int32_t y = r.Bottom - 3;
    // The strip pieces are the top rows of their images, drawn with their
    // transparency (the key colour of the list stays out).
    auto piece = [&](int32_t index, int32_t x, int32_t width) {
      // The clip keeps just three rows of the image. It has to be undone after each piece, since
      // IntersectClipRect can only narrow the region and the next piece lies beside this one.
      TSavedState saved(c);
      c.IntersectClipRect(TRect(x, y, x + width, y + 3));
      u->Draw(c, x, y, index);
    };
    if (r.Width() > 32) {
      piece(6, r.Left, 16);
      for (int32_t x = r.Left + 16; x + 16 < r.Right - 16; x += 16) piece(7, x, 16);
      piece(8, r.Right - 16, 16);
    } else {
      // The two end pieces may overlap here, so the left one is drawn second and cut to half the
      // width. In a cell 20 wide at 0 the right piece covers 4..20, then the left one takes 0..10.
      piece(8, r.Right - 16, 16);
      piece(6, r.Left, r.Width() / 2);
    }
  } else {
    Line(c, {{r.Left, r.Bottom - 3}, {r.Right, r.Bottom - 3}}, Rgb(224, 222, 207));
    Line(c, {{r.Left, r.Bottom - 2}, {r.Right, r.Bottom - 2}}, Rgb(213, 210, 195));
    Line(c, {{r.Left, r.Bottom - 1}, {r.Right, r.Bottom - 1}}, Rgb(203, 199, 184));
  }
}

// Without a tree, or with an empty header rectangle, the cell is built from 0 and the header's own
// height, so it still has a usable height. Right is taken from the already moved Left, which makes
// the result exactly FWidth wide.
TRect TLatticeTreeColumn::GetRect() const {
  TBaseLatticeTree* tree = Tree();
  TRect h = tree ? tree->HeaderRect() : TRect();
  if (h.IsEmpty() && FOwner && FOwner->Header()) h = TRect(0, 0, 0, static_cast<int32_t>(FOwner->Header()->Height()));
  h.Left += FLeft;
  h.Right = h.Left + FWidth;
  return h;
}

// Depends on the rectangle ComputeHeaderLayout stored last, so the answer is empty until the cell
// has been laid out with a button. With both arguments 0 it isn't the stored rectangle but a
// larger hit zone spanning nearly the whole header height: a stored (80, 4, 95, 19) in a header 22
// high gives (76, 1, 97, 21).
TRect TLatticeTreeColumn::SearchButtonRect(int32_t dx, int32_t dy) const {
  if (FSearchButtonRect.IsEmpty()) return TRect();
  TRect r = FSearchButtonRect;
  if (dx != 0 || dy != 0) return TRect(r.Left - dx, r.Top - dy, r.Right + dx, r.Bottom + dy);
  TRect h = GetRect();
  return TRect(r.Left - 4, h.Top + 1, r.Right + 2, h.Bottom - 1);
}

// Works in three steps: measure the parts, give each a wished position in coordinates local to the
// cell, then clamp them in the order sort glyph, header glyph, caption, each narrowing what is
// left for the next. Only the results are moved by client.Left and client.Top. It also replaces
// FSearchButtonRect, so each call changes what SearchButtonRect answers afterwards.
void TLatticeTreeColumn::ComputeHeaderLayout(TCanvas& canvas, const TRect& client, bool withGlyph, bool withSort,
                                             bool withSearch, TPoint& glyphPos, TPoint& sortPos, TPoint& searchPos,
                                             TRect& textBounds) {
  glyphPos = sortPos = searchPos = TPoint{0, 0};
  textBounds = TRect();
  FSearchButtonRect = TRect();
  TLTHeader* header = FOwner ? FOwner->Header() : nullptr;
  TImageList* images = header ? header->Images() : nullptr;
  // Parts that aren't shown get size 0, so most of the sums below need no separate case for them.
  TSize G{withGlyph && images ? images->Width() : 0, withGlyph && images ? images->Height() : 0};
  if (!images) withGlyph = false;
  TSize S{withSort ? 16 : 0, withSort ? 16 : 0};
  TSize B{withSearch ? 16 : 0, withSearch ? 16 : 0};
  bool caption = !FText.empty();
  TSize T{0, 0};
  if (caption) {
    T = canvas.TextExtent(std::u16string_view(FText));
    T.cx += 2;
  }
  if (!caption && !withGlyph && !withSort && !withSearch) return;
  int32_t W = client.Width(), H = client.Height();
  // The gap next to the caption vanishes together with the caption, while gaps around the glyphs
  // keep using FSpacing.
  int32_t Sp = caption ? FSpacing : 0;
  int32_t M = FMargin;
  // Every mode other than bdLeftToRight counts as right to left. It swaps left and right alignment
  // and puts the sort glyph on the other side of the content.
  bool rtl = FBiDiMode != TBiDiMode::bdLeftToRight;
  TAlignment alignment = FAlignment;
  if (rtl) {
    if (alignment == TAlignment::taLeftJustify)
      alignment = TAlignment::taRightJustify;
    else if (alignment == TAlignment::taRightJustify)
      alignment = TAlignment::taLeftJustify;
  }
  int32_t sortY = (H - S.cy) / 2, searchY = (H - B.cy) / 2;
  // Also true without a glyph, so a lone caption is centred vertically like one beside a glyph.
  bool side = !withGlyph || FLayout == TLTHeaderColumnLayout::blGlyphLeft ||
              FLayout == TLTHeaderColumnLayout::blGlyphRight;
  bool glyphLeft = withGlyph && FLayout == TLTHeaderColumnLayout::blGlyphLeft;
  bool glyphRight = withGlyph && FLayout == TLTHeaderColumnLayout::blGlyphRight;
  int32_t glyphX = 0, glyphY = 0, textX = 0, textY = 0, sortX = 0;
  // A sort glyph on its own is centred whatever the alignment says.
  if (withSort && !caption && !withGlyph) {
    sortX = (W - S.cx) / 2;
  } else {
    if (side) {
      glyphY = (H - G.cy) / 2;
      textY = (H - T.cy) / 2;
    } else {
      // Glyph, gap and caption are centred as one block. With H 40, a glyph 16 high, a caption 13
      // high and a gap of 4, c is 3; with blGlyphTop the glyph starts at 3 and the caption at 23.
      int32_t c = (H - G.cy - T.cy - Sp) / 2;
      if (FLayout == TLTHeaderColumnLayout::blGlyphTop) {
        glyphY = c;
        textY = c + G.cy + Sp;
      } else {
        textY = c;
        glyphY = c + T.cy + Sp;
      }
    }
    if (alignment == TAlignment::taLeftJustify) {
      // x is a cursor moving right from the margin. With margin and spacing 4, a left glyph 16
      // wide and T.cx 32, the glyph lands at 4, the caption at 24 and the sort glyph at 60.
      int32_t x = M;
      if (rtl && withSort) {
        sortX = x;
        x += S.cx + FSpacing;
      }
      if (side) {
        if (glyphLeft) {
          glyphX = x;
          x += G.cx + FSpacing;
        }
        textX = x;
        x += T.cx + Sp;
        if (glyphRight) {
          glyphX = x;
          x += G.cx + FSpacing;
        }
      } else {
        textX = x;
        if (!withGlyph) {
          x += T.cx + Sp;
        } else {
          // The glyph is centred in the cell but never placed left of the cursor, which may
          // already have passed a sort glyph. The cursor then continues behind whichever of
          // caption and glyph reaches further right.
          glyphX = std::max(x, (W - G.cx) / 2);
          x = std::max(textX + T.cx + Sp, glyphX + G.cx + FSpacing);
        }
      }
      if (!rtl && withSort) sortX = x;
    } else if (alignment == TAlignment::taCenter) {
      if (side) {
        // The sort glyph isn't part of the centred width; it is attached to the content's outer
        // side below. With W 100, no header glyph, T.cx 32 and a gap of 4, the caption starts at
        // 32 and the sort glyph at 68.
        int32_t x = (W - G.cx - Sp - T.cx) / 2;
        if (glyphLeft) {
          glyphX = x;
          x += G.cx + Sp;
        }
        textX = x;
        x += T.cx + Sp;
        if (glyphRight) glyphX = x;
      } else {
        glyphX = (W - G.cx) / 2;
        textX = (W - T.cx) / 2;
        if (withSort) {
          // Stacked content gives way by half the sort glyph's width, 8 pixels.
          glyphX -= S.cx / 2;
          textX -= S.cx / 2;
        }
      }
      int32_t contentLeft = textX, contentRight = textX + T.cx;
      if (withGlyph) {
        contentLeft = std::min(contentLeft, glyphX);
        contentRight = std::max(contentRight, glyphX + G.cx);
      }
      sortX = rtl ? contentLeft - FSpacing - S.cx : contentRight + FSpacing;
    } else {
      // The mirror of the left-aligned case: r moves inwards from the right margin. With W 100,
      // margin and spacing 4 and T.cx 32, the sort glyph lands at 80 and the caption at 44.
      int32_t r = W - M;
      if (!rtl && withSort) {
        r -= S.cx;
        sortX = r;
        r -= FSpacing;
      }
      if (side) {
        if (glyphRight) {
          glyphX = r - G.cx;
          r = glyphX - FSpacing;
        }
        textX = r - T.cx;
        r -= T.cx + Sp;
        if (glyphLeft) {
          glyphX = r - G.cx;
          r = glyphX - FSpacing;
        }
      } else {
        textX = r - T.cx;
        if (!withGlyph) {
          r = textX - Sp;
        } else {
          glyphX = (W - G.cx) / 2;
          // Moves the centred glyph left when it would come too close to r, which already lies
          // left of a sort glyph.
          if (glyphX + G.cx + FSpacing > r) glyphX = r - G.cx - FSpacing;
          r = std::min(textX - Sp, glyphX - FSpacing);
        }
      }
      if (rtl && withSort) sortX = r - S.cx;
    }
  }
  // In a cell too narrow for everything the caption gives way first. With W 30, margin and spacing
  // 4 and a sort glyph wished at 60, the glyph moves to 10 and rightLimit becomes 6, which leaves
  // a caption starting at 4 just two pixels.
  int32_t leftLimit = M, rightLimit = W - M;
  if (withSort) {
    if (!rtl) {
      if (sortX + S.cx > rightLimit) sortX = rightLimit - S.cx;
      rightLimit = sortX - FSpacing;
      if (sortX < leftLimit) sortX = leftLimit;
    } else {
      leftLimit = sortX + S.cx + FSpacing;
    }
    sortPos = TPoint{client.Left + sortX, client.Top + sortY};
  }
  if (withGlyph) {
    if (glyphX + G.cx > rightLimit) glyphX = rightLimit - G.cx;
    // Only a glyph beside the caption takes space from it; one above or below leaves the
    // horizontal limits alone.
    if (FLayout == TLTHeaderColumnLayout::blGlyphRight) rightLimit = glyphX - FSpacing;
    if (glyphX < leftLimit) glyphX = leftLimit;
    if (FLayout == TLTHeaderColumnLayout::blGlyphLeft) leftLimit = glyphX + G.cx + FSpacing;
    glyphPos = TPoint{client.Left + glyphX, client.Top + glyphY};
  }
  if (caption) {
    textX = std::max(textX, leftLimit);
    TRect t(textX, textY, textX + T.cx, textY + T.cy);
    t.Right = std::min(t.Right, rightLimit);
    textBounds = TRect(t.Left + client.Left, t.Top + client.Top, t.Right + client.Left, t.Bottom + client.Top);
  }
  if (withSearch) {
    // Leaving here keeps the stored rectangle empty, and that is how PaintHeader and
    // SearchButtonRect learn that the cell has no button. Right-to-left cells and cells narrower
    // than 16 pixels end up here.
    if (rtl || client.Width() < B.cx) return;
    // The button sits at the right edge without narrowing the caption, so the two can overlap;
    // PaintHeader draws the button later and it ends up on top.
    int32_t x = client.Right - B.cx, y = client.Top + searchY;
    searchPos = TPoint{x, y};
    FSearchButtonRect = TRect(x, y, x + B.cx - 1, y + B.cy - 1);
  }
}

// Composes the row in FHeaderBitmap and copies just r to dc at the end. For each visible column in
// position order it asks the application which elements it paints, draws the background, clips to
// the cell, lays out the content, draws the remaining elements and finally hands the requested
// ones to the application.
void TLatticeTreeColumns::PaintHeader(TCanvas& dc, const TRect& r, int32_t hOffset, int32_t) {
  if (!FHeader) return;
  TBaseLatticeTree* tree = FHeader->Treeview();
  TRect headerRect = tree ? tree->HeaderRect() : TRect();
  // The bitmap shares its coordinates with r, so it has to reach at least r.Right. That lets the
  // final copy use the same rectangle for source and target.
  int32_t width = std::max(std::max(headerRect.Right, r.Width()), r.Right);
  int32_t height = headerRect.IsEmpty() ? r.Bottom : headerRect.Bottom;
  if (width <= 0 || height <= 0) return;
  if (!FHeaderBitmap) FHeaderBitmap = std::make_unique<TBitmap>();
  if (FHeaderBitmap->Width() != width || FHeaderBitmap->Height() != height) FHeaderBitmap->SetSize(width, height);
  TCanvas& c = FHeaderBitmap->Canvas();
  // Has to happen before the cells are laid out, because ComputeHeaderLayout measures captions
  // with this canvas. DrawCaption changes the canvas font's colour, so the caption colour is read
  // from the header's font instead.
  c.Font().Assign(FHeader->Font());
  bool designing = tree && tree->Designing();
  bool ownerDraw = (FHeader->Options() & hoOwnerDraw) && tree && !designing;
  // Advanced drawing needs both handlers and takes precedence over OnHeaderDraw. At design time
  // neither is used.
  bool advanced = ownerDraw && tree->OnHeaderDrawQueryElements && tree->OnAdvancedHeaderDraw;
  bool plain = ownerDraw && tree->OnHeaderDraw && !advanced;
  TEdgeStyle normal{}, pressed{}, hotPlate{};
  switch (FHeader->Style()) {
    case TLTHeaderStyle::hsThickButtons:
      normal = {EDGE_RAISED, 0x380B};
      pressed = {EDGE_RAISED, 0x780F};
      break;
    case TLTHeaderStyle::hsFlatButtons:
      normal = {BDR_RAISEDINNER, 0x280B};
      pressed = {BDR_SUNKENOUTER, 0x280F};
      break;
    default:
      normal = {BDR_RAISEDINNER, 0x380F};
      pressed = {BDR_SUNKENOUTER, 0x280F};
      hotPlate = {BDR_RAISEDINNER, 0x280B};
      break;
  }
  // When the content is taller than the client area in a right-to-left tree, the row starts
  // further right by the width of a vertical scroll bar.
  if (tree && tree->UseRightToLeftAlignment() && tree->ClientHeight() < tree->RangeY())
    hOffset += GetSystemMetrics(SM_CXVSCROLL);
  // Background.
  THeaderPaintInfo info;
  info.TargetCanvas = &c;
  bool backgroundDone = false;
  if (advanced) {
    THeaderPaintElements elements = 0;
    // This query concerns the whole row, so handlers get it with Column still null.
    info.PaintRectangle = r;
    tree->OnHeaderDrawQueryElements(FHeader, info, elements);
    if (elements & hpeBackground) {
      tree->OnAdvancedHeaderDraw(FHeader, info, hpeBackground);
      backgroundDone = true;
    }
  }
  if (!backgroundDone) {
    if (FHeader->Style() == TLTHeaderStyle::hsXPStyle) {
      DrawXPButton(c, headerRect.IsEmpty() ? r : headerRect, false, false, false);
    } else {
      c.Brush().SetColor(FHeader->Background());
      c.FillRect(r);
    }
  }
  bool rightBorder = !(FHeader->Style() != TLTHeaderStyle::hsThickButtons && (FHeader->Options() & hoAutoResize) &&
                       tree && tree->BevelKind() != TBevelKind::bkNone);
  TImageList* utilities = UtilityImages();
  // Running right edge of the cells; hidden columns don't advance it. With hOffset -30 and widths
  // 50 and 80, the cells span -30..20 and 20..100 relative to r.Left.
  int32_t right = r.Left + hOffset;
  TColumnIndex lastPosition = Count() - 1;
  for (size_t position = 0; position < FPositionMap.size(); ++position) {
    TColumnIndex index = FPositionMap[position];
    // Each map entry must be a valid index into FItems; nothing is checked here.
    TLatticeTreeColumn* column = FItems[static_cast<size_t>(index)].get();
    if (!column->Visible()) continue;
    TRect cell(right, r.Top, right + column->Width(), r.Bottom);
    right = cell.Right;
    // Cells left of r are skipped but still counted in right. The first one beyond r ends the
    // loop, as later cells lie further right still.
    if (cell.Right <= r.Left) continue;
    if (cell.Left > r.Right) break;
    THeaderPaintInfo pi;
    pi.TargetCanvas = &c;
    pi.Column = column;
    TLTColumnOptions o = column->Options();
    pi.IsHoverIndex = index == HotColumn && (FHeader->Options() & hoHotTrack) && (o & coEnabled);
    pi.IsDownIndex = index == PressedColumn;
    // The dragged column never shows a mark on itself.
    pi.DropMark = ((o & coShowDropMark) && index == DropTarget && index != DragIndex)
                      ? (DropBefore ? TLTDropMarkMode::dmmLeft : TLTDropMarkMode::dmmRight)
                      : TLTDropMarkMode::dmmNone;
    pi.IsEnabled = (o & coEnabled) && (!tree || tree->Enabled());
    pi.ShowHeaderGlyph = (FHeader->Options() & hoShowImages) && FHeader->Images() && column->ImageIndex() >= 0;
    pi.ShowSortGlyph = index == FHeader->SortColumn() && (FHeader->Options() & hoShowSortGlyphs);
    pi.ShowSearchButton = (o & coShowSearchBtn) != 0;
    pi.PaintRectangle = cell;
    THeaderPaintElements requested = 0;
    // A vsOwnerDraw column is left to OnHeaderDraw only while plain holds; otherwise it is painted
    // like a text column.
    bool ownerCell = column->Style() == TLatticeTreeColumnStyle::vsOwnerDraw && plain;
    if (!ownerCell) {
      // The query comes before the layout, so PaintRectangle is the full cell while the glyph
      // positions and TextRectangle are still unset. Without advanced drawing requested stays 0
      // and every element gets its standard painting.
      if (advanced) tree->OnHeaderDrawQueryElements(FHeader, pi, requested);
      bool border = rightBorder || static_cast<TColumnIndex>(position) != lastPosition;
      uint32_t borderFlag = border ? BF_RIGHT : 0;
      if (requested & hpeBackground) {
        tree->OnAdvancedHeaderDraw(FHeader, pi, hpeBackground);
      } else if (FHeader->Style() == TLTHeaderStyle::hsXPStyle) {
        DrawXPButton(c, pi.PaintRectangle, pi.IsHoverIndex, pi.IsDownIndex, border);
      } else if (pi.IsDownIndex) {
        DrawEdge(c, pi.PaintRectangle, pressed.Edge, pressed.Flags);
      } else if (FHeader->Style() == TLTHeaderStyle::hsPlates && pi.IsHoverIndex && (o & coAllowClick) &&
                 (o & coEnabled)) {
        DrawEdge(c, pi.PaintRectangle, hotPlate.Edge, hotPlate.Flags | borderFlag);
      } else {
        DrawEdge(c, pi.PaintRectangle, normal.Edge, normal.Flags | borderFlag);
      }
    }
    // Keeps captions and glyphs from running into neighbouring cells or out of r. It lasts until
    // the end of this pass of the loop.
    TSavedState clip(c);
    c.IntersectClipRect(TRect(std::max(cell.Left, r.Left), cell.Top, std::min(cell.Right, r.Right), cell.Bottom));
    pi.PaintRectangle = cell;
    if (ownerCell) {
      tree->OnHeaderDraw(FHeader, &c, column, pi.PaintRectangle, pi.IsHoverIndex, pi.IsDownIndex, pi.DropMark);
      continue;
    }
    // Leaves two pixels on each side for the edges: a cell of 50 by 22 has 46 by 18 for its
    // content.
    TRect content(cell.Left + 2, cell.Top + 2, cell.Right - 2, cell.Bottom - 2);
    pi.PaintRectangle = content;
    uint32_t format = DT_NOPREFIX;
    if (column->BiDiMode() != TBiDiMode::bdLeftToRight) format |= DT_RTLREADING;
    column->ComputeHeaderLayout(c, content, pi.ShowHeaderGlyph, pi.ShowSortGlyph, pi.ShowSearchButton, pi.GlyphPos,
                                pi.SortGlyphPos, pi.SearchButtonPos, pi.TextRectangle);
    // The content of a pressed cell moves one pixel right and down. The stored search rectangle
    // stays put, so the hit zone doesn't move with it.
    if (pi.IsDownIndex) {
      for (TPoint* p : {&pi.GlyphPos, &pi.SortGlyphPos, &pi.SearchButtonPos}) {
        p->X += 1;
        p->Y += 1;
      }
      pi.TextRectangle = TRect(pi.TextRectangle.Left + 1, pi.TextRectangle.Top + 1, pi.TextRectangle.Right + 1,
                               pi.TextRectangle.Bottom + 1);
    }
    TImageList* images = FHeader->Images();
    // In left-to-right cells the sort glyph wins when space is short. A header glyph 16 wide at 6
    // needs the sort glyph at 22 or beyond, otherwise it isn't drawn. ShowHeaderGlyph implies that
    // images isn't null.
    if (pi.ShowHeaderGlyph && !(requested & hpeHeaderGlyph) &&
        (!pi.ShowSortGlyph || column->BiDiMode() != TBiDiMode::bdLeftToRight ||
         pi.SortGlyphPos.X >= pi.GlyphPos.X + images->Width()))
      images->Draw(c, pi.GlyphPos.X, pi.GlyphPos.Y, column->ImageIndex(), pi.IsEnabled);
    if (!column->Text().empty() && !(requested & hpeText))
      DrawCaption(c, column->Text(), pi.TextRectangle, pi.IsEnabled,
                  pi.IsHoverIndex && (FHeader->Options() & hoHotTrack), format,
                  tree ? tree->Colors().HeaderHotColor() : clBtnText, FHeader->Font().Color());
    if (pi.ShowSortGlyph && !(requested & hpeSortGlyph)) {
      int32_t glyph = FHeader->SortDirection() == TSortDirection::sdAscending ? 3 : 2;
      utilities->Draw(c, pi.SortGlyphPos.X, pi.SortGlyphPos.Y, glyph);
    }
    if (pi.ShowSearchButton && !column->StoredSearchButtonRect().IsEmpty()) {
      TBitmap& button = SearchButtonBitmap();
      TImageList once(nullptr, button.Width(), button.Height());
      // The button's top left pixel serves as its transparent colour.
      once.AddMasked(button, button.Canvas().Pixel(0, 0));
      once.Draw(c, pi.SearchButtonPos.X, pi.SearchButtonPos.Y, 0);
    }
    // Comes after caption and glyphs so that the mark stays visible above them.
    if (pi.DropMark != TLTDropMarkMode::dmmNone && !(requested & hpeDropMark)) {
      int32_t y = (pi.PaintRectangle.Top + pi.PaintRectangle.Bottom - utilities->Height()) / 2;
      if (pi.DropMark == TLTDropMarkMode::dmmLeft)
        utilities->Draw(c, pi.PaintRectangle.Left, y, 0);
      else
        utilities->Draw(c, pi.PaintRectangle.Right - 16, y, 1);
    }
    // The background was already handed over before the clipping. The other requested elements go
    // out in a single call, with the final positions including the pressed shift, and the saved
    // state undoes DC changes the handler makes.
    THeaderPaintElements rest = requested & ~hpeBackground;
    if (rest) {
      TSavedState state(c);
      tree->OnAdvancedHeaderDraw(FHeader, pi, rest);
    }
  }
  // Only r has been composed in this pass; the rest of the bitmap may hold older content and must
  // not be copied.
  dc.CopyRect(r, c, r);
}

}  // namespace treeview
