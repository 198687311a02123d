#include "kestrel/core/locate.h"

#include <algorithm>

#include "netmoor/stack/ip_string_parser.h"
#include "platform/sysutils.h"

namespace kestrel {

namespace {

const std::string& Empty() {
  static const std::string empty;
  return empty;
}

std::string RemoveAll(std::string text, const std::string& what) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at)) text.erase(at, what.size());
  return text;
}

}  // namespace

const std::string& TLocatedModuleRow::Column(int32_t column) const {
  switch (column) {
    case 0: return SiteName;
    case 1: return Address;
    case 2: return Port;
    case 3: return MAC;
    default: return Empty();
  }
}

bool LocatedModuleRows(std::string text, std::vector<TLocatedModuleRow>& rows) {
  rows.clear();
  text = RemoveAll(std::move(text), kLocateQueryText);
  // Bytes before the first reply belong to no module.
  const size_t first = text.find(netmoor::kIPModuleKeyword);
  if (first == std::string::npos) return false;
  text.erase(0, first);
  netmoor::TKvIPModuleStringList modules;
  if (!netmoor::TKvIPModuleStringParser().Parse(text, &modules)) return false;
  for (const auto& m : modules) {
    if (m->ModuleType == "NF34" || m->ModuleType == "NF53") continue;
    TLocatedModuleRow row;
    row.SiteName = m->SiteName;
    row.Address = m->IP;
    row.Port = m->PortNE;
    row.MAC = m->MACAddress;
    std::replace(row.MAC.begin(), row.MAC.end(), ' ', ':');
    rows.push_back(std::move(row));
  }
  return true;
}

std::string DetectedCountText(int32_t count) { return platform::Format("Detected: %d modules", count); }

void TLocateSort::Click(int32_t column) {
  if (column == Column)
    Descending = !Descending;
  else
    Column = column;
}

int32_t TLocateSort::Compare(const TLocatedModuleRow& a, const TLocatedModuleRow& b) const {
  const int32_t r = platform::CompareText(a.Column(Column), b.Column(Column));
  return Descending ? -r : r;
}

void TLocateSort::Sort(std::vector<TLocatedModuleRow>& rows) const {
  std::stable_sort(rows.begin(), rows.end(),
                   [this](const TLocatedModuleRow& a, const TLocatedModuleRow& b) { return Compare(a, b) < 0; });
}

}  // namespace kestrel
