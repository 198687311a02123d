// Loading a reader's whole image from a file or from bytes in memory, then
// parsing it; any failure leaves the layout cleared.
#pragma once

#include <cstring>
#include <exception>
#include <string>
#include <string_view>

namespace ostrel {

// Layout has a memory-stream FImage and Clear(); parse() reads FImage.
template <class Layout, class Parse>
bool LoadLayoutImageFromFile(Layout& layout, const std::string& fileName, Parse parse) {
  try {
    layout.Clear();
    layout.FImage.LoadFromFile(fileName);
    if (parse()) return true;
  } catch (const std::exception&) {
  }
  layout.Clear();
  return false;
}

template <class Layout, class Parse>
bool LoadLayoutImageFromBytes(Layout& layout, std::string_view bytes, Parse parse) {
  try {
    layout.Clear();
    if (!bytes.empty()) {
      layout.FImage.SetSize(static_cast<int64_t>(bytes.size()));
      std::memcpy(layout.FImage.Memory(), bytes.data(), bytes.size());
    }
    if (parse()) return true;
  } catch (const std::exception&) {
  }
  layout.Clear();
  return false;
}

}  // namespace ostrel
