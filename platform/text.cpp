/*
 * Converts text between Windows-1252, UTF-8 and UTF-16. Conversions from a Unicode encoding decode
 * one code point at a time, advance the index past it, and then encode the result for the target.
 * A malformed input unit comes back as the marker kBad, and the public function replaces it with
 * '?' or U+FFFD depending on its target. Windows-1252 input needs no such step, since every byte
 * maps to a character.
 */
#include "platform/text.h"

namespace platform {

namespace {

// Windows-1252 0x80..0x9F; undefined bytes keep their C1 code point.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

// Lies outside the Unicode range, so it cannot be confused with a decoded character, not even a
// genuine U+FFFD.
constexpr char32_t kBad = 0xFFFFFFFF;

// Decodes one UTF-8 sequence at s[i]; advances i; kBad for a malformed byte
// (i then advances by one).
char32_t DecodeUtf8(std::string_view s, size_t& i) {
  const auto b0 = static_cast<uint8_t>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int len;
  char32_t c, min;
  // Lead bytes 0xC0 and 0xC1 could only start overlong forms, and those above 0xF4 only values
  // past U+10FFFF.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    c = b0 & 0x1F;
    min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    c = b0 & 0x0F;
    min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    c = b0 & 0x07;
    min = 0x10000;
  } else {
    ++i;
    return kBad;
  }
  if (i + len > s.size()) {
    ++i;
    return kBad;
  }
  for (int k = 1; k < len; ++k) {
    const auto b = static_cast<uint8_t>(s[i + k]);
    // Only the lead byte is skipped, so the rest is examined again: E2 82 41 yields kBad, kBad,
    // then 'A'.
    if ((b & 0xC0) != 0x80) {
      ++i;
      return kBad;
    }
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    c = (c << 6) | (b & 0x3F);
  }
  // Rejects overlong forms such as E0 80 80, and encoded surrogates.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++i;
    return kBad;
  }
  i += len;
  return c;
}

// Decodes one code point of UTF-16 at s[i]; kBad for a lone surrogate.
char32_t DecodeUtf16(std::u16string_view s, size_t& i) {
  const char16_t u = s[i++];
  if (u < 0xD800 || u > 0xDFFF) return u;
  // A high surrogate without a low one consumes just itself, so the next unit is decoded
  // separately.
  if (u <= 0xDBFF && i < s.size() && s[i] >= 0xDC00 && s[i] <= 0xDFFF) {
    const char16_t lo = s[i++];
    // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    return 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (lo - 0xDC00);
  }
  return kBad;
}

// Does no checking of its own; callers pass decoded characters or U+FFFD.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

void AppendUtf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out += static_cast<char16_t>(c);
  } else {
    c -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (c >> 10));
    out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
  }
}

}  // namespace

char16_t Cp1252ToChar(uint8_t b) { return (b >= 0x80 && b <= 0x9F) ? kHigh[b - 0x80] : b; }

uint8_t CharToCp1252(char32_t c) {
  // 0x80 to 0x9F is left out because bytes there mean other characters: U+0080 becomes '?', while
  // U+20AC finds byte 0x80.
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<uint8_t>(c);
  for (int k = 0; k < 32; ++k)
    if (kHigh[k] == c) return static_cast<uint8_t>(0x80 + k);
  return '?';
}

std::string Cp1252ToUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char b : s) AppendUtf8(out, Cp1252ToChar(static_cast<uint8_t>(b)));
  return out;
}

std::string Utf8ToCp1252(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const char32_t c = DecodeUtf8(s, i);
    out += static_cast<char>(c == kBad ? '?' : CharToCp1252(c));
  }
  return out;
}

std::u16string Cp1252ToUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  // Each byte gives exactly one unit, as the table holds no character above U+FFFF.
  for (char b : s) out += Cp1252ToChar(static_cast<uint8_t>(b));
  return out;
}

std::string Utf16ToCp1252(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const char32_t c = DecodeUtf16(s, i);
    out += static_cast<char>(c == kBad ? '?' : CharToCp1252(c));
  }
  return out;
}

std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  // Enough for any input, since no sequence yields more units than it has bytes.
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const char32_t c = DecodeUtf8(s, i);
    AppendUtf16(out, c == kBad ? 0xFFFD : c);
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const char32_t c = DecodeUtf16(s, i);
    AppendUtf8(out, c == kBad ? 0xFFFD : c);
  }
  return out;
}

}  // namespace platform
