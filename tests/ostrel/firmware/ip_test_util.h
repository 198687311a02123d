// Helpers of the tests that reach the IP-module simulator through TConnectionIP.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel/firmware/ipconnection.h"
#include "platform/debug.h"
#include "sim/ip_module.h"

namespace ostrel::test {

inline TComParameters IPParameters(uint16_t port, const std::string& password = "1234", bool encrypted = true) {
  TComParameters p;
  p.Medium = mdIP1;
  p.ModuleAddress.SetText("127.0.0.1");
  p.Port = port;
  p.Password = password;
  p.Encrypted = encrypted ? 1 : 0;
  return p;
}

// Opens the parameters as the manager's current connection.
inline TConnectionIP* OpenIP(TConnectionManager& manager, const TComParameters& p) {
  RegisterIPConnection();
  if (manager.OpenConnection(p) != resSuccess) return nullptr;
  return dynamic_cast<TConnectionIP*>(manager.GetConnection());
}

// Collects the debug lines while it lives.
class TDebugCapture {
 public:
  TDebugCapture() {
    FOld = platform::SetDebugSink([this](std::string_view line) {
      std::lock_guard<std::mutex> g(FLock);
      FLines.emplace_back(line);
    });
  }
  ~TDebugCapture() { platform::SetDebugSink(FOld); }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> g(FLock);
    return FLines;
  }

 private:
  std::mutex FLock;
  std::vector<std::string> FLines;
  platform::TDebugSink FOld;
};

}  // namespace ostrel::test
