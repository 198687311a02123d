#include "platform/wintimer.h"

namespace platform {

UINT_PTR SetTimer(HWND wnd, UINT_PTR id, uint32_t ms, TIMERPROC proc) {
  return detail::SetQueueTimer(wnd, id, ms, proc);
}

bool KillTimer(HWND wnd, UINT_PTR id) { return detail::KillQueueTimer(wnd, id); }

TTimer::TTimer() {
  FWindow = AllocateHWnd([this](TMessage& m) {
    if (m.Msg == WM_TIMER) {
      // A copy: the handler may replace OnTimer or delete this timer.
      auto handler = OnTimer;
      if (handler && FEnabled) handler(this);
    } else {
      m.Result = DefWindowProc(FWindow, m.Msg, m.WParam, m.LParam);
    }
  });
  Update();
}

TTimer::~TTimer() {
  KillTimer(FWindow, 1);
  DeallocateHWnd(FWindow);
}

void TTimer::SetInterval(uint32_t ms) {
  if (ms == FInterval) return;
  FInterval = ms;
  Update();
}

void TTimer::SetEnabled(bool on) {
  if (on == FEnabled) return;
  FEnabled = on;
  Update();
}

void TTimer::Update() {
  KillTimer(FWindow, 1);
  if (FEnabled && FInterval != 0) SetTimer(FWindow, 1, FInterval, nullptr);
}

}  // namespace platform
