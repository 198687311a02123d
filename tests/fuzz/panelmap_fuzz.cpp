// libFuzzer target: memory-map descriptors of any form through the panel
// model's item read and write, and the value decoders over any image bytes.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "kestrel/panelmodels/encodings.h"
#include "kestrel/panelmodels/panelmodel.h"

namespace {

// Holder is given raw pointers into Image, the same buffer for all three images, so Image must not
// be resized while the model is in use.
struct TState {
  std::vector<uint8_t> Image = std::vector<uint8_t>(kestrel::EepromImageSize, 0);
  kestrel::TPK_Eeprom Holder;
  kestrel::THalvardPanel_Ts Model;
  TState() {
    Holder.SetImages(Image.data(), Image.data(), Image.data());
    Model.SetEeprom(&Holder);
    Model.SetDescriptorMessage([](const std::string&) {});
  }
};

// Reads big-endian and moves the caller's data and size along: bytes 01 02 give 258. When input
// runs out it returns what it has gathered, 0 if nothing.
uint32_t Take(const uint8_t*& data, size_t& size, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes && size > 0; ++i, ++data, --size) v = (v << 8) | *data;
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Static, so changes one input makes to the model are still there for the next.
  static TState state;
  const uint8_t* const start = data;
  const size_t total = size;
  // The range is -4 to 1035, so negative item numbers occur too; bytes 04 10 (1040) wrap to -4.
  const int32_t first = int32_t(Take(data, size, 2) % 1040) - 4;
  const int32_t last = int32_t(Take(data, size, 2) % 1040) - 4;
  // A descriptor built from numbers (mostly well formed), or the raw bytes as text.
  std::string text;
  if (Take(data, size, 1) & 1) {
    const uint32_t pairs = Take(data, size, 1) % 18;
    text = std::to_string(pairs) + " " + std::to_string(Take(data, size, 2) % 200);
    // Stops when the input is used up, so the text can announce more pairs than it lists.
    for (uint32_t p = 0; p < pairs && size > 0; ++p)
      text += " " + std::to_string(Take(data, size, 3) % 140000) + " " + std::to_string(Take(data, size, 1));
  } else {
    text.assign(reinterpret_cast<const char*>(data), size);
  }
  const int32_t n = state.Model.ReadMapItems(text, first, last);
  if (n < 0 || n > kestrel::MapMaxPairs) std::abort();
  state.Model.StageCell(first, 0, 0x5A);
  state.Model.WriteMapItems(text, first, last);
  // Uses start and total because Take has already moved data and size.
  const std::vector<uint8_t> bytes(start, start + std::min<size_t>(total, 64));
  kestrel::DecodeLabel(bytes);
  kestrel::CodeDigits(bytes);
  kestrel::TelephoneDigits(bytes);
  kestrel::HexDigitsText(bytes);
  uint8_t b = 0;
  kestrel::EncodeReportingCode(std::string(bytes.begin(), bytes.end()), b);
  kestrel::EncodeSerialNo(std::string(bytes.begin(), bytes.end()));
  kestrel::EncodeLabel(std::string(bytes.begin(), bytes.end()));
  return 0;
}
