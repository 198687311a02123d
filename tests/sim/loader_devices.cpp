/*
 * Answers loader frames from a flash image held as a map. Handle of either device lets Valid log
 * and check the frame, asks TakeFault about its command and switches on byte 3; a form the branch
 * doesn't accept falls through to the shared end, which counts a bad frame and answers nothing.
 * Crc ties the requests together: an erase request restarts it, data frames extend it and 0x32
 * compares it with the sender's value, so they must come in that order.
 */
#include "sim/loader_devices.h"

namespace sim {

namespace {

uint8_t Sum(const uint8_t* d, size_t n) {
  uint8_t s = 0;
  for (size_t i = 0; i < n; ++i) s = static_cast<uint8_t>(s + d[i]);
  return s;
}

// One byte of the CRC-16 that shifts right, low bit first, as Modbus does; the erase request
// supplies its start value 0xFFFF.
uint16_t CrcStep(uint16_t crc, uint8_t v) {
  crc ^= v;
  for (int i = 0; i < 8; ++i) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
  return crc;
}

uint32_t Le32(const Bytes& r, size_t at) {
  // The top byte is widened before the shift, since as an int a value from 0x80 up would run into
  // the sign bit.
  return r[at] | (r[at + 1] << 8) | (r[at + 2] << 16) | (static_cast<uint32_t>(r[at + 3]) << 24);
}

// Overwrites the last byte, so callers leave it spare. The sum comes after the length because it
// covers it: a 6-byte reply 0x14 with status 0 becomes C9 06 00 14 00 E3.
Bytes Frame(Bytes f) {
  f[1] = static_cast<uint8_t>(f.size());
  f[2] = static_cast<uint8_t>(f.size() >> 8);
  f.back() = Sum(f.data(), f.size() - 1);
  return f;
}

}  // namespace

int LoaderFrameSize(const Bytes& in) {
  if (in.empty()) return 0;
  if (in[0] != 0xC9 && in[0] != 0xA5) return -1;
  if (in.size() < 3) return 0;
  const size_t n = in[1] | (in[2] << 8);
  // Start, length, command and sum take 5 bytes. Without this test a length of 0 would return 0
  // and read as "more bytes needed".
  if (n < 5) return -1;
  return in.size() >= n ? static_cast<int>(n) : 0;
}

void TLoaderDeviceBase::Seal(Bytes& reply) {
  if (reply.size() >= 2) reply.back() = Sum(reply.data(), reply.size() - 1);
}

bool TLoaderDeviceBase::Valid(const Bytes& r) {
  // Logged before the checks, so Requests holds bad frames too.
  Requests.push_back(r);
  if (r.size() < 5 || (r[0] != 0xC9 && r[0] != 0xA5) || static_cast<size_t>(r[1] | (r[2] << 8)) != r.size() ||
      Sum(r.data(), r.size() - 1) != r.back()) {
    ++BadFrames;
    return false;
  }
  return true;
}

void TLoaderDeviceBase::Write(uint32_t address, uint8_t value) {
  auto it = Flash.find(address);
  // A cell that was written with 0xFF still counts as erased; writing the same value twice over
  // any other counts as an overwrite.
  if (it != Flash.end() && it->second != 0xFF) ++Overwrites;
  Flash[address] = value;
}

Bytes TLoaderDeviceBase::Reply(uint8_t code, uint8_t status, size_t size) {
  Bytes f(size, 0);
  f[0] = 0xC9;
  f[3] = code;
  f[4] = status;
  return Frame(std::move(f));
}

Bytes TLoaderDeviceBase::EraseReply() {
  Bytes f(18, 0);
  f[0] = 0xC9;
  f[3] = 0x34;
  f[4] = Erase.Status;
  f[5] = Erase.MaxBaudIndex;
  f[6] = Erase.PacketCode;
  f[10] = Erase.ReplyByte;
  f[11] = Erase.EraseTime;
  f[12] = Erase.WriteTime;
  f[14] = Erase.PacketsPerBlock;
  return Frame(std::move(f));
}

// ---- language loader ----------------------------------------------------------

Bytes TLanguageLoaderDevice::Handle(const Bytes& r) {
  if (!Valid(r)) return {};
  const uint8_t cmd = r[3];
  auto fault = TakeFault(cmd);
  switch (cmd) {
    case 0x40:
      if (r.size() != 6) break;
      BaudIndex = r[4];
      ++BaudRequests;
      return {};
    case 0x21: {
      if (r.size() != 13 || r[0] != 0xC9) break;
      Bytes f(8 + LanguageIds.size(), 0);
      f[0] = 0xC9;
      f[3] = 0x24;
      f[5] = LcdId;
      f[6] = static_cast<uint8_t>(LanguageIds.size());
      for (size_t i = 0; i < LanguageIds.size(); ++i) f[7 + i] = LanguageIds[i];
      if (SetCode) {
        // Without ids the frame has 8 bytes and byte 7 is the sum's place, so it grows by one to
        // keep the code from being overwritten.
        if (f.size() < 9) f.resize(9, 0);
        f[7] = *SetCode;
      }
      return ApplyFault(fault, Frame(std::move(f)), 4);
    }
    case 0x30:
      if (r.size() != 18 || r[0] != 0xC9) break;
      EraseRequests.push_back(r);
      // A Corrupt fault still lets the command take effect; any other kind, or a nonzero Status,
      // leaves Flash and Crc as they were.
      if (Erase.Status == 0 && !(fault && fault->Kind != TBootFault::Corrupt)) {
        if (!PageErasing && r[13] == 0x10) Flash.clear();
        Crc = 0xFFFF;
      }
      return ApplyFault(fault, EraseReply(), 4);
    case 0x17: {
      if (r.size() != 11 || r[0] != 0xC9 || !PageErasing) break;
      const int first = r[6] | (r[7] << 8), count = r[8] | (r[9] << 8);
      PageErases.emplace_back(first, count);
      if (!(fault && fault->Kind != TBootFault::Corrupt)) {
        // The end is exclusive: first 2 and count 3 clear 0x20000 up to 0x4FFFF.
        const uint32_t from = static_cast<uint32_t>(first) << 16, to = static_cast<uint32_t>(first + count) << 16;
        Flash.erase(Flash.lower_bound(from), Flash.lower_bound(to));
      }
      return ApplyFault(fault, Reply(0x17, 0), 4);
    }
    case 0x11:
    case 0x31: {
      if (r.size() < 10 || r[0] != 0xC9) break;
      // Only the frame's sum byte enters Crc, and before the fault test: a frame that a fault
      // keeps out of Flash still counts, and its repeat counts again.
      Crc = CrcStep(Crc, r.back());
      ++DataFrames;
      if (fault && fault->Kind != TBootFault::Corrupt) return ApplyFault(fault, Reply(0x14, 0), 4);
      const uint32_t address = Le32(r, 4);
      for (size_t j = 8; j + 1 < r.size(); ++j) Write(address + static_cast<uint32_t>(j - 8), r[j]);
      // 0x31 writes like 0x11 but gets no acknowledgement.
      if (cmd == 0x31) return {};
      return ApplyFault(fault, Reply(0x14, 0), 4);
    }
    case 0x32: {
      if (r.size() != 15 || r[0] != 0xC9) break;
      // A graphic keypad's check carries the module block's own byte 11.
      const bool ok = (r[12] | (r[13] << 8)) == Crc && (SetCode || r[11] == Erase.ReplyByte);
      return ApplyFault(fault, Reply(0x34, ok ? 0 : 1), 4);
    }
    case 0x33:
      if (r.size() != 5 || r[0] != 0xC9) break;
      Exited = true;
      return {};
    default: break;
  }
  ++BadFrames;
  return {};
}

// ---- audio console ------------------------------------------------------------

Bytes TAudioConsoleDevice::Handle(const Bytes& r) {
  if (!Valid(r)) return {};
  const uint8_t cmd = r[3];
  auto fault = TakeFault(cmd);
  const size_t reported = ReportedLanguages ? *ReportedLanguages : Languages.size();
  switch (cmd) {
    case 0x40:
      if (r.size() != 6 || r[0] != 0xA5) break;
      BaudIndex = r[4];
      ++BaudRequests;
      return {};
    case 0x21:
    case 0x23: {
      if (r.size() != 13 || r[0] != 0xC9) break;
      const bool newForm = cmd == 0x23;
      // Two languages give 17 bytes in the new form (entries at 8 and 12, sum at 16) and 14 in the
      // old (entries at 7 and 10, sum at 13).
      Bytes f((newForm ? 9 + 4 * reported : 8 + 3 * reported), 0);
      f[0] = 0xC9;
      f[3] = newForm ? 0x26 : 0x24;
      f[5] = LayoutId;
      f[6] = static_cast<uint8_t>(Languages.size());
      // Bounded both ways: a smaller reported count cuts the list, a larger one leaves zeroed
      // entries, while byte 6 keeps the real count.
      for (size_t j = 0; j < reported && j < Languages.size(); ++j) {
        const TLanguage& l = Languages[j];
        if (newForm) {
          f[8 + 4 * j] = l.Id;
          f[9 + 4 * j] = l.Major;
          f[10 + 4 * j] = l.Minor;
          f[11 + 4 * j] = l.Build;
        } else {
          f[7 + 3 * j] = l.Id;
          f[8 + 3 * j] = l.Major;
          f[9 + 3 * j] = l.Minor;
        }
      }
      return ApplyFault(fault, Frame(std::move(f)), 4);
    }
    case 0x22: {
      if (r.size() != 13 || r[0] != 0xC9) break;
      Bytes f(8 + Languages.size(), 0);
      f[0] = 0xC9;
      f[3] = 0x25;
      f[5] = static_cast<uint8_t>(Languages.size());
      for (size_t j = 0; j < Languages.size(); ++j) f[7 + j] = Languages[j].Code;
      return ApplyFault(fault, Frame(std::move(f)), 4);
    }
    case 0x30:
      if (r.size() != 18 || r[0] != 0xC9) break;
      EraseRequests.push_back(r);
      // Clears no flash, which is left to 0x17, and restarts Crc whatever the fault.
      if (Erase.Status == 0) Crc = 0xFFFF;
      return ApplyFault(fault, EraseReply(), 4);
    case 0x17: {
      if (r.size() != 11 || r[0] != 0xC9) break;
      const uint32_t first = Le32(r, 4);
      const int count = r[8] | (r[9] << 8);
      BlockRunErases.emplace_back(first, count);
      if (!(fault && fault->Kind != TBootFault::Corrupt)) {
        // By default 256 x 4 = 1024 bytes, so first 2 and count 3 clear addresses 2048 to 5119.
        const uint32_t block = static_cast<uint32_t>(PacketSize() * Erase.PacketsPerBlock);
        Flash.erase(Flash.lower_bound(first * block), Flash.lower_bound((first + static_cast<uint32_t>(count)) * block));
      }
      return ApplyFault(fault, Reply(0x17, 0), 4);
    }
    case 0x11: {
      if (static_cast<int>(r.size()) != PacketSize() + 9 || r[0] != 0xC9) break;
      Crc = CrcStep(Crc, r.back());
      ++DataFrames;
      if (fault && fault->Kind != TBootFault::Corrupt) return ApplyFault(fault, Reply(0x14, 0), 4);
      // Bytes 4-7 number a packet here instead of giving an address: packet 3 of 256 bytes starts
      // at 768.
      const uint32_t base = Le32(r, 4) * static_cast<uint32_t>(PacketSize());
      for (int j = 0; j < PacketSize(); ++j) Write(base + static_cast<uint32_t>(j), r[8 + static_cast<size_t>(j)]);
      return ApplyFault(fault, Reply(0x14, 0), 4);
    }
    case 0x12: {
      if (r.size() != 11 || r[0] != 0xC9) break;
      ++ReadRequests;
      const uint32_t size = r[8] | (r[9] << 8);
      // Scaled by the size this request asks for, not by PacketSize: number 2 with size 128 reads
      // from 256.
      const uint32_t base = Le32(r, 4) * size;
      Bytes f(9 + size, 0);
      f[0] = 0xC9;
      f[3] = 0x15;
      for (uint32_t j = 0; j < size; ++j) {
        auto it = Flash.find(base + j);
        f[8 + j] = it == Flash.end() ? 0xFF : it->second;
      }
      return ApplyFault(fault, Frame(std::move(f)), 4);
    }
    case 0x32:
      if (r.size() != 15 || r[0] != 0xC9) break;
      return ApplyFault(fault, Reply(0x34, (r[12] | (r[13] << 8)) == Crc ? 0 : 1), 4);
    case 0x33:
      if (r.size() != 5 || r[0] != 0xC9) break;
      Exited = true;
      return {};
    default: break;
  }
  ++BadFrames;
  return {};
}

}  // namespace sim
