// A module of the HLV range on the bus: the 1.2.0-framed requests (A5 FF FF,
// length, 0 0 0, command, body, CRC-16 low byte first) of its bootloader, plus
// the three it answers itself: the boot-info request 0x12 (a 33-byte reply:
// bootloader version in bytes 9-11, application version in 16-18, serial in
// 27-30), the erase opening 0x10 (a 16-byte reply) and the erase 0x80 (an
// 11-byte reply whose byte 8 is 1 once the memory is erased, 0 while busy).
// The other requests go to the 1.2.0 bootloader simulator.
#pragma once

#include <array>
#include <cstdint>

#include "sim/boot_devices.h"

namespace sim {

class THLVModuleDevice {
 public:
  // The identify request (37 bytes) or a 1.2.0 frame; 0 while incomplete.
  static int Match(const Bytes& input);
  // The reply to one request (empty: none); the identify request is not
  // handled here.
  Bytes Handle(const Bytes& request);

  std::array<uint8_t, 3> BootVersion{1, 2, 0};
  std::array<uint8_t, 3> AppVersion{3, 4, 5};
  std::array<uint8_t, 4> Serial{0x00, 0x12, 0x34, 0x56};
  // Erase requests answered "busy" (byte 8 = 0) before the one that erases;
  // -1: always busy.
  int BusyReplies = 0;

  TBoot120Device Boot;
  int BootInfoRequests = 0;
  int EraseOpenings = 0;
  int EraseRequests = 0;
  bool EraseOpened = false;
};

}  // namespace sim
