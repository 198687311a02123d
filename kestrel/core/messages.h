// The main window's own message numbers, which its dialogs and helpers post
// to it.
#pragma once

#include "platform/messages.h"

namespace kestrel {

// Cancel the running scan or transfer (wParam 0 stop, 1 stop opening the COM port).
inline constexpr platform::UINT WM_KESTREL_CANCEL = 6224;
// Run a follow-up step of the connect sequence: wParam the product slot (steps
// 4 to 8), lParam the step 0 to 9; 7 comes from a slot's log-in dialog on cancel,
// and 9 is the Disconnect action, then the Connect action (what follows a
// success on a panel of family 0xAD).
inline constexpr platform::UINT WM_KESTREL_STEP = 6225;
inline constexpr platform::LPARAM kStepLoginCancelled = 7;
inline constexpr platform::LPARAM kStepReconnect = 9;
// Post the message in wParam with lParam as its second parameter, after the
// progress window has closed.
inline constexpr platform::UINT WM_KESTREL_REPOST = 6324;

// Fit the product list's status column to its texts (lParam 1).
inline constexpr platform::UINT WM_KESTREL_RESIZE_COLUMNS = 6424;

}  // namespace kestrel
