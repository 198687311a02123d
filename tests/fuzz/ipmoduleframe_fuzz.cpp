// libFuzzer target: any bytes from an IP module, cut into reads, through the
// IP-module connector's frame reassembly and answer handlers, and any text as
// a look-up service reply. Nothing faults, the collected bytes stay within one
// frame, and whole frames never come out longer than they were.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/debug.h"
#include "platform/exception.h"
#include "quillon/core/kv_iplocate.h"
#include "quillon/core/kv_ipmodule.h"
#include "quillon/core/kv_manager.h"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const auto quiet = platform::SetDebugSink([](std::string_view) {});
  (void)quiet;
  if (size < 1) return 0;
  try {
    ParseLookupReply(std::string(reinterpret_cast<const char*>(data), size), data[0] & 1);
  } catch (const platform::EConvertError&) {
  }
  static TKvManagerThread* port = [] {
    auto* p = new TKvManagerThread();
    p->Parameters().ConnectType = TKvConnectType::ctSocket;
    return p;
  }();
  TIPModuleConnector c(nullptr, port);
  c.IgnoreIPHeader = (data[0] & 2) != 0;
  TKvPacketQueue queue;
  // Reads of 1 to 128 bytes, the length of each taken from its first byte.
  size_t pos = 1;
  while (pos < size || !queue.IsEmpty()) {
    std::unique_ptr<TKvPacket> block = queue.Pop();
    if (!block) {
      const size_t n = std::min<size_t>(size - pos, size_t(data[pos] % 128) + 1);
      block = std::make_unique<TKvPacket>();
      block->WriteBuffer(data + pos, int32_t(n));
      block->SetPosition(0);
      pos += n;
    }
    const int64_t before = block->Size() + c.ReassemblyBytes();
    c.OnTriggerPeekData(block.get(), queue);
    if (block->Size() > before) std::abort();
    if (c.ReassemblyBytes() > 16 + 65535 + 15) std::abort();
  }
  return 0;
}
