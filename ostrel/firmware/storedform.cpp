/*
 * Reads and writes counts and byte blocks for stored files, checking sizes against the bytes
 * really there before using them. A sized block is a 32-bit length followed by its bytes.
 */
#include "ostrel/firmware/storedform.h"

#include <cstring>
#include <limits>

#include "platform/exception.h"

namespace ostrel::stored {

bool ReadCount(TFileBase* file, int64_t minEntrySize, int32_t& count) {
  count = 0;
  int32_t value = 0;
  if (!file || !file->ReadInteger(value) || value < 0) return false;
  // Rejects a damaged count before a caller allocates for it: 1000 entries of at least 8 bytes
  // need 8000 bytes left. The 64-bit product cannot overflow for ordinary entry sizes.
  if (minEntrySize > 0 && static_cast<int64_t>(value) * minEntrySize > file->Remaining()) return false;
  count = value;
  return true;
}

bool ReadBlock(TFileBase* file, TByteStream& data, int32_t size) {
  // Checked before SetSize, so a bad length leaves data untouched.
  if (!file || size < 0 || size > file->Remaining()) return false;
  data.SetSize(size);
  data.SetPosition(0);
  if (size > 0 && !file->ReadBuffer(data.Memory(), size)) return false;
  return true;
}

bool WriteBlock(TFileBase* file, TByteStream& data, int32_t size) {
  if (!file || size < 0 || size > data.Size()) return false;
  return size == 0 || file->WriteBuffer(data.Memory(), size);
}

bool ReadSizedBlock(TFileBase* file, TByteStream& data) {
  int32_t size = 0;
  if (!file || !file->ReadInteger(size)) return false;
  return ReadBlock(file, data, size);
}

bool WriteSizedBlock(TFileBase* file, TByteStream& data) {
  const int64_t size = data.Size();
  if (!file || size > std::numeric_limits<int32_t>::max()) return false;
  return file->WriteInteger(static_cast<int32_t>(size)) && WriteBlock(file, data, static_cast<int32_t>(size));
}

void CopyBytes(TByteStream& dest, const TByteStream& source) {
  // Copying onto itself only rewinds, the same end position as a real copy.
  if (&dest == &source) {
    dest.SetPosition(0);
    return;
  }
  const int64_t size = const_cast<TByteStream&>(source).Size();
  dest.SetSize(size);
  dest.SetPosition(0);
  if (size > 0) std::memcpy(dest.Memory(), source.Memory(), static_cast<size_t>(size));
}

int32_t StoredSize(TByteStream& data) {
  const int64_t size = data.Size();
  // Throws rather than letting the cast cut the size down.
  if (size > std::numeric_limits<int32_t>::max()) throw platform::Exception("Stream too large to store");
  return static_cast<int32_t>(size);
}

}  // namespace ostrel::stored
