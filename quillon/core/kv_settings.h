// Built-in values of the library kept as named settings: the default module
// password, the fixed scrambler key and the default host names. The logic reads
// them from here only; a host may replace them before it creates instances.
#pragma once

#include <string>

namespace quillon {

struct TKvBuiltInSettings {
  // Default of TKvConnectParams::IPPassword.
  std::string DefaultIPPassword;
  // Key text of the stored-password and SIM-PIN scrambler (160 letters and digits).
  std::string ScramblerKey;
  // Defaults of TKvConnectParams::DNSServer and TurnServerAddr.
  std::string DefaultDNSServer;
  std::string DefaultTurnServer;
};

// The values the library is built with.
TKvBuiltInSettings DefaultKvSettings();
// The current settings (a copy; thread-safe).
TKvBuiltInSettings KvSettings();
// Replaces the settings. An empty ScramblerKey is refused (platform::Exception
// "Scrambler key must not be empty").
void SetKvSettings(const TKvBuiltInSettings& settings);

}  // namespace quillon
