// The painted line of an edit: where its text stands (by the edit's
// alignment while it fits, else scrolled sideways so that the caret stays in
// view), the caret position nearest a client x, and the selection and the
// caret drawn over the text while the edit has the focus. The edits of this
// layer and of the kit paint their text through it, so every edit shows
// where typing goes in the same way.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/gui/editselection.h"
#include "platform/gui/graphics.h"

namespace platform::gui {

class TEditLine {
 public:
  // Draws the text into r: the DT_ alignment flag given (DT_LEFT once the
  // text is scrolled), in the canvas font's colour; selected is true for the
  // pass that draws it over the selection (the colour is then the highlight
  // text colour already).
  using TDrawText = std::function<void(TRect& r, uint32_t align, bool selected)>;

  // Places the shown text (the canvas holds the edit's font) in r for the
  // caret at caret: a text narrower than r stands by the alignment; a wider
  // one starts at r's left, scrolled just enough to keep the caret inside r
  // (and no further than to leave room for the caret after the last
  // character). The scroll is kept from one placement to the next.
  void Place(TCanvas& canvas, std::string_view shown, const TRect& r, TAlignment alignment, int32_t caret);
  // The x of the first character, by the last placement.
  int32_t Origin() const { return FOrigin; }
  int32_t Scroll() const { return FScroll; }
  // The caret position (0 to shown's length) nearest client x, by the last
  // placement: before the character whose left half holds x.
  int32_t PositionAt(TCanvas& canvas, std::string_view shown, int32_t x) const;
  // Paints the placed line: the text, then, while focused, the selection or
  // the caret; all of it clipped to the placement's rectangle.
  void Paint(TCanvas& canvas, std::string_view shown, const TEditSelection& sel, bool focused,
             const TDrawText& draw) const;

  // The selection part [from, to) (positions within shown) of a line whose
  // text starts at origin and whose characters stand from top down height
  // pixels: a highlight band with the text over it in the highlight text
  // colour; with an empty part, the caret at from (caret < 0: none), a line
  // one pixel wide as tall as the text.
  static void PaintMarks(TCanvas& canvas, std::string_view shown, int32_t origin, int32_t top, int32_t height,
                         int32_t from, int32_t to, int32_t caret, const std::function<void()>& drawSelected);
  // The caret position nearest x in a line whose text starts at origin.
  static int32_t NearestPosition(TCanvas& canvas, std::string_view shown, int32_t origin, int32_t x);

 private:
  TRect FRect;
  uint32_t FAlign = 0;
  int32_t FScroll = 0;
  int32_t FOrigin = 0;
  int32_t FTop = 0;
  int32_t FHeight = 0;
  bool FScrolled = false;
};

}  // namespace platform::gui
