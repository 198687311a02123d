// The library's optional log hook: category and text go to a process-wide
// sink when one is installed, else nowhere.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace ostrel {

// Category of the detection's begin and end lines.
inline constexpr int32_t kDetectLogCategory = 0x05010001;

using TDebugLogSink = std::function<void(int32_t category, std::string_view text)>;

// Installs a sink (an empty one removes it) and returns the previous one.
TDebugLogSink SetDebugLogSink(TDebugLogSink sink);
void DebugLog(int32_t category, std::string_view text);

}  // namespace ostrel
