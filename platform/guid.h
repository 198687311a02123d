// GUIDs as in Windows: TGUID with Data1..Data4, text "{8-4-4-4-12}" upper case.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/exception.h"

namespace platform {

struct TGUID {
  uint32_t Data1 = 0;
  uint16_t Data2 = 0;
  uint16_t Data3 = 0;
  uint8_t Data4[8] = {};

  bool operator==(const TGUID&) const = default;
};

// A random (version 4, variant 10xx) GUID from the system's CSPRNG.
TGUID CreateGUID();
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hex; the last two
// groups are Data4[0..1] and Data4[2..7].
std::string GUIDToString(const TGUID& g);
// Exactly the 38-character form above (hex digits in either case). Raises
// EConvertError "'<s>' is not a valid GUID value" otherwise.
TGUID StringToGUID(std::string_view s);
bool TryStringToGUID(std::string_view s, TGUID& g);
// Binary layout as in memory on Windows: Data1, Data2, Data3 little-endian,
// then the 8 bytes of Data4.
void GUIDToBytes(const TGUID& g, uint8_t out[16]);
TGUID GUIDFromBytes(const uint8_t in[16]);
inline bool IsEqualGUID(const TGUID& a, const TGUID& b) { return a == b; }

}  // namespace platform
