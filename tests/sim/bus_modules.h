// A panel's bus with several bus modules behind one port. The panel answers
// the enter request (C0 00 05 k s, 6-byte reply C0 06 00 state status sum)
// and the exit request (A5 05 00 35 DF); each module speaks the 2.2
// bootloader protocol. Frames that carry a module block (erase 0x30,
// format check 0x36, programming check 0x32) reach the module whose serial
// value is in bytes 4-7; the baud request, the blocks and the exit reach every
// module.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "sim/boot_devices.h"

namespace sim {

class TBusDevice {
 public:
  struct TModule {
    uint32_t Serial = 0;
    TBoot22Device Boot;
    int Addressed = 0;  // frames addressed to this module
  };

  TModule& Add(uint32_t serial);
  static int Match(const Bytes& input);
  Bytes Handle(const Bytes& request);

  std::vector<std::unique_ptr<TModule>> Modules;
  uint8_t EnterState = 1;   // reply byte 3
  uint8_t EnterStatus = 0;  // reply byte 4
  int EnterRequests = 0;
  int ExitRequests = 0;
  Bytes LastEnter;
  int Unrouted = 0;  // addressed frames no module took
  int Line = 9600;
};

}  // namespace sim
