#include "sim/pid0016_device.h"

namespace sim {

const TPid0016Device::TKey TPid0016Device::kBaseKey = {0x3A, 0xC5, 0x7E, 0x1B, 0xD0, 0x66, 0xF2, 0x09,
                                                       0x8C, 0x4D, 0xB3, 0xE7, 0x15, 0xA2, 0x5F, 0xCB};
const TPid0016Device::TKey TPid0016Device::kIndexValues = {0x9E, 0x37, 0x79, 0xB9, 0x7F, 0x4A, 0x7C, 0x15,
                                                           0xF3, 0x9C, 0xC0, 0x60, 0x5C, 0xED, 0xC8, 0x34};

namespace {

constexpr uint32_t kDelta = 0x9E3779B9u;

uint32_t Mx(uint32_t y, uint32_t z, uint32_t sum, uint32_t p, uint32_t e, const uint32_t k[4]) {
  return ((z >> 5) ^ (y << 2)) + (((y >> 3) ^ (z << 4)) ^ (sum ^ y)) + (k[(p & 3) ^ e] ^ z);
}

void ToWords(const Bytes& b, std::vector<uint32_t>& w) {
  w.assign(b.size() / 4, 0);
  for (size_t i = 0; i < w.size() * 4; ++i) w[i / 4] |= static_cast<uint32_t>(b[i]) << (8 * (i % 4));
}

void FromWords(const std::vector<uint32_t>& w, Bytes& b) {
  for (size_t i = 0; i < w.size() * 4; ++i) b[i] = static_cast<uint8_t>(w[i / 4] >> (8 * (i % 4)));
}

void KeyWords(const TPid0016Device::TKey& key, uint32_t k[4]) {
  for (int i = 0; i < 4; ++i)
    k[i] = key[4 * i] | key[4 * i + 1] << 8 | key[4 * i + 2] << 16 | static_cast<uint32_t>(key[4 * i + 3]) << 24;
}

void PutPid(Bytes& b, uint16_t pid) {
  if (pid < 0x80) {
    b.push_back(static_cast<uint8_t>(pid));
  } else {
    b.push_back(static_cast<uint8_t>(0x80 | (pid >> 8)));
    b.push_back(static_cast<uint8_t>(pid));
  }
}

}  // namespace

Bytes TPid0016Device::XxteaEncrypt(const TKey& key, Bytes data, uint8_t& pad) {
  pad = static_cast<uint8_t>(data.size() < 4 ? 8 - data.size() : 4 - data.size() % 4);
  data.resize(data.size() + pad, 0xEE);
  std::vector<uint32_t> v;
  ToWords(data, v);
  uint32_t k[4];
  KeyWords(key, k);
  const uint32_t n = static_cast<uint32_t>(v.size());
  uint32_t rounds = 6 + 52 / n, sum = 0, z = v[n - 1], y;
  while (rounds-- > 0) {
    sum += kDelta;
    const uint32_t e = (sum >> 2) & 3;
    uint32_t p = 0;
    for (; p < n - 1; ++p) {
      y = v[p + 1];
      z = v[p] += Mx(y, z, sum, p, e, k);
    }
    y = v[0];
    z = v[n - 1] += Mx(y, z, sum, p, e, k);
  }
  FromWords(v, data);
  return data;
}

Bytes TPid0016Device::XxteaDecrypt(const TKey& key, Bytes data, uint8_t pad) {
  std::vector<uint32_t> v;
  ToWords(data, v);
  if (v.size() < 2) return {};
  uint32_t k[4];
  KeyWords(key, k);
  const uint32_t n = static_cast<uint32_t>(v.size());
  uint32_t rounds = 6 + 52 / n, sum = rounds * kDelta, y = v[0], z;
  while (rounds-- > 0) {
    const uint32_t e = (sum >> 2) & 3;
    uint32_t p = n - 1;
    for (; p > 0; --p) {
      z = v[p - 1];
      y = v[p] -= Mx(y, z, sum, p, e, k);
    }
    z = v[n - 1];
    y = v[0] -= Mx(y, z, sum, p, e, k);
    sum -= kDelta;
  }
  data.resize(v.size() * 4);
  FromWords(v, data);
  if (pad > data.size()) return {};
  data.resize(data.size() - pad);
  return data;
}

void TPid0016Device::MixSessionData(const Bytes& data) {
  if (data.empty()) return;
  for (size_t i = 0; i < SessionKey.size(); ++i) SessionKey[i] ^= data[i % data.size()];
}

TPid0016Device::TKey TPid0016Device::PacketKey(const Bytes& identifier) {
  for (size_t k = 0; k < identifier.size(); ++k) FMix[k % 4] = identifier[k] ^ MixByte;
  TKey key;
  for (size_t i = 0; i < key.size(); ++i) {
    key[i] = SessionKey[i] ^ FMix[i % 4] ^ kIndexValues[i];
    ++FMix[i % 4];
  }
  return key;
}

bool TPid0016Device::Decipher(const Bytes& packet, uint16_t& innerPid, Bytes& payload, uint8_t& failure) {
  failure = 0x00;
  if (packet.size() < 2 + 8) return false;
  if (packet[0] != 0x0E) {
    failure = 0x01;
    return false;
  }
  const Bytes body = XxteaDecrypt(PacketKey(ModuleIdentifier), Bytes(packet.begin() + 2, packet.end()), packet[1]);
  if (body.size() < 3) return false;
  if ((body[0] | body[1] << 8) != kIntegrityWord) {
    failure = 0x04;
    return false;
  }
  size_t at = 2;
  innerPid = body[at++];
  if (innerPid & 0x80) {
    if (at >= body.size()) return false;
    innerPid = static_cast<uint16_t>((innerPid & 0x7F) << 8 | body[at++]);
  }
  payload.assign(body.begin() + static_cast<std::ptrdiff_t>(at), body.end());
  return true;
}

Bytes TPid0016Device::Encipher(uint16_t innerPid, const Bytes& payload) {
  Bytes body{static_cast<uint8_t>(kIntegrityWord), static_cast<uint8_t>(kIntegrityWord >> 8)};
  PutPid(body, innerPid);
  body.insert(body.end(), payload.begin(), payload.end());
  uint8_t pad = 0;
  const Bytes ciphered = XxteaEncrypt(PacketKey(HostIdentifier), body, pad);
  Bytes out{0x16, 0x0E, pad};
  out.insert(out.end(), ciphered.begin(), ciphered.end());
  return out;
}

}  // namespace sim
