#include "platform/streams.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "platform/files.h"
#include "platform/filestream.h"
#include "platform/regularfile.h"

namespace platform {

int64_t TStream::Size() {
  const int64_t pos = Seek(0, TSeekOrigin::soCurrent);
  const int64_t size = Seek(0, TSeekOrigin::soEnd);
  Seek(pos, TSeekOrigin::soBeginning);
  return size;
}

void TStream::SetSize(int64_t) { throw EStreamError("Stream size cannot be changed"); }

void TStream::ReadBuffer(void* buffer, int32_t count) {
  if (count < 0 || Read(buffer, count) != count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int32_t count) {
  if (count < 0 || Write(buffer, count) != count) throw EWriteError("Stream write error");
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  const int64_t total = count;
  std::vector<uint8_t> buf(static_cast<size_t>(std::min<int64_t>(std::max<int64_t>(count, 1), 0xF000)));
  while (count > 0) {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(count, static_cast<int64_t>(buf.size())));
    source.ReadBuffer(buf.data(), n);
    WriteBuffer(buf.data(), n);
    count -= n;
  }
  return total;
}

bool ReadFully(TStream& stream, void* buffer, int64_t count) {
  auto* out = static_cast<uint8_t*>(buffer);
  while (count > 0) {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(count, 1 << 30));
    if (stream.Read(out, n) != n) return false;
    out += n;
    count -= n;
  }
  return count == 0;
}

void WriteFully(TStream& stream, const void* buffer, int64_t count) {
  const auto* in = static_cast<const uint8_t*>(buffer);
  while (count > 0) {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(count, 1 << 30));
    stream.WriteBuffer(in, n);
    in += n;
    count -= n;
  }
}

int32_t TCustomMemoryStream::Read(void* buffer, int32_t count) {
  if (count <= 0 || FPosition < 0 || FPosition >= FSize) return 0;
  const int64_t n = std::min<int64_t>(count, FSize - FPosition);
  std::memcpy(buffer, FMemory + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return static_cast<int32_t>(n);
}

int32_t TCustomMemoryStream::Write(const void*, int32_t) { throw EStreamError("Stream is read only"); }

int64_t TCustomMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  switch (origin) {
    case TSeekOrigin::soBeginning: FPosition = offset; break;
    case TSeekOrigin::soCurrent: FPosition += offset; break;
    case TSeekOrigin::soEnd: FPosition = FSize + offset; break;
  }
  return FPosition;
}

void TCustomMemoryStream::SaveToStream(TStream& stream) {
  WriteFully(stream, FMemory, FSize);
}

void TCustomMemoryStream::SaveToFile(const std::string& fileName) {
  // A fresh file renamed over an older one: a failed write leaves it whole.
  const std::string_view bytes(reinterpret_cast<const char*>(FMemory), static_cast<size_t>(FSize));
  if (const int error = ReplaceFileContents(fileName, bytes); error != 0)
    throw EFCreateError("Cannot create file \"" + fileName + "\". " + FileErrorText(error));
}

void TMemoryStream::Grow(int64_t newCapacity) {
  if (newCapacity < 0 || static_cast<uint64_t>(newCapacity) > std::numeric_limits<size_t>::max() / 2)
    throw EOutOfMemory("Out of memory while expanding memory stream");
  try {
    if (static_cast<size_t>(newCapacity) > FData.capacity()) {
      FData.reserve(std::max<size_t>(static_cast<size_t>(newCapacity), FData.capacity() + FData.capacity() / 4));
    }
    FData.resize(static_cast<size_t>(newCapacity));
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory("Out of memory while expanding memory stream");
  } catch (const std::length_error&) {
    throw EOutOfMemory("Out of memory while expanding memory stream");
  }
  SetPointer(FData.data(), FSize);
}

int32_t TMemoryStream::Write(const void* buffer, int32_t count) {
  if (count <= 0 || FPosition < 0) return 0;
  const int64_t end = FPosition + count;
  if (end > static_cast<int64_t>(FData.size())) Grow(end);
  std::memcpy(FData.data() + FPosition, buffer, static_cast<size_t>(count));
  FPosition = end;
  if (end > FSize) FSize = end;
  FMemory = FData.data();
  return count;
}

void TMemoryStream::SetSize(int64_t newSize) {
  if (newSize < 0) throw EStreamError("Invalid stream size");
  Grow(newSize);
  FSize = newSize;
  FMemory = FData.data();
  if (FPosition > newSize) FPosition = newSize;
}

void TMemoryStream::Clear() {
  FData.clear();
  FData.shrink_to_fit();
  SetPointer(nullptr, 0);
  FPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream& stream) {
  stream.SetPosition(0);
  const int64_t count = stream.Size();
  SetSize(count);
  if (!ReadFully(stream, FMemory, count)) throw EReadError("Stream read error");
  FPosition = 0;
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
  TFileStream in(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(in);
}

}  // namespace platform
