// libFuzzer target: the console-language BIN reader over any bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ostrel/firmware/filebin.h"

// Loads the input once and aborts unless a refusal leaves no languages and an empty image, and a
// success gives an image exactly as long as the input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ostrel::TFileBIN file;
  const bool ok = file.LoadFromString(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!ok && (file.FLayout.FLanguages.Count() != 0 || file.FLayout.FImage.Size() != 0)) std::abort();
  if (ok && file.FLayout.FImage.Size() != static_cast<int64_t>(size)) std::abort();
  return 0;
}
