#include "ostrel/firmware/languageglyphon.h"

#include <exception>

#include "ostrel/firmware/storedform.h"
#include "platform/exception.h"

namespace ostrel {

namespace {

constexpr int64_t kGlyphonMinSize = 7;  // empty name line, flag, fragment count

}  // namespace

// ---- TLanguageGlyphon -------------------------------------------------------

bool TLanguageGlyphon::Load(TFileBase* file) {
  if (file && file->ReadLine(FName) && file->ReadChar(FFlag) && FFragments.Load(file)) return true;
  Clear();
  return false;
}

bool TLanguageGlyphon::Save(TFileBase* file) {
  if (!file || FName.find_first_of("\r\n") != std::string::npos) return false;
  return file->WriteLine(FName) && file->WriteChar(FFlag) && FFragments.Save(file);
}

void TLanguageGlyphon::Assign(const TLanguageGlyphon& other) {
  if (&other == this) return;
  FName = other.FName;
  FFlag = other.FFlag;
  FFragments.Assign(other.FFragments);
}

void TLanguageGlyphon::Clear() {
  FName.clear();
  FFlag = 0;
  FFragments.Clear();
}

// ---- TLanguageGlyphonList ---------------------------------------------------

TLanguageGlyphon* TLanguageGlyphonList::GetLanguage(int32_t index) const {
  if (index < 0 || index >= Count()) throw platform::Exception("TLanguageGlyphonList access error");
  return Items(index);
}

int32_t TLanguageGlyphonList::Add(std::unique_ptr<TLanguageGlyphon> language) {
  if (!language) throw platform::Exception("TLanguageGlyphonList addition error");
  try {
    return TObjectList::Add(std::move(language));
  } catch (const std::exception&) {
    throw platform::Exception("TLanguageGlyphonList addition error");
  }
}

void TLanguageGlyphonList::AssignList(const TLanguageGlyphonList& other) {
  if (&other == this) return;
  try {
    TObjectList::Clear();
    for (const TLanguageGlyphon* l : other) {
      auto copy = std::make_unique<TLanguageGlyphon>();
      copy->Assign(*l);
      TObjectList::Add(std::move(copy));
    }
  } catch (const std::exception&) {
    throw platform::Exception("TLanguageGlyphonList assignment error");
  }
}

// ---- TLanguageGlyphonSet ----------------------------------------------------

TLanguageGlyphonSet::TLanguageGlyphonSet() : FInfo(kInfoSize) {}

void TLanguageGlyphonSet::Clear() {
  TLanguageGlyphonList::Clear();
  FSetID = 0;
  FVersion.Clear();
}

void TLanguageGlyphonSet::Assign(const TLanguageGlyphonSet& other) {
  if (&other == this) return;
  FSetID = other.FSetID;
  FVersion.Assign(other.FVersion);
  stored::CopyBytes(FInfo, other.FInfo);
  AssignList(other);
}

bool TLanguageGlyphonSet::Load(TFileBase* file) {
  Clear();
  try {
    int32_t count = 0;
    if (file && file->ReadInteger(FSetID) && FVersion.Load(file) && stored::ReadSizedBlock(file, FInfo) &&
        stored::ReadCount(file, kGlyphonMinSize, count)) {
      int32_t i = 0;
      for (; i < count; ++i) {
        auto l = std::make_unique<TLanguageGlyphon>();
        if (!l->Load(file)) break;
        TObjectList::Add(std::move(l));
      }
      if (i == count) return true;
    }
  } catch (const std::exception&) {
  }
  Clear();
  return false;
}

bool TLanguageGlyphonSet::Save(TFileBase* file) {
  try {
    if (!file || !file->WriteInteger(FSetID) || !FVersion.Save(file) || !stored::WriteSizedBlock(file, FInfo) ||
        !file->WriteInteger(Count()))
      return false;
    for (TLanguageGlyphon* l : *this)
      if (!l->Save(file)) return false;
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace ostrel
