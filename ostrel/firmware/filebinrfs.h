// The RFS BIN file: an opaque flash image with two versions in its header.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ostrel/firmware/rfslayout.h"

namespace ostrel {

// Bytes 46, 47: version 1 major, minor; 48, 49: version 2 major, minor.
class TFileBIN_RFS {
 public:
  static constexpr int32_t kHeaderSize = 50;

  // The whole file into FLayout.FImage and the versions from its header. A
  // file shorter than the header fails; on failure the layout is left cleared.
  bool LoadFromFile(const std::string& fileName);
  bool LoadFromString(std::string_view bytes);

  TRFSLayout FLayout;

 private:
  bool ParseImage();
};

}  // namespace ostrel
