// The host window of the update library: the window that its host hands
// over at initialization and that receives the library's messages.
#pragma once

#include <functional>

#include "ostrel/firmware/records.h"
#include "platform/messages.h"

namespace ostrel {

// COM-port opening progress: wParam = a TOpenComPort record, lParam = the
// state in the high word and the value in the low word.
inline constexpr platform::UINT WM_OPEN_SERIAL_PORT = 7024;

// 0 = none (messages to the host are then dropped).
void SetHostWindow(platform::HWND wnd);
platform::HWND HostWindow();

// Delivers a COM-port opening report without waiting. The deliverer makes
// wParam point at its own copy of the record, valid while the host handles
// the message (the library's singleton installs one; it delivers nothing
// once the library is unloaded).
using TOpenPortPoster = std::function<void(const TOpenComPort& record, platform::LPARAM lParam)>;
void SetOpenPortPoster(TOpenPortPoster poster);
// Through the installed deliverer; without one the report is posted to the
// host window with wParam 0 (never a pointer into the library).
void PostOpenComPort(const TOpenComPort& record, platform::LPARAM lParam);

}  // namespace ostrel
