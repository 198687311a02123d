/*
 * Paints the classic parts of edit and button controls straight onto a caller's canvas, and edits
 * the bytes of a PNG in memory. Frames are built in layers: DrawFrameSides calls DrawFrameBorder,
 * which leaves its bevel style to DrawBevelLines, and each layer hands the rectangle left inside
 * to the next through inner. The button painters draw a face first and finish with DrawTriangle
 * for the arrow. What they share is the canvas state, so the exported painters put back the pen,
 * brush or font colours they change, while the local helper RaisedFace leaves that to its callers.
 */
#include "uikit/drawing.h"

#include <algorithm>

namespace uikit {

using namespace platform::gui;

void DrawBevelLines(TCanvas& canvas, const TRect& rect, TColor topLeftColor, TRect& inner, uint8_t sides,
                    int32_t count, TColor bottomRightColor) {
  TRect r = rect;
  TColor pen = canvas.Pen().Color();
  // The loop ends once no area is left, so a large count does no harm: with all four sides, a 4 by
  // 4 rectangle is used up after two passes.
  for (int32_t i = 0; i < count && r.Right > r.Left && r.Bottom > r.Top; ++i) {
    canvas.Pen().SetColor(topLeftColor);
    if (sides & 1) {
      // LineTo leaves out its end point, so the line aims at Top - 1 to colour the pixel at Top as
      // well.
      canvas.MoveTo(r.Left, r.Bottom - 1);
      canvas.LineTo(r.Left, r.Top - 1);
    }
    if (sides & 2) {
      canvas.MoveTo(r.Left, r.Top);
      canvas.LineTo(r.Right, r.Top);
    }
    // The second colour is drawn later and so takes the shared top-right and bottom-left corner
    // pixels when all sides are on.
    canvas.Pen().SetColor(bottomRightColor);
    if (sides & 4) {
      canvas.MoveTo(r.Right - 1, r.Top);
      canvas.LineTo(r.Right - 1, r.Bottom);
    }
    if (sides & 8) {
      canvas.MoveTo(r.Left, r.Bottom - 1);
      canvas.LineTo(r.Right, r.Bottom - 1);
    }
    // Just the sides that were drawn move inwards. With sides 2 and count 3, Top grows by 3 and
    // the other edges stay put.
    if (sides & 1) ++r.Left;
    if (sides & 2) ++r.Top;
    if (sides & 4) --r.Right;
    if (sides & 8) --r.Bottom;
  }
  canvas.Pen().SetColor(pen);
  inner = r;
}

TRect DrawFrameBorder(TCanvas& canvas, const TRect& rect, bool visible, TRect& inner, int32_t count, TColor color,
                      uint8_t style) {
  // Set before the early return, so a caller can go on laying out with inner even when no frame is
  // drawn.
  inner = rect;
  if (!visible || color == clNone || style == 0) return inner;
  uint32_t copyMode = canvas.CopyMode();
  TColor brush = canvas.Brush().Color();
  if (style == 1) {
    canvas.Brush().SetColor(color);
    canvas.FrameRect(rect);
    inner = TRect(rect.Left + 2, rect.Top + 2, rect.Right - 2, rect.Bottom - 2);
  } else {
    // Passing one colour twice turns the bevel into a plain frame. A count of 0 still gives one
    // line: (0, 0, 20, 10) leaves (1, 1, 19, 9).
    DrawBevelLines(canvas, rect, color, inner, 15, std::max(count, 1), color);
  }
  canvas.SetCopyMode(copyMode);
  canvas.Brush().SetColor(brush);
  return inner;
}

void DrawFrameSides(TCanvas& canvas, const TRect& rect, bool outerOn, TRect& inner, int32_t width, TColor colour,
                    bool visible, bool innerOn) {
  inner = rect;
  if (outerOn) DrawFrameBorder(canvas, rect, visible, inner, width, colour, 2);
  if (innerOn) {
    TRect in = inner;
    // This line starts where the outer frame ended and does not depend on visible. With width 2,
    // (0, 0, 20, 20) shrinks to (2, 2, 18, 18) and then to (3, 3, 17, 17).
    DrawFrameBorder(canvas, in, true, inner, 1, clBtnShadow, 2);
  }
}

namespace {

template <typename Text>
void ButtonText(TCanvas& canvas, const Text& caption, const TRect& rect, uint8_t layout, uint32_t flags,
                bool enabled) {
  // A layout that is neither left nor right is centred. The bits are merely added to flags, and
  // DT_LEFT is zero, so callers should not pass alignment bits of their own.
  uint32_t align = layout == ButtonTextLeft ? DT_LEFT : layout == ButtonTextRight ? DT_RIGHT : DT_CENTER;
  flags |= align;
  TBrushStyle style = canvas.Brush().Style();
  TColor keep = canvas.Font().Color();
  // With a filled text background the second pass of the embossed look would wipe out the first.
  canvas.Brush().SetStyle(TBrushStyle::bsClear);
  TRect r = rect;
  if (enabled) {
    DrawText(canvas, caption, r, flags);
  } else {
    TRect shifted(r.Left + 1, r.Top + 1, r.Right + 1, r.Bottom + 1);
    canvas.Font().SetColor(clBtnHighlight);
    DrawText(canvas, caption, shifted, flags);
    canvas.Font().SetColor(clBtnShadow);
    DrawText(canvas, caption, r, flags);
  }
  canvas.Font().SetColor(keep);
  canvas.Brush().SetStyle(style);
}

}  // namespace

void DrawButtonText(TCanvas& canvas, const std::u16string& caption, const TRect& rect, uint8_t layout,
                    uint32_t flags, bool enabled) {
  ButtonText(canvas, std::u16string_view(caption), rect, layout, flags, enabled);
}

void DrawButtonText(TCanvas& canvas, const std::string& caption, const TRect& rect, uint8_t layout,
                    uint32_t flags, bool enabled) {
  ButtonText(canvas, std::string_view(caption), rect, layout, flags, enabled);
}

void DrawSelectedText(TCanvas& canvas, const TRect& selection, const std::function<void()>& draw) {
  // With nothing selected, draw is not called at all.
  if (selection.IsEmpty()) return;
  TColor keep = canvas.Font().Color();
  // The clip is narrowed within the saved state, so RestoreDC brings back the caller's clip
  // region; the font colour is put back by hand afterwards.
  int32_t saved = canvas.SaveDC();
  canvas.IntersectClipRect(selection);
  canvas.Font().SetColor(clHighlightText);
  draw();
  canvas.RestoreDC(saved);
  canvas.Font().SetColor(keep);
}

bool RemovePngGamma(std::vector<uint8_t>& png) {
  static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  // 33 bytes are the signature plus a full header chunk (4 length, 4 type, 13 data, 4 checksum),
  // so the fixed offsets read below are in range.
  if (png.size() < 8 + 25 || !std::equal(kSignature, kSignature + 8, png.begin())) return false;
  // PNG numbers are stored high byte first. The caller must make sure that four bytes exist at the
  // offset.
  auto be32 = [&](size_t at) {
    return (uint32_t{png[at]} << 24) | (uint32_t{png[at + 1]} << 16) | (uint32_t{png[at + 2]} << 8) | png[at + 3];
  };
  // The header chunk comes first and holds the colour type at offset 9 of its data.
  if (be32(8) != 13 || std::string(png.begin() + 12, png.begin() + 16) != "IHDR") return false;
  uint8_t colourType = png[8 + 8 + 9];
  if (colourType != 2 && colourType != 3 && colourType != 6) return false;
  size_t at = 8;
  // 12 bytes are the length, type and checksum fields that even an empty chunk has. This condition
  // also keeps the subtraction in the length check from wrapping below zero.
  while (at + 12 <= png.size()) {
    uint32_t length = be32(at);
    if (length > png.size() - at - 12) return false;  // a chunk running past the end
    std::string type(png.begin() + static_cast<std::ptrdiff_t>(at) + 4, png.begin() + static_cast<std::ptrdiff_t>(at) + 8);
    size_t next = at + 12 + length;
    if (type == "gAMA") {
      // The chunk goes with its own checksum, so no other chunk needs a new one. A gAMA chunk at
      // 33 with 4 data bytes ends at 49, and 16 bytes are removed.
      png.erase(png.begin() + static_cast<std::ptrdiff_t>(at), png.begin() + static_cast<std::ptrdiff_t>(next));
      return true;
    }
    if (type == "IDAT" || type == "IEND") return false;  // gamma must come before the image data
    at = next;
  }
  return false;
}

void DrawTriangle(TCanvas& canvas, int32_t x, int32_t y, int32_t width, bool up, TColor color) {
  TColor pen = canvas.Pen().Color();
  canvas.Pen().SetColor(color);
  // Each row is two pixels shorter than the one before: width 7 gives four rows of 7, 5, 3 and 1,
  // width 5 gives three. The callers centre the arrow with these row counts.
  int32_t rows = (width + 1) / 2;
  for (int32_t i = 0; i < rows; ++i) {
    // For an upward arrow the widest row goes to the bottom and the rest stack above it, within
    // the same box.
    int32_t row = up ? y + rows - 1 - i : y + i;
    canvas.MoveTo(x + i, row);
    canvas.LineTo(x + width - i, row);
  }
  canvas.Pen().SetColor(pen);
}

namespace {
void RaisedFace(TCanvas& canvas, TRect& r, TColor fill) {
  // BF_ADJUST shrinks r to the area inside the edge, so the fill spares the border and the caller
  // gets the face rectangle back for placing its arrow.
  DrawEdge(canvas, r, EDGE_RAISED, BF_RECT | BF_ADJUST);
  canvas.Brush().SetColor(fill);
  canvas.FillRect(r);
}
}  // namespace

void DrawEditorFrame(uint8_t kind, TCanvas& canvas, TRect rect, TColor color, bool pushed, bool coloured,
                     uint8_t direction) {
  if (kind == 4) {
    rect.Left -= 2;
    if (direction == ArrowUp) rect.Top -= 1;
  }
  TColor brush = canvas.Brush().Color();
  // The sunken red look needs both flags; pushed without coloured is drawn raised like the normal
  // state.
  if (coloured && pushed) {
    DrawEdge(canvas, rect, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
    canvas.Brush().SetColor(0x0000FF);
    canvas.FillRect(rect);
  } else {
    RaisedFace(canvas, rect, coloured ? color : clBtnFace);
  }
  int32_t w = 5;
  // rect is the face inside the edge by now. A 17 by 11 button has a 13 by 7 face, which puts the
  // arrow 4 pixels in and 2 down.
  int32_t x = rect.Left + (rect.Width() - w) / 2;
  int32_t y = rect.Top + (rect.Height() - 3) / 2;
  DrawTriangle(canvas, x, y, w, direction == ArrowUp, clBtnText);
  canvas.Brush().SetColor(brush);
}

void DrawEditorBox(TCanvas& canvas, TRect rect, uint8_t, int32_t indent, TColor color, bool enabled, bool pushed,
                   bool coloured) {
  TColor brush = canvas.Brush().Color();
  RaisedFace(canvas, rect, coloured && pushed ? color : clBtnFace);
  int32_t w = 7;
  int32_t x = rect.Left + (rect.Width() - w) / 2 + indent;
  int32_t y = rect.Top + (rect.Height() - 4) / 2 + 2;
  // The highlight copy must come first, so that the shadow arrow covers it except along the lower
  // right.
  if (!enabled) DrawTriangle(canvas, x + 1, y + 1, w, false, clBtnHighlight);
  DrawTriangle(canvas, x, y, w, false, enabled ? clBtnText : clBtnShadow);
  canvas.Brush().SetColor(brush);
}

TRect DrawHotButton(TCanvas& canvas, const TRect& rect, int32_t buttonWidth, TColor selectionColor,
                    TColor frameColor, TColor hotColor, bool enabled, bool down, bool hot) {
  // A button wider than rect is cut to rect: in 0 to 100 a width of 18 starts at 82, in 0 to 10 it
  // starts at 0.
  TRect b(std::max(rect.Left, rect.Right - buttonWidth), rect.Top, rect.Right, rect.Bottom);
  TColor brush = canvas.Brush().Color();
  // The down look wins over the hot one.
  canvas.Brush().SetColor(down ? selectionColor : (hot ? hotColor : clBtnFace));
  canvas.FillRect(b);
  // FrameRect paints with the brush, so the colour is switched between the fill and the frame, and
  // the frame goes over the fill's outer pixels.
  canvas.Brush().SetColor(frameColor == clNone ? clBtnShadow : frameColor);
  canvas.FrameRect(b);
  int32_t w = 7;
  DrawTriangle(canvas, b.Left + (b.Width() - w) / 2, b.Top + (b.Height() - 4) / 2, w, false,
               enabled ? clBtnText : clGrayText);
  canvas.Brush().SetColor(brush);
  return b;
}

}  // namespace uikit
