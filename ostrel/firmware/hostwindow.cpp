#include "ostrel/firmware/hostwindow.h"

#include <atomic>
#include <mutex>
#include <utility>

namespace ostrel {

namespace {
std::atomic<platform::HWND> GHostWindow{0};
// Held while a report is delivered, so the deliverer is never removed under a
// call. Made on first use: the library is loaded from a static object whose
// turn may come before this unit's.
struct TPosterSlot {
  std::mutex Lock;
  TOpenPortPoster Poster;
};
TPosterSlot& Slot() {
  static TPosterSlot slot;
  return slot;
}
}  // namespace

void SetHostWindow(platform::HWND wnd) { GHostWindow = wnd; }

platform::HWND HostWindow() { return GHostWindow.load(); }

void SetOpenPortPoster(TOpenPortPoster poster) {
  TPosterSlot& slot = Slot();
  std::lock_guard<std::mutex> g(slot.Lock);
  slot.Poster = std::move(poster);
}

void PostOpenComPort(const TOpenComPort& record, platform::LPARAM lParam) {
  TPosterSlot& slot = Slot();
  std::lock_guard<std::mutex> g(slot.Lock);
  if (slot.Poster) {
    slot.Poster(record, lParam);
    return;
  }
  if (const platform::HWND host = HostWindow()) platform::PostMessage(host, WM_OPEN_SERIAL_PORT, 0, lParam);
}

}  // namespace ostrel
