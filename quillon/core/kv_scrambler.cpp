#include "quillon/core/kv_scrambler.h"

#include "platform/exception.h"
#include "quillon/core/kv_settings.h"

namespace quillon {

namespace {

int UpperHex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

uint8_t KeyAt(std::string_view key, size_t position) {
  if (key.empty()) throw platform::Exception("Scrambler key must not be empty");
  return uint8_t(key[position % key.size()]);
}

}  // namespace

std::string ScramblePassword(std::string_view text, std::string_view key) {
  static const char* const digits = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 2);
  for (size_t p = 1; p <= text.size(); ++p) {
    const auto v = uint8_t(uint8_t(text[p - 1]) ^ KeyAt(key, p));
    out += digits[v >> 4];
    out += digits[v & 0x0F];
  }
  return out;
}

std::string UnscramblePassword(std::string_view stored, std::string_view key) {
  if (stored.size() % 2 != 0) return std::string(stored);
  std::string out;
  out.reserve(stored.size() / 2);
  for (size_t p = 1; p <= stored.size() / 2; ++p) {
    const int hi = UpperHex(stored[2 * p - 2]);
    const int lo = UpperHex(stored[2 * p - 1]);
    if (hi < 0 || lo < 0) return std::string(stored);
    const auto c = uint8_t(uint8_t(hi * 16 + lo) ^ KeyAt(key, p));
    if (c == 0) return std::string(stored);
    out += char(c);
  }
  return out;
}

std::string ScrambleSIMPin(std::string_view pin, std::string_view key) {
  if (pin.empty() || pin == " ") return "\r\n";
  std::string text(pin);
  if (text.size() >= 256) text = text.substr(0, 253) + "\r\n";
  static const char* const digits = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 2);
  for (size_t i = 0; i < text.size(); ++i) {
    const auto v = uint8_t(uint8_t(text[i]) ^ KeyAt(key, i));
    out += digits[v >> 4];
    out += digits[v & 0x0F];
  }
  return out;
}

std::string UnscrambleSIMPin(std::string_view stored, std::string_view key) {
  if (stored.size() % 2 != 0) return {};
  std::string out;
  for (size_t i = 0; i < stored.size() / 2 && out.size() < 255; ++i) {
    const int hi = UpperHex(stored[2 * i]);
    const int lo = UpperHex(stored[2 * i + 1]);
    if (hi < 0 || lo < 0) return {};
    out += char(uint8_t(hi * 16 + lo) ^ KeyAt(key, i));
  }
  return out;
}

std::string ScrambleSIMPin(std::string_view pin) { return ScrambleSIMPin(pin, KvSettings().ScramblerKey); }
std::string UnscrambleSIMPin(std::string_view stored) { return UnscrambleSIMPin(stored, KvSettings().ScramblerKey); }

std::string ScramblePassword(std::string_view text) { return ScramblePassword(text, KvSettings().ScramblerKey); }

std::string UnscramblePassword(std::string_view stored) {
  return UnscramblePassword(stored, KvSettings().ScramblerKey);
}

}  // namespace quillon
