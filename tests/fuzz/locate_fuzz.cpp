// libFuzzer target: any located-modules text and any echo-page answer. The
// rows never hold an excluded type or a blank in a MAC address, a row's texts
// come from the input, and an echo answer gives only a dotted IPv4 address.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "kestrel/core/locate.h"
#include "kestrel/core/publicaddress.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x10000) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const std::string& input : {text, "corvaneip!" + text, "corvaneip?" + text + "corvaneip?"}) {
    std::vector<kestrel::TLocatedModuleRow> rows;
    if (!kestrel::LocatedModuleRows(input, rows) && !rows.empty()) std::abort();
    for (const kestrel::TLocatedModuleRow& row : rows) {
      if (row.MAC.find(' ') != std::string::npos) std::abort();
      if (row.Address.size() > input.size() || row.SiteName.size() > input.size()) std::abort();
    }
    kestrel::TLocateSort sort;
    sort.Click(int32_t(size % 5));
    sort.Sort(rows);
    sort.Click(int32_t(size % 5));
    sort.Sort(rows);
  }
  std::string address;
  if (kestrel::ParseEchoAnswer(text, address) && !kestrel::IsDottedAddress(address)) std::abort();
  return 0;
}
