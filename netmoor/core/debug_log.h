// Debug lines of the network library, each with its 32-bit level word
// (bits 24-31 area, 16-23 kind, 0-15 detail). Lines go to one replaceable
// process-wide hook; the debug sink with its delegates installs itself here.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace netmoor {

using TDebugHook = std::function<void(uint32_t level, std::string_view text)>;

// Hands the line to the current hook (none set: platform::OutputDebugString).
void DebugLog(uint32_t level, std::string_view text);

// Replaces the hook and returns the previous one; an empty hook restores the
// default.
TDebugHook SetDebugHook(TDebugHook hook);

}  // namespace netmoor
