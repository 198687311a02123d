// The CSK container of a keypad's SD-card content: a directory of two-
// character keys whose records point with two-character sub-keys to data
// blocks of the same file. Only the directory and the version record (key
// "VS", sub-key "00") are read; the content travels whole.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel/firmware/bytestream.h"
#include "platform/streams.h"

namespace ostrel {

class TSDCardCSK;

// Directory forms (also the merge functions' directory-kind byte).
enum : uint8_t {
  cskIndexed = 0,  // 4096 entries of 6 bytes from offset 6
  cskListed = 1,   // 8-byte entries from offset 6, ended by a zero key
};

inline constexpr int64_t kCSKHeaderSize = 6;
inline constexpr int32_t kCSKIndexEntries = 4096;
inline constexpr int32_t kCSKRecordSize = 10;
// The most of the version record the readers take.
inline constexpr int64_t kCSKVersionReadLimit = 32768;
// Bytes of the version record that the version needs (it is at 43 and 44).
inline constexpr int64_t kCSKVersionMinimum = 45;
inline constexpr int64_t kCSKVersionRecordSize = 132;

// The version record as the merge functions read it. Texts keep exactly
// their stored length; the BCD bytes are converted to plain numbers. A record
// shorter than 132 bytes reads as if zero-filled.
struct TStructCskHeader {
  std::string Text1;   // offset 0, 4 characters
  std::string Text2;   // 4, 32
  uint8_t Bytes36[2] = {0, 0};
  uint8_t Byte38 = 0;
  uint8_t Byte39 = 0;
  uint8_t Value40 = 0;  // BCD
  uint8_t Value41 = 0;  // BCD
  uint8_t Byte42 = 0;
  uint8_t VersionMajor = 0;  // 43, BCD
  uint8_t VersionMinor = 0;  // 44, BCD
  uint8_t Byte45 = 0;
  uint8_t Byte46 = 0;
  uint8_t Type = 0;    // 47: the keypad generation, 0 to 13
  std::string Text3;   // 48, 4
  std::string Text4;   // 52, 4
  uint8_t Value56 = 0;  // BCD
  uint8_t Value57 = 0;  // BCD
  uint8_t Byte58 = 0;
  std::string Text5;   // 59, 33
  std::string Text6;   // 92, 8
  std::string Text7;   // 100, 32
};

// (b & 0x0F) + (b >> 4) * 10.
uint8_t BcdToByte(uint8_t value);
// Parses a version record (at most its first 132 bytes are read).
TStructCskHeader ParseCskHeader(const std::vector<uint8_t>& record);

// The form of the directory from the six header bytes: all zero is the list
// form. False when the stream holds fewer than six bytes.
bool CSKDirectoryForm(platform::TStream& stream, uint8_t& form);
// The first min(size, maxSize) bytes of the block of key and sub-key in the
// directory of the given form. Empty when the key or sub-key is absent, the
// form is neither, or an entry, record or block does not lie inside the
// stream. Raises only what the stream raises.
std::vector<uint8_t> CSKReadBlock(platform::TStream& stream, std::string_view key, std::string_view subKey,
                                  uint8_t form, int64_t maxSize = std::numeric_limits<int64_t>::max());

// The block of key and sub-key of a CSK file, the form taken from its
// header. False when the file cannot be opened or read; true otherwise, with
// an empty block when it is absent.
bool CSKReadDirectory(const std::string& fileName, std::string_view key, std::string_view subKey,
                      std::vector<uint8_t>& block, int64_t maxSize = std::numeric_limits<int64_t>::max());

// A CSK container held in memory.
class TFileCSK {
 public:
  // True when the bytes were taken in (any bytes, even too few for a
  // directory: lookups then find nothing); false with the reader cleared
  // when the file cannot be read.
  bool LoadFromFile(const std::string& fileName);
  bool LoadFromString(std::string_view bytes);
  void Clear();
  bool Loaded() const { return FLoaded; }

  // The directory form from the header (cskIndexed when fewer than 6 bytes).
  uint8_t Form();
  // The block by the header's form.
  std::vector<uint8_t> ReadDirectory(std::string_view key, std::string_view subKey,
                                     int64_t maxSize = std::numeric_limits<int64_t>::max());
  // The merge functions' read of the version record: the directory form is
  // the caller's (cskIndexed or cskListed; any other finds nothing), at most
  // kCSKVersionReadLimit bytes. The header is zero when the record is absent;
  // the result says whether it was found.
  bool ReadHeader(uint8_t directoryKind, TStructCskHeader& header);

  TByteStream FImage;

 private:
  bool FLoaded = false;
};

// The loader of the CSK SD-card part: the version record must be there (at
// least 45 bytes); the whole file then goes into area areaIndex (a CSK area)
// with end address size - 1 and its empty flag cleared; area 0 also sets the
// part's version from bytes 43 and 44 as they are and its loaded flag. On
// failure the part stays as it was (an I/O error while the file itself is
// read leaves the area empty).
bool LoadSDCardCSK(TSDCardCSK& part, const std::string& fileName, int32_t areaIndex);
bool LoadSDCardCSKFromString(TSDCardCSK& part, std::string_view bytes, int32_t areaIndex);

}  // namespace ostrel
