// libFuzzer target: a received IP-module frame (header, then as many bytes as
// the header asks for) is decoded without fault, and a frame taken as valid
// holds its whole declared payload.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>

#include "ostrel/firmware/moduleframe.h"
#include "platform/debug.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const auto quiet = platform::SetDebugSink([](std::string_view) {});
  (void)quiet;
  if (size < 16) return 0;
  int64_t frameSize = static_cast<int64_t>(size);
  // Mostly frames of the length their header asks for, sometimes any length.
  if (data[15] & 1) frameSize = std::min<int64_t>(frameSize, 16 + ostrel::FrameWireLength(data));
  ostrel::TComBuffer frame(frameSize);
  std::copy(data, data + frameSize, frame.Memory());
  const ostrel::TSessionKey key = ostrel::PasswordKey("fuzz");
  const uint8_t r = ostrel::DecodeModuleFrame(frame, key, false);
  if (r == ostrel::resSuccess && frame.Size() < 16 + ostrel::FramePayloadLength(frame.Memory())) std::abort();
  if (r != ostrel::resSuccess && r != ostrel::resFailure && r != ostrel::resRefusalFrame) std::abort();
  return 0;
}
