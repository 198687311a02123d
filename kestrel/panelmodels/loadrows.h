// Shared by the loaders of the panel models: reading the rows of an item
// set and decoding the 10-byte schedule windows.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

#include "kestrel/panelmodels/encodings.h"
#include "kestrel/panelmodels/panelmodel.h"

namespace kestrel::loadrows {

// Reads items first to last of a descriptor and hands item i's row to
// set[offset + i - 1]; false (nothing changed) when the read gives no pairs.
template <typename Item, typename Apply>
bool ApplyRows(THalvardPanel_Ts& model, std::vector<std::unique_ptr<Item>>& set, std::string_view descriptor,
               int32_t last, int32_t offset, Apply& apply) {
  const int32_t pairs = model.ReadMapItems(descriptor, 1, last);
  if (pairs == 0) return false;
  for (int32_t i = 1; i <= last && offset + i <= int32_t(set.size()); ++i) {
    if (!set[size_t(offset + i - 1)]) continue;
    uint8_t row[MapMaxPairs] = {};
    for (int32_t p = 0; p < pairs && p < int32_t(MapMaxPairs); ++p) row[p] = model.ReadCell(i, p);
    apply(*set[size_t(offset + i - 1)], std::span<const uint8_t>(row, size_t(pairs)));
  }
  return true;
}

// Reads items 1 to `count` of the named field and hands each item its row;
// a field in two blocks is read block by block. Nothing changes for a block
// whose read gives no pairs (nor for the second when the first gives none).
template <typename Item, typename Apply>
void LoadRows(THalvardPanel_Ts& model, platform::TCriticalSection& lock,
              std::vector<std::unique_ptr<Item>>& set, std::string_view name, int32_t count, Apply apply) {
  std::lock_guard<platform::TCriticalSection> guard(lock);
  const THalvardPanel_Ts::TFieldBlocks blocks = model.FieldBlocks(name);
  const int32_t inFirst = blocks.Split > 0 ? std::min(count, blocks.Split) : count;
  if (inFirst <= 0 || !ApplyRows(model, set, blocks.First, inFirst, 0, apply)) return;
  if (blocks.Split > 0 && count > blocks.Split)
    ApplyRows(model, set, blocks.Second, count - blocks.Split, blocks.Split, apply);
}

inline uint8_t Last(std::span<const uint8_t> row) { return row.back(); }

template <typename Set>
Set Bits(uint8_t byte) {
  return Set::FromByte(byte);
}

inline void LoadWindow(std::span<const uint8_t> row, TTime& startA, TTime& endA, uint8_t& daysA, TTime& startB, TTime& endB,
                uint8_t& daysB) {
  if (row.size() < 10) return;
  DecodeTimeOfDay(row[0], row[1], startA);
  DecodeTimeOfDay(row[2], row[3], endA);
  daysA = row[4];
  DecodeTimeOfDay(row[5], row[6], startB);
  DecodeTimeOfDay(row[7], row[8], endB);
  daysB = row[9];
}


}  // namespace kestrel::loadrows
