// libFuzzer target: the ELF section reader and the version-block queries
// over any bytes. The first bytes are made an ELF identification, so that
// pseudo-random inputs reach the section table.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/versioninfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> image(data, data + size);
  if (image.size() >= 6) {
    image[0] = 0x7F;
    image[1] = 'E';
    image[2] = 'L';
    image[3] = 'F';
    image[4] = static_cast<uint8_t>(1 + (data[4] & 1));
    image[5] = static_cast<uint8_t>(1 + (data[5] & 1));
  }
  for (const char* name : {".kestrel_version", "", ".shstrtab"}) {
    auto section = platform::FindElfSection(image.data(), image.size(), name);
    if (section && section->size() > image.size()) std::abort();
  }
  // The queries over the raw bytes as a block, with a valid header in front.
  std::vector<uint8_t> block = {'K', 'V', 'E', 'R'};
  const uint32_t claimed = size >= 4 ? uint32_t(data[0]) | uint32_t(data[1]) << 8 : 0;
  for (int i = 0; i < 4; ++i) block.push_back(static_cast<uint8_t>(claimed >> (8 * i)));
  block.insert(block.end(), data, data + size);
  platform::TFixedFileInfo fixed;
  platform::VerQueryFixed(block, fixed);
  uint16_t language = 0, codePage = 0;
  platform::VerQueryTranslation(block, language, codePage);
  std::string value;
  platform::VerQueryString(block, "\\StringFileInfo\\040904E4\\CompanyName", value);
  if (value.size() > block.size()) std::abort();
  return 0;
}
