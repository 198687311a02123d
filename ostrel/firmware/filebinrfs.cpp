#include "ostrel/firmware/filebinrfs.h"

#include "ostrel/firmware/imageload.h"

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
  return LoadLayoutImageFromFile(FLayout, fileName, [this] { return ParseImage(); });
}

bool TFileBIN_RFS::LoadFromString(std::string_view bytes) {
  return LoadLayoutImageFromBytes(FLayout, bytes, [this] { return ParseImage(); });
}

}  // namespace ostrel
