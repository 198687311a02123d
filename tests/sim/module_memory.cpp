/*
 * Simulates a bus module's memory behind framed requests. Match measures the frame at the front of
 * the received bytes, and Handle takes one whole frame and returns the reply, empty when there is
 * none. A refused range is reported in the reply's status, while a bad sum, a wrong size or an
 * unknown command only raises BadFrames.
 */
#include "sim/module_memory.h"

#include <numeric>

namespace sim {

namespace {

uint8_t Sum(const Bytes& b, size_t count) {
  return static_cast<uint8_t>(std::accumulate(b.begin(), b.begin() + static_cast<long>(count), 0u));
}

// The sum covers the length bytes, so it has to be filled in after them. The caller leaves the
// last byte free for it.
Bytes Sealed(Bytes f) {
  f[1] = static_cast<uint8_t>(f.size());
  f[2] = static_cast<uint8_t>(f.size() >> 8);
  f.back() = Sum(f, f.size() - 1);
  return f;
}

uint32_t Address(const Bytes& r) { return r[4] | (r[5] << 8) | (r[6] << 16) | (uint32_t(r[7]) << 24); }

}  // namespace

TModuleMemoryDevice::TModuleMemoryDevice(uint32_t size) : Memory(size) {
  // A known pattern to read back: address 0 holds 1, address 1 holds 6.
  for (uint32_t a = 0; a < size; ++a) Memory[a] = static_cast<uint8_t>(a * 5 + 1);
}

// A positive result is the frame's length, 0 asks for more bytes, and -1 says no frame starts
// here.
int TModuleMemoryDevice::Match(const Bytes& in) {
  if (in.empty()) return 0;
  if (in[0] != 0xC9) return -1;
  if (in.size() < 3) return 0;
  const size_t n = in[1] | (in[2] << 8);
  if (n < 5) return -1;
  return in.size() >= n ? static_cast<int>(n) : 0;
}

Bytes TModuleMemoryDevice::Handle(const Bytes& r) {
  const size_t n = r.size();
  if (n < 5 || Sum(r, n - 1) != r.back()) {
    ++BadFrames;
    return {};
  }
  switch (r[3]) {
    case 0x30: {
      if (n != 18) break;
      ++Enters;
      Bytes reply(14, 0);
      reply[0] = 0xC9;
      reply[3] = 0x34;
      reply[4] = EnterStatus;
      reply[5] = BaudIndex;
      reply[6] = PacketCode;
      reply[10] = ReplyByte;
      reply[11] = EraseTime;
      reply[12] = WriteTime;
      return Sealed(reply);
    }
    case 0x12: {
      if (n != 11) break;
      const uint32_t address = Address(r);
      const uint32_t count = r[8] | (r[9] << 8);
      Bytes reply(8, 0);
      reply[0] = 0xC9;
      reply[3] = 0x15;
      // With PacketCode 3 the limit is 64 bytes; a refused read carries status 1 and no data.
      if (count > uint32_t(PacketSize()) || address + count > Memory.size()) {
        reply[4] = 1;
      } else {
        ++Reads;
        for (uint32_t i = 0; i < count; ++i) reply.push_back(Memory[address + i]);
      }
      reply.push_back(0);
      return Sealed(reply);
    }
    case 0x11:
    case 0x31: {
      // Eight header bytes, at least one data byte and the sum.
      if (n < 10) break;
      const uint32_t address = Address(r);
      Bytes data(r.begin() + 8, r.end() - 1);
      uint8_t status = 0;
      if (data.size() > size_t(PacketSize()) || address + data.size() > Memory.size()) {
        status = 1;
      } else {
        for (size_t i = 0; i < data.size(); ++i) Memory[address + i] = data[i];
        Writes.emplace_back(address, std::move(data));
      }
      if (r[3] == 0x31) return {};
      return Sealed({0xC9, 0, 0, 0x14, status, 0});
    }
    case 0x33:
      Exited = true;
      return {};
    default: break;
  }
  ++BadFrames;
  return {};
}

}  // namespace sim
