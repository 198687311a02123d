// Reading an exact count of bytes from a block socket before a deadline on
// the test clock, ending early on a stop flag or when the socket closes.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/sockets.h"
#include "platform/sync.h"

namespace platform {

enum class TReadResult { Ok, TimedOut, Closed, Stopped };

// count bytes into buffer before startTick + ms (GetTickCount, test clock).
// One blocking wait on the socket, the stop flag's event and the deadline: data
// ends it at once, and a stop flag that becomes non-zero ends the read.
TReadResult RecvExactly(TBlockSocket& socket, uint8_t* buffer, int count, uint32_t startTick, uint32_t ms,
                        TStopFlag* stop = nullptr);

// Real milliseconds of a span on the test clock (at least 1).
int RealMsOf(uint32_t virtualMs);

}  // namespace platform
