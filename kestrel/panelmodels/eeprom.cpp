#include "kestrel/panelmodels/eeprom.h"

namespace kestrel {

void TPK_Eeprom::SetReadOnlyBytes(const platform::TStringList& lines) {
  if (&lines == &FReadOnlyBytes) return;
  FReadOnlyBytes.Clear();
  for (int32_t i = 0; i < lines.Count(); ++i) FReadOnlyBytes.Add(lines[i]);
}

void TPK_Eeprom::SetImages(uint8_t* fileImage, uint8_t* keepImage, uint8_t* deviceImage) {
  FFileImage = fileImage;
  FKeepImage = keepImage;
  FDeviceImage = deviceImage;
}

uint8_t* TPK_Eeprom::Image(TEEpromFileType which) const {
  switch (which) {
    case TEEpromFileType::eeFile:
      return FFileImage;
    case TEEpromFileType::eeKeepFile:
      return FKeepImage;
    case TEEpromFileType::eeDevice:
      return FDeviceImage;
  }
  return nullptr;
}

}  // namespace kestrel
