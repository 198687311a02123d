// A product that answers the 37-byte identify request (0x72, 35 zero bytes,
// 0x72) with its 37-byte identify answer, only at one line rate.
//
// Answer: byte 0 0x72, 6 family, 7 product, 8 application flag, 9-11
// application version, 12-15 serial number, 18-20 bootloader version,
// 26 boot tag, 36 the 8-bit sum of bytes 0-35; the rest 0.
#pragma once

#include <array>
#include <cstdint>

#include "sim/scripted.h"

namespace sim {

struct TIdentity {
  uint8_t Family = 0xA5;
  uint8_t Product = 0x14;
  uint8_t AppFlag = 1;
  std::array<uint8_t, 3> AppVersion{2, 1, 7};
  std::array<uint8_t, 4> Serial{0x00, 0x12, 0x34, 0x56};
  std::array<uint8_t, 3> BootVersion{2, 6, 1};
  uint8_t BootTag = 0;
};

class TIdentifyDevice {
 public:
  explicit TIdentifyDevice(const TIdentity& identity, int baud = 57600);

  static Bytes Request();
  static Bytes Answer(const TIdentity& identity);
  Bytes Answer() const { return Answer(FIdentity); }
  const TIdentity& Identity() const { return FIdentity; }
  int Baud() const { return FBaud; }

  // Serves the link on a thread of its own.
  void Start(TLink& link) { FDevice.Start(link); }
  void Stop() { FDevice.Stop(); }
  int Exchanges() const { return FDevice.Exchanges(); }
  // For faults and further rules.
  TScriptedDevice& Device() { return FDevice; }

 private:
  TIdentity FIdentity;
  int FBaud;
  TScriptedDevice FDevice;
};

}  // namespace sim
