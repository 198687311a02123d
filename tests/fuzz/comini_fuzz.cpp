// libFuzzer target: any text as the connection settings file never crashes
// the loader; it gives a clear conversion error or parameters that save back
// without an address or window handle, and that load again to the same list.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kestrel/core/quillonreference.h"
#include "platform/exception.h"
#include "platform/inifiles.h"
#include "platform/stringlist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::TStringList lines;
  lines.SetText(std::string(reinterpret_cast<const char*>(data), size));
  platform::TMemIniFile file("");
  file.SetStrings(lines);
  kestrel::TKvConnectParams params;
  try {
    kestrel::LoadConnectParamsFromIni(params, file);
  } catch (const platform::Exception&) {
    return 0;
  }
  platform::TMemIniFile saved("");
  kestrel::SaveConnectParamsToIni(params, saved);
  platform::TStringList text;
  saved.GetStrings(text);
  const std::string s = text.Text();
  if (s.find("Ptr=") != std::string::npos || s.find("ReferenceHandle") != std::string::npos) std::abort();
  kestrel::TKvConnectParams again;
  kestrel::LoadConnectParamsFromIni(again, saved);
  platform::TMemIniFile resaved("");
  kestrel::SaveConnectParamsToIni(again, resaved);
  platform::TStringList text2;
  resaved.GetStrings(text2);
  if (text2.Text() != s) std::abort();
  return 0;
}
