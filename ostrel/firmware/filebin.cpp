#include "ostrel/firmware/filebin.h"

#include "ostrel/firmware/imageload.h"

#include <cstring>
#include <exception>

namespace ostrel {

bool TFileBIN::ParseImage() {
  const int64_t size = FLayout.FImage.Size();
  if (size < kHeaderSize) return false;
  const uint8_t* p = FLayout.FImage.Memory();
  const uint8_t level = p[46];
  FLayout.FVersion1.SetValue(p[46], p[47], 0);
  FLayout.FVersion2.SetValue(p[48], p[49], 0);
  FLayout.FLayoutID = p[50];
  FLayout.FCount = p[51];
  FLayout.FLanguages.Clear();
  const int32_t count = p[51];
  if (size < kHeaderSize + static_cast<int64_t>(kEntrySize) * count) return false;
  for (int32_t i = 0; i < count; ++i) {
    auto entry = std::make_unique<TConsoleLanguage>();
    const uint8_t* e = p + kHeaderSize + static_cast<int64_t>(entry->FEntrySize) * i;
    entry->FId = e[0];
    entry->FLanguageCode = e[1];
    if (level < kVersionedEntryLevel)
      entry->FVersion.SetValue(e[2], e[3], 0);
    else
      entry->FVersion.SetValue(level, e[2], e[3]);
    entry->FStart = static_cast<uint32_t>(e[4]) | (static_cast<uint32_t>(e[5]) << 8) |
                    (static_cast<uint32_t>(e[6]) << 16) | (static_cast<uint32_t>(e[7]) << 24);
    entry->FSize = static_cast<uint16_t>(e[8] | (e[9] << 8));
    entry->FFlags = e[10];
    entry->FName = ConsoleLanguageName(entry->FLanguageCode);
    if (FLayout.FLanguages.Add(std::move(entry)) < 0) return false;
  }
  FLayout.FImage.SetPosition(0);
  return true;
}

bool TFileBIN::LoadFromFile(const std::string& fileName) {
  return LoadLayoutImageFromFile(FLayout, fileName, [this] { return ParseImage(); });
}

bool TFileBIN::LoadFromString(std::string_view bytes) {
  return LoadLayoutImageFromBytes(FLayout, bytes, [this] { return ParseImage(); });
}

}  // namespace ostrel
