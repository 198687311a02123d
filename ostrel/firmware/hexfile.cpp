#include "ostrel/firmware/hexfile.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <string>

#include "platform/exception.h"
#include "platform/filestream.h"
#include "platform/streams.h"
#include "platform/sysutils.h"

namespace ostrel {

namespace {

constexpr uint8_t kNotHex = 0xFF;

constexpr std::array<uint8_t, 256> MakeNibbles() {
  std::array<uint8_t, 256> t{};
  for (auto& v : t) v = kNotHex;
  for (int c = '0'; c <= '9'; ++c) t[static_cast<size_t>(c)] = static_cast<uint8_t>(c - '0');
  for (int c = 'A'; c <= 'F'; ++c) t[static_cast<size_t>(c)] = static_cast<uint8_t>(c - 'A' + 10);
  for (int c = 'a'; c <= 'f'; ++c) t[static_cast<size_t>(c)] = static_cast<uint8_t>(c - 'a' + 10);
  return t;
}

constexpr std::array<uint8_t, 256> kNibbles = MakeNibbles();

inline uint8_t Nibble(char c) { return kNibbles[static_cast<uint8_t>(c)]; }

// The smallest record line: ':', length, address, type, checksum.
constexpr size_t kMinLine = 11;
// Pairs of a record: length, two address bytes, type, data, checksum.
constexpr size_t kMaxPairs = 4 + 255 + 1;

// Decodes the pairs of a record line into pairs[]; false for a malformed line.
// On success pairs[0] is the length and the line's pairs sum to 0.
bool DecodeLine(std::string_view line, uint8_t* pairs) {
  if (line.size() < kMinLine || line[0] != ':') return false;
  if (!HexByte(line[1], line[2], pairs[0])) return false;
  const size_t count = 5 + static_cast<size_t>(pairs[0]);
  if (line.size() < 1 + 2 * count) return false;
  uint8_t sum = pairs[0];
  const char* p = line.data() + 3;
  for (size_t i = 1; i < count; ++i, p += 2) {
    const uint8_t hi = Nibble(p[0]);
    const uint8_t lo = Nibble(p[1]);
    if ((hi | lo) & 0xF0) return false;
    pairs[i] = static_cast<uint8_t>(hi << 4 | lo);
    sum = static_cast<uint8_t>(sum + pairs[i]);
  }
  return sum == 0;
}

// Data bytes an address (2) or start (4) record needs.
size_t ValueBytes(uint8_t type) {
  switch (type) {
    case hrExtendedSegmentAddress:
    case hrExtendedLinearAddress:
      return 2;
    case hrStartSegmentAddress:
    case hrStartLinearAddress:
      return 4;
    default:
      return 0;
  }
}

bool NameHoldsFirmware(const TArea& area) {
  return platform::UpperCase(area.Name.str()).find("FIRMWARE") != std::string::npos;
}

// The area's image when it is a firmware area allocated over its whole range.
uint8_t* FirmwareImage(TArea& area) {
  auto* fw = dynamic_cast<TAreaFirmware*>(&area);
  if (!fw || fw->Image.Size() != area.RangeSize() || area.RangeSize() <= 0) return nullptr;
  return fw->Image.Memory();
}

void ClearAreas(TProcessor& part) {
  for (TArea* area : part) {
    try {
      area->Clear();
    } catch (const std::exception&) {
    }
  }
}

}  // namespace

bool HexByte(char high, char low, uint8_t& value) {
  const uint8_t hi = Nibble(high);
  const uint8_t lo = Nibble(low);
  if ((hi | lo) & 0xF0) return false;
  value = static_cast<uint8_t>(hi << 4 | lo);
  return true;
}

// ---- THexRecord ---------------------------------------------------------------

void THexRecord::Clear() {
  FLength = 0;
  FAddress = 0;
  FType = 0;
  FData.clear();
  FChecksum = 0;
  FAbsolute = 0;
}

bool THexRecord::Parse(std::string_view line) {
  Clear();
  uint8_t pairs[kMaxPairs];
  if (!DecodeLine(line, pairs)) return false;
  const uint8_t length = pairs[0];
  if (length < ValueBytes(pairs[3])) return false;
  FLength = length;
  FAddress = static_cast<uint16_t>(pairs[1] << 8 | pairs[2]);
  FType = pairs[3];
  FData.assign(pairs + 4, pairs + 4 + length);
  FChecksum = pairs[4 + length];
  return true;
}

// ---- TAreaByteStream, TAreaByteStreamList -------------------------------------

TAreaByteStream::TAreaByteStream(uint32_t start, uint32_t size)
    : TByteStream(static_cast<int64_t>(size)), FStart(start), FEnd(start + size - 1) {
  Fill(0xFF);
}

TAreaByteStream* TAreaByteStreamList::GetItem(int32_t index) const {
  if (index < 0 || index >= Count()) throw platform::Exception("TAreaByteStreamList access error");
  return Items(index);
}

int32_t TAreaByteStreamList::Locate(uint32_t address, bool* covers) const {
  int32_t lo = 0;
  int32_t hi = Count();
  // First chunk whose end is not below the address.
  while (lo < hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    if (Items(mid)->FEnd < address)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (covers) *covers = lo < Count() && Items(lo)->FStart <= address;
  return lo;
}

TAreaByteStream* TAreaByteStreamList::Find(uint32_t address) const {
  bool covers = false;
  const int32_t i = Locate(address, &covers);
  return covers ? Items(i) : nullptr;
}

TAreaByteStream* TAreaByteStreamList::AddSorted(std::unique_ptr<TAreaByteStream> chunk) {
  TAreaByteStream* p = chunk.get();
  const int32_t i = Locate(p->FStart, nullptr);
  Insert(i, std::move(chunk));
  return p;
}

// ---- TFileHEX -----------------------------------------------------------------

TFileHEX::TFileHEX() = default;

TFileHEX::~TFileHEX() { Clear(); }

void TFileHEX::Clear() {
  FChunks.Clear();
  FLastChunk = -1;
  FFileName.clear();
  FBaseAddress = 0;
  FStartLinear = 0;
  FEndSeen = false;
  FWritten.clear();
}

bool TFileHEX::HoldsDataIn(uint32_t first, uint32_t last) const {
  for (const auto& [from, to] : FWritten)
    if (from <= last && first <= to) return true;
  return false;
}

bool TFileHEX::LoadFromFile(const std::string& fileName) {
  FSpanTooLarge = false;
  Clear();
  FLine = 0;
  FError.clear();
  // The text of an image is about three times its size: it is read in blocks
  // and parsed up to the last whole line of each, never held whole.
  constexpr int32_t kBlock = 1 << 20;
  std::string text;
  bool any = false;
  try {
    platform::TFileStream file(fileName, platform::fmOpenRead);
    for (;;) {
      const size_t carry = text.size();
      text.resize(carry + kBlock);
      const int32_t n = file.Read(text.data() + carry, kBlock);
      text.resize(carry + static_cast<size_t>(std::max(n, 0)));
      const bool atEnd = n <= 0;
      any = any || n > 0;
      size_t cut = text.size();
      if (!atEnd) {
        size_t last = text.find_last_of("\r\n");
        // A CR at the very end may still be followed by its LF.
        if (last != std::string::npos && last + 1 == text.size() && text[last] == '\r')
          last = last == 0 ? std::string::npos : text.find_last_of("\r\n", last - 1);
        cut = last == std::string::npos ? 0 : last + 1;
      }
      if (cut > 0 && !Parse(std::string_view(text.data(), cut))) {
        Clear();
        return false;
      }
      text.erase(0, cut);
      if (atEnd) break;
    }
  } catch (const std::exception& e) {
    if (FError.empty())
      FError = FSpanTooLarge ? platform::Format("line %u: the address lies past the reader's %d blocks of 64 KB",
                                                FLine, FChunkLimit)
                             : e.what();
    Clear();
    return false;
  }
  if (!any || !FEndSeen) {
    FError = any ? "the file ends without an end-of-file record (type 01)" : "the file is empty";
    Clear();
    return false;
  }
  FFileName = fileName;
  return true;
}

bool TFileHEX::LoadFromText(std::string_view text) {
  FSpanTooLarge = false;
  Clear();
  FLine = 0;
  FError.clear();
  try {
    if (text.empty()) {
      FError = "the file is empty";
    } else if (Parse(text)) {
      if (FEndSeen) return true;
      FError = "the file ends without an end-of-file record (type 01)";
    }
  } catch (const std::exception& e) {
    if (FError.empty())
      FError = FSpanTooLarge ? platform::Format("line %u: the address lies past the reader's %d blocks of 64 KB",
                                                FLine, FChunkLimit)
                             : e.what();
  }
  Clear();
  return false;
}

// Why a line failed, for Error(); always false.
bool TFileHEX::LineFault(std::string_view line, const uint8_t* pairs) {
  std::string why;
  if (line.empty()) {
    why = "the line is empty";
  } else if (line[0] != ':') {
    why = "the line does not begin with ':'";
  } else {
    // The first character that is no hexadecimal digit, within the record.
    size_t count = 0;  // pairs the record has, once its length is known
    uint8_t length = 0;
    if (line.size() >= 3 && HexByte(line[1], line[2], length)) count = 5 + size_t(length);
    const size_t limit = count ? std::min(line.size(), 1 + 2 * count) : std::min<size_t>(line.size(), 3);
    for (size_t i = 1; i < limit && why.empty(); ++i) {
      if (Nibble(line[i]) != kNotHex) continue;
      const unsigned char c = static_cast<unsigned char>(line[i]);
      why = c >= 0x20 && c < 0x7F ? platform::Format("character %u ('%s') is no hexadecimal digit", i + 1, std::string(1, char(c)))
                                  : platform::Format("character %u (byte 0x%.2X) is no hexadecimal digit", i + 1, c);
    }
    if (why.empty() && line.size() < kMinLine)
      why = platform::Format("the line has %u characters, a record at least %u", line.size(), kMinLine);
    else if (why.empty() && line.size() < 1 + 2 * count)
      why = platform::Format("the record's length byte announces %u data bytes, the line holds %u characters "
                             "where %u are needed",
                             unsigned(length), line.size(), 1 + 2 * count);
    else if (why.empty()) {
      uint8_t sum = 0;
      for (size_t i = 0; i + 1 < count; ++i) sum = static_cast<uint8_t>(sum + pairs[i]);
      why = platform::Format("the checksum is 0x%.2X where the record's bytes need 0x%.2X", pairs[count - 1],
                             static_cast<uint8_t>(0x100 - sum));
    }
  }
  FError = platform::Format("line %u: ", FLine) + why;
  return false;
}

bool TFileHEX::Parse(std::string_view text) {
  if (text.empty()) return false;  // a file without lines
  uint8_t pairs[kMaxPairs];
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = pos;
    while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
    const std::string_view line = text.substr(pos, end - pos);
    // One line end: LF, CR LF or CR.
    pos = end;
    if (pos < text.size() && text[pos] == '\r') {
      ++pos;
      if (pos < text.size() && text[pos] == '\n') ++pos;
    } else if (pos < text.size()) {
      ++pos;
    }
    ++FLine;
    if (!DecodeLine(line, pairs)) return LineFault(line, pairs);
    if (!ApplyRecord(pairs + 4, pairs[0], pairs[3], static_cast<uint16_t>(pairs[1] << 8 | pairs[2]))) {
      FError = pairs[3] > hrStartLinearAddress
                   ? platform::Format("line %u: the record type 0x%.2X is none of 00 to 05",
                                      FLine, pairs[3])
                   : platform::Format("line %u: a record of type 0x%.2X needs %u data bytes, this one has %u",
                                      FLine, pairs[3], ValueBytes(pairs[3]),
                                      unsigned(pairs[0]));
      return false;
    }
  }
  return true;
}

bool TFileHEX::ApplyRecord(const uint8_t* data, uint8_t length, uint8_t type, uint16_t offset) {
  if (length < ValueBytes(type)) return false;
  switch (type) {
    case hrData:
      StoreData(FBaseAddress + offset, data, length);
      return true;
    case hrEndOfFile:
      FEndSeen = true;
      return true;
    case hrExtendedSegmentAddress:
      FBaseAddress = static_cast<uint32_t>(data[0] << 8 | data[1]) << 4;
      return true;
    case hrExtendedLinearAddress:
      FBaseAddress = static_cast<uint32_t>(data[0] << 8 | data[1]) << 16;
      return true;
    case hrStartSegmentAddress:
    case hrStartLinearAddress:
      FStartLinear = static_cast<uint32_t>(data[0]) << 24 | static_cast<uint32_t>(data[1]) << 16 |
                     static_cast<uint32_t>(data[2]) << 8 | data[3];
      return true;
    default:
      return false;
  }
}

TAreaByteStream* TFileHEX::ChunkFor(uint32_t address) {
  if (FLastChunk >= 0 && FLastChunk < FChunks.Count()) {
    TAreaByteStream* c = FChunks.Items(FLastChunk);
    if (c->FStart <= address && address <= c->FEnd) return c;
  }
  bool covers = false;
  const int32_t i = FChunks.Locate(address, &covers);
  if (!covers) {
    if (FChunks.Count() >= FChunkLimit) {
      FSpanTooLarge = true;
      throw platform::EOutOfMemory("TFileHex chunk limit reached");
    }
    const uint32_t start = address - address % FChunkSize;
    FChunks.Insert(i, std::make_unique<TAreaByteStream>(start, FChunkSize));
  }
  FLastChunk = i;
  return FChunks.Items(i);
}

void TFileHEX::StoreData(uint32_t address, const uint8_t* data, uint32_t count) {
  while (count > 0) {
    TAreaByteStream* c = ChunkFor(address);
    const uint32_t offset = address - c->FStart;
    const uint32_t n = std::min<uint32_t>(count, c->FEnd - address + 1);
    std::memcpy(c->Memory() + offset, data, n);
    const uint32_t last = address + (n - 1);
    if (!FWritten.empty() && FWritten.back().second + 1 == address && FWritten.back().second < last)
      FWritten.back().second = last;
    else
      FWritten.emplace_back(address, last);
    data += n;
    count -= n;
    address += n;  // wraps past 0xFFFFFFFF
  }
}

uint8_t TFileHEX::GetItem(uint32_t address) const {
  try {
    if (FLastChunk >= 0 && FLastChunk < FChunks.Count()) {
      const TAreaByteStream* c = FChunks.Items(FLastChunk);
      if (c->FStart <= address && address <= c->FEnd) return c->Memory()[address - c->FStart];
    }
    bool covers = false;
    const int32_t i = FChunks.Locate(address, &covers);
    if (!covers) return 0xFF;
    FLastChunk = i;
    const TAreaByteStream* c = FChunks.Items(i);
    return c->Memory()[address - c->FStart];
  } catch (const std::exception&) {
    throw platform::Exception("TFileHex GetItem read error, idx= " + platform::IntToStr(address));
  }
}

void TFileHEX::SetItem(uint32_t address, uint8_t value) {
  try {
    StoreData(address, &value, 1);
  } catch (const std::exception&) {
    throw platform::Exception("TFileHex SetItem write error");
  }
}

void TFileHEX::ReadImage(uint32_t address, uint8_t* dest, uint32_t count) const {
  uint64_t left = count;
  while (left > 0) {
    bool covers = false;
    const int32_t i = FChunks.Locate(address, &covers);
    uint64_t n = 0;
    if (covers) {
      const TAreaByteStream* c = FChunks.Items(i);
      n = std::min<uint64_t>(left, static_cast<uint64_t>(c->FEnd) - address + 1);
      std::memcpy(dest, c->Memory() + (address - c->FStart), static_cast<size_t>(n));
    } else {
      const uint64_t next = i < FChunks.Count() ? FChunks.Items(i)->FStart : uint64_t{1} << 32;
      n = std::min<uint64_t>(left, next - address);
      std::memset(dest, 0xFF, static_cast<size_t>(n));
    }
    dest += n;
    left -= n;
    address = static_cast<uint32_t>(address + n);
  }
}

// ---- Processor image loading --------------------------------------------------

bool DecodeStructure(TArea& area, uint32_t address, uint8_t littleEndian, TStructure& structure) {
  const uint32_t start = area.StartAddress;
  const uint32_t end = area.EndAddress;
  if (address < start || address > end) return false;
  const auto fits = [&](uint32_t span) { return static_cast<uint64_t>(address) + span - 1 <= end; };
  if (!fits(1)) return false;
  const auto at = [&](uint32_t offset) { return area.GetData(address + offset); };
  const uint8_t id = at(0);
  const bool wordSpread = id == 0x88 || id == 0x89;
  if (!fits(wordSpread ? 19 : 16)) return false;
  structure.FProcessorID = id;
  if (wordSpread) {
    structure.FAttribute1 = at(2);
    structure.FAttribute2 = at(4);
    structure.FVersion.SetValue(at(6), at(8), at(10));
    structure.FStartAddress = static_cast<uint32_t>(at(14)) * 256 + at(12);
    structure.FEndAddress = static_cast<uint32_t>(at(18)) * 256 + at(16);
    structure.FTrailerWord = 0;
    return true;
  }
  structure.FAttribute1 = at(1);
  structure.FAttribute2 = at(2);
  structure.FVersion.SetValue(at(3), at(4), at(5));
  const auto number = [&](uint32_t offset, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) {
      const uint32_t b = at(offset + static_cast<uint32_t>(littleEndian ? bytes - 1 - i : i));
      v = v << 8 | b;
    }
    return v;
  };
  structure.FStartAddress = number(6, 4);
  structure.FEndAddress = number(10, 4);
  structure.FTrailerWord = static_cast<uint16_t>(number(14, 2));
  return true;
}

bool LoadProcessorHex(TProcessor& part, TFileHEX& reader, const std::string& fileName) {
  try {
    for (TArea* area : part) area->Allocate();
    if (!reader.LoadFromFile(fileName)) {
      ClearAreas(part);
      return false;
    }
    TArea* structureArea = nullptr;
    for (TArea* area : part) {
      if (!NameHoldsFirmware(*area) || area->EndAddress < area->StartAddress) {
        area->Clear();
        continue;
      }
      if (uint8_t* image = FirmwareImage(*area)) {
        reader.ReadImage(area->StartAddress, image, static_cast<uint32_t>(area->RangeSize()));
        area->Empty = 0;
      } else if (area->RangeSize() > 0) {
        const int64_t size = area->RangeSize();
        for (int64_t i = 0; i < size; ++i) {
          const uint32_t address = area->StartAddress + static_cast<uint32_t>(i);
          area->SetData(address, reader.GetItem(address));
        }
      }
      if (area->Empty) {
        area->Clear();
        continue;
      }
      if (area->StartAddress <= part.FStructureAddress && part.FStructureAddress <= area->EndAddress)
        structureArea = area;
    }
    if (structureArea) {
      TStructure decoded;
      decoded.Assign(part.FStructure);
      if (DecodeStructure(*structureArea, part.FStructureAddress, part.FLittleEndian, decoded))
        part.FStructure.Assign(decoded);
    }
    return true;
  } catch (const std::exception&) {
    reader.Clear();
    ClearAreas(part);
    return false;
  }
}

bool LoadProcessorHex(TProcessor& part, const std::string& fileName) {
  TFileHEX reader;
  return LoadProcessorHex(part, reader, fileName);
}

void InstallHexLoader() {
  TProcessor::HexLoader = [](TProcessor& part, const std::string& fileName) {
    return LoadProcessorHex(part, fileName);
  };
}

}  // namespace ostrel
