#include "kestrel/core/selections.h"

#include <cctype>

namespace kestrel {

namespace {

bool NamesEnglish(const std::string& name) {
  std::string upper;
  for (char c : name) upper += char(std::toupper(uint8_t(c)));
  return upper.find("ENGLISH") != std::string::npos;
}

}  // namespace

void PreselectLanguages(ostrel::TLanguageSet& set) {
  bool any = false;
  for (int32_t i = 0; i < set.Count(); ++i) {
    ostrel::TLanguageSelection* entry = set.GetSelection(i);
    entry->Selected = NamesEnglish(entry->Name.str()) ? 1 : 0;
    any = any || entry->Selected;
  }
  if (!any && set.Count() > 0) set.GetSelection(0)->Selected = 1;
}

bool ChooseLanguage(ostrel::TLanguageSet& set, int32_t index) {
  if (index < 0 || index >= set.Count()) return false;
  for (int32_t i = 0; i < set.Count(); ++i) set.GetSelection(i)->Selected = i == index ? 1 : 0;
  return true;
}

std::vector<TRowObject> PreselectAudioSections(ostrel::TAudioLayoutList& layouts) {
  std::vector<TRowObject> rows;
  layouts.FChoice = 0;
  if (layouts.Count() == 0) return rows;
  ostrel::TAudioLayout* file = layouts.GetAudioInfo(0);
  const ostrel::TAudioLayout* module = layouts.Count() > 1 ? layouts.GetAudioInfo(1) : nullptr;
  for (int32_t i = 0; i < file->FLanguages.Count(); ++i) {
    ostrel::TConsoleLanguage* section = file->FLanguages.GetLanguage(i);
    section->FChosen = 0;
    const ostrel::TConsoleLanguage* present =
        module && i < module->FLanguages.Count() ? module->FLanguages.GetLanguage(i) : nullptr;
    TRowObject row;
    row.Index = i;
    row.FileName = section->FName.str();
    row.FileVersion.Assign(section->FVersion);
    if (present) {
      row.InModule = true;
      row.ModuleName = present->FName.str();
      row.ModuleVersion.Assign(present->FVersion);
      row.Checked = section->FLanguageCode != present->FLanguageCode || section->FVersion.IsGreater(present->FVersion);
    } else {
      row.Checked = true;
    }
    section->FChosen = row.Checked ? 1 : 0;
    rows.push_back(std::move(row));
  }
  return rows;
}

void ApplyAudioSelection(ostrel::TAudioLayoutList& layouts, const std::vector<TRowObject>& rows) {
  if (layouts.Count() == 0) return;
  ostrel::TAudioLayout* file = layouts.GetAudioInfo(0);
  for (const TRowObject& row : rows)
    if (row.Index >= 0 && row.Index < file->FLanguages.Count())
      file->FLanguages.GetLanguage(row.Index)->FChosen = row.Checked ? 1 : 0;
}

std::string AudioVersionText(const ostrel::TVersion& version) { return version.DecimalText().str(); }

}  // namespace kestrel
