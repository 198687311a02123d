// An older panel behind a newer device on the event-driven link, the device
// side: the device takes the panel's 37-byte commands out of the frames
// (encapsulated PID 0x04 after one status byte, 0x72 for the identification
// without one) and sends the panel's answer blocks back in a frame of the
// same PID (0x04 answers after a status byte). Inside the frames the panel
// speaks its serial form (8-bit sum, no FF FF in front), over a modem too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/eventdriven_device.h"
#include "sim/legacy_panel.h"

namespace sim {

struct TEventDrivenLegacyPanel {
  TLegacyPanel Panel;
  // Status byte of 0x04 answer frames (error answers: ErrorStatus).
  uint8_t Status = 0x00;
  uint8_t ErrorStatus = 0x00;
  // Faults (guarded by the device's Lock). The next legacy command is refused
  // with the control error for a sequence counter that lags (PID 0000,
  // error 0x86) and does not reach the panel.
  int LateCounters = 0;
  // The next answer comes after a frame of the same task, marked "more
  // follows", that carries no block.
  bool AnnounceNext = false;
  // What came (guarded by the device's Lock): every legacy block and the
  // sequence number of its frame.
  std::vector<Bytes> Blocks;
  std::vector<uint8_t> Sequences;
  int Refused = 0;
  // What the device found wrong in the host's frames: the panel identify
  // (PID 0x72) is sent with sequence 0 and task 0.
  std::vector<std::string> Violations;

  // Installs the handlers of PIDs 0x04 and 0x72.
  void Install(TEventDrivenDevice& device);
};

}  // namespace sim
