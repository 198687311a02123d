#include <gtest/gtest.h>

#include "ostrel/firmware/part.h"
#include "ostrel/firmware/sourcereaders.h"

using namespace ostrel;

// The one start-up call fills every part kind's loader.
TEST(SourceReaders, InstallFillsEveryLoader) {
  InstallSourceReaders();
  EXPECT_TRUE(static_cast<bool>(TProcessor::HexLoader));
  EXPECT_TRUE(static_cast<bool>(TFlash::MPRReader));
  EXPECT_TRUE(static_cast<bool>(TFlashRFS::RFSReader));
  EXPECT_TRUE(static_cast<bool>(TFlashAudio::BINReader));
  EXPECT_TRUE(static_cast<bool>(TFPGA::STPReader));
  EXPECT_TRUE(static_cast<bool>(TSDCardCSK::CSKLoader));
}
