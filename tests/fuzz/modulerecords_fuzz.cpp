// libFuzzer target: the decoders of the module records a panel and a site
// hand over (container entries, version, module and network records) over
// any bytes, with every count and entry size the first byte picks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "kestrel/core/modulerecords.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  const int32_t count = size > 0 ? int32_t(data[0]) : 0;
  for (const kestrel::TContainerEntry& e : kestrel::DecodeSerialContainer(bytes, count)) {
    if (e.Serial.size() > 8 || e.ModuleText.size() > 21 || e.ModuleLabel.size() > 16) std::abort();
  }
  if (kestrel::DecodeVersionRecords(bytes).size() != size / kestrel::kVersionRecordSize) std::abort();
  for (const kestrel::TModuleRecord& r : kestrel::DecodeModuleRecords(bytes))
    if (r.Serial.size() != 8) std::abort();
  const size_t entrySize = size > 1 ? size_t(data[1]) : 0;
  const auto modules = kestrel::DecodeNetworkModules(bytes, entrySize);
  if (entrySize >= kestrel::kNetworkModuleMinSize && modules.size() != size / entrySize) std::abort();
  return 0;
}
