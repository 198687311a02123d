// The kit's drawing routines for painted cell editors: frames, bevel lines,
// the small arrow buttons, the drop-down box and the hot button, in their
// classic (unthemed) look.
#pragma once

#include <cstdint>

#include "platform/gui/graphics.h"

namespace uikit {

using platform::gui::TCanvas;
using platform::gui::TColor;
using platform::gui::TRect;

// Arrow directions of DrawEditorFrame.
inline constexpr uint8_t ArrowUp = 2, ArrowDown = 4;

// Count nested one-pixel rectangles on the given sides (15 = all; bits left,
// top, right, bottom) in the two colours; inner is the rectangle inside them.
void DrawBevelLines(TCanvas& canvas, const TRect& rect, TColor topLeftColor, TRect& inner, uint8_t sides,
                    int32_t count, TColor bottomRightColor);
// One frame round rect: style 0 none, 1 a one-line frame with a 2-pixel
// inset, 2 count (at least 1) bevel lines in color. Nothing is drawn for
// clNone or when not visible (inner is rect then). Canvas copy mode and
// brush colour are kept.
TRect DrawFrameBorder(TCanvas& canvas, const TRect& rect, bool visible, TRect& inner, int32_t count, TColor color,
                      uint8_t style);
// A small arrow button (spin buttons): a raised border filled with the
// button face (with coloured and pushed: sunken and filled red) and an arrow.
void DrawEditorFrame(uint8_t kind, TCanvas& canvas, TRect rect, TColor color, bool pushed, bool coloured,
                     uint8_t direction);
// The drop-down button: a raised border (filled with color when coloured
// and pushed) and a drop-down arrow 2 pixels lower and indent further right.
void DrawEditorBox(TCanvas& canvas, TRect rect, uint8_t kind, int32_t indent, TColor color, bool enabled,
                   bool pushed, bool coloured);
// The hot button of the combo controls at the right end of rect (buttonWidth
// wide) in its normal, hot or down look; returns its rectangle.
TRect DrawHotButton(TCanvas& canvas, const TRect& rect, int32_t buttonWidth, TColor selectionColor,
                    TColor frameColor, TColor hotColor, bool enabled, bool down, bool hot);
// A filled triangle pointing down (or up) of the given width, its top-left at (x, y).
void DrawTriangle(TCanvas& canvas, int32_t x, int32_t y, int32_t width, bool up, TColor color);

}  // namespace uikit
