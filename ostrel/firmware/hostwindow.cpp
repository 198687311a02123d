#include "ostrel/firmware/hostwindow.h"

#include <atomic>

namespace ostrel {

namespace {
std::atomic<platform::HWND> GHostWindow{0};
}

void SetHostWindow(platform::HWND wnd) { GHostWindow = wnd; }

platform::HWND HostWindow() { return GHostWindow.load(); }

}  // namespace ostrel
