// libFuzzer target: blocks of panel bytes reach a communication instance that
// waits for the init string (on a modem line or a direct port) and then the
// communicator; routing and identification never fault and never run past
// their buffers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "platform/debug.h"
#include "quillon/core/quillon_instance.h"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const auto quiet = platform::SetDebugSink([](std::string_view) {});
  (void)quiet;
  static const bool registered = [] {
    for (auto f : {TCommunicatorFamily::Halvard, TCommunicatorFamily::KLX, TCommunicatorFamily::TQ7K,
                   TCommunicatorFamily::Lumora, TCommunicatorFamily::Brevan, TCommunicatorFamily::Glyphon})
      RegisterCommunicatorFamily(f, [](TQuillon* owner, TKvManagerThread* port) {
        return std::make_unique<TKvCustomCommunicator>(owner, port);
      });
    return true;
  }();
  (void)registered;
  if (size < 2) return 0;
  TQuillon q(1);
  q.Params()->ConnectType = (data[0] & 1) ? TKvConnectType::ctModem : TKvConnectType::ctSerial;
  q.GlyphonDirectConnect = (data[0] & 6) == 6;
  q.SetCommunicationStep(TCommunicationSteps::Connected_1);
  // Blocks of 1 to 64 bytes, the length of each taken from its first byte.
  size_t pos = 1;
  while (pos < size) {
    const size_t n = std::min<size_t>(size - pos, size_t(data[pos] % 64) + 1);
    q.CanReadInputBuffer = q.ReadyToProcessInputBuffer = true;
    q.WaitingForPanelBytes = true;
    TKvPacket packet;
    packet.WriteBuffer(data + pos, int32_t(n));
    q.OnQuillonPortTriggerAvail(&packet);
    // The init window never holds more than the longest init string.
    if (q.CommunicationStep() == TCommunicationSteps::Connected_1 && q.NbBytesReceived() > 69) std::abort();
    pos += n;
  }
  return 0;
}
