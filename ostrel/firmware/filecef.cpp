#include "ostrel/firmware/filecef.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "platform/filestream.h"

namespace ostrel {

namespace {

constexpr uint8_t kHeaderMarker = 0x33;
constexpr uint8_t kHeaderMarker2 = 0xAB;
constexpr uint8_t kAddressMarker = 0x59;
constexpr uint8_t kAddressMarker2 = 0x2E;
constexpr int kPayloadBytes = 16;

uint32_t Be24(const TFileCEF::TRecord& r, int at) {
  return (static_cast<uint32_t>(r[at]) << 16) | (static_cast<uint32_t>(r[at + 1]) << 8) | r[at + 2];
}

bool IsHeader(const TFileCEF::TRecord& r) { return r[1] == kHeaderMarker && r[15] == kHeaderMarker2; }

bool LoadBytes(platform::TMemoryStream& data, std::string_view bytes) {
  data.Clear();
  if (bytes.empty()) return true;
  data.SetSize(static_cast<int64_t>(bytes.size()));
  std::memcpy(data.Memory(), bytes.data(), bytes.size());
  data.SetPosition(0);
  return true;
}

}  // namespace

void TFileCEF::Clear() {
  Sections.Clear();
  FData.Clear();
}

bool TFileCEF::ReadRecord(TRecord& record, int64_t index) {
  if (index < 0 || index > (FData.Size() - kRecordSize) / kRecordSize || FData.Size() < kRecordSize) return false;
  const int64_t at = index * kRecordSize;
  FData.SetPosition(at + kRecordSize);
  std::memcpy(record.data(), FData.Memory() + at, kRecordSize);
  return record[0] == ';' && record[18] == 0x0D && record[19] == 0x0A;
}

bool TFileCEF::AddHeaderSection(const TRecord& record) {
  if (!IsHeader(record)) return false;
  auto section = std::make_unique<TSectionCEF>();
  section->HeaderByte2 = record[2];
  section->EncryptionId = record[3];
  section->HeaderByte4 = record[4];
  section->RecordCount = Be24(record, 8);
  section->HeaderByte11 = record[11];
  section->Version.SetValue(record[12], record[13], record[14]);
  section->FamilyCode = record[16];
  section->ProductCode = record[17];
  Sections.Add(std::move(section));
  return true;
}

bool TFileCEF::ParseHeader() {
  Sections.Clear();
  TRecord record{};
  return ReadRecord(record, 0) && AddHeaderSection(record);
}

bool TFileCEF::ParseAll() {
  Sections.Clear();
  TRecord record{};
  int64_t index = 0;
  uint32_t position = 0;
  do {
    if (!ReadRecord(record, index)) return false;
    if (position == 0) {
      // A section counts at least its own header record.
      if (!AddHeaderSection(record) || Sections.Last()->RecordCount == 0) return false;
    } else if (position == 1) {
      if (record[1] != kAddressMarker || record[17] != kAddressMarker2 ||
          std::memcmp(record.data() + 8, kAddressConstant.data(), kAddressConstant.size()) != 0)
        return false;
      TSectionCEF& section = *Sections.Last();
      TAreaFirmware& area = section.Firmware;
      area.StartAddress = Be24(record, 2);
      area.EndAddress = Be24(record, 5);
      // The whole range (24-bit addresses: at most 16 MiB), 0xFF where no
      // payload record reaches.
      area.Allocate();
    } else {
      TAreaFirmware& area = Sections.Last()->Firmware;
      const int64_t base = static_cast<int64_t>(kPayloadBytes) * (position - 2);
      // Bytes past the section's range have no place in the image.
      for (int i = 0; i < kPayloadBytes; ++i)
        if (base + i < area.Image.Size()) area.SetMemory(static_cast<int32_t>(base + i), record[2 + i]);
    }
    ++index;
    ++position;
    if (position == Sections.Last()->RecordCount) position = 0;
  } while (index * kRecordSize < FData.Size() - 1);
  return true;
}

bool TFileCEF::LoadHeader(const std::string& fileName) {
  try {
    Clear();
    // The first record is all a header needs: a file of any size costs 20 bytes.
    TRecord first{};
    int32_t got = 0;
    {
      platform::TFileStream file(fileName, platform::fmOpenRead | platform::fmShareDenyWrite);
      while (got < kRecordSize) {
        const int32_t n = file.Read(first.data() + got, kRecordSize - got);
        if (n <= 0) break;
        got += n;
      }
    }
    if (LoadBytes(FData, std::string_view(reinterpret_cast<const char*>(first.data()), size_t(got))) &&
        ParseHeader())
      return true;
  } catch (const std::exception&) {
  }
  Clear();
  return false;
}

bool TFileCEF::LoadHeaderFromString(std::string_view bytes) {
  try {
    Clear();
    if (LoadBytes(FData, bytes) && ParseHeader()) return true;
  } catch (const std::exception&) {
  }
  Clear();
  return false;
}

bool TFileCEF::LoadFromFile(const std::string& fileName) {
  try {
    Clear();
    FData.LoadFromFile(fileName);
    if (ParseAll()) return true;
  } catch (const std::exception&) {
  }
  Clear();
  return false;
}

bool TFileCEF::LoadFromString(std::string_view bytes) {
  try {
    Clear();
    if (LoadBytes(FData, bytes) && ParseAll()) return true;
  } catch (const std::exception&) {
  }
  Clear();
  return false;
}

}  // namespace ostrel
