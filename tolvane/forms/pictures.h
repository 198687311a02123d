// The converter window's own pictures, drawn in code: the banner at the top
// of the window and the small images of the structure tree (image 3, an open
// folder with a plus, marks the source-name column's icon strip).
#pragma once

#include <cstdint>

#include "platform/gui/graphics.h"
#include "platform/gui/imagelist.h"

namespace tolvane {

inline constexpr int32_t kBannerHeight = 44;

// The banner picture, width x kBannerHeight.
void DrawBanner(platform::gui::TBitmap& picture, int32_t width);
// Fills a 16 x 16 image list with the four images: 0 a document, 1 a closed
// folder, 2 a chip, 3 an open folder with a green plus.
void FillStructureImages(platform::gui::TImageList& images);

}  // namespace tolvane
