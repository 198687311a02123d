// Memory-map tables of the tests as the panel documentation gives them:
// N, S and the pairs, with runs a-b/m for consecutive addresses under one mask.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "kestrel/panelmodels/tsmemorymap.h"

namespace kestrel::maptest {

struct TRow {
  const char* Name;
  int N, S;
  const char* Pairs;
};

inline std::vector<std::pair<uint32_t, uint32_t>> ExpandPairs(const std::string& text) {
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find(", ", pos);
    if (end == std::string::npos) end = text.size();
    const std::string run = text.substr(pos, end - pos);
    const size_t slash = run.find('/');
    const std::string range = run.substr(0, slash);
    const uint32_t mask = uint32_t(std::stoul(run.substr(slash + 1)));
    const size_t dash = range.find('-');
    const uint32_t from = uint32_t(std::stoul(range.substr(0, dash)));
    const uint32_t to = dash == std::string::npos ? from : uint32_t(std::stoul(range.substr(dash + 1)));
    for (uint32_t a = from; a <= to; ++a) pairs.emplace_back(a, mask);
    pos = end + 2;
  }
  return pairs;
}

// The map holds the row's field with its pair count, stride, addresses and masks.
inline void ExpectRow(const TTsMemoryMap& map, const TRow& row) {
  const TMapEntry* entry = map.Find(row.Name);
  ASSERT_NE(entry, nullptr) << row.Name;
  EXPECT_EQ(entry->Name, row.Name);
  const auto pairs = ExpandPairs(row.Pairs);
  ASSERT_EQ(int(pairs.size()), row.N) << row.Name;
  const TParsedDescriptor parsed = ParseDescriptor(map.Lookup(row.Name));
  ASSERT_TRUE(parsed.Ok()) << row.Name;
  EXPECT_EQ(parsed.Value.Pairs, row.N) << row.Name;
  EXPECT_EQ(parsed.Value.Stride, uint32_t(row.S)) << row.Name;
  for (int p = 0; p < row.N; ++p) {
    EXPECT_EQ(parsed.Value.Address[size_t(p)], pairs[size_t(p)].first) << row.Name << " pair " << p;
    EXPECT_EQ(parsed.Value.Mask[size_t(p)], pairs[size_t(p)].second) << row.Name << " pair " << p;
  }
}

}  // namespace kestrel::maptest
