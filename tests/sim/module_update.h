// A network module (IP module, receiver or GPRS communicator) whose own
// firmware is being updated. While its application runs it takes bootloader
// frames wrapped in the IP-module header (command 0xF5): the identify frame,
// the start frame 0x21 and the format frame 0x30, after whose reply it
// restarts into its bootloader. The bootloader takes the same frames
// unwrapped: identify, format 0x30 (erases the flash), validate format 0x36,
// data blocks 0x11/0x31, validate programming 0x32 (CRC-16 over the blocks'
// sums) and exit 0x33 (no reply).
//
// Frames: A5, length (2, low first), command, body, 8-bit sum; requests with
// a module block carry it in bytes 4-11. Replies: A5, length, 0, code, status
// (byte 4), ..., sum; the format reply also carries the block-size code
// (byte 6: (code + 1) x 16 bytes), the erase time in seconds (11) and the
// write time (12).
//
//   sim::TModuleUpdateDevice device;       // the module's firmware
//   module.Wrapped = [&](const sim::Bytes& inner, bool& restart) { return device.HandleWrapped(inner, restart); };
//   module.Raw = [&](const sim::Bytes& frame) { return device.HandleRaw(frame); };
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "sim/identify_device.h"
#include "sim/link.h"

namespace sim {

class TModuleUpdateDevice {
 public:
  // The application's part: frames that came wrapped. restart is set after
  // the format reply (the module then drops its link and runs its bootloader).
  Bytes HandleWrapped(const Bytes& inner, bool& restart);
  // The bootloader's part: frames that came alone.
  Bytes HandleRaw(const Bytes& frame);

  // The identify answer's contents (bootloader version, boot tag at byte 26).
  TIdentity Identity;
  uint8_t PacketCode = 0x1F;  // 512-byte blocks
  uint8_t EraseTime = 1;
  uint8_t WriteTime = 2;
  // A format is refused with this status when not 0.
  uint8_t FormatStatus = 0;
  // Requests with a module block must carry these bytes 4-11 (-1: any
  // value); others are answered with status 1.
  std::array<int, 8> ExpectedBlock{-1, -1, -1, -1, -1, -1, -1, -1};
  // The wrapped format gets no reply (the restart cuts it).
  bool CutFormatReply = false;

  std::mutex Lock;  // held by the handlers; take it to read the results
  bool Bootloader = false;
  bool Erased = false;
  bool Exited = false;
  int BadFrames = 0;
  int BlockRefusals = 0;
  uint16_t Crc = 0xFFFF;  // over the sums of the blocks taken since the erase
  std::map<uint32_t, uint8_t> Flash;
  std::vector<Bytes> WrappedFrames;
  std::vector<Bytes> RawFrames;

  int BlockSize() const { return (PacketCode + 1) * 16; }

 private:
  Bytes Handle(const Bytes& frame, bool wrapped, bool& restart);
  bool BlockMatches(const Bytes& frame) const;
};

}  // namespace sim
