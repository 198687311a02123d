// A panel on the CorvaneNetwork link: frames (SOF 0xDE, PID, LEN, routing
// lengths and blocks, payload, CRC-16/MODBUS low byte first) carrying the
// acknowledge layer (session, task, sequence, flags, PID) with the panel's
// families behind it: the programming token (000A), raw memory (0009), system
// control (0008), records (0007) and boot loader frames to a bus device
// (0005). Each request is answered with one push+ack (records reads may be
// split over two pushes); the host's acknowledges are counted.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "sim/link.h"

namespace sim {

class TNetworkPanel {
 public:
  TNetworkPanel();

  // Serves one connection until it closes.
  void Serve(TLink& link);
  // The reply packets (payloads of the acknowledge layer) for one request
  // packet; empty when the packet needs no answer.
  std::vector<Bytes> Answer(const Bytes& packet);

  // One frame around a payload.
  static Bytes MakeFrame(uint16_t pid, const Bytes& payload);
  static uint16_t Crc(const uint8_t* data, size_t count);

  // Panel state (guarded by Lock).
  std::mutex Lock;
  Bytes Memory;                                   // raw memory, 64 KB
  std::map<uint32_t, std::map<uint16_t, Bytes>> Records;  // (type << 16 | number) -> identifier -> data
  bool TokenHeld = false;
  uint16_t TokenTime = 0;
  std::vector<Bytes> ControlCommands;             // system-control requests as they came
  int Acknowledges = 0;
  int BadFrames = 0;
  // Records reads answer the first identifier in a push of its own.
  bool SplitReads = false;
  // The bus device behind PID 0005 answers only to this destination.
  uint16_t BootDestination = 0x0010;
};

}  // namespace sim
