/*
 * Runs single 16-byte blocks through the cipher and waits on the tick counter without freezing the
 * thread's message queue. Each block call builds a fresh key schedule, so no key state lasts
 * between calls. The wait and the public tick test share one distance function and so agree on
 * when time is up.
 */
#include "ostrel/firmware/rijndael.h"

#include <algorithm>

#include "platform/aes.h"
#include "platform/clock.h"
#include "platform/messages.h"

namespace ostrel {
namespace {

platform::TAesKeySchedule Schedule(std::span<const uint8_t, 16> key) {
  uint8_t buffer[32];
  std::copy(key.begin(), key.end(), buffer);
  std::fill(buffer + 16, buffer + 32, RijndaelKeyFill);
  platform::TAesKeySchedule ks;
  ks.SetKey(buffer, sizeof buffer);
  return ks;
}

}  // namespace

int32_t RijndaelEncryptBlock(std::span<const uint8_t, 16> key, std::span<uint8_t, 16> block, int32_t) {
  Schedule(key).EncryptBlockRowwise(block.data(), block.data());
  return 0;
}

int32_t RijndaelDecryptBlock(std::span<const uint8_t, 16> key, std::span<uint8_t, 16> block, int32_t) {
  Schedule(key).DecryptBlockRowwise(block.data(), block.data());
  return 0;
}

// The unsigned difference read as signed survives the counter's wrap: start 0xFFFFFFF0 and now
// 0x10 give 32. Negating in unsigned arithmetic keeps a difference of 0x80000000 from overflowing.
static uint32_t TickDistance(uint32_t start, uint32_t now) {
  const auto diff = static_cast<int32_t>(now - start);
  return diff < 0 ? 0u - static_cast<uint32_t>(diff) : static_cast<uint32_t>(diff);
}

bool TicksElapsed(uint32_t start, uint32_t now, uint32_t milliseconds) {
  return TickDistance(start, now) >= milliseconds;
}

bool WaitWithMessages(uint32_t milliseconds) {
  const uint32_t start = platform::GetTickCount();
  bool quit = false;
  int quitCode = 0;
  for (;;) {
    const uint32_t now = platform::GetTickCount();
    if (TicksElapsed(start, now, milliseconds)) break;
    platform::MSG msg;
    if (platform::PeekMessage(&msg, 0, 0, 0, platform::PM_REMOVE)) {
      if (msg.message == platform::WM_QUIT) {
        quit = true;
        quitCode = static_cast<int>(msg.wParam);
        // Posted back here, the quit would be taken again by the next PeekMessage, so it is held
        // until the loop ends.
        continue;
      }
      platform::TranslateMessage(&msg);
      platform::DispatchMessage(&msg);
      continue;
    }
    // Sleep until a message arrives or the time is up instead of spinning.
    const uint32_t left = milliseconds - TickDistance(start, now);
    platform::MsgWaitForMultipleObjects(0, nullptr, false, left, platform::QS_ALLINPUT);
  }
  if (quit) platform::PostQuitMessage(quitCode);
  return true;
}

}  // namespace ostrel
