// A direct control panel on one line: it answers the 37-byte identify
// request (and the RF processor's, 0x72 with byte 1 = 1 and 0x73 last)
// from its identity, its bootloader's framed 0xA5 requests through a
// TBoot22Device (the flash of each part kept by the erase's part number),
// and the 37-byte TQ/LW upload frames through a TPanelMemoryDevice. The
// bootloader's exit request restarts the panel into its application, which
// then answers the identify request with the application flag set.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>

#include "sim/boot_devices.h"
#include "sim/identify_device.h"
#include "sim/panel_memory.h"
#include "sim/scripted.h"

namespace sim {

class TDirectPanelDevice {
 public:
  TDirectPanelDevice();

  // The request framing for TScriptedDevice::OnMatch.
  static int Match(const Bytes& input);
  // One whole request; the reply (empty: none). Line is the line's rate.
  Bytes Handle(const Bytes& request, int line);

  // Serves a link with these rules on the device's own thread.
  void Start(TLink& link);
  void Stop() { FDevice.Stop(); }

  std::mutex Lock;  // held by Handle; hold it to read or change the state
  TIdentity Identity;
  std::array<uint8_t, 3> RfVersion{1, 4, 2};
  // The application version the panel runs after the bootloader's exit.
  std::array<uint8_t, 3> NewAppVersion{3, 1, 0};
  TBoot22Device Boot;
  TPanelMemoryDevice Memory;
  int Identifies = 0;     // identify requests answered
  int RfIdentifies = 0;
  int Restarts = 0;       // exits of the bootloader
  std::vector<char> Heard;  // 'I' identify, 'R' RF identify, 'B' bootloader, 'U' upload, in order

 private:
  TScriptedDevice FDevice;
};

}  // namespace sim
