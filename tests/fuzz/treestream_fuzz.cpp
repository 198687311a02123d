// libFuzzer target: the tree's node stream reader over any bytes. With bit 0
// of the first byte the rest follows a valid header (bit 1: version 1), so
// that the chunk readers are reached. A stream that loads must save, load
// and save again to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/gui/forms.h"
#include "platform/streams.h"
#include "treeview/stringtree.h"

namespace {

std::vector<uint8_t> Save(treeview::TBaseLatticeTree& tree) {
  platform::TMemoryStream s;
  tree.SaveToStream(s);
  return std::vector<uint8_t>(s.Memory(), s.Memory() + s.Size());
}

bool Load(treeview::TBaseLatticeTree& tree, const uint8_t* data, size_t size) {
  platform::TMemoryStream s;
  if (size) s.WriteBuffer(data, static_cast<int32_t>(size));
  s.SetPosition(0);
  try {
    tree.LoadFromStream(s);
  } catch (const treeview::ELatticeTreeError&) {
    return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    platform::gui::Application()->Initialize();
    return true;
  }();
  (void)started;
  std::vector<uint8_t> bytes;
  if (size > 0 && (data[0] & 1)) {
    uint16_t version = (data[0] & 2) ? 1 : 2;
    for (uint16_t u : {uint16_t(0x2045), uint16_t('V'), uint16_t('T'), version, uint16_t(0x20), uint16_t(0x2046)}) {
      bytes.push_back(static_cast<uint8_t>(u));
      bytes.push_back(static_cast<uint8_t>(u >> 8));
    }
    bytes.insert(bytes.end(), data + 1, data + size);
  } else {
    bytes.assign(data, data + size);
  }
  treeview::TLatticeStringTree first(nullptr);
  if (!Load(first, bytes.data(), bytes.size())) return 0;
  std::vector<uint8_t> saved = Save(first);
  treeview::TLatticeStringTree second(nullptr);
  if (!Load(second, saved.data(), saved.size())) std::abort();
  if (Save(second) != saved) std::abort();
  return 0;
}
