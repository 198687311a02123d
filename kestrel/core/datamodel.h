// The versions of the three files the program cares about: itself, the update
// library (the engine) and the self-update utility, read from the files'
// version blocks when the module is made and whenever they may have changed.
#pragma once

#include <cstdint>
#include <string>

#include "ostrel/firmware/version.h"

namespace kestrel {

// Where the three files are: all in the program's folder, never the current one.
struct TVersionFiles {
  std::string Program;  // the running program
  std::string Engine;   // the update library's file
  std::string Utility;  // "Utility/Tallowin" beside the program
};
TVersionFiles ProgramVersionFiles();

class TfrmDataModel {
 public:
  explicit TfrmDataModel(TVersionFiles files = ProgramVersionFiles());
  TfrmDataModel(const TfrmDataModel&) = delete;
  TfrmDataModel& operator=(const TfrmDataModel&) = delete;

  // A missing file, or one without a block, gives 0.0.0 (and build 0) for it.
  void ReadVersions();
  const TVersionFiles& Files() const { return FFiles; }

  ostrel::TVersion MainVersion;    // the program's second, third and fourth number
  ostrel::TVersion EngineVersion;  // the library's first three numbers, low 8 bits each
  int32_t EngineInternalBuild = 0; // the library's fourth number
  ostrel::TVersion UtilityVersion; // the utility's second, third and fourth number
  ostrel::TVersion PartVersion;
  int32_t CopyrightYear = 0;       // the program's first number
  bool Connected = false;

 private:
  TVersionFiles FFiles;
};

// The About box's version line: "Version: 4.0.7", or with the detail line
// "Kestrel: 4.0.7  /  Engine: 224.4.0.007". Without a data module it raises
// platform::Exception "Data Module Not Assigned".
std::string AboutVersionText(const TfrmDataModel* model, bool detail);
// The About box's year line.
std::string AboutYearText(const TfrmDataModel* model);

}  // namespace kestrel
