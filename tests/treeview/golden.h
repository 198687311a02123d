// Golden images of the tree's painting tests (tests/treeview/golden).
#pragma once

#include <QImage>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/golden_image.h"

namespace treetest {

using platform::gui::TBitmap;

inline void ExpectGolden(TBitmap& image, const std::string& name) {
  goldentest::ExpectGoldenIn(image, name, TREEVIEW_GOLDEN_DIR, TREEVIEW_RENDER_DIR);
}

// Compares a grabbed image with tests/treeview/golden/<name>.png (RGB).
inline void ExpectGoldenImage(const QImage& grabbed, const std::string& name) {
  QImage image = grabbed.convertToFormat(QImage::Format_RGB32);
  // Saving does not create folders, so this comes first. The image is written before any
  // comparison, which leaves it there to look at when the test fails.
  std::filesystem::create_directories(TREEVIEW_RENDER_DIR);
  image.save(QString::fromStdString(std::string(TREEVIEW_RENDER_DIR) + "/" + name + ".png"));
  // A four times larger copy for the eye.
  image.scaled(image.size() * 4).save(QString::fromStdString(std::string(TREEVIEW_RENDER_DIR) + "/" + name + "_x4.png"));
  std::string golden = std::string(TREEVIEW_GOLDEN_DIR) + "/" + name + ".png";
  const char* update = std::getenv("KESTREL_UPDATE_GOLDEN");
  // Only the exact value "1" rewrites the reference; the function then returns without comparing.
  if (update && std::string(update) == "1") {
    image.save(QString::fromStdString(golden));
    return;
  }
  QImage ref(QString::fromStdString(golden));
  // A missing or unreadable reference ends this function here, but the calling test carries on.
  ASSERT_FALSE(ref.isNull()) << golden;
  ref = ref.convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(ref.size(), image.size()) << name;
  // Counts pixels that differ in red, green or blue. The mask drops the top byte, so 0xFF102030
  // and 0x00102030 are equal.
  int differing = 0;
  for (int y = 0; y < ref.height(); ++y)
    for (int x = 0; x < ref.width(); ++x)
      if ((ref.pixel(x, y) ^ image.pixel(x, y)) & 0x00FFFFFF) ++differing;
  EXPECT_EQ(differing, 0) << name << ": pixels differ from the reference";
}

}  // namespace treetest
