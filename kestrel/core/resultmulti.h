// After a multi-serial transfer, the ports whose product failed get a short
// frame over and over, so that the RX/TX lights of the programmer on those
// ports flash until the user starts something new.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/sync.h"
#include "platform/thread.h"

namespace kestrel {

inline constexpr uint32_t kSignalPortGapMs = 100;
inline constexpr uint32_t kSignalRoundGapMs = 500;
inline constexpr int kSignalBaud = 9600;

// 0x72, 35 zero bytes, 0x72.
std::vector<uint8_t> SignalFrame();

class TResultMulti : public platform::TThread {
 public:
  // The thread runs at once, idle until SetPorts.
  TResultMulti();
  ~TResultMulti() override;

  // Starts flashing the given COM ports (port after port, then a pause, in
  // rounds); a new list replaces the old one from the next round on.
  void SetPorts(const std::vector<int32_t>& ports);
  // Ends the flashing at the end of the running round.
  void MarkStopped();
  // Ends the thread (after the port it is writing).
  void Stop();
  // Rounds completed since the thread started (for tests and the debugger).
  uint32_t Rounds() const;

 protected:
  void Execute() override;

 private:
  void Signal(int32_t port);

  mutable std::mutex FLock;
  std::vector<int32_t> FPorts;
  bool FStopped = true;
  uint32_t FRounds = 0;
  platform::TEvent FGo{false, false};
  platform::TEvent FMarked{false, false};
  platform::TEvent FQuit{true, false};
};

}  // namespace kestrel
