// Helpers for the tests of the models stored in update files.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "ostrel/firmware/filebase.h"
#include "platform/streams.h"

namespace ostrel::test {

// A typed stream over an in-memory copy of bytes, positioned at their start.
class TBytesFile : public TFileBase {
 public:
  explicit TBytesFile(const std::string& bytes = {}) {
    auto mem = std::make_unique<platform::TMemoryStream>();
    if (!bytes.empty()) mem->Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    OpenStream(std::move(mem));
  }
  // Every byte in the stream.
  std::string Bytes() const {
    auto* mem = static_cast<platform::TMemoryStream*>(Stream());
    return std::string(reinterpret_cast<const char*>(mem->Memory()), static_cast<size_t>(mem->Size()));
  }
};

// The bytes that save writes into a fresh typed stream (format version 5);
// empty with a test failure when save reports false.
inline std::string Saved(const std::function<bool(TFileBase*)>& save) {
  TBytesFile f;
  f.SetFormatVersion(5);
  if (!save(&f)) {
    ADD_FAILURE() << "save reported false";
    return {};
  }
  return f.Bytes();
}

// Little-endian byte texts for expected stored forms.
inline std::string LE32(uint32_t v) {
  return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                     static_cast<char>(v >> 24)};
}
inline std::string LE16(uint16_t v) { return std::string{static_cast<char>(v), static_cast<char>(v >> 8)}; }
inline std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

}  // namespace ostrel::test
