/*
 * Plays a panel on a serial link from its own thread, which gathers 37-byte frames, records each
 * one and answers those with a good sum unless silent. Frames hands tests a copy of the record
 * under FLock.
 */
#include "sim/panel.h"

#include "platform/clock.h"

namespace sim {

namespace {

uint8_t Sum(const Bytes& b, size_t n) {
  uint8_t s = 0;
  for (size_t i = 0; i < n; ++i) s = uint8_t(s + b[i]);
  return s;
}

}  // namespace

// FThread is the last member declared, so everything Run uses is ready before it starts.
TPanelSim::TPanelSim(TLink& link, bool silent) : FLink(link), FSilent(silent), FThread([this] { Run(); }) {}

TPanelSim::~TPanelSim() {
  // Run tests this flag between reads, so join waits for the current read to return.
  FStop = true;
  FThread.join();
}

std::vector<TPanelFrame> TPanelSim::Frames() {
  std::lock_guard<std::mutex> g(FLock);
  return FFrames;
}

Bytes TPanelSim::InitString() {
  Bytes b(FrameSize, 0);
  b[0] = 0x01;  // high nibble 0 (0x06 and 0x0F are the keypad module's and a Brevan's)
  b[1] = 0x21;
  b[4] = 0x05;  // product: a KLX 538
  b[8] = 0x12;  // panel ID, high byte first
  b[9] = 0x34;
  b[FrameSize - 1] = Sum(b, FrameSize - 1);
  return b;
}

// Takes each byte lowest bit first; the single byte 0x01 gives 0x5E.
uint8_t TPanelSim::Crc8(const uint8_t* data, size_t n) {
  uint8_t crc = 0;
  for (size_t i = 0; i < n; ++i) {
    uint8_t b = data[i];
    for (int k = 0; k < 8; ++k) {
      const bool mix = ((crc ^ b) & 1) != 0;
      crc = uint8_t(crc >> 1);
      if (mix) crc ^= 0x8C;
      b = uint8_t(b >> 1);
    }
  }
  return crc;
}

Bytes TPanelSim::InitString(uint8_t product, uint16_t panelId, bool crc8, size_t length) {
  // length must be at least 11, or the check byte would overwrite the panel ID.
  Bytes b(length, 0);
  b[0] = 0x01;
  b[1] = 0x21;
  b[4] = product;
  b[8] = uint8_t(panelId >> 8);
  b[9] = uint8_t(panelId);
  b[length - 1] = crc8 ? Crc8(b.data(), length - 1) : Sum(b, length - 1);
  return b;
}

void TPanelSim::Run() {
  Bytes frame;
  int wake = 0;
  uint32_t wakeTick = 0;
  while (!FStop) {
    uint8_t buf[256];
    const int n = FLink.Read(buf, sizeof buf, 20);
    if (n < 0) return;
    for (int i = 0; i < n; ++i) {
      // 0xFF is a wake-up byte only between frames; inside one it is data.
      if (frame.empty() && buf[i] == 0xFF) {
        ++wake;
        wakeTick = platform::GetTickCount();
        continue;
      }
      frame.push_back(buf[i]);
      if (frame.size() < FrameSize) continue;
      TPanelFrame f{frame, FLink.LineBaud(), platform::GetTickCount(), wake, wakeTick};
      {
        std::lock_guard<std::mutex> g(FLock);
        // Recorded before the sum is checked, so tests also see damaged frames.
        FFrames.push_back(f);
      }
      wake = 0;
      const bool valid = frame[FrameSize - 1] == Sum(frame, FrameSize - 1);
      if (!FSilent && valid) {
        if (frame[0] == 0x5F && frame[1] == 0x20) {
          FLink.Write(InitString());
        } else if ((frame[0] >> 4) != 7) {
          Bytes answer(FrameSize, 0);
          answer[0] = frame[0];
          answer[FrameSize - 1] = Sum(answer, FrameSize - 1);
          FLink.Write(answer);
        }
      }
      frame.clear();
    }
  }
}

Bytes TPanelSim::KlxIdentifyAnswer() {
  Bytes a(FrameSize, 0);
  a[0] = 0x72;
  a[6] = 0xA1;
  a[8] = 1;
  // The last byte starts at 0 and gathers the sum: 0x72 + 0xA1 + 1 = 0x114, kept as 0x14.
  for (size_t i = 0; i + 1 < FrameSize; ++i) a[FrameSize - 1] = uint8_t(a[FrameSize - 1] + a[i]);
  return a;
}

}  // namespace sim
