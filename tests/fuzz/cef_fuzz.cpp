// libFuzzer target: the CEF reader over any bytes returns a result and never
// builds an image larger than the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ostrel/firmware/filecef.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  ostrel::TFileCEF header;
  header.LoadHeaderFromString(bytes);
  ostrel::TFileCEF file;
  if (file.LoadFromString(bytes)) {
    for (ostrel::TSectionCEF* s : file.Sections)
      if (s->Firmware.Image.Size() > static_cast<int64_t>(size)) std::abort();
  } else if (file.Sections.Count() != 0) {
    std::abort();
  }
  return 0;
}
