// The language layout of an audio console's flash image: the data of the
// audio-console area (kind 7). The BIN file reader fills it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ostrel/firmware/bytestream.h"
#include "ostrel/firmware/filebase.h"
#include "ostrel/firmware/version.h"
#include "platform/lists.h"
#include "platform/text.h"

namespace ostrel {

// The name of a console language code, padded with blanks to 32 characters;
// empty for an unknown code.
std::string ConsoleLanguageName(uint8_t code);

// One language block. Stored: id (1), language code (1), version (3),
// start (4), size (2), flags (1), name (text line).
class TConsoleLanguage {
 public:
  bool Load(TFileBase* file);
  bool Save(TFileBase* file);
  // Copies every field, FEntrySize, FChosen and FName included.
  void Assign(const TConsoleLanguage& other);

  uint8_t FId = 0;
  uint8_t FLanguageCode = 0;
  TVersion FVersion;
  uint32_t FStart = 0;
  uint16_t FSize = 0;
  uint8_t FFlags = 0;
  int32_t FEntrySize = 11;  // bytes of an entry in the BIN header; not stored
  uint8_t FChosen = 0;      // the user's choice while programming; not stored
  platform::ShortString FName;
};

class TConsoleLanguageList : public platform::TObjectList<TConsoleLanguage> {
 public:
  // Raises platform::Exception "TAudioLanguageList.GetLanguage error" outside the list.
  TConsoleLanguage* GetLanguage(int32_t index) const;
  // A null entry raises "TAudioLanguageList.Add error".
  int32_t Add(std::unique_ptr<TConsoleLanguage> language);
  void Assign(const TConsoleLanguageList& other);
};

// Versions, layout id and language entries of an image.
// Stored: version 1 (3), version 2 (3), layout id (1), count (4), then the
// entry count (4) and every entry.
class TAudioLayout {
 public:
  virtual ~TAudioLayout() = default;
  // A failed load leaves the layout cleared.
  virtual bool Load(TFileBase* file);
  virtual bool Save(TFileBase* file);
  virtual void Clear();
  // Both versions, FLayoutID, FCount and a copy of every entry.
  void Assign(const TAudioLayout& other);
  // First entry with FStart <= address < FStart + FSize, or -1.
  int32_t IndexOfAddress(uint32_t address) const;

  TVersion FVersion1;
  TVersion FVersion2;
  uint8_t FLayoutID = 0;
  int32_t FCount = 0;
  TConsoleLanguageList FLanguages;

 protected:
  bool LoadLayout(TFileBase* file);
  bool SaveLayout(TFileBase* file);
};

// A layout with the whole image; stored after the layout as the image size
// (4) and the image bytes.
class TConsoleLayout : public TAudioLayout {
 public:
  bool Load(TFileBase* file) override;
  bool Save(TFileBase* file) override;
  void Clear() override;
  // The layout and a copy of the image bytes.
  void Assign(const TConsoleLayout& other);

  TByteStream FImage;
};

class TAudioLayoutList : public platform::TObjectList<TAudioLayout> {
 public:
  // Raises "TAudioLayoutList.GetAudioInfo error" outside the list.
  TAudioLayout* GetAudioInfo(int32_t index) const;
  // A null entry raises "TAudioLayoutList.Add error".
  int32_t Add(std::unique_ptr<TAudioLayout> layout);
  // Copies FChoice and every layout (as a TAudioLayout); any failure raises
  // "TAudioLayoutList.Assign error".
  void Assign(const TAudioLayoutList& other);

  int32_t FChoice = 0;
};

}  // namespace ostrel
