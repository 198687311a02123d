// Test entry: Qt runs on its off-screen platform; one application object for all tests.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/gui/forms.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ::testing::InitGoogleTest(&argc, argv);
  platform::gui::Application()->Initialize(argc, argv);
  return RUN_ALL_TESTS();
}
