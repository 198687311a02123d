// libFuzzer target: any cell text either converts as a date, a time or a
// number and the text of that value converts back to the same value, or is
// refused; nothing reads past the input.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/localeformats.h"

namespace {

void CheckOne(std::string_view text, const platform::TFormatSettings& fs) {
  platform::TDateTime d = 0;
  if (platform::TryStrToDate(text, d, fs)) {
    platform::TDateTime again = -1;
    if (!platform::TryStrToDate(platform::DateToStr(d, fs), again, fs) || again != d) std::abort();
  }
  platform::TDateTime t = 0;
  if (platform::TryStrToTime(text, t, fs)) {
    platform::TDateTime again = -1;
    if (!platform::TryStrToTime(platform::TimeToStr(t, fs), again, fs) || std::fabs(again - t) > 1e-9) std::abort();
  }
  double v = 0;
  if (platform::TryStrToFloat(text, v, fs)) {
    double again = 0;
    if (!platform::TryStrToFloat(platform::FloatToStr(v, fs), again, fs)) std::abort();
    if (std::fabs(again - v) > std::fabs(v) * 1e-13) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const platform::TFormatSettings us;  // mm/dd/yyyy, '.'
  static const platform::TFormatSettings de = [] {
    platform::TFormatSettings fs;
    fs.ShortDateFormat = "dd.mm.yyyy";
    fs.DateSeparator = '.';
    fs.DecimalSeparator = ',';
    return fs;
  }();
  std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckOne(text, us);
  CheckOne(text, de);
  return 0;
}
