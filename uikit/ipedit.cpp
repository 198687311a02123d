/*
 * Keeps an IPv4 address as four octets beside the text of an edit. Numbers and accepted dotted
 * texts go through SetIPLong, which fills the octets and rewrites the text; typing goes the other
 * way, through Change. FSetting marks text written by SetIPLong so that it is not parsed back.
 */
#include "uikit/ipedit.h"

#include <cstdio>

namespace uikit {

namespace {

bool ParseDotted(const std::string& text, std::array<uint8_t, 4>& out) {
  std::array<uint8_t, 4> fields{};
  size_t at = 0;
  for (int i = 0; i < 4; ++i) {
    int value = 0, digits = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      value = value * 10 + (text[at++] - '0');
      // Checked at each digit, so value cannot overflow on long input.
      if (++digits > 3 || value > 255) return false;
    }
    if (digits == 0) return false;
    fields[size_t(i)] = uint8_t(value);
    if (i < 3) {
      if (at >= text.size() || text[at] != '.') return false;
      ++at;
    }
  }
  if (at != text.size()) return false;
  // Written only on full success, so half-typed text such as "10.0." leaves the last valid address
  // in FFields.
  out = fields;
  return true;
}

}  // namespace

TumIPEdit::TumIPEdit(TComponent* owner) : TltEdit(owner) { SetIPLong(0); }

uint32_t TumIPEdit::IPLong() const {
  return uint32_t(FFields[0]) | uint32_t(FFields[1]) << 8 | uint32_t(FFields[2]) << 16 | uint32_t(FFields[3]) << 24;
}

void TumIPEdit::SetIPLong(uint32_t value) {
  for (int i = 0; i < 4; ++i) FFields[size_t(i)] = uint8_t(value >> (8 * i));
  char text[20];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", FFields[0], FFields[1], FFields[2], FFields[3]);
  FSetting = true;
  SetText(text);
  FSetting = false;
}

bool TumIPEdit::SetIPText(const std::string& text) {
  std::array<uint8_t, 4> fields{};
  if (!ParseDotted(text, fields)) return false;
  SetIPLong(uint32_t(fields[0]) | uint32_t(fields[1]) << 8 | uint32_t(fields[2]) << 16 | uint32_t(fields[3]) << 24);
  return true;
}

void TumIPEdit::Change() {
  // Typed text that reads as an address updates the fields.
  if (!FSetting) ParseDotted(Text(), FFields);
  TltEdit::Change();
}

}  // namespace uikit
