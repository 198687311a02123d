/*
 * Opens a regular file, takes an advisory lock that fits the share mode, and then serves reads,
 * writes, seeks and resizes on the descriptor. The constructor keeps a fixed order: check the
 * mode, open without truncating, lock without waiting, and only then empty the file for fmCreate.
 * A failure after the open closes the descriptor before throwing, so a constructed stream owns an
 * open descriptor until its destructor closes it. Read and Write report trouble as a short count,
 * while SetSize throws.
 */
#include "platform/filestream.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/regularfile.h"
#include "platform/sysutils.h"

namespace platform {

namespace {

constexpr const char* kSharingViolation =
    "The process cannot access the file because it is being used by another process.";

[[noreturn]] void Fail(bool creating, const std::string& fileName, const std::string& reason) {
  if (creating) throw EFCreateError(Format("Cannot create file \"%s\". %s", fileName, reason));
  throw EFOpenError(Format("Cannot open file \"%s\". %s", fileName, reason));
}

std::string ErrorText(int err) { return std::strerror(err); }

}  // namespace

TFileStream::TFileStream(const std::string& fileName, uint16_t mode) : FFileName(fileName) {
  // fmCreate fills the whole high byte, which leaves the low byte free for a share mode: fmCreate
  // | fmShareExclusive is 0xFF10, read here as creating with share 0x10.
  const bool creating = (mode & 0xFF00) == fmCreate;
  const unsigned access = creating ? unsigned{fmOpenReadWrite} : (mode & 0x0003u);
  const unsigned share = mode & 0x00F0u;
  // The two access bits can also hold 3, which names no access mode.
  if (access > fmOpenReadWrite) Fail(creating, fileName, "Invalid open mode.");
  if (fileName.empty()) Fail(creating, fileName, ErrorText(ENOENT));

  int flags = 0;
  flags |= access == fmOpenRead ? O_RDONLY : access == fmOpenWrite ? O_WRONLY : O_RDWR;
  // fmCreate empties the file only after the lock is held.
  if (creating) flags |= O_CREAT;
  // Only a regular file is opened, and never by a blocking open: a pipe or
  // device is refused at once.
  int fd = -1;
  if (const int error = OpenRegularFile(fileName, flags, 0666, fd); error != 0)
    Fail(creating, fileName, FileErrorText(error));

  int lock = 0;
  if (share == fmShareExclusive || share == fmShareDenyRead)
    lock = LOCK_EX;
  else if (access != fmOpenRead && share != fmShareDenyNone)
    lock = LOCK_EX;
  else if (share == fmShareDenyWrite)
    lock = LOCK_SH;
  if (lock != 0) {
    int r;
    // LOCK_NB makes a lock held elsewhere fail at once with EWOULDBLOCK; only a call cut short by
    // a signal is repeated.
    do {
      r = ::flock(fd, lock | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
      // Saved first, because close may overwrite errno.
      const int err = errno;
      ::close(fd);
      Fail(creating, fileName, err == EWOULDBLOCK ? kSharingViolation : ErrorText(err));
    }
  }
  if (creating && ::ftruncate(fd, 0) != 0) {
    const int err = errno;
    ::close(fd);
    Fail(creating, fileName, ErrorText(err));
  }
  FHandle = fd;
}

TFileStream::~TFileStream() {
  if (FHandle >= 0) ::close(FHandle);  // also drops the lock
}

int32_t TFileStream::Read(void* buffer, int32_t count) {
  if (count <= 0) return 0;
  auto* p = static_cast<uint8_t*>(buffer);
  int32_t done = 0;
  // read may deliver less than asked, so the loop goes on until count is reached. End of file and
  // an error both end it early and look alike to the caller.
  while (done < count) {
    const ssize_t n = ::read(FHandle, p + done, static_cast<size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<int32_t>(n);
  }
  return done;
}

int32_t TFileStream::Write(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  const auto* p = static_cast<const uint8_t*>(buffer);
  int32_t done = 0;
  while (done < count) {
    const ssize_t n = ::write(FHandle, p + done, static_cast<size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<int32_t>(n);
  }
  return done;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  const int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET
                     : origin == TSeekOrigin::soCurrent ? SEEK_CUR
                                                         : SEEK_END;
  const off_t r = ::lseek(FHandle, static_cast<off_t>(offset), whence);
  // A seek before the start leaves the position and reports -1.
  return r < 0 ? -1 : static_cast<int64_t>(r);
}

int64_t TFileStream::Size() {
  struct stat st {};
  if (::fstat(FHandle, &st) != 0) return TStream::Size();
  return static_cast<int64_t>(st.st_size);
}

void TFileStream::SetSize(int64_t newSize) {
  if (newSize < 0 || ::ftruncate(FHandle, static_cast<off_t>(newSize)) != 0)
    throw EStreamError(Format("Cannot change the size of file \"%s\". %s", FFileName,
                              ErrorText(newSize < 0 ? EINVAL : errno)));
  // ftruncate does not move the position; left past the new end, the next write would open a gap
  // of zeros.
  if (Position() > newSize) Seek(newSize, TSeekOrigin::soBeginning);
}

}  // namespace platform
