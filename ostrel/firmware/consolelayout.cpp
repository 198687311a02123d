#include "ostrel/firmware/consolelayout.h"

#include <exception>

#include "ostrel/firmware/storedform.h"
#include "platform/exception.h"

namespace ostrel {

namespace {

constexpr int64_t kConsoleLanguageMinSize = 14;

const char* CodeName(uint8_t code) {
  static constexpr const char* kNames[] = {
      "English",    "French",         "Spanish",        "Italian",        "Swedish",       "Polish",
      "Portuguese", "German",         "Turkish",        "Hungarian",      "Czech",         "Dutch",
      "Croatian",   "Greek",          "Hebrew",         "Russian",        "Bulgarian",     "Romanian",
      "Slovak",     "Chinese",        "Serbian",        "Malay",          "Slovenian",     "Lithuanian",
      "Finnish",    "Estonian",       "French Canadian", "Belgian",       "Latvian",       "Macedonian",
      "Albanian",   "Norwegian",      "Arabic Persan",  "Arabic Western", "Arabic Eastern", "Max Supported"};
  if (code < std::size(kNames)) return kNames[code];
  switch (code) {
    case 253: return "Sounds";
    case 254: return "Recordables";
    case 255: return "Empty";
    default: return nullptr;
  }
}

}  // namespace

std::string ConsoleLanguageName(uint8_t code) {
  const char* name = CodeName(code);
  if (!name) return {};
  std::string s(name);
  s.resize(32, ' ');
  return s;
}

// ---- TConsoleLanguage -------------------------------------------------------

bool TConsoleLanguage::Load(TFileBase* file) {
  return file && file->ReadByte(FId) && file->ReadByte(FLanguageCode) && FVersion.Load(file) &&
         file->ReadLongWord(FStart) && file->ReadWord(FSize) && file->ReadByte(FFlags) && file->ReadShortString(FName);
}

bool TConsoleLanguage::Save(TFileBase* file) {
  return file && file->WriteByte(FId) && file->WriteByte(FLanguageCode) && FVersion.Save(file) &&
         file->WriteLongWord(FStart) && file->WriteWord(FSize) && file->WriteByte(FFlags) &&
         file->WriteShortString(FName);
}

void TConsoleLanguage::Assign(const TConsoleLanguage& other) {
  FId = other.FId;
  FLanguageCode = other.FLanguageCode;
  FVersion.Assign(other.FVersion);
  FStart = other.FStart;
  FSize = other.FSize;
  FFlags = other.FFlags;
  FEntrySize = other.FEntrySize;
  FChosen = other.FChosen;
  FName = other.FName;
}

// ---- TConsoleLanguageList ---------------------------------------------------

TConsoleLanguage* TConsoleLanguageList::GetLanguage(int32_t index) const {
  if (index < 0 || index >= Count()) throw platform::Exception("TAudioLanguageList.GetLanguage error");
  return Items(index);
}

int32_t TConsoleLanguageList::Add(std::unique_ptr<TConsoleLanguage> language) {
  if (!language) throw platform::Exception("TAudioLanguageList.Add error");
  return TObjectList::Add(std::move(language));
}

void TConsoleLanguageList::Assign(const TConsoleLanguageList& other) {
  if (&other == this) return;
  Clear();
  for (const TConsoleLanguage* l : other) {
    auto copy = std::make_unique<TConsoleLanguage>();
    copy->Assign(*l);
    TObjectList::Add(std::move(copy));
  }
}

// ---- TAudioLayout -----------------------------------------------------------

bool TAudioLayout::LoadLayout(TFileBase* file) {
  FLanguages.Clear();
  int32_t count = 0;
  if (!file || !FVersion1.Load(file) || !FVersion2.Load(file) || !file->ReadByte(FLayoutID) ||
      !file->ReadInteger(FCount) || !stored::ReadCount(file, kConsoleLanguageMinSize, count))
    return false;
  for (int32_t i = 0; i < count; ++i) {
    auto l = std::make_unique<TConsoleLanguage>();
    if (!l->Load(file)) return false;
    FLanguages.Add(std::move(l));
  }
  return true;
}

bool TAudioLayout::SaveLayout(TFileBase* file) {
  if (!file || !FVersion1.Save(file) || !FVersion2.Save(file) || !file->WriteByte(FLayoutID) ||
      !file->WriteInteger(FCount) || !file->WriteInteger(FLanguages.Count()))
    return false;
  for (TConsoleLanguage* l : FLanguages)
    if (!l->Save(file)) return false;
  return true;
}

bool TAudioLayout::Load(TFileBase* file) {
  try {
    if (LoadLayout(file)) return true;
  } catch (const std::exception&) {
  }
  Clear();
  return false;
}

bool TAudioLayout::Save(TFileBase* file) {
  try {
    return SaveLayout(file);
  } catch (const std::exception&) {
    return false;
  }
}

void TAudioLayout::Clear() {
  FVersion1.Clear();
  FVersion2.Clear();
  FLayoutID = 0;
  FCount = 0;
  FLanguages.Clear();
}

void TAudioLayout::Assign(const TAudioLayout& other) {
  if (&other == this) return;
  FVersion1.Assign(other.FVersion1);
  FVersion2.Assign(other.FVersion2);
  FLayoutID = other.FLayoutID;
  FCount = other.FCount;
  FLanguages.Assign(other.FLanguages);
}

int32_t TAudioLayout::IndexOfAddress(uint32_t address) const {
  for (int32_t i = 0; i < FLanguages.Count(); ++i) {
    const TConsoleLanguage* l = FLanguages[i];
    if (l->FStart <= address && static_cast<uint64_t>(address) < static_cast<uint64_t>(l->FStart) + l->FSize)
      return i;
  }
  return -1;
}

// ---- TConsoleLayout ---------------------------------------------------------

bool TConsoleLayout::Load(TFileBase* file) {
  try {
    if (LoadLayout(file) && stored::ReadSizedBlock(file, FImage)) return true;
  } catch (const std::exception&) {
  }
  Clear();
  return false;
}

bool TConsoleLayout::Save(TFileBase* file) {
  try {
    return SaveLayout(file) && stored::WriteSizedBlock(file, FImage);
  } catch (const std::exception&) {
    return false;
  }
}

void TConsoleLayout::Clear() {
  TAudioLayout::Clear();
  FImage.Clear();
}

void TConsoleLayout::Assign(const TConsoleLayout& other) {
  if (&other == this) return;
  TAudioLayout::Assign(other);
  stored::CopyBytes(FImage, other.FImage);
}

// ---- TAudioLayoutList -------------------------------------------------------

TAudioLayout* TAudioLayoutList::GetAudioInfo(int32_t index) const {
  if (index < 0 || index >= Count()) throw platform::Exception("TAudioLayoutList.GetAudioInfo error");
  return Items(index);
}

int32_t TAudioLayoutList::Add(std::unique_ptr<TAudioLayout> layout) {
  if (!layout) throw platform::Exception("TAudioLayoutList.Add error");
  return TObjectList::Add(std::move(layout));
}

void TAudioLayoutList::Assign(const TAudioLayoutList& other) {
  if (&other == this) return;
  try {
    Clear();
    FChoice = other.FChoice;
    for (const TAudioLayout* l : other) {
      auto copy = std::make_unique<TAudioLayout>();
      copy->Assign(*l);
      TObjectList::Add(std::move(copy));
    }
  } catch (const std::exception&) {
    throw platform::Exception("TAudioLayoutList.Assign error");
  }
}

}  // namespace ostrel
