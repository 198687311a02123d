// libFuzzer target: any bytes given to the NK730 module layer, in pieces and
// with each kind of waiting message, give a result code, never a crash, and
// the receive buffer stays bounded; the same bytes as a whole valid packet
// reach the command handlers and the frame stack behind the layer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "netmoor/core/kv_memory_stream.h"
#include "netmoor/stack/nk730.h"

using namespace netmoor;

namespace {

std::unique_ptr<TKvCustomMessage> Waiting(uint8_t kind) {
  switch (kind % 8) {
    case 0: return std::make_unique<TKvNK730_ConnectMessage>();
    case 1: return std::make_unique<TKvNK730_AcquireMessage>();
    case 2: return std::make_unique<TKvNK730_KeepAliveMessage>();
    case 3: return std::make_unique<TKvNK730_RawCommandMessage>();
    case 4: return std::make_unique<TKvNK730_WebPageConnectMessage>();
    case 5: return std::make_unique<TKvNK730_BaudRateMessage>();
    case 6: return std::make_unique<TKvNK730_IPDumpMessage>();
    default: return nullptr;
  }
}

uint16_t Sum(const uint8_t* p, size_t n) {
  uint32_t s = 0;
  for (size_t i = 0; i < n; ++i) s += (i == 14 || i == 15) ? 0 : p[i];
  return static_cast<uint16_t>(s ^ n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x10000) return 0;
  TPIDXXXX_Protocol_Config config;
  TPIDXXXX_NK730_CorvaneNetwork_Stack stack(&config);
  stack.Initialize();
  auto message = Waiting(size ? data[0] : 0);
  // In three pieces, as a socket may cut them.
  const size_t cuts[] = {0, size / 3, 2 * size / 3, size};
  for (int i = 0; i < 3; ++i) {
    TKvMemoryStream s;
    if (cuts[i + 1] > cuts[i]) s.WriteBuffer(data + cuts[i], static_cast<int32_t>(cuts[i + 1] - cuts[i]));
    stack.Process(&s, message.get());
    if (stack.PendingBytes() > 2 * (kNK730HeaderSize + kNK730MaxPayload + 16)) std::abort();
  }
  // The bytes as the payload of a clear packet with the command of byte 1.
  if (size < 2 || size > kNK730MaxPayload) return 0;
  const size_t n = size - 2;
  uint8_t packet[16 + kNK730MaxPayload] = {0xAA, static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), 0x03, 0,
                                           data[1], 0, 0, 0, 1, 1, 0xEE, 0xEE, 0xEE, 0, 0};
  for (size_t i = 0; i < n; ++i) packet[16 + i] = data[2 + i];
  const uint16_t sum = Sum(packet, 16 + n);
  packet[14] = static_cast<uint8_t>(sum);
  packet[15] = static_cast<uint8_t>(sum >> 8);
  TPIDXXXX_NK730_CorvaneNetwork_Stack fresh(&config);
  fresh.Initialize();
  auto other = Waiting(data[0]);
  TKvMemoryStream s;
  s.WriteBuffer(packet, static_cast<int32_t>(16 + n));
  fresh.Process(&s, other.get());
  if (fresh.PendingBytes() != 0) std::abort();
  return 0;
}
