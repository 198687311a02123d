// An in-memory byte buffer addressed by index: the working buffer of device
// exchanges, the image store of memory areas and raw file blocks.
#pragma once

#include <cstdint>

#include "platform/streams.h"

namespace ostrel {

class TByteStream : public platform::TMemoryStream {
 public:
  TByteStream() = default;
  // A stream of `size` zero bytes, position 0 (a size below 1 gives an empty stream).
  explicit TByteStream(int64_t size);

  // The byte at a 0-based index of the memory; neither moves the position nor
  // changes the size. Raises platform::Exception
  // "TByteStream indexed read error: Idx:<i>, MemSize: <size>" outside 0..Size-1.
  uint8_t GetByte(int64_t index) const;
  // Stores a byte at an index inside 0..Size-1; the size never changes. Raises
  // "TByteStream indexed write error: Idx:<i>, MemSize: <size>" outside it.
  void SetByte(int64_t index, uint8_t value);
  // Sets every byte to the value and seeks to 0.
  void Fill(uint8_t value);
  // Becomes a copy of the source's bytes; both positions end at 0.
  // Raises "TByteStream copy error" on any failure.
  void CopyFromStream(platform::TCustomMemoryStream& source);
  // Grows by one byte, moving the bytes from the index on up by one, and stores
  // the value at the index (0..Size; Size appends). Raises
  // "TByteStream insertion error" when growing fails or the index is outside 0..Size.
  void InsertByte(int64_t index, uint8_t value);
};

}  // namespace ostrel
