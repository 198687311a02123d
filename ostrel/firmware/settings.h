// Named settings of the update library that no connection parameter
// carries: the TURN relay's long-term credentials. A host names them in its
// environment before the library's first connection (KESTREL_TURN_USERNAME,
// KESTREL_TURN_PASSWORD); a host that links the library in may replace them.
#pragma once

#include <string>

namespace ostrel {

struct TOstrelSettings {
  // Long-term credentials for the TURN relay (empty user name: none; a
  // relay that asks for them then refuses the allocation).
  std::string TurnUserName;
  std::string TurnPassword;
};

// The current settings (a copy; thread-safe): those given to
// SetOstrelSettings, else the environment's at the time of the call.
TOstrelSettings OstrelSettings();
// Replaces the settings.
void SetOstrelSettings(const TOstrelSettings& settings);

}  // namespace ostrel
