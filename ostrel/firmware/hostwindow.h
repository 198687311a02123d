// The host window of the update library: the window that its host hands
// over at initialization and that receives the library's messages.
#pragma once

#include "platform/messages.h"

namespace ostrel {

// COM-port opening progress: wParam = the manager's TOpenComPort record.
inline constexpr platform::UINT WM_OPEN_SERIAL_PORT = 7024;

// 0 = none (messages to the host are then dropped).
void SetHostWindow(platform::HWND wnd);
platform::HWND HostWindow();

}  // namespace ostrel
