// Product names and stage texts of the update, their hand-over to the host's
// progress window, file-kind tests and the library's debugger lines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/sysutils.h"

namespace ostrel {

std::string GetProductName(uint8_t productCode, bool alternative);
// Replaces text with the stage description of the product.
void GetProcessDescription(uint8_t productCode, int32_t partIndex, uint8_t stage, std::string& text,
                           bool bootFlag);
// Sends the registered message "ProcessDescription" (wParam = the text's
// address, lParam = 0) to the window titled "Progress"; nothing without one.
void SendProcessDescription(const std::string& text);

// Extension tests: from the last dot of the file part, any letter case.
bool IsCUFFile(std::string_view fileName);
bool IsCEFFile(std::string_view fileName);
bool IsWAVFile(std::string_view fileName);
bool IsBINFile(std::string_view fileName);
bool IsAudioFile(std::string_view fileName);

// Two upper-case hexadecimal digits.
std::string ByteToHex(uint8_t value);

// Format with fixed (thread-independent) number settings.
template <class... Args>
std::string FormatWithLocale(std::string_view format, const Args&... args) {
  return platform::Format(format, args...);
}

// One line to the debugger output.
void DebugOutput(std::string_view text);
// "[HH:NN:SS:ZZZ]   - " followed by the text, as one line.
void DebugOutputTime(std::string_view text);
// The line DebugOutputTime writes at the given local time.
std::string DebugTimeLine(double dateTime, std::string_view text);

}  // namespace ostrel
