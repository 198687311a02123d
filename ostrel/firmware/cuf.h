// The update container CUF, format versions 1 to 5: title line, format
// version and date, the product's identity and versions, the product-ID and
// serial-number lists, the section table, the part and area directory and the
// extra block. The product block that follows is written and read by the
// product through the same stream (TCUFProductBlock).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel/firmware/bytestream.h"
#include "ostrel/firmware/filebase.h"
#include "ostrel/firmware/part.h"
#include "ostrel/firmware/version.h"
#include "platform/lists.h"
#include "platform/streams.h"
#include "platform/stringlist.h"
#include "platform/text.h"

namespace ostrel {

// "Corvane File: Corvane Update File (CUF Format)"; with CR LF it fills bytes
// 0 to 47, so byte 48 of an update file is its format major number.
inline constexpr std::string_view kCUFTitle = "Corvane File: Corvane Update File (CUF Format)";

// ---- Section table ---------------------------------------------------------

// Absolute file offset of a section.
class TSubHeaderInfo {
 public:
  uint32_t Position = 0;
};

// Entry 0 the version-2 section, 1 the version-3 section, 2 the version-4
// section. Stored: count (4), then each position (4).
class TSubHeaderInfoList : public platform::TObjectList<TSubHeaderInfo> {
 public:
  // Raises platform::Exception "TSubHeaderInfoList index out of bounds".
  TSubHeaderInfo* GetInfo(int32_t index) const;
  // A null entry raises "TSDHeaderInfoList.Add error".
  int32_t Add(std::unique_ptr<TSubHeaderInfo> info);
  // Clears, then the count and the entries; false (the list empty) on a failed
  // read or a count the rest of the file cannot hold.
  bool Load(TFileBase* file);
  bool Save(TFileBase* file) const;
};

// ---- Directory -------------------------------------------------------------

// One data block of an area. Stored in 21 bytes: area number, area kind,
// version (3), data position (4), data size (4), start (4), end (4).
class TSDHeaderArea {
 public:
  static constexpr int32_t kStoredSize = 21;

  bool Load(TFileBase* file);
  bool Save(TFileBase* file) const;
  void Assign(const TSDHeaderArea& other);

  uint8_t AreaNumber = 0;  // area index in its part plus block index in the area
  uint8_t AreaKind = 0;
  TVersion Version;        // the part's firmware structure version
  uint32_t DataPosition = 0;
  uint32_t DataSize = 0;
  uint32_t StartAddress = 0;
  uint32_t EndAddress = 0;
};

// Owning list of area entries. Stored: count (1), then the entries.
class TSDHeaderAreaList : public platform::TObjectList<TSDHeaderArea> {
 public:
  // Raises "TSDHeaderAreaList index out of bounds".
  TSDHeaderArea* GetHeaderArea(int32_t index) const;
  // A null entry raises "TSDHeaderAreaList.Add error".
  int32_t Add(std::unique_ptr<TSDHeaderArea> area);
  // Clears, then the count and the entries; false (the list empty) on a failed
  // read or a count the rest of the file cannot hold.
  bool Load(TFileBase* file);
  // False for more than 255 entries.
  bool Save(TFileBase* file) const;
};

// A part entry. Stored: part number, entry size (low 8 bits of
// 5 + 21 x entries), part kind, part type, then the area list.
class TSDHeaderPart : public TSDHeaderAreaList {
 public:
  bool Load(TFileBase* file);
  // Sets EntrySize from the entry count first.
  bool Save(TFileBase* file);

  uint8_t PartNumber = 0;
  uint8_t EntrySize = 5;
  uint8_t PartKind = 0;
  uint8_t PartType = 0;
};

// Owning list of part entries. Stored: count (1), then the entries.
class TSDHeaderPartList : public platform::TObjectList<TSDHeaderPart> {
 public:
  // Raises "TSDHeaderPartList index out of bounds".
  TSDHeaderPart* GetHeaderPart(int32_t index) const;
  // A null entry raises "TSDHeaderPartList.Add error".
  int32_t Add(std::unique_ptr<TSDHeaderPart> part);
  bool Load(TFileBase* file);
  // False for more than 255 parts.
  bool Save(TFileBase* file);
  void Assign(const TSDHeaderPartList& other);
  // Bytes the stored form takes.
  int64_t StoredSize() const;
  // The stored forms are equal.
  bool SameAs(const TSDHeaderPartList& other) const;
};

// ---- Serial numbers --------------------------------------------------------

// Serial numbers an update file is meant for. Stored: count (4), then each
// serial number scrambled, as a text line. The scrambler runs its key and
// permutation positions on across the list, from 0 at every load and save.
class TSerialNumberList : public platform::TStringList {
 public:
  // The longest serial number text.
  static constexpr size_t kMaxLength = 255;

  // Clears, then the count and the lines; false (the list empty) on a failed
  // read, a count the rest of the file cannot hold, or a line longer than 255.
  bool Load(TFileBase* file);
  // Writes nothing and reports false, with ErrorText set, when a serial number
  // is longer than 255 characters or its scrambled form holds a CR or LF
  // (which could not be read back as one line); see UnstorableIndex.
  bool Save(TFileBase* file);
  // Replaces the strings by the other's.
  void Assign(const TSerialNumberList& other);
  // Index of the first serial number that Save would refuse, or -1.
  int32_t UnstorableIndex() const;

  // Scrambles or unscrambles a text from the current key and permutation
  // positions on, advancing them.
  std::string Scramble(std::string_view plain);
  std::string Unscramble(std::string_view scrambled);

  const std::string& ErrorText() const { return FErrorText; }

  int32_t KeyIndex = 0;
  int32_t PermutationIndex = 0;

 private:
  std::string FErrorText;
};

// ---- The container chain ---------------------------------------------------

class TFileCUFBase : public TFileHeader {
 public:
  TFileCUFBase();

  TSubHeaderInfoList Sections;
};

class TFileCUF_1_00_000 : public TFileCUFBase {
 public:
  TFileCUF_1_00_000();
  // Nothing for a file version below 1.0.0; otherwise the product date, the
  // six bytes and the four versions.
  virtual bool LoadV1();
  virtual bool SaveV1();

  double ProductDate = 0;  // days since 30 December 1899
  uint8_t Reserved = 0;  // read from the file; always written as 0
  uint8_t VariantMajor = 0;
  uint8_t VariantMinor = 0;
  uint8_t ProductCode = 0;
  uint8_t FamilyCode = 0;
  uint8_t Category = 0;
  TVersion FirmwareVersion;
  TVersion MinVersion;
  TVersion MaxVersion;
  TVersion RecordVersion;
};

class TFileCUF_2_00_000 : public TFileCUF_1_00_000 {
 public:
  TFileCUF_2_00_000();
  // LoadV1 first when the file version is not above 2.0.0; then the protocol
  // byte and both lists (file version 2.0.0 or higher), or one product-ID
  // entry made of the version-1 fields.
  virtual bool LoadV2();
  // Records section entry 0, then the protocol byte and both lists.
  virtual bool SaveV2();

  uint8_t ProtocolId = 0;
  TProductIDList ProductIds;
  TSerialNumberList SerialNumbers;
};

class TFileCUF_3_00_000 : public TFileCUF_2_00_000 {
 public:
  TFileCUF_3_00_000();
  // The directory; false when an entry's data block lies past the end of the file.
  virtual bool LoadV3();
  // Records section entry 1, then the directory.
  virtual bool SaveV3();

  TSDHeaderPartList Directory;
};

class TFileCUF_4_00_000 : public TFileCUF_3_00_000 {
 public:
  TFileCUF_4_00_000();
  // The extra size and that many bytes; false for a negative size or one the
  // rest of the file cannot hold.
  virtual bool LoadV4();
  // Records section entry 2, then the extra size (set from ExtraData) and bytes.
  virtual bool SaveV4();

  int32_t ExtraSize = 0;
  TByteStream ExtraData;
};

class TFileCUF_5_00_000 : public TFileCUF_4_00_000 {
 public:
  TFileCUF_5_00_000();
};

class TFileCUF;

// The product block an update file carries after the container: written and
// read by the product through the container's stream (its running CRC reset
// at the block's first byte, the block ending in its CRC).
class TCUFProductBlock {
 public:
  virtual ~TCUFProductBlock() = default;
  // Called right after the container was written; may also set container
  // fields (they are written by the next pass).
  virtual bool SaveBlock(TFileCUF& file) = 0;
  // Called right after the container was read.
  virtual bool LoadBlock(TFileCUF& file) = 0;
  // The parts whose areas' data blocks the directory lists; null keeps the
  // directory as it is.
  virtual const TPartList* DirectoryParts() const = 0;
};

// Reads every format version and writes version 5, or the version it is
// told (SetWriteFormat). A failed load returns false, closes the stream and
// leaves the container cleared; Status keeps the header outcome (3 for a file
// of a newer format).
class TFileCUF : public TFileCUF_5_00_000 {
 public:
  TFileCUF();

  // Opens the file (writes by others denied) and reads the container; the
  // stream stays open for the product block (the caller closes it).
  bool LoadFromFile(const std::string& fileName);
  // The same over a copy of bytes held in memory.
  bool LoadFromBytes(std::span<const uint8_t> bytes);
  // The same over a stream handed in.
  bool LoadFromStream(std::unique_ptr<platform::TStream> stream, const std::string& fileName = {});
  // LoadFromFile, then close. Reports the load's own result: a file of a newer
  // format that fails to load is a failure (Status 3).
  bool LoadAndClose(const std::string& fileName);
  bool LoadAndCloseBytes(std::span<const uint8_t> bytes);

  // Creates (replaces) the file and writes the container; the stream stays
  // open for the product block (and is closed when the write fails).
  bool SaveToFile(const std::string& fileName);
  // The same into a stream handed in (a memory stream, say).
  bool SaveToStream(std::unique_ptr<platform::TStream> stream, const std::string& fileName = {});

  // Makes the container write format version `major`: the header version
  // major.0.0, and the text-line CRC rule of that version. Versions 4 and 5
  // share one layout; 3 has no extra block; 2 holds only the version-1 and
  // version-2 fields; 1 only the version-1 fields.
  void SetWriteFormat(uint8_t major);

  // Rebuilds the directory from the parts: one part entry per part, one area
  // entry per data block of each area, from the areas' BlockInfo (position and
  // size 0 for an empty area or one that stores nothing).
  void FillDirectory(const TPartList& parts);

  // The whole update file: container and product block, written as often as
  // it takes (twice, normally) for the section table and the directory to
  // hold the positions of the final bytes. The stream is closed afterwards.
  bool WriteToBytes(TCUFProductBlock& block, std::vector<uint8_t>& bytes);
  bool WriteFile(const std::string& fileName, TCUFProductBlock& block);
  // The container and then the product block; closed afterwards.
  bool ReadFile(const std::string& fileName, TCUFProductBlock& block);
  bool ReadBytes(std::span<const uint8_t> bytes, TCUFProductBlock& block);

  // Back to the state of a new container; the version written stays.
  void ClearContent();

  // Why the last save failed, when it was for a reason of the content.
  const std::string& ErrorText() const { return FErrorText; }

 private:
  bool LoadContent();
  bool SaveContent();
  bool Failed();

  std::string FErrorText;
};

}  // namespace ostrel
