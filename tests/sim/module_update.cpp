/*
 * Simulates a module whose firmware is replaced, with the Bootloader flag choosing between two
 * modes. HandleWrapped and HandleRaw take the lock, record the frame and pass it to Handle. A
 * wrapped format that is accepted switches to the bootloader; a raw one then erases the flash,
 * after which blocks are stored and their running CRC is compared with the host's.
 */
#include "sim/module_update.h"

#include <algorithm>

namespace sim {

namespace {

uint8_t Sum(const uint8_t* d, size_t n) {
  uint8_t s = 0;
  for (size_t i = 0; i < n; ++i) s = static_cast<uint8_t>(s + d[i]);
  return s;
}

// One byte of a reflected CRC-16, low bit first. The caller keeps the running value, so it carries
// on from block to block.
uint16_t CrcStep(uint16_t crc, uint8_t v) {
  crc ^= v;
  for (int i = 0; i < 8; ++i) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
  return crc;
}

Bytes Reply(uint8_t code, uint8_t status, size_t length = 6) {
  Bytes r(length, 0);
  r[0] = 0xA5;
  r[1] = static_cast<uint8_t>(length);
  r[3] = code;
  r[4] = status;
  r.back() = Sum(r.data(), r.size() - 1);
  return r;
}

}  // namespace

Bytes TModuleUpdateDevice::HandleWrapped(const Bytes& inner, bool& restart) {
  std::lock_guard<std::mutex> g(Lock);
  WrappedFrames.push_back(inner);
  return Handle(inner, true, restart);
}

Bytes TModuleUpdateDevice::HandleRaw(const Bytes& frame) {
  std::lock_guard<std::mutex> g(Lock);
  RawFrames.push_back(frame);
  bool restart = false;
  return Handle(frame, false, restart);
}

bool TModuleUpdateDevice::BlockMatches(const Bytes& f) const {
  if (f.size() < 12) return false;
  for (size_t i = 0; i < 8; ++i)
    if (ExpectedBlock[i] >= 0 && f[4 + i] != ExpectedBlock[i]) return false;
  return true;
}

Bytes TModuleUpdateDevice::Handle(const Bytes& f, bool wrapped, bool& restart) {
  // Tested ahead of the mode check, so identify is answered in both modes.
  if (f.size() == 37 && f[0] == 0x72) {
    if (f[36] != 0x72 || std::any_of(f.begin() + 1, f.begin() + 36, [](uint8_t b) { return b != 0; })) {
      ++BadFrames;
      return {};
    }
    TIdentity id = Identity;
    if (Bootloader) id.AppFlag = 0;
    return TIdentifyDevice::Answer(id);
  }
  if (f.size() < 5 || f[0] != 0xA5 || static_cast<size_t>(f[1] | (f[2] << 8)) != f.size() ||
      Sum(f.data(), f.size() - 1) != f.back()) {
    ++BadFrames;
    return {};
  }
  const uint8_t command = f[3];
  // The application serves only the start and the format; the bootloader
  // everything but the start.
  if (wrapped == Bootloader) {
    ++BadFrames;
    return {};
  }
  switch (command) {
    case 0x21:
      if (f.size() != 13) break;
      return Reply(0x21, BlockMatches(f) ? 0 : 1);
    case 0x30: {
      if (f.size() != 15 && f.size() != 17) break;
      Bytes r(18, 0);
      r[0] = 0xA5;
      r[1] = 18;
      r[3] = 0x34;
      r[4] = BlockMatches(f) ? FormatStatus : 1;
      r[5] = 4;
      r[6] = PacketCode;
      r[11] = EraseTime;
      r[12] = WriteTime;
      // The echoed byte is the last before the sum: byte 15 of 17, or 13 of 15.
      r[13] = f[f.size() == 17 ? 15 : 13];
      r.back() = Sum(r.data(), r.size() - 1);
      if (r[4] != 0) return r;
      if (wrapped) {
        // The mode changes even when the reply is cut. Nothing is erased yet; that takes a second,
        // raw format.
        restart = true;
        Bootloader = true;
        return CutFormatReply ? Bytes{} : r;
      }
      Erased = true;
      Flash.clear();
      Crc = 0xFFFF;
      return r;
    }
    case 0x36:
      if (f.size() != 13) break;
      return Reply(0x34, Erased && BlockMatches(f) ? 0 : 1);
    case 0x11:
    case 0x31: {
      if (static_cast<int>(f.size()) != BlockSize() + 7) break;
      if (!Erased) {
        ++BlockRefusals;
        return Reply(0x14, 1);
      }
      // Only the block's sum byte enters the CRC, so the order of blocks matters and a repeated
      // block counts twice.
      Crc = CrcStep(Crc, f.back());
      const uint32_t index = f[4] | (f[5] << 8);
      // Bytes 4-5 number the block: index 2 with 512-byte blocks starts at 1024.
      for (int j = 0; j < BlockSize(); ++j) Flash[index * BlockSize() + j] = f[6 + j];
      return Reply(0x14, 0);
    }
    case 0x32:
      if (f.size() != 15) break;
      return Reply(0x34, BlockMatches(f) && (f[12] | (f[13] << 8)) == Crc ? 0 : 1);
    case 0x33:
      if (f.size() != 5) break;
      Exited = true;
      return {};
    default: break;
  }
  ++BadFrames;
  return {};
}

}  // namespace sim
