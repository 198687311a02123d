// The upload side of a KLX-family panel: 64 KB of memory behind the legacy
// upload protocol. Frames: the 37-byte connect (5F 20 .. 7F) and log-in
// (00 ..) requests, and requests with their length in byte 1 (read 0x50,
// write 0x60, disconnect 0x70), each ending in the 8-bit sum of the bytes
// before it. Replies carry the request's high nibble in byte 0 (0xF0 for a
// refusal) and their length in byte 1, the connect reply is 37 bytes.
// In the TQ/LW form (HandleTQLW, MatchTQLW) every frame and reply is 37 bytes:
// the address in bytes 2-3, 32 data bytes in bytes 4-35, the sum in byte 36.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "sim/link.h"

namespace sim {

class TPanelMemoryDevice {
 public:
  static constexpr uint32_t kMemorySize = 0x10000;

  TPanelMemoryDevice();

  // The request framing for TScriptedDevice::OnMatch.
  static int Match(const Bytes& input);
  // One whole request; the reply (empty: none).
  Bytes Handle(const Bytes& request);
  static int MatchTQLW(const Bytes& input) { return input.size() >= 37 ? 37 : 0; }
  Bytes HandleTQLW(const Bytes& request);

  std::vector<uint8_t> Memory;
  uint16_t PcPassword = 0x1234;
  std::array<uint8_t, 3> Version{3, 1, 0};  // the connect reply's firmware version
  bool Connected = false;
  bool LoggedIn = false;
  int Logins = 0;                     // accepted log-ins
  std::vector<uint16_t> Passwords;    // every password tried
  std::vector<std::pair<uint32_t, Bytes>> Writes;  // address and bytes of every accepted write
  int Reads = 0;
  int BadFrames = 0;
  int RefuseWrite = -1;  // the write with this index (counting accepted ones) is refused once

 private:
  static Bytes Short(uint8_t head);  // a 7-byte reply
};

}  // namespace sim
