/*
 * Reads an exact byte count by waiting on the socket, stop event and deadline, then taking what
 * has arrived with a zero time-out, until the count is full or the wait ends.
 */
#include "platform/socketread.h"

#include <algorithm>

#include "platform/clock.h"

namespace platform {

int RealMsOf(uint32_t virtualMs) {
  const int64_t ns = VirtualToRealNs(static_cast<int64_t>(virtualMs) * 1000000);
  // Rounds up and never returns 0: 1500001 ns gives 2 ms, 0 ns gives 1 ms.
  return static_cast<int>(std::clamp<int64_t>((ns + 999999) / 1000000, 1, 0x7FFFFFFF));
}

TReadResult RecvExactly(TBlockSocket& socket, uint8_t* buffer, int count, uint32_t startTick, uint32_t ms,
                        TStopFlag* stop) {
  const uint32_t spent = TicksSince(startTick);
  const TDeadline deadline(spent >= ms ? 0 : ms - spent);
  int done = 0;
  while (done < count) {
    if (stop && stop->load()) return TReadResult::Stopped;
    const TWaitEnd end = WaitReadable(socket.Socket(), {stop ? &stop->Event() : nullptr}, deadline);
    if (end == TWaitEnd::Stopped) return TReadResult::Stopped;
    if (end == TWaitEnd::TimedOut) return TReadResult::TimedOut;
    // Readable, or an error/hang-up that the receive reports.
    done += std::max(0, socket.RecvBufferEx(buffer + done, count - done, 0));
    if (done < count) {
      // WSAETIMEDOUT here only means the zero-wait receive ran dry, so the loop waits again.
      const int32_t error = socket.LastError();
      if (error != 0 && error != WSAETIMEDOUT) return stop && stop->load() ? TReadResult::Stopped : TReadResult::Closed;
      if (end == TWaitEnd::Failed) return TReadResult::Closed;
    }
  }
  return TReadResult::Ok;
}

}  // namespace platform
