// The console-language BIN file of an audio console: a flash image whose
// header lists the language blocks it holds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ostrel/firmware/consolelayout.h"

namespace ostrel {

// Header: bytes 46-49 the two versions, 50 the layout id, 51 the entry count
// N, then N entries of 11 bytes from offset 52.
class TFileBIN {
 public:
  static constexpr int32_t kHeaderSize = 52;
  static constexpr int32_t kEntrySize = 11;
  // Entry versions take header byte 46 as their major from this value on.
  static constexpr uint8_t kVersionedEntryLevel = 23;

  // The whole file into FLayout.FImage and its header into the layout. A file
  // shorter than its header fails; on failure the layout is left cleared.
  bool LoadFromFile(const std::string& fileName);
  bool LoadFromString(std::string_view bytes);

  TConsoleLayout FLayout;

 private:
  bool ParseImage();
};

}  // namespace ostrel
