// Audio files given instead of an update file: a RIFF/WAVE file, whose chunks
// are read up to the data chunk, or a raw BIN image, which stays open and is
// read through a buffer as it is sent.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/streams.h"

namespace ostrel {

struct TChunk {
  std::array<char, 4> Name{};  // as read; all zero for the BIN chunk
  uint32_t Size = 0;
  std::vector<uint8_t> Data;  // WAV chunks only
  std::string FNameText;      // the 4 characters, or "BINDATA"
};

// TAudioFileParser.FKind values.
enum : uint8_t {
  afkOther = 0,
  afkWAV = 1,
  afkBIN = 2,
};

class TAudioFileParser {
 public:
  // A BIN file is read up to this many bytes; bytes beyond are ignored.
  static constexpr int64_t kMaxBINSize = 0x1E0000;
  static constexpr int32_t kPacketSize = 128;
  // Bytes the BIN reads take from the file at a time.
  static constexpr int32_t kBufferSize = 0x10000;

  TAudioFileParser() = default;
  virtual ~TAudioFileParser();
  TAudioFileParser(const TAudioFileParser&) = delete;
  TAudioFileParser& operator=(const TAudioFileParser&) = delete;

  // A new path clears the chunks, is stored and sets FKind from its
  // extension (".WAV" 1, ".BIN" 2, any case; otherwise 0). The same path
  // again changes nothing.
  virtual void SetFileName(const std::string& fileName);
  virtual int32_t GetChunkCount() const;
  // Null outside 0..Count-1.
  virtual TChunk* GetChunk(int32_t index) const;
  virtual void ClearChunks();
  // Reads FFileName as RIFF/WAVE; true when a "DATA" chunk was found, whose
  // bytes are then in FData. Chunks follow each other with no fill byte. A
  // file that cannot be opened, is not RIFF/WAVE, ends inside a chunk or has
  // no data chunk gives false and a cleared parser.
  virtual bool ParseWAV();
  // Opens FFileName as a BIN file, kept open as FStream; counts its packets,
  // the packets with a byte other than 0xFF and its checksum. False, with a
  // cleared parser, when the file cannot be opened or read.
  virtual bool ParseBIN();
  // The first chunk whose 4-character name equals name (any case); null when none.
  virtual TChunk* FindChunk(std::string_view name) const;

  // The same two parses over a stream (a BIN stream is kept as FStream).
  bool ParseWAVStream(platform::TStream& stream);
  bool ParseBINStream(std::unique_ptr<platform::TStream> stream);

  // First chunk whose name text, in upper case, is "DATA" / "BINDATA".
  TChunk* FindDataChunk() const;
  TChunk* FindBinDataChunk() const;
  int32_t GetDataSize() const { return static_cast<int32_t>(FData.size()); }
  // The byte at a file position of the BIN file, through the read buffer;
  // 0xFF outside the file or without an open file.
  uint8_t ReadByteAt(int64_t position);
  // 16-bit wrapping sum of the first min(size, kMaxBINSize) bytes of the BIN
  // file (0 without an open file); stored in FChecksum.
  uint16_t ComputeChecksum();

  std::string FFileName;
  std::vector<std::unique_ptr<TChunk>> FChunks;
  std::vector<uint8_t> FData;  // the data of the WAV data chunk
  int64_t FDataPosition = 0;   // file position of the data of the last chunk read
  uint8_t FKind = afkOther;
  std::unique_ptr<platform::TStream> FStream;  // the open BIN file
  int32_t FPacketCount = 0;
  int32_t FUsedPackets = 0;
  uint16_t FChecksum = 0;

 private:
  void Reset();
  bool ReadWAV(platform::TStream& stream);
  bool ReadBIN();
  // Fills the read buffer from position; false when nothing is there.
  bool FillBuffer(int64_t position);
  int64_t BINSize();

  std::vector<uint8_t> FBuffer;
  int64_t FBufferStart = -1;
};

}  // namespace ostrel
