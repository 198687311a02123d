/*
 * Plays a bus of FPGA modules at frame level. Match finds where a frame ends in the incoming
 * bytes; Handle checks its length and sum, applies it and returns the reply, empty for silence.
 * Enter and query frames find one module by serial, while block frames go through all modules and
 * merge their statuses into one reply.
 */
#include "sim/fpga_bus.h"

#include <algorithm>
#include <numeric>

namespace sim {

namespace {

uint8_t Sum8(const Bytes& b, size_t count) {
  return static_cast<uint8_t>(std::accumulate(b.begin(), b.begin() + static_cast<long>(count), 0u));
}

}  // namespace

TFpgaBusDevice::TModule& TFpgaBusDevice::Add(uint32_t serial) {
  // Each module has its own allocation, so the returned reference stays valid when more are added.
  Modules.push_back(std::make_unique<TModule>());
  Modules.back()->Serial = serial;
  return *Modules.back();
}

// Gives -1 for bytes that cannot start a frame, 0 while more are needed, else the frame's length:
// A5 06 00 gives 0 until six bytes are in, then 6.
int TFpgaBusDevice::Match(const Bytes& in) {
  if (in.empty()) return 0;
  if (in[0] != 0xA5) return -1;
  if (in.size() < 3) return 0;
  const size_t n = in[1] | (in[2] << 8);
  if (n < 5) return -1;
  return in.size() >= n ? static_cast<int>(n) : 0;
}

TFpgaBusDevice::TModule* TFpgaBusDevice::Addressed(const Bytes& r) {
  if (r.size() < 12) return nullptr;
  const uint32_t serial = (uint32_t(r[4]) << 24) | (uint32_t(r[5]) << 16) | (uint32_t(r[6]) << 8) | r[7];
  for (auto& m : Modules)
    if (m->Serial == serial) return m.get();
  ++Unrouted;
  return nullptr;
}

Bytes TFpgaBusDevice::Status(uint8_t status) {
  Bytes a = {0xA5, 0x06, 0x00, 0x64, status, 0};
  a[5] = Sum8(a, 5);
  return a;
}

Bytes TFpgaBusDevice::Handle(const Bytes& r) {
  if (r.size() < 5 || (r[1] | (r[2] << 8)) != r.size() || Sum8(r, r.size() - 1) != r.back()) {
    ++BadFrames;
    return {};
  }
  const uint8_t command = r[3];
  switch (command) {
    case 0x60: {
      TModule* m = r.size() == 20 ? Addressed(r) : nullptr;
      if (!m) return {};
      m->Enters.push_back(r);
      if (m->SilentEnters > 0) {
        --m->SilentEnters;
        return {};
      }
      // Low byte first, unlike the serial, which Addressed reads high byte first.
      const uint32_t id = r[15] | (r[16] << 8) | (r[17] << 16) | (uint32_t(r[18]) << 24);
      Bytes a(18, 0);
      a[0] = 0xA5;
      a[1] = 18;
      a[3] = 0x64;
      // A wrong ID code overrides the configured status.
      a[4] = id == m->IdCode ? m->EnterStatus : 0x21;
      a[5] = BaudIndex;
      a[6] = PacketCode;
      a[10] = ReplyByte;
      a[11] = BsrWait;
      a[13] = EraseTime;
      a[14] = WriteTime;
      a[15] = VerifyWait;
      a[16] = LockWait;
      a[17] = Sum8(a, 17);
      return a;
    }
    case 0x69: {
      TModule* m = r.size() == 15 ? Addressed(r) : nullptr;
      if (!m) return {};
      ++m->Queries;
      if (m->SilentQueries > 0) {
        --m->SilentQueries;
        return {};
      }
      return Status(m->QueryStatus);
    }
    case 0x40:
      BaudRequest = r.size() == 6 ? r[4] : -1;
      return {};
    case 0x63:
      for (auto& m : Modules) m->Erased = true;
      return {};
    case 0x68:
      ++Exits;
      for (auto& m : Modules) m->Exited = true;
      return {};
    case 0x61:
    case 0x65:
    case 0x66:
    case 0x67: {
      uint8_t status = 0;
      const Bytes body(r.begin() + 4, r.end() - 1);
      // With code 15 a packet is 256 bytes, so index 2 lands at offset 512.
      const size_t packetSize = static_cast<size_t>(PacketCode + 1) * 16;
      for (auto& m : Modules) {
        if (command == 0x61) m->Bsr = body;
        if (command == 0x67) m->Lock = body;
        if (command == 0x65 || command == 0x66) {
          if (body.size() < 2) return {};
          const size_t offset = static_cast<size_t>(body[0] | (body[1] << 8)) * packetSize;
          const Bytes bytes(body.begin() + 2, body.end());
          if (command == 0x65) {
            if (m->Data.size() < offset + bytes.size()) m->Data.resize(offset + bytes.size(), 0);
            std::copy(bytes.begin(), bytes.end(), m->Data.begin() + static_cast<long>(offset));
          } else if (m->Data.size() < offset + bytes.size() ||
                     !std::equal(bytes.begin(), bytes.end(), m->Data.begin() + static_cast<long>(offset))) {
            ++m->VerifyMismatches;
          }
        }
        // Keeps the first status that is not 0, in the order the modules were added; later modules
        // still process the frame.
        if (status == 0) status = m->BlockStatus;
      }
      if (command == 0x65) {
        // Outside the loop, so a packet is recorded once however many modules took it.
        PacketIndexes.push_back(r[4] | (r[5] << 8));
        PacketSizes.push_back(r.size());
      }
      return Status(status);
    }
    default: return {};
  }
}

}  // namespace sim
