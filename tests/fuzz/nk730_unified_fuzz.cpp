// libFuzzer target: any bytes as the data of the unified stack behind the
// NK730 module (the DD-prefixed parts, the container of several parts, the
// boot loader's bare packets, the module's boot-update reply), with each kind
// of waiting request, and the same bytes cut into pieces before the module
// layer: a result code, never a crash, and the receive buffer stays bounded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "netmoor/core/kv_memory_stream.h"
#include "netmoor/pids/families.h"
#include "netmoor/pids/nk730_unified.h"
#include "netmoor/pids/pid0004.h"
#include "netmoor/pids/pid002d.h"
#include "netmoor/pids/pid00a5.h"
#include "netmoor/stack/pid0000.h"

using namespace netmoor;

namespace {

std::unique_ptr<TKvCustomMessage> Waiting(uint8_t kind) {
  switch (kind % 7) {
    case 0: return std::make_unique<TKvPID0004_PanelIdentifyMessage>();
    case 1: return std::make_unique<TKvPID0004_InitiateConnectionMessage>();
    case 2: return std::make_unique<TKvPID0000_IdentifyMessage>();
    case 3: return std::make_unique<TKvPID002D_FileOpenMessage>();
    case 4: return std::make_unique<TKvNK730_RawCommandMessage>();
    case 5: return std::make_unique<TKvPID00A5_RequestBootUpdateMessage>();
    default: return nullptr;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x10000) return 0;
  RegisterMessageFamilies();
  TPIDXXXX_Protocol_Config config;
  {
    TPIDXXXX_NK730_Unified_LW_Stack stack(&config);
    stack.Initialize();
    auto message = Waiting(size ? data[0] : 0);
    const size_t cuts[] = {0, size / 2, size};
    for (int i = 0; i < 2; ++i) {
      TKvMemoryStream s;
      if (cuts[i + 1] > cuts[i]) s.WriteBuffer(data + cuts[i], static_cast<int32_t>(cuts[i + 1] - cuts[i]));
      stack.Process(&s, message.get());
      if (stack.PendingBytes() > 2 * (kNK730HeaderSize + kNK730MaxPayload + 16)) std::abort();
    }
  }
  // The bytes after the first two as the data of a clear packet (or, with
  // bit 7 of byte 0, the module's boot-update reply), with the exchange
  // counter of byte 1.
  if (size < 2 || size - 2 > static_cast<size_t>(kNK730MaxPayload)) return 0;
  const size_t n = size - 2;
  static uint8_t packet[16 + kNK730MaxPayload];
  const uint8_t command = (data[0] & 0x80) ? 0xF5 : 0x00;
  const uint8_t head[16] = {0xAA, static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), 0x04, 0, command, 0, 0, 0, 1,
                            data[1], 0xEE, 0xEE, 0xEE, 0, 0};
  for (size_t i = 0; i < 16; ++i) packet[i] = head[i];
  for (size_t i = 0; i < n; ++i) packet[16 + i] = data[2 + i];
  const uint16_t sum = NK730Checksum(packet, static_cast<int32_t>(16 + n));
  packet[14] = static_cast<uint8_t>(sum);
  packet[15] = static_cast<uint8_t>(sum >> 8);
  TPIDXXXX_NK730_Unified_LW_Stack fresh(&config);
  fresh.Initialize();
  auto other = Waiting(data[0]);
  TKvMemoryStream s;
  s.WriteBuffer(packet, static_cast<int32_t>(16 + n));
  fresh.Process(&s, other.get());
  if (fresh.PendingBytes() != 0) std::abort();
  return 0;
}
