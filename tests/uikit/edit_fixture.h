// What the edit tests of the kit share: where a character boundary of an
// edit's text stands on the screen, measured as the user sees the field.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/gui/graphics.h"
#include "uikit/edits.h"

namespace edittest {

using namespace platform::gui;

// The width of the first n characters of text in a control's font.
inline int32_t PrefixWidth(const TFont& font, const std::string& text, int32_t n) {
  TBitmap probe(1, 1);
  probe.Canvas().Font().Assign(font);
  return probe.Canvas().TextWidth(std::string_view(text).substr(0, static_cast<size_t>(n)));
}

// The x of the boundary after n characters of the painted text of a kit
// edit whose text fits: the text stands at the edit rectangle's left, or
// right against its right end in a right-aligned field.
inline int32_t BoundaryX(uikit::TltEdit& edit, const std::string& shown, int32_t n, bool rightAligned) {
  const int32_t prefix = PrefixWidth(edit.Font(), shown, n);
  const int32_t whole = PrefixWidth(edit.Font(), shown, static_cast<int32_t>(shown.size()));
  const TRect r = edit.EditRect();
  return (rightAligned ? r.Right - whole : r.Left) + prefix;
}

}  // namespace edittest
