// INI files with the semantics of the Windows profile functions: sections and
// keys compare without ASCII case and stay in file order; values are read
// trimmed of surrounding blanks; ';' comments, blank lines and lines that are
// neither headers nor key=value are kept as they are when the file is
// rewritten. A missing file reads as empty. Files are written with CR LF.
//
// TIniFile reads the file for every read and rewrites it on every write;
// TMemIniFile reads it once and writes it only on UpdateFile.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/exception.h"

namespace platform {

class TStringList;
class TIniDocument;

class TCustomIniFile {
 public:
  explicit TCustomIniFile(std::string fileName) : FFileName(std::move(fileName)) {}
  virtual ~TCustomIniFile() = default;
  TCustomIniFile(const TCustomIniFile&) = delete;
  TCustomIniFile& operator=(const TCustomIniFile&) = delete;

  const std::string& FileName() const { return FFileName; }

  // The value of the first such key in the first such section, trimmed; def
  // when there is no such key (an empty value is returned as "").
  virtual std::string ReadString(std::string_view section, std::string_view ident, std::string_view def) = 0;
  virtual void WriteString(std::string_view section, std::string_view ident, std::string_view value) = 0;
  // Key names of the section, in file order (cleared first).
  virtual void ReadSection(std::string_view section, TStringList& keys) = 0;
  // Section names in file order, each once (cleared first).
  virtual void ReadSections(TStringList& sections) = 0;
  // name=value lines of the section (values trimmed; cleared first).
  virtual void ReadSectionValues(std::string_view section, TStringList& values) = 0;
  // Removes every section of that name with all its lines.
  virtual void EraseSection(std::string_view section) = 0;
  // Removes the key's lines from the section.
  virtual void DeleteKey(std::string_view section, std::string_view ident) = 0;
  // Writes pending changes (TMemIniFile); nothing to do for TIniFile.
  virtual void UpdateFile() = 0;

  // StrToIntDef of the value; "$hex" and "0xhex" are accepted.
  int32_t ReadInteger(std::string_view section, std::string_view ident, int32_t def);
  void WriteInteger(std::string_view section, std::string_view ident, int32_t value);
  // An integer value other than 0 is true; a value that is no integer gives def.
  bool ReadBool(std::string_view section, std::string_view ident, bool def);
  // Writes "1" or "0".
  void WriteBool(std::string_view section, std::string_view ident, bool value);
  // A decimal number with '.'; anything else gives def.
  double ReadFloat(std::string_view section, std::string_view ident, double def);
  void WriteFloat(std::string_view section, std::string_view ident, double value);

  // True when the section holds at least one key.
  bool SectionExists(std::string_view section);
  // True when the key is present, whatever its value.
  bool ValueExists(std::string_view section, std::string_view ident);

 private:
  std::string FFileName;
};

// Reads through to the file on every read and writes it on every write; a
// write creates the file (not its folder) and raises EIniFileException
// "Unable to write to <file>" when it cannot.
class TIniFile : public TCustomIniFile {
 public:
  explicit TIniFile(std::string fileName) : TCustomIniFile(std::move(fileName)) {}

  std::string ReadString(std::string_view section, std::string_view ident, std::string_view def) override;
  void WriteString(std::string_view section, std::string_view ident, std::string_view value) override;
  void ReadSection(std::string_view section, TStringList& keys) override;
  void ReadSections(TStringList& sections) override;
  void ReadSectionValues(std::string_view section, TStringList& values) override;
  void EraseSection(std::string_view section) override;
  void DeleteKey(std::string_view section, std::string_view ident) override;
  void UpdateFile() override {}

 private:
  TIniDocument Load() const;
  void Save(const TIniDocument& doc) const;
};

// Reads the whole file when created (a missing file is empty; an unreadable
// one raises EFOpenError); UpdateFile rewrites it (EFCreateError on failure).
// Every rewrite (here and in TIniFile) goes to a fresh file renamed over the
// old one, which keeps its mode: a failed write leaves the old file whole.
class TMemIniFile : public TCustomIniFile {
 public:
  explicit TMemIniFile(std::string fileName);
  ~TMemIniFile() override;

  std::string ReadString(std::string_view section, std::string_view ident, std::string_view def) override;
  void WriteString(std::string_view section, std::string_view ident, std::string_view value) override;
  void ReadSection(std::string_view section, TStringList& keys) override;
  void ReadSections(TStringList& sections) override;
  void ReadSectionValues(std::string_view section, TStringList& values) override;
  void EraseSection(std::string_view section) override;
  void DeleteKey(std::string_view section, std::string_view ident) override;
  void UpdateFile() override;

  // Empties the contents (the file is untouched until UpdateFile).
  void Clear();
  // The contents as lines / replaced by lines in INI form.
  void GetStrings(TStringList& lines);
  void SetStrings(const TStringList& lines);

 private:
  std::unique_ptr<TIniDocument> FDoc;
  std::mutex FLock;
};

}  // namespace platform
