#include "ostrel/firmware/audioparser.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "platform/files.h"
#include "platform/filestream.h"
#include "platform/sysutils.h"

namespace ostrel {

namespace {

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameName4(const char* a, std::string_view b) {
  if (b.size() != 4) return false;
  for (int i = 0; i < 4; ++i)
    if (Upper(a[i]) != Upper(b[static_cast<size_t>(i)])) return false;
  return true;
}

uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}


}  // namespace

TAudioFileParser::~TAudioFileParser() { ClearChunks(); }

void TAudioFileParser::SetFileName(const std::string& fileName) {
  if (fileName == FFileName) return;
  ClearChunks();
  FFileName = fileName;
  const std::string ext = platform::UpperCase(platform::ExtractFileExt(fileName));
  FKind = ext == ".WAV" ? afkWAV : ext == ".BIN" ? afkBIN : afkOther;
}

int32_t TAudioFileParser::GetChunkCount() const { return static_cast<int32_t>(FChunks.size()); }

TChunk* TAudioFileParser::GetChunk(int32_t index) const {
  if (index < 0 || index >= GetChunkCount()) return nullptr;
  return FChunks[static_cast<size_t>(index)].get();
}

void TAudioFileParser::ClearChunks() { FChunks.clear(); }

TChunk* TAudioFileParser::FindChunk(std::string_view name) const {
  for (const auto& chunk : FChunks)
    if (SameName4(chunk->Name.data(), name)) return chunk.get();
  return nullptr;
}

TChunk* TAudioFileParser::FindDataChunk() const {
  for (const auto& chunk : FChunks)
    if (platform::UpperCase(chunk->FNameText) == "DATA") return chunk.get();
  return nullptr;
}

TChunk* TAudioFileParser::FindBinDataChunk() const {
  for (const auto& chunk : FChunks)
    if (platform::UpperCase(chunk->FNameText) == "BINDATA") return chunk.get();
  return nullptr;
}

void TAudioFileParser::Reset() {
  ClearChunks();
  FData.clear();
  FDataPosition = 0;
  FStream.reset();
  FPacketCount = 0;
  FUsedPackets = 0;
  FChecksum = 0;
  FBuffer.clear();
  FBufferStart = -1;
}

bool TAudioFileParser::ReadWAV(platform::TStream& stream) {
  uint8_t head[12];
  stream.SetPosition(0);
  const int64_t size = stream.Size();
  if (!platform::ReadFully(stream, head, sizeof head)) return false;
  if (!SameName4(reinterpret_cast<const char*>(head), "RIFF") ||
      !SameName4(reinterpret_cast<const char*>(head + 8), "WAVE"))
    return false;
  int64_t position = sizeof head;
  while (position < size) {
    uint8_t header[8];
    if (size - position < 8 || !platform::ReadFully(stream, header, sizeof header)) return false;
    position += 8;
    const uint32_t chunkSize = Le32(header + 4);
    if (chunkSize > size - position) return false;
    auto chunk = std::make_unique<TChunk>();
    std::memcpy(chunk->Name.data(), header, 4);
    chunk->Size = chunkSize;
    chunk->FNameText.assign(reinterpret_cast<const char*>(header), 4);
    chunk->Data.resize(chunkSize);
    if (chunkSize > 0 && !platform::ReadFully(stream, chunk->Data.data(), chunkSize)) return false;
    FDataPosition = position;
    position += chunkSize;
    const bool isData = platform::UpperCase(chunk->FNameText) == "DATA";
    FChunks.push_back(std::move(chunk));
    if (isData) {
      FData = FChunks.back()->Data;
      return true;
    }
  }
  return false;
}

bool TAudioFileParser::ParseWAVStream(platform::TStream& stream) {
  Reset();
  try {
    if (ReadWAV(stream)) return true;
  } catch (const std::exception&) {
  }
  Reset();
  return false;
}

bool TAudioFileParser::ParseWAV() {
  Reset();
  try {
    platform::TFileStream file(FFileName, platform::fmOpenRead | platform::fmShareDenyWrite);
    if (ReadWAV(file)) return true;
  } catch (const std::exception&) {
  }
  Reset();
  return false;
}

int64_t TAudioFileParser::BINSize() { return FStream ? std::min(FStream->Size(), kMaxBINSize) : 0; }

bool TAudioFileParser::FillBuffer(int64_t position) {
  if (!FStream || position < 0) return false;
  if (FBufferStart >= 0 && position >= FBufferStart && position < FBufferStart + static_cast<int64_t>(FBuffer.size()))
    return true;
  FBuffer.resize(kBufferSize);
  FStream->SetPosition(position);
  const int32_t n = FStream->Read(FBuffer.data(), kBufferSize);
  if (n <= 0) {
    FBuffer.clear();
    FBufferStart = -1;
    return false;
  }
  FBuffer.resize(static_cast<size_t>(n));
  FBufferStart = position;
  return true;
}

uint8_t TAudioFileParser::ReadByteAt(int64_t position) {
  try {
    if (!FillBuffer(position)) return 0xFF;
    return FBuffer[static_cast<size_t>(position - FBufferStart)];
  } catch (const std::exception&) {
    return 0xFF;
  }
}

uint16_t TAudioFileParser::ComputeChecksum() {
  uint16_t sum = 0;
  if (FStream) {
    const int64_t size = BINSize();
    for (int64_t at = 0; at < size;) {
      if (!FillBuffer(at)) break;
      const int64_t end = std::min(size, FBufferStart + static_cast<int64_t>(FBuffer.size()));
      for (; at < end; ++at) sum = static_cast<uint16_t>(sum + FBuffer[static_cast<size_t>(at - FBufferStart)]);
    }
  }
  FChecksum = sum;
  return sum;
}

bool TAudioFileParser::ReadBIN() {
  const int64_t size = BINSize();
  auto chunk = std::make_unique<TChunk>();
  chunk->FNameText = "BINDATA";
  chunk->Size = static_cast<uint32_t>(size);
  FDataPosition = 0;
  FPacketCount = static_cast<int32_t>(size / kPacketSize + (size % kPacketSize ? 1 : 0));
  for (int64_t packet = 0; packet < size; packet += kPacketSize) {
    const int64_t end = std::min(size, packet + kPacketSize);
    bool used = false;
    for (int64_t at = packet; at < end; ++at) {
      if (!FillBuffer(at)) return false;
      if (FBuffer[static_cast<size_t>(at - FBufferStart)] != 0xFF) {
        used = true;
        break;
      }
    }
    if (used) ++FUsedPackets;
  }
  FChunks.push_back(std::move(chunk));
  ComputeChecksum();
  return true;
}

bool TAudioFileParser::ParseBINStream(std::unique_ptr<platform::TStream> stream) {
  Reset();
  if (!stream) return false;
  try {
    FStream = std::move(stream);
    if (ReadBIN()) return true;
  } catch (const std::exception&) {
  }
  Reset();
  return false;
}

bool TAudioFileParser::ParseBIN() {
  Reset();
  try {
    return ParseBINStream(
        std::make_unique<platform::TFileStream>(FFileName, platform::fmOpenRead | platform::fmShareDenyWrite));
  } catch (const std::exception&) {
  }
  Reset();
  return false;
}

}  // namespace ostrel
