#include "platform/guid.h"

#include "platform/random.h"

namespace platform {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

void AppendHex(std::string& s, uint64_t v, int digits) {
  static const char kHex[] = "0123456789ABCDEF";
  for (int k = digits - 1; k >= 0; --k) s += kHex[(v >> (4 * k)) & 15];
}

}  // namespace

TGUID CreateGUID() {
  uint8_t b[16];
  RandomBytes(b, sizeof b);
  // Version 4 in the top nibble of Data3; variant 10xx in Data4[0].
  TGUID g = GUIDFromBytes(b);
  g.Data3 = static_cast<uint16_t>((g.Data3 & 0x0FFF) | 0x4000);
  g.Data4[0] = static_cast<uint8_t>((g.Data4[0] & 0x3F) | 0x80);
  return g;
}

std::string GUIDToString(const TGUID& g) {
  std::string s = "{";
  AppendHex(s, g.Data1, 8);
  s += '-';
  AppendHex(s, g.Data2, 4);
  s += '-';
  AppendHex(s, g.Data3, 4);
  s += '-';
  AppendHex(s, g.Data4[0], 2);
  AppendHex(s, g.Data4[1], 2);
  s += '-';
  for (int k = 2; k < 8; ++k) AppendHex(s, g.Data4[k], 2);
  s += '}';
  return s;
}

bool TryStringToGUID(std::string_view s, TGUID& g) {
  if (s.size() != 38 || s[0] != '{' || s[37] != '}' || s[9] != '-' || s[14] != '-' || s[19] != '-' ||
      s[24] != '-')
    return false;
  auto hex = [&](size_t pos, int digits, uint64_t& v) {
    v = 0;
    for (int k = 0; k < digits; ++k) {
      const int h = HexValue(s[pos + k]);
      if (h < 0) return false;
      v = (v << 4) | static_cast<uint64_t>(h);
    }
    return true;
  };
  uint64_t d1, d2, d3, d40, d41;
  if (!hex(1, 8, d1) || !hex(10, 4, d2) || !hex(15, 4, d3) || !hex(20, 2, d40) || !hex(22, 2, d41)) return false;
  TGUID r;
  r.Data1 = static_cast<uint32_t>(d1);
  r.Data2 = static_cast<uint16_t>(d2);
  r.Data3 = static_cast<uint16_t>(d3);
  r.Data4[0] = static_cast<uint8_t>(d40);
  r.Data4[1] = static_cast<uint8_t>(d41);
  for (int k = 0; k < 6; ++k) {
    uint64_t b;
    if (!hex(25 + 2 * k, 2, b)) return false;
    r.Data4[2 + k] = static_cast<uint8_t>(b);
  }
  g = r;
  return true;
}

TGUID StringToGUID(std::string_view s) {
  TGUID g;
  if (!TryStringToGUID(s, g)) throw EConvertError("'" + std::string(s) + "' is not a valid GUID value");
  return g;
}

void GUIDToBytes(const TGUID& g, uint8_t out[16]) {
  for (int k = 0; k < 4; ++k) out[k] = static_cast<uint8_t>(g.Data1 >> (8 * k));
  out[4] = static_cast<uint8_t>(g.Data2);
  out[5] = static_cast<uint8_t>(g.Data2 >> 8);
  out[6] = static_cast<uint8_t>(g.Data3);
  out[7] = static_cast<uint8_t>(g.Data3 >> 8);
  for (int k = 0; k < 8; ++k) out[8 + k] = g.Data4[k];
}

TGUID GUIDFromBytes(const uint8_t in[16]) {
  TGUID g;
  g.Data1 = static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 | static_cast<uint32_t>(in[2]) << 16 |
            static_cast<uint32_t>(in[3]) << 24;
  g.Data2 = static_cast<uint16_t>(in[4] | in[5] << 8);
  g.Data3 = static_cast<uint16_t>(in[6] | in[7] << 8);
  for (int k = 0; k < 8; ++k) g.Data4[k] = in[8 + k];
  return g;
}

}  // namespace platform
