// libFuzzer target: the settings file and the address entry's parser over any
// bytes. A settings file is read whole (its counts bounded, its passwords
// unscrambled); an address that parses reads back the same from its text.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "kestrel/core/config.h"
#include "kestrel/core/ipentry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  kestrel::TIPEntry entry;
  if (entry.Parse(bytes)) {
    for (int i = 0; i < 4; ++i)
      if (entry.Value(i) < 0 || entry.Value(i) > 255) std::abort();
    if (entry.Value(4) < 0 || entry.Value(4) > 65535) std::abort();
    kestrel::TIPEntry again;
    if (!again.Parse(entry.FullText()) || !again.SameValues(entry) || again.FullText() != entry.FullText())
      std::abort();
  } else if (!entry.FullText().empty()) {
    std::abort();
  }
  if (kestrel::UnscrambleConfigPassword(bytes).size() != size / 2) std::abort();

  static const std::string path = "/tmp/kestrel-settings-fuzz-" + std::to_string(::getpid());
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "[Corvane_Kestrel_Config]\nVersion=1\nRevision=0\n" << bytes;
  }
  kestrel::TConfig config(path, {});
  config.Load();
  if (config.PanelSN.size() > 255) std::abort();
  if (config.MSPorts.Size() > uint32_t(kestrel::kConfigMaxPortCount)) std::abort();
  if (config.IPList2.Count() > kestrel::kConfigMaxListCount) std::abort();
  ::unlink(path.c_str());
  return 0;
}
