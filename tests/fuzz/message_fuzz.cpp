// libFuzzer target: any byte stream given to MessageFromStream gives a result
// code or a platform exception, never a crash.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "netmoor/core/messages.h"
#include "platform/exception.h"
#include "platform/streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::TMemoryStream stream;
  if (size > 0) stream.WriteBuffer(data, static_cast<int32_t>(size));
  std::unique_ptr<netmoor::TKvCustomMessage> message;
  try {
    if (netmoor::MessageFromStream(message, &stream) == platform::S_OK && message) {
      // What was read must write again.
      platform::TMemoryStream out;
      netmoor::MessageToStream(message.get(), &out);
    }
  } catch (const platform::Exception&) {
  }
  return 0;
}
