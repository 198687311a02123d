// The kit's drawing routines for painted cell editors: frames, bevel lines,
// the small arrow buttons, the drop-down box and the hot button, in their
// classic (unthemed) look.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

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
// An outer frame of width lines in colour (style 2 of DrawFrameBorder) when
// outerOn and visible, and with innerOn one more line in the button shadow
// inside it; inner is the rectangle inside both.
void DrawFrameSides(TCanvas& canvas, const TRect& rect, bool outerOn, TRect& inner, int32_t width, TColor colour,
                    bool visible, bool innerOn);
// Button caption layouts of DrawButtonText: the caption's place in rect.
inline constexpr uint8_t ButtonTextCentered = 0, ButtonTextLeft = 1, ButtonTextRight = 2;
// A button caption in rect (DrawText flags added to the layout's), embossed
// (highlight one pixel down-right, then the shadow in place) when disabled.
// The canvas brush style and font colour are kept.
void DrawButtonText(TCanvas& canvas, const std::u16string& caption, const TRect& rect, uint8_t layout,
                    uint32_t flags, bool enabled = true);
// The same for a caption in the system code page.
void DrawButtonText(TCanvas& canvas, const std::string& caption, const TRect& rect, uint8_t layout,
                    uint32_t flags, bool enabled = true);
// Draws the part of a text lying in the selection (its background already
// filled with clHighlight) once more in clHighlightText: draw paints the text
// with the canvas font, clipped here to the selection. The font colour is kept.
void DrawSelectedText(TCanvas& canvas, const TRect& selection, const std::function<void()>& draw);
// Removes the gamma chunk (gAMA) of a PNG file of colour type 2, 3 or 6, so
// that it is drawn with the colours as stored; false when the bytes are not
// such a PNG or carry no gamma chunk (then they are left as they are).
bool RemovePngGamma(std::vector<uint8_t>& png);

// A filled triangle pointing down (or up) of the given width, its top-left at (x, y).
void DrawTriangle(TCanvas& canvas, int32_t x, int32_t y, int32_t width, bool up, TColor color);

}  // namespace uikit
