#include "uikit/strings.h"

#include <langinfo.h>
#include <locale.h>

#include "platform/gui/dialogs.h"
#include "platform/thread.h"

namespace uikit {

TCharSet CharRange(uint8_t lo, uint8_t hi) {
  TCharSet s;
  for (unsigned c = lo; c <= hi; ++c) s.set(c);
  return s;
}

TCharSet CharsOf(std::string_view chars) {
  TCharSet s;
  for (char c : chars) s.set(static_cast<uint8_t>(c));
  return s;
}

namespace {
bool InSet(const TCharSet& s, char c) { return s.test(static_cast<uint8_t>(c)); }
bool InSet(const TCharSet& s, char16_t c) { return c < 256 && s.test(c); }

template <class S, class V>
S Trim(V text, const TCharSet& chars) {
  size_t b = 0, e = text.size();
  while (b < e && InSet(chars, text[b])) ++b;
  while (e > b && InSet(chars, text[e - 1])) --e;
  return S(text.substr(b, e - b));
}
}  // namespace

std::string TStringManager::TrimChars(std::string_view text, const TCharSet& chars) const {
  return Trim<std::string>(text, chars);
}

std::u16string TStringManager::TrimChars(std::u16string_view text, const TCharSet& chars) const {
  return Trim<std::u16string>(text, chars);
}

std::string TStringManager::FirstWord(std::string_view text, const TCharSet& separators) const {
  size_t b = 0;
  while (b < text.size() && InSet(separators, text[b])) ++b;
  size_t e = b;
  while (e < text.size() && !InSet(separators, text[e])) ++e;
  return std::string(text.substr(b, e - b));
}

std::string TStringManager::LastWord(std::string_view text, const TCharSet& separators) const {
  size_t e = text.size();
  while (e > 0 && InSet(separators, text[e - 1])) --e;
  size_t b = e;
  while (b > 0 && !InSet(separators, text[b - 1])) --b;
  return std::string(text.substr(b, e - b));
}

bool TStringManager::IsAllDigits(std::string_view text) const {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

int32_t TStringManager::LastPos(std::string_view part, std::string_view text) const {
  if (part.empty()) return 0;
  size_t p = text.rfind(part);
  return p == std::string_view::npos ? 0 : static_cast<int32_t>(p) + 1;
}

std::string TStringManager::PadLeft(std::string_view text, int32_t width, char fill) const {
  if (width <= 0 || text.size() >= static_cast<size_t>(width)) return std::string(text);
  return std::string(static_cast<size_t>(width) - text.size(), fill) + std::string(text);
}

TStringManager& StringManager() {
  static TStringManager instance;
  return instance;
}

void SetThreadName(const std::string& name, int32_t threadId) {
  try {
    platform::SetThreadName(name, static_cast<uint32_t>(threadId));
  } catch (...) {
    // Naming is a courtesy to debuggers; it never fails the caller.
  }
}

bool TimeFormatIs24Hour(std::string_view format) {
  for (size_t i = 0; i + 1 < format.size(); ++i) {
    if (format[i] != '%') continue;
    size_t j = i + 1;
    // Skip the glibc flags and the E/O modifiers.
    while (j < format.size() && (format[j] == '-' || format[j] == '_' || format[j] == '0' || format[j] == '^' ||
                                 format[j] == '#' || format[j] == 'E' || format[j] == 'O'))
      ++j;
    if (j >= format.size()) break;
    switch (format[j]) {
      case 'I':
      case 'l':
      case 'r':
        return false;
      case 'H':
      case 'k':
      case 'R':
      case 'T':
        return true;
      default:
        break;
    }
    i = j;
  }
  return true;
}

bool Is24HourTimeFormat() {
  locale_t loc = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
  if (loc) {
    bool r = TimeFormatIs24Hour(nl_langinfo_l(T_FMT, loc));
    freelocale(loc);
    return r;
  }
  locale_t cur = uselocale(static_cast<locale_t>(0));
  if (cur == LC_GLOBAL_LOCALE) return TimeFormatIs24Hour(nl_langinfo(T_FMT));
  return TimeFormatIs24Hour(nl_langinfo_l(T_FMT, cur));
}

int32_t AppMessageBox(platform::gui::HWND owner, const std::string& caption, const std::string& text,
                      uint32_t flags) {
  return platform::gui::AppMessageBox(owner, caption, text, flags);
}

}  // namespace uikit
