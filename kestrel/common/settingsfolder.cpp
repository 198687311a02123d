#include "kestrel/common/settingsfolder.h"

#include "platform/files.h"

namespace kestrel {

std::string GetSettingsFolder() {
  const std::string base = platform::UserDataFolder();
  if (base.empty()) return {};
  std::string folder = base;
  if (folder.back() != '/') folder += '/';
  folder += "Corvane Roruvura Systems/Configuration/";
  return platform::ForceDirectories(folder) ? folder : std::string();
}

}  // namespace kestrel
