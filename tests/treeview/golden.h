// Golden images of the tree's painting tests (tests/treeview/golden).
#pragma once

#include "tests/golden_image.h"

namespace treetest {

using platform::gui::TBitmap;

inline void ExpectGolden(TBitmap& image, const std::string& name) {
  goldentest::ExpectGoldenIn(image, name, TREEVIEW_GOLDEN_DIR, TREEVIEW_RENDER_DIR);
}

}  // namespace treetest
