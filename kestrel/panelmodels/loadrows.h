// Shared by the loaders of the panel models: reading the rows of an item
// set and decoding the 10-byte schedule windows.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

#include "kestrel/panelmodels/encodings.h"
#include "kestrel/panelmodels/panelmodel.h"

namespace kestrel::loadrows {

// Reads items 1 to the set's size and hands each item its row; nothing
// changes when the read gives no pairs.
template <typename Item, typename Apply>
void LoadRows(THalvardPanel_Ts& model, platform::TCriticalSection& lock,
              std::vector<std::unique_ptr<Item>>& set, std::string_view descriptor, int32_t count, Apply apply) {
  std::lock_guard<platform::TCriticalSection> guard(lock);
  const int32_t pairs = model.ReadMapItems(descriptor, 1, count);
  if (pairs == 0) return;
  for (int32_t i = 1; i <= count && i <= int32_t(set.size()); ++i) {
    if (!set[size_t(i - 1)]) continue;
    uint8_t row[MapMaxPairs] = {};
    for (int32_t p = 0; p < pairs && p < int32_t(MapMaxPairs); ++p) row[p] = model.ReadCell(i, p);
    apply(*set[size_t(i - 1)], std::span<const uint8_t>(row, size_t(pairs)));
  }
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
