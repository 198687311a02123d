// The memory stream every packet layer builds and parses: little- and
// big-endian readers and writers at the position, positioned byte access and
// the variable-length word.
#pragma once

#include <cstdint>

#include "platform/guid.h"
#include "platform/streams.h"

namespace netmoor {

// Stand-in for the platform's range error (platform/exception.h has none).
class ERangeError : public platform::Exception {
 public:
  using Exception::Exception;
};

class TKvMemoryStream : public platform::TMemoryStream {
 public:
  TKvMemoryStream() = default;

  // Readers raise EReadError ("Stream read error") at the end of the stream.
  uint8_t ReadByte();
  uint16_t ReadWord();
  uint32_t ReadDWord();
  void WriteByte(uint8_t value);
  void WriteWord(uint16_t value);
  void WriteDWord(uint32_t value);
  void WriteWordBE(uint16_t value);
  void WriteDWordBE(uint32_t value);
  // Below 0x80 one byte, else two bytes high first with bit 7 of the first
  // set (values up to 0x7FFF). A read at the end gives 0.
  uint16_t ReadVarWord();
  void WriteVarWord(uint16_t value);
  static int VarWordSize(uint16_t value) { return value < 0x80 ? 1 : 2; }
  // Data1 and the two 16-bit fields big-endian, then Data4 as it is.
  void WriteGUIDBE(const platform::TGUID& guid);

  // Raise ERangeError "%d is not within the valid range of %d..%d".
  uint8_t GetByteAt(int64_t index);
  void SetByteAt(int64_t index, uint8_t value);
  void Fill(uint8_t value);
  bool HasData() { return Size() != 0; }
  // A 32-bit little-endian size followed by that many bytes (binary property form).
  void ReadData(platform::TStream& source);
  void WriteData(platform::TStream& dest);
  // Replaces the content with a copy of another stream's bytes; position 0.
  void AssignBytes(const platform::TCustomMemoryStream& source);
  void AppendBytes(const platform::TCustomMemoryStream& source);
};

}  // namespace netmoor
