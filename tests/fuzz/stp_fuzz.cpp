// libFuzzer target: the STAPL reader over any text, and the DATASTREAM
// decompressor over any value text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ostrel/firmware/filestp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  ostrel::TFileSTP file;
  if (!file.LoadFromText(text) && file.FSTP.FDataStream.Size() != 0) std::abort();
  ostrel::TByteStream out;
  const int64_t byteSize = size > 0 ? data[0] * 16 : 0;
  if (ostrel::TFileSTP::Uncompress(text, byteSize, out) && out.Size() != byteSize) std::abort();
  return 0;
}
