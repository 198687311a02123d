// Text helpers of the UI kit (the string manager) and small services the
// tree control uses: thread naming, the locale's clock and the kit's
// message box.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/gui/winapi.h"

namespace uikit {

// A set of 8-bit character codes.
using TCharSet = std::bitset<256>;

// The set of the codes lo..hi (inclusive).
TCharSet CharRange(uint8_t lo, uint8_t hi);
// The set of the given characters.
TCharSet CharsOf(std::string_view chars);

// Text operations on 8-bit (CP1252) text; TrimChars also on UTF-16 text,
// where characters above 255 never belong to a set.
class TStringManager {
 public:
  TStringManager() = default;

  // Removes every character of the set from both ends.
  std::string TrimChars(std::string_view text, const TCharSet& chars) const;
  std::u16string TrimChars(std::u16string_view text, const TCharSet& chars) const;
  // The first run of characters not in the separator set; empty when none.
  std::string FirstWord(std::string_view text, const TCharSet& separators) const;
  // The last run of characters not in the separator set (trailing
  // separators skipped); empty when none.
  std::string LastWord(std::string_view text, const TCharSet& separators) const;
  // Not empty and every character 0-9.
  bool IsAllDigits(std::string_view text) const;
  // 1-based position of the last occurrence of part in text; 0 when absent
  // or part is empty.
  int32_t LastPos(std::string_view part, std::string_view text) const;
  // Text padded on the left with fill up to width; a text as long as the
  // width or longer (and any width below 1) leaves it unchanged.
  std::string PadLeft(std::string_view text, int32_t width, char fill) const;
};

// The kit's shared instance.
TStringManager& StringManager();

// Names a thread for a debugger (and the system's thread list); threadId 0
// names the calling thread. Never fails.
void SetThreadName(const std::string& name, int32_t threadId);

// True when the thread's time format uses the 24-hour clock. The user's
// locale (LC_TIME from the environment) decides, the thread's locale when
// that cannot be loaded.
bool Is24HourTimeFormat();
// The same test on one strftime-style time format ("%H:%M:%S" -> true,
// "%I:%M:%S %p" or "%r" -> false; a format without an hour counts as 24-hour).
bool TimeFormatIs24Hour(std::string_view format);

// The kit's message box over the graphical layer's seam: owned by owner (the
// main form when 0), MB_SETFOREGROUND added (and MB_RTLREADING for a
// right-to-left application); the task windows are disabled while it is
// open. Returns the pressed button's id (IDYES, IDNO, ...).
int32_t AppMessageBox(platform::gui::HWND owner, const std::string& caption, const std::string& text,
                      uint32_t flags);

}  // namespace uikit
