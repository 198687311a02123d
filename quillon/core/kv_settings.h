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
  // The IP-module look-up service: HTTPS with certificate checks (against
  // LookupCaFile when set, else the system's roots); plain HTTP only when
  // LookupAllowPlainHttp is set.
  bool LookupAllowPlainHttp = false;
  std::string LookupCaFile;
  // With the parameter IPEncrypted off, the frames that carry the IP password
  // or the session key still go enciphered unless this is set.
  bool AllowClearIPPassword = false;
  // The call-back listener: the local address it listens on, how long it
  // waits for the module, and whether a module whose address is not known
  // (no IPAddress parameter, no look-up result) may call back at all.
  std::string CallBackBindAddress = "0.0.0.0";
  int32_t CallBackListenMs = 120000;
  bool CallBackAcceptAnyPeer = false;
  // Long-term credentials for the TURN relay (empty: none; a server that
  // asks for them then refuses the allocation).
  std::string TurnUserName;
  std::string TurnPassword;
};

// The values the library is built with.
TKvBuiltInSettings DefaultKvSettings();
// The current settings (a copy; thread-safe).
TKvBuiltInSettings KvSettings();
// Replaces the settings. An empty ScramblerKey is refused (platform::Exception
// "Scrambler key must not be empty").
void SetKvSettings(const TKvBuiltInSettings& settings);

}  // namespace quillon
