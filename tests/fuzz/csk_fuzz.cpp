// libFuzzer target: the CSK directory readers and the SD-card part loader
// over any bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "ostrel/firmware/filecsk.h"
#include "ostrel/firmware/part.h"
#include "platform/streams.h"

// Puts the same bytes through the block reader, the file loader and the SD-card loader; only an
// oversized block aborts here, the other results being ignored.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::TCustomMemoryStream stream(data, static_cast<int64_t>(size));
  for (uint8_t form = 0; form < 3; ++form)
    if (ostrel::CSKReadBlock(stream, "VS", "00", form).size() > size) std::abort();
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  ostrel::TFileCSK file;
  // The result is not looked at, so both header reads also run after a refused load.
  file.LoadFromString(bytes);
  ostrel::TStructCskHeader header;
  file.ReadHeader(ostrel::cskIndexed, header);
  file.ReadHeader(ostrel::cskListed, header);
  ostrel::TSDCardCSK part;
  part.Add(std::make_unique<ostrel::TAreaCSK>());
  // Both loads fill the same part, so the second meets what the first left.
  ostrel::LoadSDCardCSKFromString(part, bytes, 0);
  ostrel::LoadSDCardCSKFromString(part, bytes, 1);
  return 0;
}
