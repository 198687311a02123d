// Helpers shared by the models that store themselves in an update file:
// counts and byte blocks bounded by what the file still holds.
#pragma once

#include <cstdint>

#include "ostrel/firmware/bytestream.h"
#include "ostrel/firmware/filebase.h"

namespace ostrel::stored {

// Reads a signed 32-bit count; false when it is missing, negative, or more
// entries of at least minEntrySize bytes than the rest of the file holds.
bool ReadCount(TFileBase* file, int64_t minEntrySize, int32_t& count);
// Reads size bytes into data (which then holds exactly them, position 0);
// false for a negative size or one the rest of the file cannot hold.
bool ReadBlock(TFileBase* file, TByteStream& data, int32_t size);
// Writes the first size bytes of data; false when data holds fewer.
bool WriteBlock(TFileBase* file, TByteStream& data, int32_t size);
// A block stored as its size (signed 32-bit) and then its bytes.
bool ReadSizedBlock(TFileBase* file, TByteStream& data);
bool WriteSizedBlock(TFileBase* file, TByteStream& data);
// Makes dest a copy of source's bytes, both positions 0.
void CopyBytes(TByteStream& dest, const TByteStream& source);
// Number of bytes a stream holds as a stored 32-bit size; raises when the
// stream is larger than a stored size can say.
int32_t StoredSize(TByteStream& data);

}  // namespace ostrel::stored
