#include "platform/extended.h"

#include <bit>
#include <cstring>

namespace platform {

namespace {

constexpr uint64_t kIntBit = uint64_t{1} << 63;
constexpr uint64_t kFrac52 = (uint64_t{1} << 52) - 1;

// m / 2^s rounded to nearest, ties to even; s in 0..inf.
uint64_t RoundShift(uint64_t m, int s) {
  if (s <= 0) return m;
  if (s > 64) return 0;
  if (s == 64) return m > kIntBit ? 1 : 0;
  const uint64_t q = m >> s;
  const uint64_t r = m & ((uint64_t{1} << s) - 1);
  const uint64_t half = uint64_t{1} << (s - 1);
  return (r > half || (r == half && (q & 1))) ? q + 1 : q;
}

}  // namespace

void DoubleToExtended(double value, uint8_t out[10]) {
  const uint64_t bits = std::bit_cast<uint64_t>(value);
  const uint16_t sign = (bits >> 63) ? 0x8000 : 0;
  const int e11 = static_cast<int>((bits >> 52) & 0x7FF);
  const uint64_t frac = bits & kFrac52;
  uint64_t mant;
  int exp;
  if (e11 == 0x7FF) {
    exp = 0x7FFF;
    mant = kIntBit | (frac << 11);
  } else if (e11 == 0) {
    if (frac == 0) {
      exp = 0;
      mant = 0;
    } else {
      const int lz = std::countl_zero(frac);
      mant = frac << lz;
      exp = 16383 + 63 - 1074 - lz;
    }
  } else {
    mant = kIntBit | (frac << 11);
    exp = e11 - 1023 + 16383;
  }
  for (int k = 0; k < 8; ++k) out[k] = static_cast<uint8_t>(mant >> (8 * k));
  const uint16_t se = static_cast<uint16_t>(sign | exp);
  out[8] = static_cast<uint8_t>(se);
  out[9] = static_cast<uint8_t>(se >> 8);
}

double ExtendedToDouble(const uint8_t in[10]) {
  uint64_t m = 0;
  for (int k = 0; k < 8; ++k) m |= static_cast<uint64_t>(in[k]) << (8 * k);
  const uint16_t se = static_cast<uint16_t>(in[8] | (in[9] << 8));
  const uint64_t sign = (se & 0x8000) ? kIntBit : 0;
  const int e = se & 0x7FFF;
  uint64_t bits;
  if (e == 0x7FFF) {
    const uint64_t payload = (m & ~kIntBit) >> 11;
    if ((m & ~kIntBit) == 0) bits = uint64_t{0x7FF} << 52;                     // infinity
    else bits = (uint64_t{0x7FF} << 52) | (uint64_t{1} << 51) | payload;  // quiet NaN
  } else if (m == 0) {
    bits = 0;
  } else {
    // value = m * 2^(max(e,1) - 16383 - 63); normalise m to bit 63.
    const int lz = std::countl_zero(m);
    m <<= lz;
    const int exp2 = (e == 0 ? 1 : e) - 16383 - 63 - lz;  // value = m * 2^exp2
    const int unbiased = exp2 + 63;                       // value = 1.xxx * 2^unbiased
    if (unbiased >= 1024) {
      bits = uint64_t{0x7FF} << 52;
    } else if (unbiased >= -1022) {
      uint64_t q = RoundShift(m, 11);
      int ue = unbiased;
      if (q == (uint64_t{1} << 53)) {
        q >>= 1;
        ++ue;
      }
      if (ue >= 1024) bits = uint64_t{0x7FF} << 52;
      else bits = (static_cast<uint64_t>(ue + 1023) << 52) | (q & kFrac52);
    } else {
      // Subnormal: count of 2^-1074 units; 2^52 units is the smallest normal,
      // which the same bit pattern encodes.
      bits = RoundShift(m, -1074 - exp2);
    }
  }
  return std::bit_cast<double>(bits | sign);
}

}  // namespace platform
