/*
 * Simulates the voice module behind a byte link. Match finds where a request ends, Handle checks
 * the line rate and answers the plain requests, and Audio checks, unscrambles and carries out the
 * AB frames, answering through Reply. Handle relies on the sizes Match guarantees, so give it only
 * whole requests. The public fields hold the module's state and counters between calls, and
 * nothing here locks them.
 */
#include "sim/voice_module.h"

#include <algorithm>
#include <fstream>
#include <numeric>

namespace sim {

const uint8_t TVoiceScrambler::Key[19] = {0x5C, 0xA3, 0x17, 0xE8, 0x3B, 0x91, 0x6D, 0xF4, 0x28, 0xC6,
                                          0x0B, 0x7E, 0xB5, 0x42, 0xD9, 0x64, 0x1F, 0x8A, 0x33};
// Every row must hold each of 0 to 7 exactly once; otherwise bits would be lost and Unscramble
// could not restore the byte.
const uint8_t TVoiceScrambler::Permutation[7][8] = {
    {7, 6, 5, 4, 3, 2, 1, 0}, {1, 0, 3, 2, 5, 4, 7, 6}, {2, 5, 0, 7, 4, 1, 6, 3}, {3, 7, 1, 5, 0, 4, 2, 6},
    {4, 0, 5, 1, 6, 2, 7, 3}, {6, 3, 7, 0, 2, 5, 1, 4}, {5, 2, 6, 1, 7, 3, 0, 4},
};

// Scrambling XORs the key byte, then output bit n takes input bit perm[n];
// both indexes move on by one a byte and wrap (19 and 7).
void TVoiceScrambler::Scramble(Bytes& frame, size_t from, size_t to) {
  size_t k = 0, p = 0;
  for (size_t i = from; i <= to && i < frame.size(); ++i) {
    // Example for the first byte: 0x5D ^ 0x5C is 0x01, and row 0 moves bit 0 to bit 7, giving
    // 0x80.
    const uint8_t x = frame[i] ^ Key[k];
    uint8_t y = 0;
    for (int n = 0; n < 8; ++n) y |= static_cast<uint8_t>(((x >> Permutation[p][n]) & 1) << n);
    frame[i] = y;
    k = (k + 1) % 19;
    p = (p + 1) % 7;
  }
}

// Undoes Scramble in reverse order: bits go back first, then the key is removed. The same from is
// needed, since key and row positions count from there. 0x80 as first byte becomes 0x01, then
// 0x5D.
void TVoiceScrambler::Unscramble(Bytes& frame, size_t from, size_t to) {
  size_t k = 0, p = 0;
  for (size_t i = from; i <= to && i < frame.size(); ++i) {
    uint8_t x = 0;
    for (int n = 0; n < 8; ++n) x |= static_cast<uint8_t>(((frame[i] >> n) & 1) << Permutation[p][n]);
    frame[i] = x ^ Key[k];
    k = (k + 1) % 19;
    p = (p + 1) % 7;
  }
}

namespace {

uint16_t Sum16(const Bytes& b, size_t count) {
  uint32_t s = 0;
  for (size_t i = 0; i < count && i < b.size(); ++i) s += b[i];
  return static_cast<uint16_t>(s);
}

// Unlike Sum16 it does not stop at the end of b, so count must not exceed its size.
uint8_t Sum8(const Bytes& b, size_t count) {
  return static_cast<uint8_t>(std::accumulate(b.begin(), b.begin() + static_cast<long>(count), 0u));
}

}  // namespace

int TVoiceModuleDevice::Match(const Bytes& in) {
  if (in.empty()) return 0;
  switch (in[0]) {
    case 0x72: return in.size() >= 37 ? 37 : 0;
    case 0xC0: return in.size() >= 5 ? 5 : 0;
    case 0xA5: {
      if (in.size() < 3) return 0;
      const size_t n = in[1] | (in[2] << 8);
      // A length of 0 would otherwise be returned as 0, which means "more bytes needed", and the
      // input would never move on.
      if (n < 4) return -1;
      return in.size() >= n ? static_cast<int>(n) : 0;
    }
    case 0xAB: {
      if (in.size() < 5) return 0;
      const size_t n = in[3] | (in[4] << 8);
      // Audio reads the command bytes 6 and 7 without a check of its own, which this minimum
      // allows.
      if (n < 9) return -1;
      return in.size() >= n ? static_cast<int>(n) : 0;
    }
    default: return -1;
  }
}

void TVoiceModuleDevice::WriteWav(const std::string& path, const Bytes& samples) {
  std::ofstream out(path, std::ios::binary);
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.put(static_cast<char>(v >> (8 * i)));
  };
  out.write("RIFF", 4);
  // The 36 covers the header bytes after this field, so 8000 samples give 8036 here and 8000 in
  // the data size.
  u32(static_cast<uint32_t>(36 + samples.size()));
  out.write("WAVEfmt ", 8);
  u32(16);
  const uint8_t fmt[16] = {1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x40, 0x1F, 0, 0, 1, 0, 8, 0};
  out.write(reinterpret_cast<const char*>(fmt), 16);
  out.write("data", 4);
  u32(static_cast<uint32_t>(samples.size()));
  out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size()));
}

uint16_t TVoiceModuleDevice::RecordingChecksum() const {
  uint32_t s = 0;
  for (size_t i = 0; i < Recording.size() && i < RecordingLength; ++i) s += Recording[i];
  return static_cast<uint16_t>(s);
}

uint16_t TVoiceModuleDevice::BankChecksum() const {
  uint32_t s = 0;
  for (uint32_t a = 0; a < BankSize; ++a) {
    auto it = Messages.find(a);
    // With BankSize 4 and a single stored byte 0x10, the sum is 16 + 3 * 255 = 781.
    s += it == Messages.end() ? 0xFF : it->second;
  }
  return static_cast<uint16_t>(s);
}

// Size is that of the whole frame. Fields that do not fit before the pad are cut off and unused
// places stay 0: size 13 leaves bytes 7 to 9 for fields, 10 for the pad and 11 and 12 for the sum.
Bytes TVoiceModuleDevice::Reply(uint8_t command, std::vector<uint8_t> fields, size_t size) {
  Bytes r(size, 0);
  r[0] = 0xAB;
  r[1] = 0x01;
  r[3] = static_cast<uint8_t>(size);
  r[4] = static_cast<uint8_t>(size >> 8);
  r[5] = 0xFF;
  r[6] = command;
  for (size_t i = 0; i < fields.size() && 7 + i < size - 3; ++i) r[7 + i] = fields[i];
  r[size - 3] = 0xFF;
  TVoiceScrambler::Scramble(r, 6, size - 3);
  // Summed after scrambling, so the receiver can check a frame before it unscrambles it, as Audio
  // does.
  const uint16_t s = Sum16(r, size - 2);
  r[size - 2] = static_cast<uint8_t>(s);
  r[size - 1] = static_cast<uint8_t>(s >> 8);
  return r;
}

Bytes TVoiceModuleDevice::Handle(const Bytes& r, int lineBaud) {
  // A rate of 0 skips the check, for a link without a known rate.
  if (lineBaud != 0 && lineBaud != Baud) {
    ++IgnoredAtWrongRate;
    return {};
  }
  if (r[0] == 0x72) {
    ++IdentifyRequests;
    Bytes a(37, 0);
    a[0] = 0x72;
    a[6] = Family;
    a[7] = Product;
    a[8] = 1;
    a[9] = 1;
    a[10] = 4;
    a[12] = 0x30;
    a[15] = 0x07;
    a[36] = Sum8(a, 36);
    return a;
  }
  if (r[0] == 0xC0) {
    ++EnterRequests;
    Bytes a = {0xC0, 0x06, 0x00, EnterState, 0x00, 0};
    a[5] = Sum8(a, 5);
    return a;
  }
  if (r[0] == 0xA5) {
    if (Sum8(r, r.size() - 1) != r.back()) {
      ++BadFrames;
      return {};
    }
    if (r.size() == 6 && r[3] == 0x40 && r[4] == 0x02) {
      ++BootSpeedFrames;
      // Takes effect at once and without a reply, so the next request is ignored unless the line
      // has moved to 38400 too.
      Baud = 38400;
    } else if (r.size() == 5 && r[3] == 0x35) {
      ++ExitFrames;
    }
    return {};
  }
  return Audio(r);
}

// Works on its own copy, because both the damage and the unscrambling change the frame in place.
Bytes TVoiceModuleDevice::Audio(Bytes f) {
  const size_t n = f.size();
  const bool data = n > 100;
  // Only frames over 100 bytes count towards DamageFrame, and the default -1 matches none. The
  // flipped bit changes the sum by 16, so the check below must fail.
  if (data && FPacketFrames++ == DamageFrame) f[n / 2] ^= 0x10;
  if ((f[3] | (f[4] << 8)) != n || Sum16(f, n - 2) != (f[n - 2] | (f[n - 1] << 8))) {
    ++BadFrames;
    // A frame that fails its sum is refused.
    if (n > 7 && data) return Reply(0x23, {static_cast<uint8_t>(n == 142 ? 0x80 : 0x30), 0}, 13);
    return {};
  }
  TVoiceScrambler::Unscramble(f, 6, n - 4);
  const bool speed = f[1] == 0xFF && f[2] == 0xFF;
  if (speed) {
    if (f[6] == 0x24 && f[7] == 0x02) {
      ++SpeedFrames;
      Baud = 38400;
    }
    return {};
  }
  auto store = [this](std::vector<uint8_t>& into, size_t at, uint8_t value) {
    // The default -1 becomes the largest size_t, which the counter does not reach in practice.
    // Recording and bank bytes share this counter.
    if (FStoredBytes++ == static_cast<size_t>(FlipStoredByte)) value ^= 0x01;
    if (into.size() <= at) into.resize(at + 1, 0);
    into[at] = value;
  };
  if (f[6] == 0x2F) {
    ++Resets;
    return Reply(0x2F, {0x01}, 10);
  }
  if (f[6] != 0x23) return {};
  switch (f[7]) {
    case 0x80:
      switch (f[8]) {
        case 0x01:
          ++SiteIdErases;
          Recording.clear();
          RecordingLength = 0;
          return Reply(0x23, {0x80, 1, 1}, 13);
        case 0x02: {
          // The exact size guarantees that the fixed offsets and the 128 data bytes read below
          // exist.
          if (n != 142) return Reply(0x23, {0x80, 0, 2}, 13);
          const int packet = f[9] | (f[10] << 8);
          SiteIdPackets.push_back(packet);
          size_t at = 0, from = 11, room = 128;
          if (packet == 0) {
            RecordingLength = (uint32_t(f[11]) << 24) | (uint32_t(f[12]) << 16) | (uint32_t(f[13]) << 8) | f[14];
            if (f[17] != 0x23 || f[18] != 0xD5) return Reply(0x23, {0x80, 0, 2}, 13);
            from = 19;
            room = 120;
          } else {
            // Packet 0 gives 8 of its 128 bytes to the length and what follows it, leaving 120 for
            // the recording. Packet 2 therefore starts at 120 + 128 = 248.
            at = 120 + static_cast<size_t>(packet - 1) * 128;
          }
          // The announced length cuts off the filler of the last packet: with length 200, packet 1
          // starts at 120 and stores 80 bytes.
          for (size_t k = 0; k < room && at + k < RecordingLength; ++k) {
            std::vector<uint8_t>& rec = Recording;
            store(rec, at + k, f[from + k]);
          }
          return Reply(0x23, {0x80, 1, 2}, 13);
        }
        case 0x03: {
          const uint16_t s = RecordingChecksum();
          return Reply(0x23, {0x80, 1, 3, static_cast<uint8_t>(s), static_cast<uint8_t>(s >> 8)}, 15);
        }
        default: return {};
      }
    case 0x81:
      ++MessageErases;
      Messages.clear();
      return Reply(0x23, {0x81, 1}, 12);
    case 0x30: {
      const int packet = f[8] | (f[9] << 8);
      BinPackets.push_back(packet);
      BinFrameSizes.push_back(n);
      std::vector<uint8_t> bytes(f.begin() + 10, f.begin() + static_cast<long>(n - 3));
      for (size_t k = 0; k < bytes.size(); ++k) {
        uint8_t v = bytes[k];
        if (FStoredBytes++ == static_cast<size_t>(FlipStoredByte)) v ^= 0x01;
        // The address depends on the packet number alone, so packet 2 starts at 256 even if packet
        // 1 was short, and a repeated packet overwrites its bytes.
        Messages[static_cast<uint32_t>(packet) * 128 + static_cast<uint32_t>(k)] = v;
      }
      // Only the low byte of the number goes back: packet 300 is confirmed as 44.
      return Reply(0x23, {0x30, 1, static_cast<uint8_t>(packet)}, 13);
    }
    case 0x82: {
      const uint16_t s = BankChecksum();
      return Reply(0x23, {0x82, 1, static_cast<uint8_t>(s), static_cast<uint8_t>(s >> 8)}, 14);
    }
    default: return {};
  }
}

}  // namespace sim
