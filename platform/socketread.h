// Reading an exact count of bytes from a block socket before a deadline on
// the test clock, ending early on a stop flag or when the socket closes.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/sockets.h"

namespace platform {

enum class TReadResult { Ok, TimedOut, Closed, Stopped };

// count bytes into buffer before startTick + ms (GetTickCount). The socket is
// waited on in slices of at most 100 ms real time, so a change of the clock's
// scale is followed. A stop flag that becomes non-zero ends the read.
TReadResult RecvExactly(TBlockSocket& socket, uint8_t* buffer, int count, uint32_t startTick, uint32_t ms,
                        const std::atomic<uint8_t>* stop = nullptr);

// Real milliseconds of a span on the test clock (at least 1).
int RealMsOf(uint32_t virtualMs);

}  // namespace platform
