// The memory map of the Tarrant TQ7310 panel: name=value lines in table
// order, names ("Map_TQ7310_...") compared without regard to case. A value is
// "bytes stride address mask count" (bytes of one item, distance between
// items, address of the first, the bits that carry the value, item count),
// unlike the Halvard descriptors. No panel model reads it yet.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel {

class TTq7kMemoryMap {
 public:
  struct TEntry {
    std::string Name;
    std::string Value;
  };

  TTq7kMemoryMap();
  int32_t Count() const { return int32_t(FEntries.size()); }
  const std::vector<TEntry>& Entries() const { return FEntries; }
  // The value of a name; empty when absent.
  std::string Lookup(std::string_view name) const;

 private:
  // Replaces the value of a name already present, in place.
  void Set(const std::string& name, std::string value);

  std::vector<TEntry> FEntries;
};

const TTq7kMemoryMap& Tq7310MemoryMap();

}  // namespace kestrel
