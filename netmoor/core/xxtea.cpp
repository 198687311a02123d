#include "netmoor/core/xxtea.h"

#include <algorithm>
#include <exception>
#include <limits>

namespace netmoor {
namespace {

constexpr uint32_t kDelta = 0x9E3779B9u;

uint32_t Mx(uint32_t y, uint32_t z, uint32_t sum, uint32_t p, uint32_t e, const uint32_t* k) {
  return ((z >> 5) ^ (y << 2)) + (((y >> 3) ^ (z << 4)) ^ (sum ^ y)) + (k[(p & 3) ^ e] ^ z);
}

void ToWords(const uint8_t* bytes, size_t n, std::vector<uint32_t>& w) {
  w.assign(n, 0);
  for (size_t i = 0; i < n * 4; ++i) w[i / 4] |= uint32_t{bytes[i]} << (8 * (i % 4));
}

void FromWords(const std::vector<uint32_t>& w, uint8_t* bytes) {
  for (size_t i = 0; i < w.size() * 4; ++i) bytes[i] = static_cast<uint8_t>(w[i / 4] >> (8 * (i % 4)));
}

void KeyWords(std::span<const uint8_t> key, uint32_t k[4]) {
  for (int i = 0; i < 4; ++i) k[i] = 0;
  for (int i = 0; i < 16; ++i) k[i / 4] |= uint32_t{key[i]} << (8 * (i % 4));
}

void Encipher(std::vector<uint32_t>& v, const uint32_t* k) {
  const uint32_t n = static_cast<uint32_t>(v.size());
  uint32_t rounds = 6 + 52 / n;
  uint32_t sum = 0, z = v[n - 1], y;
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
}

void Decipher(std::vector<uint32_t>& v, const uint32_t* k) {
  const uint32_t n = static_cast<uint32_t>(v.size());
  uint32_t rounds = 6 + 52 / n;
  uint32_t sum = rounds * kDelta, y = v[0], z;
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
}

bool ReadAll(platform::TStream& s, std::vector<uint8_t>& out) try {
  const int64_t size = s.Size();
  if (size <= 0 || size > std::numeric_limits<int32_t>::max()) return false;
  const int64_t pos = s.Position();
  out.resize(static_cast<size_t>(size));
  s.SetPosition(0);
  const bool ok = s.Read(out.data(), static_cast<int32_t>(size)) == size;
  s.SetPosition(pos);
  return ok;
} catch (const std::exception&) {
  return false;
}

void WriteAll(platform::TStream& s, const std::vector<uint8_t>& data) {
  s.SetPosition(0);
  s.SetSize(0);
  s.WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
}

}  // namespace

int32_t XXTEAEncryptBytes(std::span<const uint8_t> key, std::vector<uint8_t>& data, uint8_t& padCount) {
  padCount = 0;
  if (key.size() != 16 || data.empty() || data.size() > size_t{std::numeric_limits<int32_t>::max()} - 8) return 0;
  const size_t pad = data.size() < 4 ? 8 - data.size() : 4 - data.size() % 4;
  std::vector<uint8_t> work = data;
  work.resize(data.size() + pad, XXTEAPadByte);
  uint32_t k[4];
  KeyWords(key, k);
  std::vector<uint32_t> v;
  ToWords(work.data(), work.size() / 4, v);
  Encipher(v, k);
  FromWords(v, work.data());
  data = std::move(work);
  padCount = static_cast<uint8_t>(pad);
  return static_cast<int32_t>(data.size());
}

int32_t XXTEADecryptBytes(std::span<const uint8_t> key, std::vector<uint8_t>& data, uint8_t padCount) {
  if (key.size() != 16 || data.empty()) return 0;
  if (data.size() % 4 != 0 || data.size() < 8 || data.size() > size_t{std::numeric_limits<int32_t>::max()}) return 0;
  if (padCount > 8 || padCount >= data.size()) return 0;
  uint32_t k[4];
  KeyWords(key, k);
  std::vector<uint32_t> v;
  ToWords(data.data(), data.size() / 4, v);
  Decipher(v, k);
  std::vector<uint8_t> plain(data.size());
  FromWords(v, plain.data());
  // The fill bytes are not checked: a peer may pad with other values, and a wrong key or pad
  // count is caught by the layer above (its plain-text marker).
  plain.erase(plain.end() - padCount, plain.end());
  data = std::move(plain);
  return static_cast<int32_t>(data.size());
}

int32_t XXTEAEncryptStream(std::span<const uint8_t> key, platform::TStream* input, platform::TStream* output,
                           uint8_t& padCount) {
  padCount = 0;
  std::vector<uint8_t> data;
  if (input == nullptr || output == nullptr || key.size() != 16 || !ReadAll(*input, data)) return 0;
  try {
    uint8_t pad = 0;
    const int32_t r = XXTEAEncryptBytes(key, data, pad);
    if (r != 0) WriteAll(*output, data);
    padCount = pad;
    return r;
  } catch (const std::exception&) {
    return 0;
  }
}

int32_t XXTEADecryptStream(std::span<const uint8_t> key, platform::TStream* input, platform::TStream* output,
                           uint8_t padCount) {
  std::vector<uint8_t> data;
  if (input == nullptr || output == nullptr || key.size() != 16 || !ReadAll(*input, data)) return 0;
  try {
    const int32_t r = XXTEADecryptBytes(key, data, padCount);
    if (r != 0) WriteAll(*output, data);
    return r;
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace netmoor
