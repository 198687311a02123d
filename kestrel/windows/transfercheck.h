// The program's check of a whole update without a user, for trying it on a
// simulated device: on the serial page, Connect on a COM port, the update
// file the list chose, Start Transfer, the result. Every message box is
// printed and answered with its default button.
#pragma once

#include <cstdint>

namespace kestrel {

class TKestrelForm;

// Prints "connected: <root>", "product: <type>", "file: <name>", every
// stage the progress window shows as "stage: <step>" ("Connecting",
// "Formatting", "Transferring", "Validating", ...), every box as
// "box: <caption>: <text>" and "result: <unit's result>" as the "Result"
// column shows it once the end's box is closed ("Success", "Unable to
// update (code: N)"); closes the window. 0 when the unit's result reads
// "Success".
int RunTransferCheck(TKestrelForm& form, int32_t comPort);

}  // namespace kestrel
