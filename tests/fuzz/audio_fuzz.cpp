// libFuzzer target: the audio parser's WAV walk and BIN reads over any bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "ostrel/firmware/audioparser.h"
#include "platform/streams.h"

// Runs the WAV walk and then the BIN read on one parser, so the second starts from whatever the
// first left, and aborts on a broken rule.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ostrel::TAudioFileParser parser;
  platform::TCustomMemoryStream wav(data, static_cast<int64_t>(size));
  if (parser.ParseWAVStream(wav)) {
    if (!parser.FindDataChunk() || parser.FData.size() > size) std::abort();
  } else if (parser.GetChunkCount() != 0) {
    std::abort();
  }
  if (!parser.ParseBINStream(std::make_unique<platform::TCustomMemoryStream>(data, static_cast<int64_t>(size))))
    std::abort();
  // The sum wraps at 16 bits: 258 bytes of 0xFF add up to 65790 and leave 254.
  uint16_t sum = 0;
  for (size_t i = 0; i < size; ++i) {
    if (parser.ReadByteAt(static_cast<int64_t>(i)) != data[i]) std::abort();
    sum = static_cast<uint16_t>(sum + data[i]);
  }
  if (parser.FChecksum != sum) std::abort();
  return 0;
}
