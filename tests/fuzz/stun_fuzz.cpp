// libFuzzer target: any bytes either decode to a STUN message whose wire form
// decodes again to the same attributes, or are refused; the integrity check
// never reads past the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/turn_client.h"

namespace {

int CheckOne(const uint8_t* data, size_t size) {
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckOne(data, size);
  // The same bytes under a valid header, so that the attribute walk is reached.
  if (size >= platform::stun::HeaderSize && size < 65536) {
    std::vector<uint8_t> framed(data, data + size);
    framed.resize(platform::stun::HeaderSize + (size - platform::stun::HeaderSize) / 4 * 4);
    const size_t length = framed.size() - platform::stun::HeaderSize;
    framed[0] &= 0x3F;
    framed[2] = uint8_t(length >> 8);
    framed[3] = uint8_t(length);
    framed[4] = 0x21;
    framed[5] = 0x12;
    framed[6] = 0xA4;
    framed[7] = 0x42;
    CheckOne(framed.data(), framed.size());
  }
  return 0;
}
