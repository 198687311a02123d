// The tree's cursor resources, 32 x 32 pictures of our own drawn in code:
// the header's split cursor ("LT_HEADERSPLIT", a double bar with arrows to
// the left and right) and the wheel-panning cursors ("LT_MOVEALL",
// "LT_MOVEEW", "LT_MOVENS" for the middle, and the eight directions
// "LT_MOVEN", "LT_MOVES", "LT_MOVEE", "LT_MOVEW", "LT_MOVENE", "LT_MOVENW",
// "LT_MOVESE", "LT_MOVESW"). Black on a white rim, clFuchsia where the
// cursor is see-through; the hot spot is the middle, (16, 16).
#pragma once

#include <memory>
#include <string_view>

#include "platform/gui/graphics.h"

namespace treeview {

inline constexpr int32_t kCursorSize = 32;
inline constexpr int32_t kCursorHotSpot = 16;

// The picture of a cursor name; nullptr for an unknown name.
std::unique_ptr<platform::gui::TBitmap> LoadResourceCursor(std::string_view name);

}  // namespace treeview
