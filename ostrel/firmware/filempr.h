// The MPR image of a graphic keypad's language flash: an information block at
// 0x30000, eight 64 KB language blocks from 0x40000 and the eight language
// names in the last 64 KB of the image.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ostrel/firmware/languageglyphon.h"
#include "platform/streams.h"

namespace ostrel {

class TFileMPR {
 public:
  static constexpr int64_t kInfoOffset = 0x30000;
  static constexpr int64_t kBlockSize = 0x10000;
  static constexpr int64_t kFirstLanguage = 0x40000;
  static constexpr int32_t kLanguageCount = 8;
  static constexpr int32_t kNameLength = 16;
  // The smallest image that holds the information and language blocks.
  static constexpr int64_t kMinimumSize = 0xC0000;

  TFileMPR() = default;
  TFileMPR(const TFileMPR&) = delete;
  TFileMPR& operator=(const TFileMPR&) = delete;

  // Reads the image into FSet; a file shorter than kMinimumSize fails. On
  // failure the set is left cleared with a zero information block.
  bool LoadFromFile(const std::string& fileName);
  bool LoadFromString(std::string_view bytes);

  const std::string& FileName() const { return FFileName; }

  TLanguageGlyphonSet FSet;

 private:
  bool ParseImage(const uint8_t* image, int64_t size);
  void ClearSet();

  platform::TMemoryStream FData;  // the file while it is read
  std::string FFileName;
  bool FInfoTaken = true;  // FInfo may hold bytes of an image
};

}  // namespace ostrel
