// libFuzzer target: the RFS BIN reader over any bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ostrel/firmware/filebinrfs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ostrel::TFileBIN_RFS file;
  const bool ok = file.LoadFromString(std::string_view(reinterpret_cast<const char*>(data), size));
  if (ok != (size >= 50)) std::abort();
  return 0;
}
