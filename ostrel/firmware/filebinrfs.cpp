#include "ostrel/firmware/filebinrfs.h"

#include <cstring>
#include <exception>

namespace ostrel {

bool TFileBIN_RFS::ParseImage() {
  if (FLayout.FImage.Size() < kHeaderSize) return false;
  const uint8_t* p = FLayout.FImage.Memory();
  FLayout.FVersion1.SetValue(p[46], p[47], 0);
  FLayout.FVersion2.SetValue(p[48], p[49], 0);
  FLayout.FImage.SetPosition(0);
  return true;
}

bool TFileBIN_RFS::LoadFromFile(const std::string& fileName) {
  try {
    FLayout.Clear();
    FLayout.FImage.LoadFromFile(fileName);
    if (ParseImage()) return true;
  } catch (const std::exception&) {
  }
  FLayout.Clear();
  return false;
}

bool TFileBIN_RFS::LoadFromString(std::string_view bytes) {
  try {
    FLayout.Clear();
    if (!bytes.empty()) {
      FLayout.FImage.SetSize(static_cast<int64_t>(bytes.size()));
      std::memcpy(FLayout.FImage.Memory(), bytes.data(), bytes.size());
    }
    if (ParseImage()) return true;
  } catch (const std::exception&) {
  }
  FLayout.Clear();
  return false;
}

}  // namespace ostrel
