// The device side of a control panel's session on a serial line: it ignores
// the wake-up bytes (0xFF), reads 37-byte frames, answers the init frame
// (0x5F 0x20 ...) with its init string, answers other frames with a 37-byte
// block starting with the frame's command byte, and takes the terminate
// frame (command nibble 7) without an answer. A silent panel answers nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "sim/link.h"

namespace sim {

struct TPanelFrame {
  Bytes Data;           // the 37 bytes
  int Baud = 0;         // the line rate when it arrived
  uint32_t Tick = 0;    // platform tick count when it arrived
  int WakeUpBytes = 0;  // 0xFF bytes just before it
  uint32_t WakeUpTick = 0;  // when the last of those arrived
};

class TPanelSim {
 public:
  TPanelSim(TLink& link, bool silent);
  ~TPanelSim();
  TPanelSim(const TPanelSim&) = delete;
  TPanelSim& operator=(const TPanelSim&) = delete;

  std::vector<TPanelFrame> Frames();
  // The init string it answers with (37 bytes, 8-bit sum in the last).
  static Bytes InitString();
  // An init string of `length` bytes for a product and panel ID (bytes 4, 8
  // and 9), ending in the 8-bit sum (direct port) or the CRC-8 (modem line).
  static Bytes InitString(uint8_t product, uint16_t panelId, bool crc8, size_t length = FrameSize);
  // A KLX panel's answer to the identify frame (0x72) that an IP module's
  // panel detection sends: 37 bytes, 8-bit sum last.
  static Bytes KlxIdentifyAnswer();
  // CRC-8, reflected polynomial 0x8C, from 0.
  static uint8_t Crc8(const uint8_t* data, size_t n);
  static constexpr size_t FrameSize = 37;

 private:
  void Run();
  TLink& FLink;
  bool FSilent;
  std::atomic<bool> FStop{false};
  std::mutex FLock;
  std::vector<TPanelFrame> FFrames;
  std::thread FThread;
};

}  // namespace sim
