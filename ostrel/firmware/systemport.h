// The table of COM ports 0-256 with their state and display name from the
// system's device list (entry 0 stands for the automatic choice).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ostrel/firmware/com.h"
#include "platform/messages.h"
#include "platform/text.h"

namespace ostrel {

class TPortInfo {
 public:
  int32_t Number = 0;
  platform::ShortString Name;
  int32_t State = psAbsent;  // 0 absent, 1 in use, 2 free
};

// The port number in a friendly name: the decimal text between "(COM"
// (searched in upper case) and the first ")" after it; -1 when there is none.
int32_t ComNumberOfFriendlyName(const std::string& name);

class TSystemPort {
 public:
  static constexpr int32_t kEntries = 257;

  // Creates entries 0-256 (entry i has number i) and, with refresh, runs
  // Refresh. Any failure raises platform::Exception "TSystemPort creation error".
  explicit TSystemPort(platform::HWND ownerWindow = 0, bool refresh = true);

  // Entry 0-256; another index raises "TSystemPort index out of bounds".
  TPortInfo& GetPortInfo(int32_t index);
  const TPortInfo& GetPortInfo(int32_t index) const;
  // The number at an index of the present list; out of range raises
  // "TSystemPort index out of bounds".
  int32_t GetPresentPort(int32_t index) const;
  // Index of port n in the present list, else -1.
  int32_t IndexOfPort(int32_t n) const;
  int32_t PresentCount() const { return FPresentCount; }
  const TPortList& Present() const { return FPresent; }
  platform::HWND OwnerWindow() const { return FOwnerWindow; }

  // Entry 0 "Automatic" (state 0); every existing COM port is probed (the
  // others stay absent); a port that is not absent joins the present list.
  // Names come from the system's friendly names ("... (COMn)"), else "COMn".
  // Returns the number of present ports.
  int32_t Refresh();
  void Assign(const TSystemPort& other);

 private:
  platform::HWND FOwnerWindow = 0;
  int32_t FPresentCount = 0;
  std::vector<std::unique_ptr<TPortInfo>> FPorts;
  TPortList FPresent;
};

}  // namespace ostrel
