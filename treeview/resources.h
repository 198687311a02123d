// Process-wide resources of the tree control and the drawing routines the
// painting code shares: check image lists, alpha blending of 32-bit pixels,
// the wide-text routine, shortening with an ellipsis and small helpers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/gui/graphics.h"
#include "platform/gui/imagelist.h"
#include "treeview/types.h"

namespace treeview {

using platform::gui::TCanvas;
using platform::gui::TColor;
using platform::gui::TImageList;
using platform::gui::TPoint;
using platform::gui::TRect;

// Builds the shared lists once (the first tree's constructor calls it).
void InitializeGlobalStructures();
// The blending routines are portable here; this is what callers check.
bool AlphaBlendAvailable();
// The shared check image list of a kind (ckLightCheck .. ckFlat, ckXP,
// ckSystem, ckSystemFlat); nullptr for ckCustom.
TImageList* SharedCheckImages(TCheckImageKind kind);
// Draws the shared lists again in the current system colours.
void RebuildCheckImageLists();
// The utilities list (16 x 16): 0 and 1 the left and right drop marks, 2 and
// 3 the sort glyphs for descending and ascending order, 4 and 5 their themed
// forms, 6 to 8 the left, middle and right pieces of the XP hover strip.
TImageList* UtilityImages();
// The 16 x 16 search button of the header cells; its top-left pixel's colour
// is transparent.
platform::gui::TBitmap& SearchButtonBitmap();

// Alpha blending of 32-bit pixels (BGRA, all four bytes alike).
// Mode 0 constant alpha, 1 per-pixel (source alpha), 2 master (constant x
// source alpha / 256), 3 colour (bias is the RGB colour; only the target is
// used and r is in target coordinates). Nothing for an empty rectangle or a
// canvas without pixels.
enum class TBlendMode : uint8_t { bmConstantAlpha, bmPerPixelAlpha, bmMasterAlpha, bmConstantAlphaAndColor };
void AlphaBlend(TCanvas* source, TCanvas& target, const TRect& r, TPoint targetPoint, TBlendMode mode,
                int32_t constantAlpha, int32_t bias);

// Draws text line by line with the canvas font (lines end at NUL, CR, LF or
// U+2028; CR LF counts once). DT_CALCRECT measures only: Bottom becomes the
// top of the next line and, with adjustRight, Right = Left + widest line.
void DrawTextW(TCanvas& canvas, std::u16string_view text, TRect& r, uint32_t format, bool adjustRight);

// The longest prefix (right-to-left: suffix) that fits width with "..."
// added; empty when not even the ellipsis fits. ellipsisWidth 0 = measure it.
std::u16string ShortenString(TCanvas& canvas, std::u16string_view text, int32_t width, bool rightToLeft,
                             int32_t ellipsisWidth = 0);

// Left <= Right and Top <= Bottom.
TRect OrderRect(const TRect& r);
// Raises ELatticeTreeError with the message (kept as UTF-8) and code.
[[noreturn]] void ShowError(const std::u16string& message, int32_t helpContext);

}  // namespace treeview
