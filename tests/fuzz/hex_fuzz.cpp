// libFuzzer target: the Intel HEX reader over any text, as it stands and
// mapped onto the characters a HEX file is made of (so that pseudo-random
// inputs reach records past the first). A load succeeds with no error text
// and fails with one; a line it names is one of the text's lines.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ostrel/firmware/hexfile.h"

namespace {

void Check(std::string_view text) {
  ostrel::TFileHEX hex;
  const bool ok = hex.LoadFromText(text);
  if (ok != hex.Error().empty()) std::abort();
  if (!ok && hex.Chunks().Count() != 0) std::abort();
  if (hex.Error().rfind("line ", 0) == 0) {
    const unsigned long line = std::strtoul(hex.Error().c_str() + 5, nullptr, 10);
    size_t lines = 1;
    for (char c : text) lines += c == '\n' || c == '\r';
    if (line == 0 || line > lines) std::abort();
  }
  ostrel::THexRecord record;
  const size_t end = text.find_first_of("\r\n");
  if (record.Parse(text.substr(0, end)) && record.FData.size() != record.FLength) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Check(std::string_view(reinterpret_cast<const char*>(data), size));
  // Mostly hexadecimal digits, a ':' at each line's start, now and then a
  // byte as it is.
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  size_t column = 0;
  for (size_t i = 0; i < size; ++i) {
    const uint8_t b = data[i];
    if (column == 0) {
      text += ':';
      ++column;
    }
    if ((b & 0xF0) == 0xF0 && (b & 0x0F) < 2) {
      text += b & 1 ? '\n' : static_cast<char>(data[(i + 1) % size]);
      column = b & 1 ? 0 : column + 1;
    } else {
      text += kDigits[b & 0x0F];
      ++column;
    }
  }
  text += "\n:00000001FF\n";
  Check(text);
  return 0;
}
