#include "ostrel/firmware/filempr.h"

#include <cstring>
#include <exception>
#include <memory>

namespace ostrel {

void TFileMPR::ClearSet() {
  FSet.Clear();
  if (FInfoTaken || FSet.FInfo.Size() != TLanguageGlyphonSet::kInfoSize) {
    FSet.FInfo.SetSize(TLanguageGlyphonSet::kInfoSize);
    FSet.FInfo.Fill(0);
  }
  FInfoTaken = false;
}

bool TFileMPR::ParseImage(const uint8_t* p, int64_t size) {
  if (!p || size < kMinimumSize) return false;
  FSet.FInfo.SetSize(kBlockSize);
  FInfoTaken = true;
  std::memcpy(FSet.FInfo.Memory(), p + kInfoOffset, kBlockSize);
  FSet.FInfo.SetPosition(0);
  FSet.FSetID = p[kInfoOffset + 0xFFFD];
  FSet.FVersion.SetValue(p[kInfoOffset + 0xFFFE], p[kInfoOffset + 0xFFFF], 0);
  const int64_t names = size - kBlockSize;
  for (int32_t i = 0; i < kLanguageCount; ++i) {
    auto language = std::make_unique<TLanguageGlyphon>();
    auto fragment = std::make_unique<TLanguageFragment>();
    const int64_t at = kFirstLanguage + i * kBlockSize;
    fragment->Address = static_cast<int32_t>(at);
    fragment->Data.SetSize(kBlockSize);
    std::memcpy(fragment->Data.Memory(), p + at, kBlockSize);
    fragment->Data.SetPosition(0);
    if (language->FFragments.Add(std::move(fragment)) < 0) return false;
    language->FName.assign(reinterpret_cast<const char*>(p + names + kNameLength * i), kNameLength);
    if (FSet.Add(std::move(language)) < 0) return false;
  }
  return true;
}

bool TFileMPR::LoadFromFile(const std::string& fileName) {
  try {
    ClearSet();
    FFileName = fileName;
    FData.LoadFromFile(fileName);
    const bool ok = ParseImage(FData.Memory(), FData.Size());
    FData.Clear();
    if (ok) return true;
  } catch (const std::exception&) {
  }
  FData.Clear();
  ClearSet();
  return false;
}

bool TFileMPR::LoadFromString(std::string_view bytes) {
  try {
    ClearSet();
    FFileName.clear();
    FData.Clear();
    if (ParseImage(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int64_t>(bytes.size()))) return true;
  } catch (const std::exception&) {
  }
  ClearSet();
  return false;
}

}  // namespace ostrel
