// The choices the language and audio windows start from, without the windows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ostrel/firmware/consolelayout.h"
#include "ostrel/firmware/records.h"

namespace kestrel {

// Every language whose name contains "ENGLISH" (any case) is selected, the
// rest not; when none does, the first. An empty set stays empty.
void PreselectLanguages(ostrel::TLanguageSet& set);
// Exactly the language at index is selected (a single choice); an index
// outside the set changes nothing and returns false.
bool ChooseLanguage(ostrel::TLanguageSet& set, int32_t index);

// One row of the audio window: a section of the update file beside the
// module's section at the same index.
struct TRowObject {
  int32_t Index = 0;
  bool Checked = false;
  bool InModule = false;  // the module has a section at this index
  std::string ModuleName;
  ostrel::TVersion ModuleVersion;
  std::string FileName;
  ostrel::TVersion FileVersion;
};

// Layout 0 holds the update file's sections, layout 1 the module's. Clears the
// read-flash flag and every transfer flag of layout 0, then preselects a
// section whose language differs from the module's, or whose version is
// above it, or that the module does not have at all (a module layout shorter
// than the file's, or none). One row a file section.
std::vector<TRowObject> PreselectAudioSections(ostrel::TAudioLayoutList& layouts);
// Each row's checked flag into the transfer flag of layout 0's section.
void ApplyAudioSelection(ostrel::TAudioLayoutList& layouts, const std::vector<TRowObject>& rows);
// "%d.%.2d.%.3d".
std::string AudioVersionText(const ostrel::TVersion& version);

}  // namespace kestrel
