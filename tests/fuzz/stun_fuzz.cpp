// libFuzzer target: any bytes either decode to a STUN message whose wire form
// decodes again to the same attributes, or are refused; the integrity check
// never reads past the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/turn_client.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::TStunMessage m;
  const std::vector<uint8_t> key(16, 0x5A);
  platform::TStunMessage::CheckIntegrity(data, size, key);
  if (size >= platform::stun::HeaderSize) platform::StunMessageSize(data);
  if (!platform::TStunMessage::Decode(data, size, m)) return 0;
  const std::vector<uint8_t> wire = m.Encode();
  platform::TStunMessage again;
  if (!platform::TStunMessage::Decode(wire.data(), wire.size(), again)) std::abort();
  if (again.Attributes.size() != m.Attributes.size() || again.Method != m.Method || again.Class != m.Class) std::abort();
  for (size_t i = 0; i < m.Attributes.size(); ++i)
    if (again.Attributes[i].Value != m.Attributes[i].Value) std::abort();
  return 0;
}
