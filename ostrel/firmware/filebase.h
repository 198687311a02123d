// The typed file stream under every file format of the update library, with
// its running CRC-32; the header that opens an update file; the list of
// product identities an update file is meant for.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "ostrel/firmware/version.h"
#include "platform/lists.h"
#include "platform/streams.h"
#include "platform/text.h"

namespace ostrel {

// Reads and writes bytes, little-endian words, byte blocks and text lines over
// one stream. Every byte moved enters the CRC-32 register (text lines by the
// rule of the format version, see ReadLine). Failures are reported as false,
// never raised; a stream exception closes the object (unless shared). Every
// operation reports false at once when the object is not open.
class TFileBase {
 public:
  // Without a parent: closed, format version 0, CRC register 0xFFFFFFFF. With a
  // parent the object is shared: it works on the parent's stream (the parent
  // must outlive it), takes its file name and counts positions from the
  // parent's current position.
  explicit TFileBase(TFileBase* parent = nullptr);
  virtual ~TFileBase();
  TFileBase(const TFileBase&) = delete;
  TFileBase& operator=(const TFileBase&) = delete;

  bool Shared() const { return FParent != nullptr; }
  const std::string& FileName() const { return FFileName; }
  bool IsOpen() const;
  int64_t StartPosition() const { return FStartPosition; }
  // The raw CRC register.
  uint32_t CRC() const { return FCRC; }
  // The stream (the parent's when shared); null when closed.
  platform::TStream* Stream() const;
  // Major number of the update-file format; selects the text-line CRC rule.
  uint32_t FormatVersion() const { return FFormatVersion; }

  // Opens a file stream with a platform open mode (platform/filestream.h).
  // A name ending in ".CUF" (any case) takes the format version from the
  // file's byte at offset 48 when the file has one. A shared object only
  // reports success.
  bool Open(const std::string& fileName, uint16_t mode);
  // The same over a stream handed in (an update file held in memory, say);
  // the name only selects the ".CUF" rule. A null stream reports false.
  bool OpenStream(std::unique_ptr<platform::TStream> stream, const std::string& fileName = {});
  // Frees the stream and clears the file name; nothing when shared.
  void Close();

  // Stream position minus StartPosition (0 when closed).
  int64_t GetPosition() const;
  // Bytes from the stream position to its end (0 when closed); readers bound
  // the sizes and counts they take from a file by it.
  int64_t Remaining() const;
  void SetFormatVersion(uint32_t value) { FFormatVersion = value; }

  void ResetCRC() { FCRC = 0xFFFFFFFFu; }
  // The CRC-32 so far: the bitwise NOT of the register.
  uint32_t GetCRC() const { return ~FCRC; }
  // The register after one table step of the standard CRC-32.
  static uint32_t UpdateCRC(uint8_t value, uint32_t crcRegister);

  bool ReadByte(uint8_t& value);
  bool ReadChar(char& value);
  bool ReadWord(uint16_t& value);
  bool ReadInteger(int32_t& value);
  bool ReadLongWord(uint32_t& value);
  // True only when every byte was read; a short read leaves the CRC unchanged.
  bool ReadBuffer(void* buffer, int32_t count);

  bool WriteByte(uint8_t value);
  bool WriteChar(char value);
  bool WriteWord(uint16_t value);
  bool WriteInteger(int32_t value);
  bool WriteLongWord(uint32_t value);
  bool WriteBuffer(const void* buffer, int32_t count);

  // Reads up to and including a LF; false when the stream ends first. The
  // text is the line without its CR LF or lone LF. CRC: format 5 and later,
  // every stored byte of the line; older formats, one zero byte and then the
  // text without its last character (nothing for an empty text).
  bool ReadLine(std::string& text);
  // ReadLine for a line of at most maxLength characters before its CR LF: a
  // longer one reads false (no more of it is read than the bound).
  bool ReadLine(std::string& text, size_t maxLength);
  // ReadLine, then the text up to its first NUL, cut to maxLength (at most 255).
  bool ReadShortString(platform::ShortString& text, int32_t maxLength = platform::ShortString::MaxLength);
  // Stores the text with CR LF appended unless it already ends in one (a
  // one-character text: unless it is CR or LF; an empty text becomes CR LF),
  // in one write.
  bool WriteLine(std::string_view text);
  bool WriteShortString(const platform::ShortString& text);

 private:
  bool Attach(std::unique_ptr<platform::TStream> stream, const std::string& fileName);
  bool ReadBytes(void* buffer, int32_t count);
  bool WriteBytes(const void* buffer, int32_t count);
  void FeedCRC(const void* data, size_t count);
  void FeedLineCRC(std::string_view stored);
  void StreamFailed();

  TFileBase* FParent = nullptr;
  std::string FFileName;
  bool FIsOpen = false;
  int64_t FStartPosition = 0;
  uint32_t FCRC = 0xFFFFFFFFu;
  std::unique_ptr<platform::TStream> FStream;
  uint32_t FFormatVersion = 0;
};

// TFileHeader.Status values.
enum : int32_t {
  fhsCurrent = 0,   // file version equals Version
  fhsReadError = 1, // a field could not be read (also the value while reading)
  fhsWrongTitle = 2,
  fhsNewer = 3,     // file version newer than Version; the read succeeds
  fhsOlder = 4,     // file version older than Version; the read succeeds
};

// Stored form: the title as a text line, the version as three bytes, the date
// as an 8-byte IEEE double (days since 30 December 1899).
class TFileHeader : public TFileBase {
 public:
  explicit TFileHeader(TFileBase* parent = nullptr);

  // Reads title, version and date. False with status 1 when a field cannot be
  // read, status 2 when the title differs from Title (exact); the three read
  // fields are then cleared. Otherwise true with status 0, 3 or 4.
  bool LoadHeader();
  // Sets FileDate to today (time 0) and writes Title, Version and the date.
  bool SaveHeader();

  int32_t Status = fhsCurrent;
  // Title this class writes and expects; set by the derived class.
  platform::ShortString Title;
  platform::ShortString FileTitle;
  TVersion FileVersion;
  double FileDate = 0;
  // Format version this class writes, and the newest it reads.
  TVersion Version;
};

// A product identity. Stored form: 5 bytes, product code, family code,
// version major, minor, build.
class TProductID {
 public:
  TProductID() = default;
  TProductID(uint8_t productCode, uint8_t familyCode, const TVersion& version)
      : ProductCode(productCode), FamilyCode(familyCode), Version(version) {}

  // False when the file is null or a byte fails; a failed load clears the entry.
  bool Load(TFileBase* file);
  bool Save(TFileBase* file) const;
  void Assign(const TProductID& other);

  uint8_t ProductCode = 0;
  uint8_t FamilyCode = 0;
  TVersion Version;
};

// Owning list of product identities. Stored form: the count as a signed
// 32-bit value, then every entry.
class TProductIDList : public platform::TObjectList<TProductID> {
 public:
  TProductIDList() = default;

  // Raises platform::Exception "TProductIDList index out of bounds".
  TProductID* GetItem(int32_t index) const;
  // The list owns the entry; a null entry raises "TProductIDList.Add error".
  int32_t Add(std::unique_ptr<TProductID> entry);
  // Clears, then reads the count and the entries. False on a negative count,
  // a count the rest of the stream cannot hold, or any failed read; the list
  // is then left empty.
  bool Load(TFileBase* file);
  // Writes the count and each entry, stopping at the first failed write.
  bool Save(TFileBase* file) const;
  // Copies of the other's entries, in order, and its MatchIndex.
  void Assign(const TProductIDList& other);
  // First index with the same codes and an equal version, else -1.
  int32_t IndexOf(const TProductID& entry) const;

  // Index of the entry that matched the product being loaded; -1 when none. Not stored.
  int32_t MatchIndex = -1;
};

}  // namespace ostrel
