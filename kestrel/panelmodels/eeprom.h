// The EEPROM image holder: names the three 128 KB images of one panel's
// programming memory (file, keep and device image) that the upgrade program
// keeps, so that a panel model can be bound to one of them. It never
// allocates, copies or frees image memory.
#pragma once

#include <cstdint>

#include "platform/stringlist.h"

namespace kestrel {

// Size of one panel memory image.
inline constexpr uint32_t EepromImageSize = 131072;

// Which of the holder's images a panel model is bound to.
enum class TEEpromFileType : uint8_t { eeFile, eeKeepFile, eeDevice };

class TPK_Eeprom {
 public:
  TPK_Eeprom() = default;
  TPK_Eeprom(const TPK_Eeprom&) = delete;
  TPK_Eeprom& operator=(const TPK_Eeprom&) = delete;

  // Size of each image in bytes; kept for the owner.
  uint32_t Size() const { return FSize; }
  void SetSize(uint32_t value) {
    if (value != FSize) FSize = value;
  }

  // Texts kept for the owner; the holder keeps its own copy.
  const platform::TStringList& ReadOnlyBytes() const { return FReadOnlyBytes; }
  void SetReadOnlyBytes(const platform::TStringList& lines);

  // The three images, each at least EepromImageSize bytes (or none). Called
  // once after creation and again each time the owner replaces the model.
  void SetImages(uint8_t* fileImage, uint8_t* keepImage, uint8_t* deviceImage);

  uint8_t* FileImage() const { return FFileImage; }
  uint8_t* KeepImage() const { return FKeepImage; }
  uint8_t* DeviceImage() const { return FDeviceImage; }
  // The image that `which` selects.
  uint8_t* Image(TEEpromFileType which) const;

 private:
  uint32_t FSize = EepromImageSize;
  platform::TStringList FReadOnlyBytes;
  uint8_t* FFileImage = nullptr;
  uint8_t* FKeepImage = nullptr;
  uint8_t* FDeviceImage = nullptr;
};

}  // namespace kestrel
