#include "netmoor/core/kv_memory_stream.h"

#include <cstring>
#include <string>

namespace netmoor {

uint8_t TKvMemoryStream::ReadByte() {
  uint8_t b;
  ReadBuffer(&b, 1);
  return b;
}

uint16_t TKvMemoryStream::ReadWord() {
  uint8_t b[2];
  ReadBuffer(b, 2);
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

uint32_t TKvMemoryStream::ReadDWord() {
  uint8_t b[4];
  ReadBuffer(b, 4);
  return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
         (static_cast<uint32_t>(b[3]) << 24);
}

void TKvMemoryStream::WriteByte(uint8_t value) { WriteBuffer(&value, 1); }

void TKvMemoryStream::WriteWord(uint16_t value) {
  const uint8_t b[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
  WriteBuffer(b, 2);
}

void TKvMemoryStream::WriteDWord(uint32_t value) {
  const uint8_t b[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
                        static_cast<uint8_t>(value >> 24)};
  WriteBuffer(b, 4);
}

void TKvMemoryStream::WriteWordBE(uint16_t value) {
  const uint8_t b[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  WriteBuffer(b, 2);
}

void TKvMemoryStream::WriteDWordBE(uint32_t value) {
  const uint8_t b[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                        static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  WriteBuffer(b, 4);
}

uint16_t TKvMemoryStream::ReadVarWord() {
  uint8_t b[2];
  if (Read(b, 1) != 1) return 0;
  if (!(b[0] & 0x80)) return b[0];
  if (Read(b + 1, 1) != 1) return 0;
  return static_cast<uint16_t>(((b[0] << 8) | b[1]) & 0x7FFF);
}

void TKvMemoryStream::WriteVarWord(uint16_t value) {
  if (value < 0x80) {
    WriteByte(static_cast<uint8_t>(value));
  } else {
    WriteByte(static_cast<uint8_t>(0x80 | ((value >> 8) & 0x7F)));
    WriteByte(static_cast<uint8_t>(value));
  }
}

void TKvMemoryStream::WriteGUIDBE(const platform::TGUID& guid) {
  WriteDWordBE(guid.Data1);
  WriteWordBE(guid.Data2);
  WriteWordBE(guid.Data3);
  WriteBuffer(guid.Data4, 8);
}

static void CheckRange(int64_t index, int64_t size) {
  if (index < 0 || index >= size)
    throw ERangeError(std::to_string(index) + " is not within the valid range of 0.." + std::to_string(size - 1));
}

uint8_t TKvMemoryStream::GetByteAt(int64_t index) {
  CheckRange(index, Size());
  return Memory()[index];
}

void TKvMemoryStream::SetByteAt(int64_t index, uint8_t value) {
  CheckRange(index, Size());
  Memory()[index] = value;
}

void TKvMemoryStream::Fill(uint8_t value) {
  if (Size() > 0) std::memset(Memory(), value, static_cast<size_t>(Size()));
}

void TKvMemoryStream::ReadData(platform::TStream& source) {
  uint8_t b[4];
  source.ReadBuffer(b, 4);
  const uint32_t n = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                     (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
  if (n > static_cast<uint64_t>(std::max<int64_t>(source.Size() - source.Position(), 0)))
    throw platform::EReadError("Stream read error");
  Clear();
  SetSize(n);
  if (n > 0) source.ReadBuffer(Memory(), static_cast<int32_t>(n));
  SetPosition(0);
}

void TKvMemoryStream::WriteData(platform::TStream& dest) {
  const int64_t size = Size();
  if (size > 0x7FFFFFFF) throw platform::EWriteError("Stream write error");
  const uint32_t n = static_cast<uint32_t>(size);
  const uint8_t b[4] = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16),
                        static_cast<uint8_t>(n >> 24)};
  dest.WriteBuffer(b, 4);
  if (n > 0) dest.WriteBuffer(Memory(), static_cast<int32_t>(n));
}

void TKvMemoryStream::AssignBytes(const platform::TCustomMemoryStream& source) {
  if (&source == this) return;
  Clear();
  AppendBytes(source);
  SetPosition(0);
}

void TKvMemoryStream::AppendBytes(const platform::TCustomMemoryStream& source) {
  auto& src = const_cast<platform::TCustomMemoryStream&>(source);
  const int64_t n = src.Size();
  if (n <= 0) return;
  if (&source == this) {
    const std::string copy(reinterpret_cast<const char*>(src.Memory()), static_cast<size_t>(n));
    Seek(0, platform::TSeekOrigin::soEnd);
    WriteBuffer(copy.data(), static_cast<int32_t>(n));
    return;
  }
  Seek(0, platform::TSeekOrigin::soEnd);
  WriteBuffer(src.Memory(), static_cast<int32_t>(n));
}

}  // namespace netmoor
