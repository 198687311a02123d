#include "platform/socketread.h"

#include <algorithm>

#include "platform/clock.h"

namespace platform {

int RealMsOf(uint32_t virtualMs) {
  const int64_t ns = VirtualToRealNs(static_cast<int64_t>(virtualMs) * 1000000);
  return static_cast<int>(std::clamp<int64_t>((ns + 999999) / 1000000, 1, 0x7FFFFFFF));
}

TReadResult RecvExactly(TBlockSocket& socket, uint8_t* buffer, int count, uint32_t startTick, uint32_t ms,
                        const std::atomic<uint8_t>* stop) {
  int done = 0;
  while (done < count) {
    if (stop && *stop) return TReadResult::Stopped;
    const uint32_t spent = TicksSince(startTick);
    if (spent >= ms) return TReadResult::TimedOut;
    const int slice = std::min(RealMsOf(ms - spent), 100);
    done += std::max(0, socket.RecvBufferEx(buffer + done, count - done, slice));
    if (done < count) {
      const int32_t error = socket.LastError();
      if (error != 0 && error != WSAETIMEDOUT) return stop && *stop ? TReadResult::Stopped : TReadResult::Closed;
    }
  }
  return TReadResult::Ok;
}

}  // namespace platform
