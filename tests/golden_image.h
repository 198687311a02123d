// Golden images of the painting tests: each rendered image (and a four
// times larger copy) goes to a render folder of the build; with
// KESTREL_UPDATE_GOLDEN=1 the references are rewritten.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/gui/graphics.h"

namespace goldentest {

using platform::gui::TBitmap;

// Compares with <goldenDir>/<name>.png pixel by pixel (RGB).
inline void ExpectGoldenIn(TBitmap& image, const std::string& name, const std::string& goldenDir,
                           const std::string& renderDir) {
  std::filesystem::create_directories(renderDir);
  image.SaveToFile(renderDir + "/" + name + ".png");
  // A four times larger copy for the eye.
  constexpr int kScale = 4;
  TBitmap big(image.Width() * kScale, image.Height() * kScale);
  for (int y = 0; y < big.Height(); ++y)
    for (int x = 0; x < big.Width(); ++x) big.ScanLine(y)[x] = image.ScanLine(y / kScale)[x / kScale];
  big.SaveToFile(renderDir + "/" + name + "_x4.png");
  std::string golden = goldenDir + "/" + name + ".png";
  const char* update = std::getenv("KESTREL_UPDATE_GOLDEN");
  if (update && std::string(update) == "1") {
    std::filesystem::create_directories(goldenDir);
    image.SaveToFile(golden);
    return;
  }
  ASSERT_TRUE(std::filesystem::exists(golden)) << golden;
  TBitmap ref;
  ref.LoadFromFile(golden);
  ASSERT_EQ(ref.Width(), image.Width()) << name;
  ASSERT_EQ(ref.Height(), image.Height()) << name;
  int differing = 0;
  for (int y = 0; y < ref.Height(); ++y)
    for (int x = 0; x < ref.Width(); ++x)
      if ((ref.ScanLine(y)[x] ^ image.ScanLine(y)[x]) & 0x00FFFFFF) ++differing;
  EXPECT_EQ(differing, 0) << name << ": pixels differ from the reference";
}

}  // namespace goldentest
