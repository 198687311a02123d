// The default-value side of a bus module: its memory behind the 0xC9 bus
// frames (C9, length low, length high, command, body, 8-bit sum). The enter
// frame 0x30 (18 bytes) is answered 0x34 with the module's settings; memory
// reads 0x12 are answered 0x15 with the data from byte 8; writes 0x11 are
// answered 0x14 (0x31 writes get no answer); the exit frame 0x33 has none.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "sim/link.h"

namespace sim {

class TModuleMemoryDevice {
 public:
  explicit TModuleMemoryDevice(uint32_t size = 0x1000);

  static int Match(const Bytes& input);
  Bytes Handle(const Bytes& request);

  std::vector<uint8_t> Memory;
  // Enter reply contents.
  uint8_t EnterStatus = 0;
  uint8_t BaudIndex = 0;
  uint8_t PacketCode = 3;  // (code + 1) x 16 bytes a transfer
  uint8_t ReplyByte = 0x5A;
  uint8_t EraseTime = 1;
  uint8_t WriteTime = 4;

  int Enters = 0;
  bool Exited = false;
  int Reads = 0;
  std::vector<std::pair<uint32_t, Bytes>> Writes;
  int BadFrames = 0;

 private:
  int PacketSize() const { return (PacketCode + 1) * 16; }
};

}  // namespace sim
