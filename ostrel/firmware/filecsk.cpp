#include "ostrel/firmware/filecsk.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "ostrel/firmware/part.h"
#include "platform/files.h"
#include "platform/filestream.h"

namespace ostrel {

namespace {

// Reads count bytes at offset; false when they do not all lie in the stream.
bool ReadAt(platform::TStream& stream, int64_t offset, void* buffer, int64_t count) {
  const int64_t size = stream.Size();
  if (offset < 0 || count < 0 || offset > size || count > size - offset) return false;
  stream.SetPosition(offset);
  return platform::ReadFully(stream, buffer, count);
}

uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

bool Absent(uint16_t count) { return count == 0 || count == 0xFFFF; }

// The records' offset and count of a key; false when it is absent.
bool FindKey(platform::TStream& stream, uint8_t c0, uint8_t c1, uint8_t form, uint32_t& offset, uint16_t& count) {
  if (form == cskIndexed) {
    if (c0 < 0x20 || c1 < 0x20) return false;
    const int64_t number = (static_cast<int64_t>(c0) - 0x20) * 64 + (static_cast<int64_t>(c1) - 0x20);
    if (number >= kCSKIndexEntries) return false;
    uint8_t entry[6];
    if (!ReadAt(stream, kCSKHeaderSize + 6 * number, entry, sizeof entry)) return false;
    offset = Le32(entry);
    count = Le16(entry + 4);
    return !Absent(count);
  }
  if (form != cskListed) return false;
  const int64_t size = stream.Size();
  for (int64_t at = kCSKHeaderSize; size - at >= 8; at += 8) {
    uint8_t entry[8];
    if (!ReadAt(stream, at, entry, sizeof entry)) return false;
    if (entry[0] == 0 && entry[1] == 0) return false;
    if (entry[0] == c0 && entry[1] == c1) {
      offset = Le32(entry + 2);
      count = Le16(entry + 6);
      return offset != 0 && !Absent(count);
    }
  }
  return false;
}

std::string TextAt(const uint8_t* record, int at, int length) {
  return std::string(reinterpret_cast<const char*>(record + at), static_cast<size_t>(length));
}

// The version record of a CSK in a stream, by the header's form.
std::vector<uint8_t> VersionRecord(platform::TStream& stream) {
  uint8_t form = cskIndexed;
  if (!CSKDirectoryForm(stream, form)) return {};
  return CSKReadBlock(stream, "VS", "00", form, kCSKVersionReadLimit);
}

// Area areaIndex of the part as a CSK area, or null.
TAreaCSK* CSKArea(TSDCardCSK& part, int32_t areaIndex) {
  if (areaIndex < 0 || areaIndex >= part.Count()) return nullptr;
  return dynamic_cast<TAreaCSK*>(part.Items(areaIndex));
}

// Places the loaded image in the area; the version from the record for area 0.
bool TakeImage(TSDCardCSK& part, TAreaCSK& area, int32_t areaIndex, const std::vector<uint8_t>& record) {
  const int64_t size = area.Image.Size();
  area.Image.SetPosition(0);
  area.EndAddress = static_cast<uint32_t>(size - 1);
  area.Size = static_cast<int32_t>(size);
  area.Empty = 0;
  if (areaIndex == 0) {
    part.FVersion.SetValue(record[43], record[44], 0);
    part.FLoaded = true;
  }
  return true;
}

}  // namespace

uint8_t BcdToByte(uint8_t value) { return static_cast<uint8_t>((value & 0x0F) + (value >> 4) * 10); }

TStructCskHeader ParseCskHeader(const std::vector<uint8_t>& record) {
  uint8_t r[kCSKVersionRecordSize] = {};
  if (!record.empty()) std::memcpy(r, record.data(), std::min<size_t>(record.size(), sizeof r));
  TStructCskHeader h;
  h.Text1 = TextAt(r, 0, 4);
  h.Text2 = TextAt(r, 4, 32);
  h.Bytes36[0] = r[36];
  h.Bytes36[1] = r[37];
  h.Byte38 = r[38];
  h.Byte39 = r[39];
  h.Value40 = BcdToByte(r[40]);
  h.Value41 = BcdToByte(r[41]);
  h.Byte42 = r[42];
  h.VersionMajor = BcdToByte(r[43]);
  h.VersionMinor = BcdToByte(r[44]);
  h.Byte45 = r[45];
  h.Byte46 = r[46];
  h.Type = r[47];
  h.Text3 = TextAt(r, 48, 4);
  h.Text4 = TextAt(r, 52, 4);
  h.Value56 = BcdToByte(r[56]);
  h.Value57 = BcdToByte(r[57]);
  h.Byte58 = r[58];
  h.Text5 = TextAt(r, 59, 33);
  h.Text6 = TextAt(r, 92, 8);
  h.Text7 = TextAt(r, 100, 32);
  return h;
}

bool CSKDirectoryForm(platform::TStream& stream, uint8_t& form) {
  uint8_t header[kCSKHeaderSize];
  if (!ReadAt(stream, 0, header, sizeof header)) return false;
  form = std::all_of(std::begin(header), std::end(header), [](uint8_t b) { return b == 0; }) ? cskListed
                                                                                               : cskIndexed;
  return true;
}

std::vector<uint8_t> CSKReadBlock(platform::TStream& stream, std::string_view key, std::string_view subKey,
                                  uint8_t form, int64_t maxSize) {
  if (key.size() != 2 || subKey.size() != 2) return {};
  uint32_t offset = 0;
  uint16_t count = 0;
  if (!FindKey(stream, static_cast<uint8_t>(key[0]), static_cast<uint8_t>(key[1]), form, offset, count)) return {};
  for (int64_t i = 0; i < count; ++i) {
    uint8_t record[kCSKRecordSize];
    if (!ReadAt(stream, offset + kCSKRecordSize * i, record, sizeof record)) return {};
    // The second character of the sub-key is stored first.
    if (record[1] != static_cast<uint8_t>(subKey[0]) || record[0] != static_cast<uint8_t>(subKey[1])) continue;
    const int64_t length = std::min<int64_t>(Le32(record + 6), std::max<int64_t>(maxSize, 0));
    const int64_t at = Le32(record + 2);
    // The block must lie in the stream before anything is allocated for it.
    if (at + length > stream.Size()) return {};
    std::vector<uint8_t> block(static_cast<size_t>(length));
    if (!ReadAt(stream, at, block.data(), length)) return {};
    return block;
  }
  return {};
}

bool CSKReadDirectory(const std::string& fileName, std::string_view key, std::string_view subKey,
                      std::vector<uint8_t>& block, int64_t maxSize) {
  block.clear();
  try {
    platform::TFileStream file(fileName, platform::fmOpenRead | platform::fmShareDenyWrite);
    uint8_t form = cskIndexed;
    if (CSKDirectoryForm(file, form)) block = CSKReadBlock(file, key, subKey, form, maxSize);
    return true;
  } catch (const std::exception&) {
    block.clear();
    return false;
  }
}

// ---- TFileCSK ---------------------------------------------------------------

void TFileCSK::Clear() {
  FImage.Clear();
  FLoaded = false;
}

bool TFileCSK::LoadFromFile(const std::string& fileName) {
  try {
    Clear();
    FImage.LoadFromFile(fileName);
    FLoaded = true;
    return true;
  } catch (const std::exception&) {
    Clear();
    return false;
  }
}

bool TFileCSK::LoadFromString(std::string_view bytes) {
  try {
    Clear();
    if (!bytes.empty()) {
      FImage.SetSize(static_cast<int64_t>(bytes.size()));
      std::memcpy(FImage.Memory(), bytes.data(), bytes.size());
    }
    FLoaded = true;
    return true;
  } catch (const std::exception&) {
    Clear();
    return false;
  }
}

uint8_t TFileCSK::Form() {
  uint8_t form = cskIndexed;
  CSKDirectoryForm(FImage, form);
  return form;
}

std::vector<uint8_t> TFileCSK::ReadDirectory(std::string_view key, std::string_view subKey, int64_t maxSize) {
  try {
    return CSKReadBlock(FImage, key, subKey, Form(), maxSize);
  } catch (const std::exception&) {
    return {};
  }
}

bool TFileCSK::ReadHeader(uint8_t directoryKind, TStructCskHeader& header) {
  header = ParseCskHeader({});
  std::vector<uint8_t> record;
  try {
    record = CSKReadBlock(FImage, "VS", "00", directoryKind, kCSKVersionReadLimit);
  } catch (const std::exception&) {
    record.clear();
  }
  if (record.empty()) return false;
  header = ParseCskHeader(record);
  return true;
}

// ---- The SD-card part -------------------------------------------------------

bool LoadSDCardCSK(TSDCardCSK& part, const std::string& fileName, int32_t areaIndex) {
  try {
    TAreaCSK* area = CSKArea(part, areaIndex);
    if (!area) return false;
    std::vector<uint8_t> record;
    if (!CSKReadDirectory(fileName, "VS", "00", record, kCSKVersionReadLimit) ||
        static_cast<int64_t>(record.size()) < kCSKVersionMinimum)
      return false;
    if (platform::FileSize(fileName) > std::numeric_limits<int32_t>::max()) return false;
    try {
      area->Image.LoadFromFile(fileName);
    } catch (const std::exception&) {
      area->Clear();
      return false;
    }
    if (area->Image.Size() < 1) return false;
    return TakeImage(part, *area, areaIndex, record);
  } catch (const std::exception&) {
    return false;
  }
}

bool LoadSDCardCSKFromString(TSDCardCSK& part, std::string_view bytes, int32_t areaIndex) {
  try {
    TAreaCSK* area = CSKArea(part, areaIndex);
    if (!area || bytes.empty() || bytes.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
      return false;
    platform::TCustomMemoryStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
    const std::vector<uint8_t> record = VersionRecord(stream);
    if (static_cast<int64_t>(record.size()) < kCSKVersionMinimum) return false;
    area->Image.SetSize(static_cast<int64_t>(bytes.size()));
    std::memcpy(area->Image.Memory(), bytes.data(), bytes.size());
    return TakeImage(part, *area, areaIndex, record);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace ostrel
