#include "ostrel/firmware/bytestream.h"

#include <cstring>
#include <string>

namespace ostrel {

namespace {

std::string IndexErrorText(const char* what, int64_t index, int64_t size) {
  return std::string("TByteStream indexed ") + what + " error: Idx:" + std::to_string(index) +
         ", MemSize: " + std::to_string(size);
}

}  // namespace

TByteStream::TByteStream(int64_t size) {
  if (size > 0) {
    SetSize(size);
    std::memset(Memory(), 0, static_cast<size_t>(size));
  }
  SetPosition(0);
}

uint8_t TByteStream::GetByte(int64_t index) const {
  if (index < 0 || index >= FSize) throw platform::Exception(IndexErrorText("read", index, FSize));
  return FMemory[index];
}

void TByteStream::SetByte(int64_t index, uint8_t value) {
  if (index < 0 || index >= FSize) throw platform::Exception(IndexErrorText("write", index, FSize));
  FMemory[index] = value;
}

void TByteStream::Fill(uint8_t value) {
  if (FSize > 0) std::memset(FMemory, value, static_cast<size_t>(FSize));
  SetPosition(0);
}

void TByteStream::CopyFromStream(platform::TCustomMemoryStream& source) {
  if (&source == this) {
    SetPosition(0);
    return;
  }
  try {
    const int64_t size = source.Size();
    SetSize(size);
    SetPosition(0);
    source.SetPosition(0);
    if (size > 0) std::memcpy(FMemory, source.Memory(), static_cast<size_t>(size));
  } catch (const std::exception&) {
    throw platform::Exception("TByteStream copy error");
  }
}

void TByteStream::InsertByte(int64_t index, uint8_t value) {
  const int64_t oldSize = FSize;
  if (index < 0 || index > oldSize) throw platform::Exception("TByteStream insertion error");
  try {
    const int64_t pos = Position();
    SetSize(oldSize + 1);
    SetPosition(pos);
  } catch (const std::exception&) {
    throw platform::Exception("TByteStream insertion error");
  }
  std::memmove(FMemory + index + 1, FMemory + index, static_cast<size_t>(oldSize - index));
  FMemory[index] = value;
}

}  // namespace ostrel
