/*
 * Keeps a serial number's length, bytes and display text in step by replacing or emptying all
 * three together, so the text is never rebuilt on reading.
 */
#include "ostrel/firmware/serialnumber.h"

#include <string>

#include "platform/exception.h"
#include "platform/sysutils.h"

namespace ostrel {

void TSerialNumber::Clear() {
  FLength = 0;
  FBytes.clear();
  FText = "";
}

void TSerialNumber::SetValue(const uint8_t* bytes, int32_t length) {
  if (!bytes || (length != 2 && length != 4 && length != 8)) {
    Clear();
    return;
  }
  FLength = length;
  FBytes.assign(bytes, bytes + length);
  std::string text;
  if (length == 2) {
    // Two bytes are shown in decimal, three digits each: 12 and 7 give 012007. Longer numbers are
    // hexadecimal, so a byte 10 gives 0A.
    text = platform::Format("%.3d%.3d", bytes[0], bytes[1]);
  } else {
    for (int32_t i = 0; i < length; ++i) text += platform::Format("%.2X", bytes[i]);
  }
  FText = text;
}

uint8_t TSerialNumber::GetByte(int32_t index) const {
  if (index < 0 || index >= FLength) throw platform::Exception("TSerialNumber index out of bounds");
  return FBytes[static_cast<size_t>(index)];
}

void TSerialNumber::Assign(const TSerialNumber& other) {
  if (&other == this) return;
  FLength = other.FLength;
  FBytes = other.FBytes;
  FText = other.FText;
}

}  // namespace ostrel
