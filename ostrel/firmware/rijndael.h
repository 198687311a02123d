// The IP-module block cipher (row-wise AES-256 over a 16-byte key and 16 fill
// bytes) and two wait helpers.
#pragma once

#include <cstdint>
#include <span>

namespace ostrel {

// Upper half of the 32-byte key buffer; shared with the module firmware.
inline constexpr uint8_t RijndaelKeyFill = 0xEE;

// Enciphers / deciphers one 16-byte block in place: transpose, AES-256 under
// key + 16 x RijndaelKeyFill, transpose. length is ignored. Return 0.
int32_t RijndaelEncryptBlock(std::span<const uint8_t, 16> key, std::span<uint8_t, 16> block, int32_t length);
int32_t RijndaelDecryptBlock(std::span<const uint8_t, 16> key, std::span<uint8_t, 16> block, int32_t length);

// True when |int32(now - start)| >= milliseconds (unsigned comparison); wrap-safe.
bool TicksElapsed(uint32_t start, uint32_t now, uint32_t milliseconds);

// Returns once milliseconds have passed by GetTickCount, meanwhile taking,
// translating and dispatching the calling thread's messages. A WM_QUIT taken
// during the wait is posted again on return. Always true.
bool WaitWithMessages(uint32_t milliseconds);

}  // namespace ostrel
