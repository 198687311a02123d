// The firmware catalogue of the upgrade server ("KestrelStructureNew.ini"):
// its entries grouped by product, version and language, how it is read, and
// the look-up of a downloaded product's update file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ostrel/firmware/version.h"

namespace platform {
class TStringList;
}

namespace kestrel {

inline constexpr const char* kCatalogueFileName = "KestrelStructureNew.ini";
// The program files a catalogue names in its first three sections.
inline constexpr const char* kProgramFileName = "Kestrel.exe";
inline constexpr const char* kEngineFileName = "Ostrel.dll";
inline constexpr const char* kUtilityFileName = "Tallowin.exe";
// True for the three names above (downloads of them land in "Utility").
bool IsProgramFileName(std::string_view name);
// The name a downloaded program file has on this system: the library by the
// one library mapping ("Ostrel.dll" -> "libOstrel.so"), the programs without
// ".exe" ("Tallowin.exe" -> "Tallowin", "Kestrel.exe" -> "kestrel"); other
// names unchanged. Tallowin's command line keeps the catalogue's names.
std::string LocalFileName(std::string_view name);

// One catalogue section.
class TFTPProduct {
 public:
  void Clear();
  void Assign(const TFTPProduct& other) { *this = other; }

  bool ProgramEntry = false;
  uint8_t FamilyCode = 0;
  uint8_t ProductCode = 0;
  std::string Name;
  std::string Description;
  ostrel::TVersion Version;
  std::string Path;
  std::string Language;
  std::string File1;
  std::string File2;
  std::string File3;
};

// The entries of one version, one per language.
class TFTPProductGroupVersion {
 public:
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TFTPProduct& Items(int32_t index) const;  // "TFTPProductGroupVersion access error"
  void Add(const TFTPProduct& product);
  void Assign(const TFTPProductGroupVersion& other);
  bool HasLanguage(const std::string& language) const;

  ostrel::TVersion Version;

 private:
  std::vector<std::unique_ptr<TFTPProduct>> FItems;
};

// One product (or one program entry): its versions, newest first.
class TFTPProductGroup {
 public:
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TFTPProductGroupVersion& Items(int32_t index) const;  // "TFTPProductGroup access error"
  void Insert(int32_t index, std::unique_ptr<TFTPProductGroupVersion> version);
  void Assign(const TFTPProductGroup& other);
  // The first entry of the first version (the access error when empty).
  const TFTPProduct& First() const { return Items(0).Items(0); }
  // A group made for one of the first three catalogue sections.
  bool ProgramEntry() const { return Count() > 0 && Items(0).Count() > 0 && First().ProgramEntry; }

  uint8_t ProductCode = 0;
  uint8_t FamilyCode = 0;
  bool Checked = false;
  // What the selection dialog shows of the group.
  int32_t ChosenVersion = 0;
  int32_t ChosenLanguage = 0;

 private:
  std::vector<std::unique_ptr<TFTPProductGroupVersion>> FItems;
};

class TFTPProductList {
 public:
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TFTPProductGroup& Items(int32_t index) const;  // "TFTPProductList access error"
  void Clear() { FItems.clear(); }
  void Delete(int32_t index);
  void Assign(const TFTPProductList& other);
  // Files an entry: a program entry makes its own group; a product entry
  // joins the group of its codes, in the version of its own (a new language)
  // or as a new version placed in order, newest first; a version and
  // language already there add nothing. Failures: "TFTPProduct addition error".
  void Add(const TFTPProduct& product);

 private:
  std::vector<std::unique_ptr<TFTPProductGroup>> FItems;
};

// "1.2.3" in decimal; a text without its two dots is 0.00.000; a part that
// is not a number from 0 to 255 raises.
ostrel::TVersion ParseCatalogueVersion(const std::string& text);
// "0x1F": the last two characters as a hexadecimal number; raises otherwise.
uint8_t ParseCatalogueCode(const std::string& text);

// What a catalogue read left out.
struct TCatalogueReport {
  std::vector<std::string> RefusedNames;  // File1 values that are not plain file names
};

// Reads the catalogue file into the list: the first three sections are the
// program entries (always kept), the later ones the products whose File1 is
// not yet in cufFolder. Entries with a refused file name are left out and
// reported. False (the list then empty) when the file cannot be read.
bool ReadCatalogue(const std::string& fileName, const std::string& cufFolder, TFTPProductList& list,
                   TCatalogueReport* report = nullptr);

// The File1 of the catalogue section that names one of the downloaded server
// paths' file names and has the given codes; empty when none does.
std::string FindProductFile(const std::string& catalogueFileName, const std::vector<std::string>& downloaded,
                            uint8_t productCode, uint8_t familyCode);

}  // namespace kestrel
