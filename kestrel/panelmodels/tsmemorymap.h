// The Halvard Ts memory map: every named item field of the panel's
// programming memory with its descriptor, found by name without regard to
// case. The map is built on first use and only read afterwards.
//
// Some blocks of the map run into other fields when every item of their kind
// is expanded (zone labels over timers and option bits, zone reporting codes
// over timers, keyswitch disarming codes over the cold-start codes, the user
// records over timers, telephone and account numbers and the PGM bytes).
// CheckOverlaps lists every pair of fields that share bits at their
// capacities; WriteRefused says when a write would land in bits that another
// field owns, so that the panel model can refuse it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kestrel/panelmodels/mapdescriptor.h"

namespace kestrel {

// The item kind a field is numbered by, which fixes its capacity.
enum class TMapItemKind : uint8_t {
  Single,              // 1 item
  Zones,               // 96
  Keyswitches,         // 32
  PGMs,                // 3
  Doors,               // 32
  Users,               // 999
  Partitions,          // 8
  AccessLevels,        // 15
  Months,              // 12
  ReportingUsers,      // 99: the users with arming and disarming report codes
  SpecialReportCodes,  // 99
  KlxUsers001To256,    // 256
  KlxUsers257To999,    // 743
  KlxZonesEx,          // 96: zones 97 to 192 of the second zone block
  KlxModules,          // 254 bus modules
  KlxInputs,           // 16 hard-wired inputs
  KlxRemoteButtons,    // 64 remote-control buttons
};
int32_t MapItemCapacity(TMapItemKind kind);

struct TMapEntry {
  std::string Name;
  std::string Descriptor;
  TMapItemKind Kind = TMapItemKind::Single;
  TMapDescriptor Parsed;
  int32_t Capacity() const { return MapItemCapacity(Kind); }
};

enum class TMapOverlapKind : uint8_t {
  Alias,      // the same descriptor under two names
  Shared,     // two views of one setting (a byte and its bits, one record read two ways)
  Collision,  // two different settings in the same bits
};

struct TMapOverlap {
  std::string First;   // the field listed first in the map
  std::string Second;
  TMapOverlapKind Kind = TMapOverlapKind::Collision;
  uint32_t Address = 0;  // lowest shared address
  int32_t Bytes = 0;     // number of shared addresses
  // Collisions: the field whose bits these are (the one of smaller extent);
  // empty when both extend equally far and neither may write there.
  std::string Owner;
};

// One field of a map as it is built: name, descriptor text, item kind.
struct TMapRow {
  const char* Name;
  std::string Descriptor;
  TMapItemKind Kind;
};
// Names that read one setting in several ways (a byte and its bits, one
// record counted from two starting points); their shared bits are no collision.
using TMapFamilies = std::vector<std::vector<const char*>>;

class TTsMemoryMap {
 public:
  // The Halvard Ts map.
  TTsMemoryMap();
  // A map of the given fields (a later row of a name replaces the earlier).
  TTsMemoryMap(const std::vector<TMapRow>& rows, const TMapFamilies& families);
  ~TTsMemoryMap();
  TTsMemoryMap(const TTsMemoryMap&) = delete;
  TTsMemoryMap& operator=(const TTsMemoryMap&) = delete;

  int32_t Count() const { return int32_t(FEntries.size()); }
  const std::vector<TMapEntry>& Entries() const { return FEntries; }
  // The descriptor of a name (case-insensitive); empty when absent.
  std::string Lookup(std::string_view name) const;
  const TMapEntry* Find(std::string_view name) const;

  // Every pair of fields that share at least one bit when each is expanded
  // to its capacity, in map order.
  std::vector<TMapOverlap> CheckOverlaps() const;

  // Whether writing items first to last through this descriptor would change
  // bits that another field owns (a collision it does not own). A descriptor
  // that is no field of the map is never refused here.
  bool WriteRefused(const TMapDescriptor& descriptor, int32_t first, int32_t last) const;

 private:
  struct TAnalysis;
  void Add(std::string_view name, std::string descriptor, TMapItemKind kind);
  void Analyse(const TMapFamilies& families);

  std::vector<TMapEntry> FEntries;
  std::vector<int32_t> FFamily;  // entries of one family are views of one setting
  std::unique_ptr<TAnalysis> FAnalysis;
};

// The process-wide map.
const TTsMemoryMap& TsMemoryMap();

}  // namespace kestrel
