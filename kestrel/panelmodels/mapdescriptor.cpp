#include "kestrel/panelmodels/mapdescriptor.h"

#include <string>

#include "kestrel/panelmodels/panelutils.h"

namespace kestrel {

namespace {

// A decimal number; values past 32 bits saturate (and then fail the range checks).
bool ParseNumber(const std::string& token, uint32_t& value) {
  if (token.empty()) return false;
  uint64_t v = 0;
  for (const char c : token) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + uint64_t(c - '0');
    if (v > 0xFFFFFFFFull) v = 0xFFFFFFFFull;
  }
  value = static_cast<uint32_t>(v);
  return true;
}

}  // namespace

TParsedDescriptor ParseDescriptor(std::string_view text) {
  TParsedDescriptor r;
  platform::TStringList tokens;
  SplitQuoted(tokens, text, ' ');
  if (tokens.Count() == 0) return r;
  uint32_t n = 0;
  if (!ParseNumber(tokens[0], n)) {
    r.Error = TDescriptorError::NotANumber;
    return r;
  }
  r.CountRead = true;
  if (n < 1 || n > uint32_t(MapMaxPairs)) {
    r.Error = TDescriptorError::PairCount;
    return r;
  }
  r.Value.Pairs = int32_t(n);
  if (tokens.Count() < 2 + 2 * int32_t(n)) {
    r.Error = TDescriptorError::MissingTokens;
    return r;
  }
  if (!ParseNumber(tokens[1], r.Value.Stride)) {
    r.Error = TDescriptorError::NotANumber;
    return r;
  }
  for (int32_t p = 0; p < int32_t(n); ++p) {
    uint32_t address = 0, mask = 0;
    if (!ParseNumber(tokens[2 + 2 * p], address) || !ParseNumber(tokens[3 + 2 * p], mask)) {
      r.Error = TDescriptorError::NotANumber;
      return r;
    }
    if (address >= EepromImageSize) {
      r.Error = TDescriptorError::AddressRange;
      return r;
    }
    if (mask > 255) {
      r.Error = TDescriptorError::MaskRange;
      return r;
    }
    r.Value.Address[size_t(p)] = address;
    r.Value.Mask[size_t(p)] = uint8_t(mask);
  }
  r.Error = TDescriptorError::None;
  return r;
}

bool ItemsInImage(const TMapDescriptor& descriptor, int32_t first, int32_t last) {
  if (first < 1 || last < first || last > MapMaxItems) return false;
  if (descriptor.Pairs < 1 || descriptor.Pairs > MapMaxPairs) return false;
  for (int32_t p = 0; p < descriptor.Pairs; ++p)
    if (descriptor.AddressOf(last, p) >= EepromImageSize) return false;
  return true;
}

}  // namespace kestrel
