#include "sim/panel_memory.h"

#include <numeric>

namespace sim {

namespace {

uint8_t Sum(const Bytes& b, size_t count) {
  return static_cast<uint8_t>(std::accumulate(b.begin(), b.begin() + static_cast<long>(count), 0u));
}

constexpr uint8_t kEcho = 0x21;
constexpr uint8_t kIdent = 0x42;
constexpr uint16_t kIdentWord = 0x1357;

uint8_t EchoBlock(int i) { return static_cast<uint8_t>(0x80 + i); }

}  // namespace

TPanelMemoryDevice::TPanelMemoryDevice() : Memory(kMemorySize) {
  for (uint32_t a = 0; a < kMemorySize; ++a) Memory[a] = static_cast<uint8_t>(a * 7 + 3);
}

int TPanelMemoryDevice::Match(const Bytes& in) {
  if (in.empty()) return 0;
  if (in[0] == 0x5F || in[0] == 0x00) return in.size() >= 37 ? 37 : 0;
  if (in.size() < 2) return 0;
  if (in[1] < 7) return -1;
  return in.size() >= in[1] ? in[1] : 0;
}

Bytes TPanelMemoryDevice::Short(uint8_t head) {
  Bytes r = {head, 0x07, 0, 0, 0, 0, 0};
  r[6] = Sum(r, 6);
  return r;
}

Bytes TPanelMemoryDevice::Handle(const Bytes& q) {
  const size_t n = q.size();
  if (n < 7 || Sum(q, n == 37 && q[0] == 0x00 ? 35 : n - 1) != q[n - 1]) {
    ++BadFrames;
    return {};
  }
  switch (q[0]) {
    case 0x5F: {
      Connected = true;
      LoggedIn = false;
      Bytes r(37, 0);
      r[1] = kEcho;
      r[4] = kIdent;
      for (int i = 0; i < 3; ++i) r[5 + i] = Version[size_t(i)];
      r[8] = static_cast<uint8_t>(kIdentWord >> 8);
      r[9] = static_cast<uint8_t>(kIdentWord);
      for (int i = 0; i < 18; ++i) r[12 + i] = EchoBlock(i);
      r[36] = Sum(r, 36);
      return r;
    }
    case 0x00: {
      const uint16_t password = static_cast<uint16_t>((q[10] << 8) | q[11]);
      Passwords.push_back(password);
      bool echoed = q[1] == kEcho && q[4] == kIdent && q[8] == (kIdentWord >> 8) && q[9] == (kIdentWord & 0xFF) &&
                    q[12] == EchoBlock(0);
      for (int i = 0; i < 13; ++i) echoed = echoed && q[16 + i] == EchoBlock(5 + i);
      for (int i = 0; i < 3; ++i) echoed = echoed && q[5 + i] == Version[size_t(i)];
      if (!Connected || !echoed || password != PcPassword) return Short(0xF0);
      LoggedIn = true;
      ++Logins;
      return Short(0x10);
    }
    case 0x50: {
      const uint32_t address = (uint32_t(q[2] & 3) << 16) | (uint32_t(q[4]) << 8) | q[5];
      const uint32_t count = q[6];
      if (!LoggedIn || n != 8 || address + count > kMemorySize) return Short(0xF0);
      ++Reads;
      Bytes r = {0x50, static_cast<uint8_t>(count + 7), q[2], 0, q[4], q[5]};
      for (uint32_t i = 0; i < count; ++i) r.push_back(Memory[address + i]);
      r.push_back(Sum(r, r.size()));
      return r;
    }
    case 0x60: {
      const uint32_t address = (uint32_t(q[2] & 3) << 16) | (uint32_t(q[4]) << 8) | q[5];
      const uint32_t count = uint32_t(n) - 7;
      if (!LoggedIn || q[1] != n || address + count > kMemorySize) return Short(0xF0);
      if (RefuseWrite >= 0 && static_cast<int>(Writes.size()) == RefuseWrite) {
        RefuseWrite = -1;
        return Short(0xF0);
      }
      Bytes data(q.begin() + 6, q.end() - 1);
      for (uint32_t i = 0; i < count; ++i) Memory[address + i] = data[i];
      Writes.emplace_back(address, std::move(data));
      return Short(0x60);
    }
    case 0x70:
      LoggedIn = false;
      Connected = false;
      return Short(0x70);
    default:
      ++BadFrames;
      return {};
  }
}

Bytes TPanelMemoryDevice::HandleTQLW(const Bytes& q) {
  if (q.size() != 37 || Sum(q, 36) != q[36]) {
    ++BadFrames;
    return {};
  }
  Bytes r(37, 0);
  auto sealed = [&r](uint8_t head) {
    r[0] = head;
    r[36] = Sum(r, 36);
    return r;
  };
  const uint32_t address = (uint32_t(q[2]) << 8) | q[3];
  switch (q[0]) {
    case 0x5F:
      if (q[1] != 0x20 || q[33] != 0x01) break;
      Connected = true;
      LoggedIn = false;
      r[4] = kIdent;
      for (int i = 0; i < 3; ++i) r[5 + i] = Version[size_t(i)];
      r[8] = static_cast<uint8_t>(kIdentWord >> 8);
      r[9] = static_cast<uint8_t>(kIdentWord);
      return sealed(0x00);
    case 0x00: {
      const uint16_t password = static_cast<uint16_t>((q[10] << 8) | q[11]);
      Passwords.push_back(password);
      if (!Connected || q[4] != kIdent || password != PcPassword) return sealed(0xF0);
      LoggedIn = true;
      ++Logins;
      return sealed(0x10);
    }
    case 0x50:
      if (!LoggedIn || address + 32 > kMemorySize) return sealed(0xF0);
      ++Reads;
      for (uint32_t i = 0; i < 32; ++i) r[4 + i] = Memory[address + i];
      return sealed(0x50);
    case 0x60: {
      if (!LoggedIn || address + 32 > kMemorySize) return sealed(0xF0);
      Bytes data(q.begin() + 4, q.begin() + 36);
      for (uint32_t i = 0; i < 32; ++i) Memory[address + i] = data[i];
      Writes.emplace_back(address, std::move(data));
      return sealed(0x60);
    }
    case 0x70:
      if (q[2] != 0x05) break;
      LoggedIn = false;
      Connected = false;
      return sealed(0x70);
    default: break;
  }
  ++BadFrames;
  return {};
}

}  // namespace sim
