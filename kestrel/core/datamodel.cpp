#include "kestrel/core/datamodel.h"

#include <cstdio>

#include "kestrel/common/versioninfo.h"
#include "kestrel/core/libraryfiles.h"
#include "platform/exception.h"
#include "platform/files.h"

namespace kestrel {

TVersionFiles ProgramVersionFiles() {
  return {platform::ProgramPath(), LibraryPathIn("", kOstrelLibraryName),
          platform::ProgramFolder() + "Utility/Tallowin"};
}

TfrmDataModel::TfrmDataModel(TVersionFiles files) : FFiles(std::move(files)) { ReadVersions(); }

void TfrmDataModel::ReadVersions() {
  TVersionInfo info(nullptr);
  info.LoadFromFile(FFiles.Program);
  CopyrightYear = info.FileVersionMajor;
  MainVersion.SetValue(uint8_t(info.FileVersionMinor), uint8_t(info.FileVersionRelease),
                       uint8_t(info.FileVersionBuild));
  info.LoadFromFile(FFiles.Engine);
  EngineVersion.SetValue(uint8_t(info.FileVersionMajor), uint8_t(info.FileVersionMinor),
                         uint8_t(info.FileVersionRelease));
  EngineInternalBuild = info.FileVersionBuild;
  info.LoadFromFile(FFiles.Utility);
  UtilityVersion.SetValue(uint8_t(info.FileVersionMinor), uint8_t(info.FileVersionRelease),
                          uint8_t(info.FileVersionBuild));
}

std::string AboutVersionText(const TfrmDataModel* model, bool detail) {
  if (!model) throw platform::Exception("Data Module Not Assigned");
  const ostrel::TVersion& m = model->MainVersion;
  const ostrel::TVersion& e = model->EngineVersion;
  char text[160];
  if (detail)
    std::snprintf(text, sizeof text, "Kestrel: %d.%d.%d  /  Engine: %d.%d.%d.%.3d", m.Major(), m.Minor(), m.Build(),
                  e.Major(), e.Minor(), e.Build(), model->EngineInternalBuild);
  else
    std::snprintf(text, sizeof text, "Version: %d.%d.%d", m.Major(), m.Minor(), m.Build());
  return text;
}

std::string AboutYearText(const TfrmDataModel* model) {
  if (!model) throw platform::Exception("Data Module Not Assigned");
  return "Copyright \xA9 " + std::to_string(model->CopyrightYear) + " Corvane Roruvura Systems";
}

}  // namespace kestrel
