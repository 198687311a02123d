// libFuzzer target: the MPR reader over any bytes (inputs are padded to an
// image size so that the language and name blocks are read).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ostrel/firmware/filempr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte chooses how far the image reaches past its minimum size.
  std::string image(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t extra = data[0] & 0x3F;
  image.resize(data[0] & 0x80 ? image.size() : 0xC0000 - 0x20 + extra, '\xFF');
  ostrel::TFileMPR file;
  const bool ok = file.LoadFromString(image);
  if (ok != (image.size() >= 0xC0000)) std::abort();
  if (ok && file.FSet.Count() != 8) std::abort();
  return 0;
}
