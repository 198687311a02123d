// Language and default-value tables: their models, their stored form in an
// update file, and the reader of the CSV files they come from.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ostrel/firmware/bytestream.h"
#include "ostrel/firmware/filebase.h"
#include "ostrel/firmware/version.h"
#include "platform/lists.h"

namespace ostrel {

// Bytes from an address on. Stored: address (4), size n (4), n bytes.
class TLanguageFragment {
 public:
  // False (and the fragment cleared) on a failed read or a size the file cannot hold.
  bool Load(TFileBase* file);
  bool Save(TFileBase* file);
  void Assign(const TLanguageFragment& other);

  int32_t Address = 0;
  TByteStream Data;
};

// Stored: count (4), then every fragment.
class TLanguageFragmentList : public platform::TObjectList<TLanguageFragment> {
 public:
  // Raises platform::Exception "TLanguageFrgamentList access error" outside the list.
  TLanguageFragment* GetFragment(int32_t index) const;
  // The list owns the fragment; failure raises "TLanguageFragmentList addition error".
  int32_t Add(std::unique_ptr<TLanguageFragment> fragment);
  // Deep copy; failure raises "TLanguageFragmentList assignment error".
  void Assign(const TLanguageFragmentList& other);
  // Clears first; a failed load leaves the list empty.
  bool Load(TFileBase* file);
  bool Save(TFileBase* file);
};

// One language. Stored: id (1), start (4), end (4), record count (4),
// version (3), memory id (1), fragment list.
class TLanguage {
 public:
  bool Load(TFileBase* file);
  bool Save(TFileBase* file);
  // Copies id, addresses, version, memory id and fragments (not RecordCount).
  void Assign(const TLanguage& other);
  void Clear();

  uint8_t Id = 0;
  int32_t StartAddress = 0;
  int32_t EndAddress = 0;   // inclusive
  int32_t RecordCount = 0;  // as read from the CSV file
  TVersion Version;
  uint8_t MemId = 0;
  TLanguageFragmentList Fragments;
};

class TLanguageList : public platform::TObjectList<TLanguage> {
 public:
  // Raises "TLanguageList access error" outside the list.
  TLanguage* GetLanguage(int32_t index) const;
  // Failure raises "TLanguageList addition error".
  int32_t Add(std::unique_ptr<TLanguage> language);
  // Failure raises "TLanguageList assignment error".
  void Assign(const TLanguageList& other);
  bool Load(TFileBase* file);
  bool Save(TFileBase* file);
};

// A language table. Stored: count (4), LCD id (1), version (3), language list.
class TLanguageType {
 public:
  bool Load(TFileBase* file);
  bool Save(TFileBase* file);
  void Assign(const TLanguageType& other);
  void Clear();

  int32_t Count = 0;  // number of languages the file declares
  uint8_t LcdId = 0;
  TVersion Version;
  TLanguageList Languages;
};

// A default value: byte := (old and not Mask) or Value.
// Stored: address (4), value (1), mask (1).
class TDefaultItem {
 public:
  bool Load(TFileBase* file);
  bool Save(TFileBase* file) const;
  void Assign(const TDefaultItem& other);

  int32_t Address = 0;
  uint8_t Value = 0;
  uint8_t Mask = 0;
};

// Default values at consecutive addresses. Stored: reserved (4), item list.
class TDefaultFragment : public platform::TObjectList<TDefaultItem> {
 public:
  // Raises "TDefaultFrgament access error" outside the fragment.
  TDefaultItem* GetItem(int32_t index) const;
  int32_t Add(std::unique_ptr<TDefaultItem> item);
  // Failure raises "TDefaultFrgament assignation error".
  void Assign(const TDefaultFragment& other);
  // Clears itself when the load fails.
  bool Load(TFileBase* file);
  bool Save(TFileBase* file) const;
  void Clear() override;

  int32_t Reserved = 0;
};

// The default values for a range of installed firmware versions (both ends
// inclusive). Stored: minimum (3), maximum (3), fragment list.
class TDefaultVersion : public platform::TObjectList<TDefaultFragment> {
 public:
  // Raises "TDefaultVersion access error" outside the entry.
  TDefaultFragment* GetFragment(int32_t index) const;
  int32_t Add(std::unique_ptr<TDefaultFragment> fragment);
  // Failure raises "TDefaultVersion assignation error".
  void Assign(const TDefaultVersion& other);
  bool Load(TFileBase* file);
  bool Save(TFileBase* file) const;
  // No fragments, both versions 0.0.0, record count and flag 0.
  void Clear() override;

  TVersion MinVersion;
  TVersion MaxVersion;
  int32_t RecordCount = 0;  // from the CSV file; not stored
  uint8_t Matched = 0;      // working flag of MergeMatching; not stored
};

// A default-value table. Stored: version, revision and build location (4 each),
// then the version-entry list.
class TDefaultType : public platform::TObjectList<TDefaultVersion> {
 public:
  // Raises "TDefaultType access error" outside the table.
  TDefaultVersion* GetVersion(int32_t index) const;
  int32_t Add(std::unique_ptr<TDefaultVersion> entry);
  // Failure raises "TDefaultType assignation error".
  void Assign(const TDefaultType& other);
  bool Load(TFileBase* file);
  bool Save(TFileBase* file) const;
  // No entries, locations 0.
  void Clear() override;
  // Index of the first entry whose range holds the version, or -1; copies of
  // the fragments of every later matching entry are appended to it.
  int32_t MergeMatching(const TVersion& version);

  // Device memory addresses of the installed version's three bytes.
  int32_t VersionLocation = 0;
  int32_t RevisionLocation = 0;
  int32_t BuildLocation = 0;
};

// TFileCSV.Id values.
enum : uint8_t { csvLanguage = 1, csvDefault = 2 };

// Reads a language (ID 1) or default-value (ID 2) CSV file. Key lines are
// compared with their commas removed and in upper case; lines may end in
// CR LF or LF. Never raises for bad input: a failed read reports false and
// leaves the reader cleared.
class TFileCSV : public TFileBase {
 public:
  TFileCSV() = default;

  bool LoadFromFile(const std::string& fileName);
  // Opens the file (writes by others denied) and reads the title, ID,
  // VERSION and REVISION lines; true only when all four match.
  bool ReadHeader(const std::string& fileName);
  // Reads one line; when it starts with the key, the rest as a decimal (kind
  // 0) or, every X removed, hexadecimal (kind 1) number; -1 when no line could
  // be read or it does not start with the key. A number that does not
  // convert raises platform::EConvertError.
  int64_t ReadKey(std::string_view key, int kind);
  // Reads one default record line: address, value, mask in hexadecimal.
  // Raises platform::EConvertError for a malformed line or a missing line.
  std::unique_ptr<TDefaultItem> ReadItem();
  bool ReadLanguages();
  bool ReadDefaults();
  void Clear();

  uint8_t Id = 0;
  TVersion Version;  // version, revision, 0
  TLanguageType Languages;
  TDefaultType Defaults;

 private:
  bool ReadKeyedLine(std::string_view key, std::string& rest);
  bool ReadWholeLine(std::string_view expected);
  bool ReadLanguage(TLanguage& language);

  bool FEndOfFile = false;  // a key line was asked for past the end of the file
};

}  // namespace ostrel
