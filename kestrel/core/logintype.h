// The log-in kind of a product, as the update library reports it (shared by
// the update manager and the log-in dialogs' rules).
#pragma once

#include <cstdint>

namespace kestrel {

enum TLoginType : uint8_t { logNone = 0, logTQLW = 1, logHLV = 2, logCN = 3, logEventDriven = 4 };

}  // namespace kestrel
