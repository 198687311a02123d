#include "kestrel/core/productfields.h"

namespace kestrel {

const char* BusName(uint8_t busType) {
  switch (busType) {
    case kBusHalvard: return "Bus Halvard";
    case kBusAccess: return "Bus Access";
    default: return "No Bus";
  }
}

uint8_t& ModuleByte(ostrel::TProductInfo& p, int n) {
  switch (n) {
    case 1: return p.ModuleByte;
    case 2: return p.ModuleByte2;
    case 3: return p.NotRegistered;
    case 4: return p.ModuleStatus;
    default: return p.StatusBits;
  }
}

ostrel::TProcessorInfo& FirstProcessor(ostrel::TProductInfo& p) {
  if (p.Processors.Count() == 0) p.Processors.Add(std::make_unique<ostrel::TProcessorInfo>());
  return *p.Processors.Items(0);
}

int CompareVersion(const ostrel::TProductInfo& p, uint8_t major, uint8_t minor, uint8_t build) {
  uint8_t a = 0, b = 0, c = 0;
  if (p.Processors.Count() > 0) {
    const ostrel::TProcessorInfo* cpu = p.Processors.Items(0);
    a = cpu->VersionMajor;
    b = cpu->VersionMinor;
    c = cpu->VersionBuild;
  }
  const uint32_t have = (uint32_t(a) << 16) | (uint32_t(b) << 8) | c;
  const uint32_t want = (uint32_t(major) << 16) | (uint32_t(minor) << 8) | build;
  return have < want ? -1 : have > want ? 1 : 0;
}

}  // namespace kestrel
