// The painted line of an edit.
#include "platform/gui/editline.h"

#include <algorithm>

namespace platform::gui {

namespace {

// The clamp also catches negative counts: cast to size_t, one would measure the whole text.
int32_t WidthOf(TCanvas& canvas, std::string_view shown, int32_t n) {
  n = std::clamp(n, 0, static_cast<int32_t>(shown.size()));
  return canvas.TextWidth(shown.substr(0, static_cast<size_t>(n)));
}

}  // namespace

// Stores the rectangle, scroll and origin that PositionAt and Paint work from, so it must run
// again before them whenever the text, font, rectangle or caret changes.
void TEditLine::Place(TCanvas& canvas, std::string_view shown, const TRect& r, TAlignment alignment, int32_t caret) {
  FRect = r;
  FHeight = canvas.TextHeight(std::string_view("Wg"));
  FTop = r.Top + (r.Height() - FHeight) / 2;
  const int32_t width = canvas.TextWidth(shown);
  const int32_t room = r.Width();
  // The caret after the last character takes one column of its own.
  FScrolled = width >= room && room > 0;
  if (!FScrolled) {
    FScroll = 0;
    FAlign = alignment == TAlignment::taRightJustify ? DT_RIGHT : alignment == TAlignment::taCenter ? DT_CENTER : DT_LEFT;
    FOrigin = FAlign == DT_RIGHT ? r.Right - width : FAlign == DT_CENTER ? r.Left + (room - width) / 2 : r.Left;
    return;
  }
  FAlign = DT_LEFT;
  const int32_t at = WidthOf(canvas, shown, caret);
  // Scrolls only when the caret leaves the view. With room 100, width 150 and no scroll yet, a
  // caret at 120 gives FScroll 21 and stands in the last column, 99. The clamp below ends at 51,
  // so a shortened text does not stay scrolled too far.
  if (at - FScroll > room - 1) FScroll = at - (room - 1);
  if (at < FScroll) FScroll = at;
  FScroll = std::clamp(FScroll, 0, width - room + 1);
  FOrigin = r.Left - FScroll;
}

int32_t TEditLine::NearestPosition(TCanvas& canvas, std::string_view shown, int32_t origin, int32_t x) {
  int32_t before = 0;
  for (size_t i = 0; i < shown.size(); ++i) {
    const int32_t after = canvas.TextWidth(shown.substr(0, i + 1));
    // The dividing line is half way between the two prefix widths: with 10 and 18, offset 13 stays
    // before the character and 14 goes on. An x left of the text gives 0.
    if (x - origin < (before + after) / 2) return static_cast<int32_t>(i);
    before = after;
  }
  return static_cast<int32_t>(shown.size());
}

int32_t TEditLine::PositionAt(TCanvas& canvas, std::string_view shown, int32_t x) const {
  return NearestPosition(canvas, shown, FOrigin, x);
}

void TEditLine::PaintMarks(TCanvas& canvas, std::string_view shown, int32_t origin, int32_t top, int32_t height,
                           int32_t from, int32_t to, int32_t caret, const std::function<void()>& drawSelected) {
  if (from < to) {
    const TRect band(origin + WidthOf(canvas, shown, from), top, origin + WidthOf(canvas, shown, to), top + height);
    const int32_t saved = canvas.SaveDC();
    canvas.Brush().SetStyle(TBrushStyle::bsSolid);
    canvas.Brush().SetColor(clHighlight);
    canvas.FillRect(band);
    // Clipping to the band lets drawSelected draw the whole line again with only the selected part
    // showing; the clear brush and transparent mode below keep the band behind it.
    canvas.IntersectClipRect(band);
    canvas.Brush().SetStyle(TBrushStyle::bsClear);
    canvas.SetBkMode(TRANSPARENT);
    canvas.Font().SetColor(clHighlightText);
    drawSelected();
    canvas.RestoreDC(saved);
  } else if (caret >= 0) {
    const int32_t x = origin + WidthOf(canvas, shown, caret);
    const int32_t saved = canvas.SaveDC();
    canvas.Pen().SetColor(clWindowText);
    canvas.Pen().SetWidth(1);
    canvas.MoveTo(x, top);
    canvas.LineTo(x, top + height);
    canvas.RestoreDC(saved);
  }
}

void TEditLine::Paint(TCanvas& canvas, std::string_view shown, const TEditSelection& sel, bool focused,
                      const TDrawText& draw) const {
  const int32_t saved = canvas.SaveDC();
  canvas.IntersectClipRect(FRect);
  auto text = [&](bool selected) {
    // draw takes the rectangle by reference, so each pass gets a fresh copy. Once scrolled, its
    // left edge is FOrigin, the same x PaintMarks measures from.
    TRect r = FRect;
    if (FScrolled) r.Left = FOrigin;
    draw(r, FAlign, selected);
  };
  text(false);
  if (focused) {
    const int32_t size = static_cast<int32_t>(shown.size());
    const int32_t from = std::clamp(sel.Start, 0, size), to = std::clamp(sel.End(), 0, size);
    PaintMarks(canvas, shown, FOrigin, FTop, FHeight, from, to, from, [&] { text(true); });
  }
  canvas.RestoreDC(saved);
}

}  // namespace platform::gui
