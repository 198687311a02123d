// TFileStream: a stream over an operating-system file.
//
// Sharing is advisory (flock), between streams of this and other processes:
// an open for writing (fmCreate, fmOpenWrite, fmOpenReadWrite) holds an
// exclusive lock unless it says fmShareDenyNone; fmShareDenyWrite holds a
// shared lock, so any number of deny-write readers may coexist, but not with a
// writer; fmShareExclusive holds an exclusive lock. Plain reads lock nothing.
#pragma once

#include <cstdint>
#include <string>

#include "platform/streams.h"

namespace platform {

// Open modes: one access mode, optionally or-ed with one share mode.
enum : uint16_t {
  fmOpenRead = 0x0000,
  fmOpenWrite = 0x0001,
  fmOpenReadWrite = 0x0002,
  fmShareCompat = 0x0000,
  fmShareExclusive = 0x0010,
  fmShareDenyWrite = 0x0020,
  fmShareDenyRead = 0x0030,
  fmShareDenyNone = 0x0040,
  // Creates the file, or empties an existing one; opened for reading and writing.
  fmCreate = 0xFF00,
};

class TFileStream : public TStream {
 public:
  // Raises EFCreateError "Cannot create file \"%s\". %s" (fmCreate) or
  // EFOpenError "Cannot open file \"%s\". %s" with the system's error text.
  // Only a regular file is opened: a folder, pipe, socket or device is
  // refused at once ("Not a regular file"), never waited on.
  TFileStream(const std::string& fileName, uint16_t mode);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override;
  // Raises EStreamError when the file cannot be resized.
  void SetSize(int64_t newSize) override;

  const std::string& FileName() const { return FFileName; }
  int Handle() const { return FHandle; }

 private:
  std::string FFileName;
  int FHandle = -1;
};

}  // namespace platform
