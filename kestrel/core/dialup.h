// Making sure an Internet connection exists before a download. This system
// has no dial-up networking: the connected state is always that of a local
// network, so DialUp never dials and HangUpDialUp has nothing to hang up.
#pragma once

#include <cstdint>

#include "platform/messages.h"

namespace kestrel {

// DialUp's answers: connected; dialling failed; the user ended the
// connection or there is none.
inline constexpr int32_t kDialConnected = 0;
inline constexpr int32_t kDialFailed = 1;
inline constexpr int32_t kDialCancelled = 2;

enum class TInternetState : uint8_t { Offline, Lan, Modem };

// The system's connected state (this system: a local network).
TInternetState InternetConnectedState();

// kDialConnected when this program dialled already or the system is on a
// local network; the owner window would own the system's dial dialogs.
int32_t DialUp(platform::HWND parentWindow);
// True when a connection this program dialled was hung up; false otherwise.
bool HangUpDialUp();

}  // namespace kestrel
