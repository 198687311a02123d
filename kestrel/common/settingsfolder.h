// The per-user folder that holds the settings files of Kestrel and Tolvane.
#pragma once

#include <string>

namespace kestrel {

// The per-user data folder ($XDG_DATA_HOME, else ~/.local/share) followed by
// "Corvane Roruvura Systems/Configuration/", created with every missing level.
// Empty when it cannot be created: callers then keep their settings in memory
// and write nothing (never into the current folder).
std::string GetSettingsFolder();

}  // namespace kestrel
