#include "kestrel/core/modulerecords.h"

#include <cstdio>

namespace kestrel {

namespace {

// A short string stored in `capacity` bytes: its length byte, then at most
// capacity - 1 characters.
std::string StoredShortString(const uint8_t* at, size_t capacity) {
  const size_t length = std::min<size_t>(at[0], capacity - 1);
  return std::string(reinterpret_cast<const char*>(at + 1), length);
}

// A fixed character field, up to its first zero byte.
std::string FixedText(const uint8_t* at, size_t size) {
  size_t n = 0;
  while (n < size && at[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(at), n);
}

}  // namespace

std::string SerialText(const uint8_t* b) {
  char text[9];
  std::snprintf(text, sizeof text, "%.2X%.2X%.2X%.2X", b[0], b[1], b[2], b[3]);
  return text;
}

bool IsEmptySerial(const std::string& serial) {
  return serial.empty() || serial == "FFFFFFFF" || serial == "00000000";
}

std::vector<TContainerEntry> DecodeSerialContainer(const std::vector<uint8_t>& bytes, int32_t count) {
  std::vector<TContainerEntry> out;
  for (int32_t i = 0; i < count && size_t(i + 1) * kContainerEntrySize <= bytes.size(); ++i) {
    const uint8_t* e = bytes.data() + size_t(i) * kContainerEntrySize;
    TContainerEntry entry;
    entry.ModuleBytes[0] = e[0];
    entry.Serial = StoredShortString(e + 1, 9);
    entry.ModuleText = StoredShortString(e + 10, 22);
    entry.ModuleWord = uint16_t(e[32] | (e[33] << 8));
    entry.ModuleBytes[3] = e[44];
    entry.ModuleBytes[1] = e[46];
    entry.ModuleBytes[2] = e[47];
    entry.ModuleBytes[4] = e[48];
    entry.ModuleLabel = FixedText(e + 50, 16);
    out.push_back(std::move(entry));
  }
  return out;
}

std::vector<TVersionRecord> DecodeVersionRecords(const std::vector<uint8_t>& bytes) {
  std::vector<TVersionRecord> out;
  for (size_t at = 0; at + kVersionRecordSize <= bytes.size(); at += kVersionRecordSize) {
    const uint8_t* r = bytes.data() + at;
    TVersionRecord record;
    record.Serial = SerialText(r);
    record.Extra1 = r[4];
    record.Extra2 = r[5];
    record.Ident1 = r[6];
    record.Ident2 = r[7];
    for (size_t i = 0; i < 6; ++i) record.Versions[i] = r[8 + i];
    out.push_back(std::move(record));
  }
  return out;
}

std::vector<TModuleRecord> DecodeModuleRecords(const std::vector<uint8_t>& bytes) {
  std::vector<TModuleRecord> out;
  for (size_t at = 0; at + kModuleRecordSize <= bytes.size(); at += kModuleRecordSize) {
    const uint8_t* r = bytes.data() + at;
    TModuleRecord record;
    record.First = r[0];
    record.Serial = SerialText(r + 2);
    record.Ident1 = r[9];
    record.Ident2 = r[10];
    for (size_t i = 0; i < 6; ++i) record.Versions[i] = r[11 + i];
    out.push_back(std::move(record));
  }
  return out;
}

std::vector<TNetworkModule> DecodeNetworkModules(const std::vector<uint8_t>& bytes, size_t entrySize) {
  std::vector<TNetworkModule> out;
  if (entrySize < kNetworkModuleMinSize) return out;
  for (size_t at = 0; at + entrySize <= bytes.size(); at += entrySize) {
    const uint8_t* e = bytes.data() + at;
    TNetworkModule module;
    module.Serial = SerialText(e + 8);
    module.Ident1 = e[16];
    module.Ident2 = e[17];
    for (size_t i = 0; i < 6; ++i) module.Versions[i] = e[18 + i];
    for (size_t i = 0; i < 3; ++i) module.SecondVersion[i] = e[24 + i];
    module.Present = (e[31] & 1) != 0;
    module.SecondKind = (e[31] & 2) != 0;
    module.OnAccessBus = (e[32] & 1) != 0;
    out.push_back(std::move(module));
  }
  return out;
}

std::vector<uint8_t> NetworkModuleEntries(ostrel::TCNModuleList& list) {
  std::vector<uint8_t> out;
  const auto put = [&out](uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(value >> (8 * i)));
  };
  ostrel::TCNModuleInfo info;
  for (int32_t i = 0; list.GetItem(i, info); ++i) {
    put(0, 4);
    out.insert(out.end(), info.Identity.begin(), info.Identity.end());
    put(uint32_t(info.RecordNumber), 4);
    out.insert(out.end(), info.ModuleData.begin(), info.ModuleData.end());
    put(info.Flags, 4);
    put(info.Flags2, 2);
    put(info.Flags3, 1);
  }
  return out;
}

}  // namespace kestrel
