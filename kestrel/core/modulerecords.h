// The module records a panel and a site hand over: the panel's serial-number
// container (68-byte entries), its version records (14 bytes), its bus module
// records (17 bytes) and the entries of a site's network module list. Each
// decoder reads whole records only; a trailing piece shorter than a record is
// not a record and is left out.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "ostrel/firmware/cnmodules.h"

namespace kestrel {

inline constexpr size_t kContainerEntrySize = 68;
inline constexpr int32_t kContainerEntries = 255;
inline constexpr size_t kVersionRecordSize = 14;
inline constexpr size_t kModuleRecordSize = 17;
// The bytes of a network module list entry that are read (0 to 32).
inline constexpr size_t kNetworkModuleMinSize = 33;
// A whole network module list entry: a 4-byte header (zero), then the
// entry's fields in order without gaps, multi-byte values lowest byte first.
inline constexpr size_t kNetworkModuleEntrySize = 34;

// Four bytes, most significant first, as eight upper-case hexadecimal digits.
std::string SerialText(const uint8_t* bytes);
// A serial text that names no module: empty, "FFFFFFFF" or "00000000".
bool IsEmptySerial(const std::string& serial);

struct TContainerEntry {
  std::string Serial;
  std::array<uint8_t, 5> ModuleBytes{};  // module bytes 1 to 5
  uint16_t ModuleWord = 0;
  std::string ModuleText;
  std::string ModuleLabel;
};

struct TVersionRecord {
  std::string Serial;
  uint8_t Extra1 = 0, Extra2 = 0;
  uint8_t Ident1 = 0, Ident2 = 0;
  std::array<uint8_t, 6> Versions{};  // firmware, then the second version
};

struct TModuleRecord {
  uint8_t First = 0;
  std::string Serial;
  uint8_t Ident1 = 0, Ident2 = 0;
  std::array<uint8_t, 6> Versions{};
};

struct TNetworkModule {
  std::string Serial;
  uint8_t Ident1 = 0, Ident2 = 0;
  std::array<uint8_t, 6> Versions{};
  std::array<uint8_t, 3> SecondVersion{};
  bool Present = false;
  bool SecondKind = false;
  bool OnAccessBus = false;
};

// At most `count` entries of the container.
std::vector<TContainerEntry> DecodeSerialContainer(const std::vector<uint8_t>& bytes, int32_t count);
std::vector<TVersionRecord> DecodeVersionRecords(const std::vector<uint8_t>& bytes);
std::vector<TModuleRecord> DecodeModuleRecords(const std::vector<uint8_t>& bytes);
// Entries of entrySize bytes (at least kNetworkModuleMinSize; smaller gives none).
std::vector<TNetworkModule> DecodeNetworkModules(const std::vector<uint8_t>& bytes, size_t entrySize);
// The entries of a module list as kNetworkModuleEntrySize bytes each, in order.
std::vector<uint8_t> NetworkModuleEntries(ostrel::TCNModuleList& list);

}  // namespace kestrel
