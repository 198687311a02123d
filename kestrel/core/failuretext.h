// The texts of the update library's failure codes (and of the update
// manager's own codes) as the main window shows them.
#pragma once

#include <cstdint>
#include <string>

namespace kestrel {

// A line break of the failure texts: LF then CR.
inline constexpr const char* kFailureBreak = "\n\r";

// The code's message, two line breaks and " Error Code: <code>". Codes
// without a message of their own get the unknown-error message.
std::string GetFailureText(uint8_t code);

}  // namespace kestrel
