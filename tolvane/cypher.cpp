#include "tolvane/cypher.h"

namespace tolvane {

namespace {

constexpr TCypher::TTables kOriginal = {
    {0x5A, 0xC3, 0x17, 0x8E, 0x29, 0xF4, 0x61, 0xB0, 0x3D, 0x92, 0x0F, 0xE6, 0x44, 0x7B, 0xD8, 0x25, 0xA9, 0x56,
     0xCB},
    {{{3, 7, 1, 5, 0, 6, 2, 4},
      {6, 2, 4, 0, 7, 1, 5, 3},
      {1, 4, 7, 2, 5, 0, 3, 6},
      {5, 0, 3, 6, 1, 4, 7, 2},
      {2, 6, 0, 4, 3, 7, 1, 5},
      {7, 3, 5, 1, 6, 2, 4, 0},
      {4, 1, 6, 3, 2, 5, 0, 7}}},
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80}};

constexpr TCypher::TTables kExtended = {
    {0xB7, 0x1E, 0x6C, 0xF9, 0x42, 0x8D, 0x35, 0xE0, 0x7A, 0x13, 0xC6, 0x58, 0x2F, 0x94, 0xDB, 0x06, 0x6E, 0xA1,
     0x3B},
    {{{5, 2, 7, 0, 3, 6, 1, 4},
      {0, 6, 3, 5, 1, 4, 7, 2},
      {7, 1, 4, 2, 6, 0, 5, 3},
      {2, 5, 0, 7, 4, 3, 6, 1},
      {6, 3, 1, 4, 0, 7, 2, 5},
      {1, 7, 5, 3, 2, 4, 0, 6},
      {4, 0, 6, 1, 7, 5, 3, 2}}},
    {0x10, 0x04, 0x80, 0x01, 0x40, 0x02, 0x20, 0x08}};

// Unscramble undoes Scramble only when every row is a permutation of 0..7 and
// the masks are eight distinct single bits.
constexpr bool Invertible(const TCypher::TTables& t) {
  unsigned maskBits = 0;
  for (uint8_t m : t.Mask) {
    if (m == 0 || (m & (m - 1)) != 0) return false;
    maskBits |= m;
  }
  if (maskBits != 0xFF) return false;
  for (const auto& row : t.Perm) {
    unsigned seen = 0;
    for (uint8_t b : row) {
      if (b > 7) return false;
      seen |= 1u << b;
    }
    if (seen != 0xFF) return false;
  }
  return true;
}
static_assert(Invertible(kOriginal) && Invertible(kExtended));

}  // namespace

bool TCypher::Run(const TTables& t, uint8_t extra, uint8_t* buffer, std::ptrdiff_t length, bool scramble) {
  if (buffer == nullptr || length < 1) return false;
  size_t p = 0, r = 0;
  for (std::ptrdiff_t i = 0; i < length; ++i) {
    const uint8_t key = static_cast<uint8_t>(t.Key[p] ^ extra);
    const auto& perm = t.Perm[r];
    uint8_t out = 0;
    if (scramble) {
      const uint8_t x = static_cast<uint8_t>(buffer[i] ^ key);
      for (size_t j = 0; j < 8; ++j)
        if (x & t.Mask[perm[j]]) out |= t.Mask[j];
    } else {
      const uint8_t y = buffer[i];
      for (size_t j = 0; j < 8; ++j)
        if (y & t.Mask[j]) out |= t.Mask[perm[j]];
      out ^= key;
    }
    buffer[i] = out;
    if (++p == t.Key.size()) p = 0;
    if (++r == t.Perm.size()) r = 0;
  }
  return true;
}

const TCypher::TTables& TCypherCEF::Tables() { return kOriginal; }
const TCypher::TTables& TCypherCEFex::Tables() { return kExtended; }

bool TCypherCEF::Scramble(uint8_t* buffer, std::ptrdiff_t length) {
  return Run(kOriginal, 0, buffer, length, true);
}
bool TCypherCEF::Unscramble(uint8_t* buffer, std::ptrdiff_t length) {
  return Run(kOriginal, 0, buffer, length, false);
}
bool TCypherCEFex::Scramble(uint8_t* buffer, std::ptrdiff_t length) {
  return Run(kExtended, static_cast<uint8_t>(KeyByte2 ^ KeyByte1), buffer, length, true);
}
bool TCypherCEFex::Unscramble(uint8_t* buffer, std::ptrdiff_t length) {
  return Run(kExtended, static_cast<uint8_t>(KeyByte2 ^ KeyByte1), buffer, length, false);
}

}  // namespace tolvane
