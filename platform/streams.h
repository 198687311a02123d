// Streams with the semantics of the VCL stream classes the libraries are written
// against: positions and sizes are 64-bit, Read/Write return the count moved,
// ReadBuffer/WriteBuffer raise on a short transfer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/exception.h"

namespace platform {

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
 public:
  virtual ~TStream() = default;

  virtual int32_t Read(void* buffer, int32_t count) = 0;
  virtual int32_t Write(const void* buffer, int32_t count) = 0;
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;

  int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(int64_t pos) { Seek(pos, TSeekOrigin::soBeginning); }
  virtual int64_t Size();
  virtual void SetSize(int64_t newSize);

  // Raises EReadError ("Stream read error") when fewer bytes are available.
  void ReadBuffer(void* buffer, int32_t count);
  // Raises EWriteError ("Stream write error") when fewer bytes were written.
  void WriteBuffer(const void* buffer, int32_t count);
  // Copies count bytes from source (0 = the whole source from its start);
  // returns the count copied.
  int64_t CopyFrom(TStream& source, int64_t count);
};

// Reads count bytes (any size) at the position; false when fewer were there.
bool ReadFully(TStream& stream, void* buffer, int64_t count);
// Writes count bytes (any size); raises EWriteError on a short write.
void WriteFully(TStream& stream, const void* buffer, int64_t count);

// A stream over a block of memory the stream does not own (read only when
// constructed over const data).
class TCustomMemoryStream : public TStream {
 public:
  TCustomMemoryStream() = default;
  TCustomMemoryStream(const void* data, int64_t size) { SetPointer(const_cast<void*>(data), size); }

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return FSize; }

  uint8_t* Memory() { return FMemory; }
  const uint8_t* Memory() const { return FMemory; }
  void SaveToStream(TStream& stream);
  // The whole file through ReplaceFileContents (an older file stays whole
  // when the write fails); EFCreateError with the system's reason.
  void SaveToFile(const std::string& fileName);

 protected:
  void SetPointer(void* ptr, int64_t size) {
    FMemory = static_cast<uint8_t*>(ptr);
    FSize = size;
  }
  uint8_t* FMemory = nullptr;
  int64_t FSize = 0;
  int64_t FPosition = 0;
};

// A growable in-memory stream owning its bytes.
class TMemoryStream : public TCustomMemoryStream {
 public:
  TMemoryStream() = default;
  TMemoryStream(const TMemoryStream&) = delete;
  TMemoryStream& operator=(const TMemoryStream&) = delete;

  int32_t Write(const void* buffer, int32_t count) override;
  void SetSize(int64_t newSize) override;
  void Clear();
  void LoadFromStream(TStream& stream);
  // Through TFileStream: EFOpenError for a file that cannot be opened or is
  // no regular file.
  void LoadFromFile(const std::string& fileName);

 private:
  void Grow(int64_t newCapacity);
  std::vector<uint8_t> FData;
};

}  // namespace platform
