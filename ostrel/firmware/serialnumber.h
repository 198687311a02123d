// A product serial number of 2, 4 or 8 bytes with its display text.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/text.h"

namespace ostrel {

class TSerialNumber {
 public:
  // Empty: length 0, no bytes, empty text.
  TSerialNumber() = default;

  int32_t Length() const { return FLength; }
  const std::vector<uint8_t>& Bytes() const { return FBytes; }
  // 2 bytes: "%.3d%.3d"; 4 bytes: "%.2X" each; 8 bytes: "%.2X" each.
  const platform::ShortString& Text() const { return FText; }

  void Clear();
  // Copies `length` bytes when the length is 2, 4 or 8 (and bytes is given);
  // anything else clears the serial number.
  void SetValue(const uint8_t* bytes, int32_t length);
  // Byte number index, first byte first. Raises platform::Exception
  // "TSerialNumber index out of bounds" outside 0..Length-1.
  uint8_t GetByte(int32_t index) const;
  void Assign(const TSerialNumber& other);

 private:
  int32_t FLength = 0;
  std::vector<uint8_t> FBytes;
  platform::ShortString FText;
};

}  // namespace ostrel
