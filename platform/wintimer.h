// Window timers: WM_TIMER on the owning thread's message loop, and TTimer.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/messages.h"

namespace platform {

using TIMERPROC = detail::TIMERPROC;

// Only for windows of the calling thread (hwnd 0 = a thread timer with a new
// id). Intervals below 10 ms are raised to 10 ms. WM_TIMER is made when the
// loop looks for a message and the time is due, after posted messages; the
// next interval counts from then. With a proc, DispatchMessage calls the proc.
// Returns the timer id (non-zero) or 0 on failure. Setting an existing id restarts it.
UINT_PTR SetTimer(HWND wnd, UINT_PTR id, uint32_t ms, TIMERPROC proc = nullptr);
bool KillTimer(HWND wnd, UINT_PTR id);

// A timer component on the thread that creates it. OnTimer runs on that
// thread's message loop; handlers may pump messages (nested firing is
// safe), change the timer or delete it.
class TTimer {
 public:
  TTimer();
  ~TTimer();
  TTimer(const TTimer&) = delete;
  TTimer& operator=(const TTimer&) = delete;

  uint32_t Interval() const { return FInterval; }
  void SetInterval(uint32_t ms);  // restarts a running timer; 0 stops it
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool on);  // a change only; disabling and enabling again restarts the interval
  std::function<void(TTimer*)> OnTimer;
  HWND Handle() const { return FWindow; }

 private:
  void Update();
  HWND FWindow = 0;
  uint32_t FInterval = 1000;
  bool FEnabled = true;
};

}  // namespace platform
