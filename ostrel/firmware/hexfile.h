// The Intel HEX reader: a processor image as a sparse set of 64 KB chunks,
// and the loading of a processor part's areas and firmware structure from it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ostrel/firmware/bytestream.h"
#include "ostrel/firmware/part.h"
#include "platform/lists.h"

namespace ostrel {

// Intel HEX record types.
enum : uint8_t {
  hrData = 0,
  hrEndOfFile = 1,
  hrExtendedSegmentAddress = 2,
  hrStartSegmentAddress = 3,
  hrExtendedLinearAddress = 4,
  hrStartLinearAddress = 5,
};

// Decodes two hexadecimal digits (either case) into a byte; false when either
// character is not a hexadecimal digit.
bool HexByte(char high, char low, uint8_t& value);

using THexRecordData = std::vector<uint8_t>;

// One record line.
class THexRecord {
 public:
  // Parses a line without its line end: ':', length, address (high byte
  // first), type, the data, the checksum; characters after the checksum are
  // ignored. False (the record then cleared) when the line does not begin with
  // ':', is shorter than its fields, holds a non-hex digit in a pair, the pairs
  // do not sum to 0 modulo 256, or an address or start record is shorter than
  // its value (2 data bytes for types 2 and 4, 4 for types 3 and 5).
  bool Parse(std::string_view line);
  void Clear();

  uint8_t FLength = 0;
  uint16_t FAddress = 0;
  uint8_t FType = 0;
  THexRecordData FData;
  uint8_t FChecksum = 0;
  uint32_t FAbsolute = 0;  // absolute address of a data record
};

// One chunk of the image: the addresses FStart to FEnd inclusive, every byte
// 0xFF until written.
class TAreaByteStream : public TByteStream {
 public:
  TAreaByteStream(uint32_t start, uint32_t size);

  uint32_t FStart = 0;
  uint32_t FEnd = 0;
};

// Owning list of chunks in ascending order of FStart; chunks do not overlap.
class TAreaByteStreamList : public platform::TObjectList<TAreaByteStream> {
 public:
  // Raises platform::Exception "TAreaByteStreamList access error" for an
  // index not below the count (or negative).
  TAreaByteStream* GetItem(int32_t index) const;
  // Index of the chunk that covers the address, or of the first chunk that
  // starts above it, as a binary search; *covers tells which.
  int32_t Locate(uint32_t address, bool* covers) const;
  // The chunk that covers the address, or null.
  TAreaByteStream* Find(uint32_t address) const;
  // Inserts a chunk before the first one that starts above it.
  TAreaByteStream* AddSorted(std::unique_ptr<TAreaByteStream> chunk);
};

// Reads an Intel HEX file (record types 0 to 5) into a sparse image. Readers
// never raise for bad input: a failed load returns false with the reader
// cleared. Not safe to share between threads.
class TFileHEX {
 public:
  TFileHEX();
  ~TFileHEX();
  TFileHEX(const TFileHEX&) = delete;
  TFileHEX& operator=(const TFileHEX&) = delete;

  // The whole file must consist of valid records and hold an end record; lines
  // end in LF, CR LF or CR.
  bool LoadFromFile(const std::string& fileName);
  // The same over the file's text held in memory.
  bool LoadFromText(std::string_view text);
  // The image byte at the address, 0xFF where nothing was written. Raises
  // "TFileHex GetItem read error, idx= <address in decimal>" on a failure.
  uint8_t GetItem(uint32_t address) const;
  // Stores an image byte, creating its chunk when needed. Raises
  // "TFileHex SetItem write error" on a failure.
  void SetItem(uint32_t address, uint8_t value);
  // count image bytes from the address on (wrapping past 0xFFFFFFFF), 0xFF
  // where nothing was written.
  void ReadImage(uint32_t address, uint8_t* dest, uint32_t count) const;
  // Empties the image and forgets the file name and the record state.
  void Clear();

  const std::string& FileName() const { return FFileName; }
  uint32_t BaseAddress() const { return FBaseAddress; }
  uint32_t StartLinear() const { return FStartLinear; }
  bool EndSeen() const { return FEndSeen; }
  uint32_t ChunkSize() const { return FChunkSize; }
  const TAreaByteStreamList& Chunks() const { return FChunks; }
  // The most chunks an image may have (4096 by default: 256 MB); an image
  // that needs more fails to load.
  int32_t ChunkLimit() const { return FChunkLimit; }
  void SetChunkLimit(int32_t limit) { FChunkLimit = limit; }
  // True after a load that failed because the file's addresses span more
  // chunks than the limit allows (the file itself may be valid).
  bool SpanTooLarge() const { return FSpanTooLarge; }
  // True when a data record wrote at least one byte in [first, last].
  bool HoldsDataIn(uint32_t first, uint32_t last) const;
  // Why the last load failed, empty after one that succeeded: the line (from
  // 1) and what is wrong there ("line 3: the checksum is 0x12 where the
  // record's bytes need 0x34"), or what is wrong with the file as a whole.
  const std::string& Error() const { return FError; }

 private:
  bool Parse(std::string_view text);
  bool LineFault(std::string_view line, const uint8_t* pairs);
  bool ApplyRecord(const uint8_t* pairs, uint8_t length, uint8_t type, uint16_t offset);
  void StoreData(uint32_t address, const uint8_t* data, uint32_t count);
  TAreaByteStream* ChunkFor(uint32_t address);

  std::string FFileName;
  uint32_t FBaseAddress = 0;
  TAreaByteStreamList FChunks;
  uint32_t FChunkSize = 0x10000;
  uint32_t FStartLinear = 0;
  bool FEndSeen = false;
  int32_t FChunkLimit = 4096;
  bool FSpanTooLarge = false;
  // The address runs data records wrote (first, last), adjacent records merged.
  std::vector<std::pair<uint32_t, uint32_t>> FWritten;
  mutable int32_t FLastChunk = -1;  // index of the chunk the last access used
  uint64_t FLine = 0;               // lines parsed by the load that runs
  std::string FError;
};

// Loads an Intel HEX file into a processor part: every area is allocated, the
// areas whose name holds "FIRMWARE" (any case) take the image over their
// address range and the others end up cleared; the firmware structure is then
// decoded from the last firmware area that holds the part's structure address
// (packed form, or word-spread for processor ids 0x88 and 0x89). A structure
// that does not fit its area, or no such area, leaves the structure as it was.
// False (every area cleared) when the file cannot be read; never raises.
bool LoadProcessorHex(TProcessor& part, TFileHEX& reader, const std::string& fileName);
// The same with a reader of its own.
bool LoadProcessorHex(TProcessor& part, const std::string& fileName);
// Decodes the structure at the address from an area's image; false (the
// structure unchanged) when it does not lie wholly inside the area.
bool DecodeStructure(TArea& area, uint32_t address, uint8_t littleEndian, TStructure& structure);
// Installs LoadProcessorHex as TProcessor::HexLoader.
void InstallHexLoader();

}  // namespace ostrel
