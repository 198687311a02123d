// Golden images of the tree tests: compares a rendered bitmap with
// tests/treeview/golden/<name>.png; every rendered image (and a 4x copy) is
// written to the build folder; KESTREL_UPDATE_GOLDEN=1 rewrites the references.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/gui/graphics.h"

namespace treetest {

inline void ExpectGolden(platform::gui::TBitmap& image, const std::string& name) {
  std::filesystem::create_directories(TREEVIEW_RENDER_DIR);
  image.SaveToFile(std::string(TREEVIEW_RENDER_DIR) + "/" + name + ".png");
  // A four times larger copy for the eye.
  constexpr int kScale = 4;
  platform::gui::TBitmap big(image.Width() * kScale, image.Height() * kScale);
  for (int y = 0; y < big.Height(); ++y)
    for (int x = 0; x < big.Width(); ++x) big.ScanLine(y)[x] = image.ScanLine(y / kScale)[x / kScale];
  big.SaveToFile(std::string(TREEVIEW_RENDER_DIR) + "/" + name + "_x4.png");
  std::string golden = std::string(TREEVIEW_GOLDEN_DIR) + "/" + name + ".png";
  const char* update = std::getenv("KESTREL_UPDATE_GOLDEN");
  if (update && std::string(update) == "1") {
    std::filesystem::create_directories(TREEVIEW_GOLDEN_DIR);
    image.SaveToFile(golden);
    return;
  }
  ASSERT_TRUE(std::filesystem::exists(golden)) << golden;
  platform::gui::TBitmap ref;
  ref.LoadFromFile(golden);
  ASSERT_EQ(ref.Width(), image.Width()) << name;
  ASSERT_EQ(ref.Height(), image.Height()) << name;
  int differing = 0;
  for (int y = 0; y < ref.Height(); ++y)
    for (int x = 0; x < ref.Width(); ++x)
      if ((ref.ScanLine(y)[x] ^ image.ScanLine(y)[x]) & 0x00FFFFFF) ++differing;
  EXPECT_EQ(differing, 0) << name << ": pixels differ from the reference";
}

}  // namespace treetest
