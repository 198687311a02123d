// Reading an edit's caret back from the screen: a control's picture as it
// is shown, and the columns in it that hold the text colour for a whole
// line's height (no glyph stands that tall and that dark: only a caret).
#pragma once

#include <QImage>
#include <QWidget>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string_view>

#include "platform/gui/graphics.h"
#include "platform/gui/window.h"

namespace guitest {

using namespace platform::gui;

inline QImage Shot(TWinControl* c) {
  return FindWindowData(c->Handle())->widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

inline QRgb Rgb(TColor c) {
  const TColor v = ColorToRGB(c);
  return qRgb(static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF), static_cast<int>((v >> 16) & 0xFF));
}

// The height of a line of text in a font.
inline int32_t LineHeight(const TFont& font) {
  TBitmap probe(1, 1);
  probe.Canvas().Font().Assign(font);
  return probe.Canvas().TextHeight(std::string_view("Wg"));
}

// The image columns of a control's picture that show a caret.
inline std::set<int32_t> CaretColumns(TWinControl* c, const QImage& image) {
  std::set<int32_t> found;
  const int32_t need = LineHeight(c->Font());
  for (int x = 0; x < image.width(); ++x) {
    int32_t run = 0;
    for (int y = 0; y < image.height() && run < need; ++y) run = image.pixel(x, y) == Rgb(clWindowText) ? run + 1 : 0;
    if (run >= need) found.insert(x);
  }
  return found;
}

// The pixels of image columns [from, to) that are not of the background colour.
inline int32_t InkBetween(const QImage& image, int32_t from, int32_t to, TColor background) {
  int32_t ink = 0;
  for (int32_t x = std::max(0, from); x < std::min(to, image.width()); ++x)
    for (int y = 0; y < image.height(); ++y)
      if (image.pixel(x, y) != Rgb(background)) ++ink;
  return ink;
}

}  // namespace guitest
