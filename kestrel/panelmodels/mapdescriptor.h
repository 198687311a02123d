// Memory-map descriptors: "N S A1 M1 ... AN MN" in decimal, separated by
// blanks. N pairs (1 to 16) of an image address (of item 1) and a bit mask;
// pair p of item i lies at Ap + (i - 1) * S.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "kestrel/panelmodels/eeprom.h"

namespace kestrel {

inline constexpr int32_t MapMaxPairs = 16;
// Items 1 to 1024 at most per read or write.
inline constexpr int32_t MapMaxItems = 1024;

struct TMapDescriptor {
  int32_t Pairs = 0;
  uint32_t Stride = 0;
  std::array<uint32_t, MapMaxPairs> Address{};
  std::array<uint8_t, MapMaxPairs> Mask{};

  // Image address of pair `pair` of item `item` (1-based).
  uint64_t AddressOf(int32_t item, int32_t pair) const {
    return uint64_t(Address[size_t(pair)]) + uint64_t(item - 1) * Stride;
  }
  bool operator==(const TMapDescriptor&) const = default;
};

enum class TDescriptorError : uint8_t {
  None,
  Empty,          // no token at all
  NotANumber,     // a token that is not a decimal number
  PairCount,      // N outside 1 to 16
  MissingTokens,  // fewer than 2 + 2N tokens
  AddressRange,   // an address of item 1 outside the image
  MaskRange,      // a mask above 255
};

struct TParsedDescriptor {
  TMapDescriptor Value;
  TDescriptorError Error = TDescriptorError::Empty;
  // Token 0 (N) was a number.
  bool CountRead = false;
  bool Ok() const { return Error == TDescriptorError::None; }
};

// Parses and checks a descriptor; tokens after the N-th pair are ignored.
// Numbers may carry leading zeros and are read as decimal.
TParsedDescriptor ParseDescriptor(std::string_view text);

// Whether 1 <= first <= last <= MapMaxItems and every pair of every item
// from first to last lies inside the image.
bool ItemsInImage(const TMapDescriptor& descriptor, int32_t first, int32_t last);

}  // namespace kestrel
