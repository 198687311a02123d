// The language sets of a graphic keypad: the data of the language-set area
// (kind 5). The MPR image reader fills it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ostrel/firmware/bytestream.h"
#include "ostrel/firmware/filebase.h"
#include "ostrel/firmware/filecsv.h"
#include "ostrel/firmware/version.h"
#include "platform/lists.h"

namespace ostrel {

// One language. Stored: name (text line), flag (1), fragment list.
class TLanguageGlyphon {
 public:
  // A failed load leaves the language cleared.
  bool Load(TFileBase* file);
  // False also for a name holding CR or LF, which a text line cannot carry.
  bool Save(TFileBase* file);
  void Assign(const TLanguageGlyphon& other);
  void Clear();

  std::string FName;
  char FFlag = 0;
  TLanguageFragmentList FFragments;
};

class TLanguageGlyphonList : public platform::TObjectList<TLanguageGlyphon> {
 public:
  // Raises platform::Exception "TLanguageGlyphonList access error" outside the list.
  TLanguageGlyphon* GetLanguage(int32_t index) const;
  // Failure raises "TLanguageGlyphonList addition error".
  int32_t Add(std::unique_ptr<TLanguageGlyphon> language);
  // Copies the languages only; failure raises "TLanguageGlyphonList assignment error".
  void AssignList(const TLanguageGlyphonList& other);
};

// Stored: set id (4), version (3), info size (4) and bytes, language count (4)
// and every language.
class TLanguageGlyphonSet : public TLanguageGlyphonList {
 public:
  static constexpr int32_t kInfoSize = 0x10000;

  // FInfo holds 0x10000 zero bytes.
  TLanguageGlyphonSet();

  // Set id 0, version 0.00.000, no languages; FInfo unchanged.
  void Clear() override;
  // Set id, version, a copy of FInfo and of every language.
  void Assign(const TLanguageGlyphonSet& other);
  // Replaces the languages by those read; a failed load leaves the set cleared.
  bool Load(TFileBase* file);
  bool Save(TFileBase* file);

  int32_t FSetID = 0;
  TVersion FVersion;
  TByteStream FInfo;
};

}  // namespace ostrel
