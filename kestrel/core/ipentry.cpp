#include "kestrel/core/ipentry.h"

#include <cstdio>
#include <optional>

namespace kestrel {

namespace {

// A decimal number of digits only; an empty piece is 0. Nothing for
// anything else or a value above max.
std::optional<int32_t> Number(std::string_view piece, int32_t max) {
  int64_t value = 0;
  for (char c : piece) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > max) return std::nullopt;
  }
  return int32_t(value);
}

}  // namespace

void TIPEntry::Clear() { *this = TIPEntry(); }

uint32_t TIPEntry::Address() const {
  return uint32_t(FValues[0]) | uint32_t(FValues[1]) << 8 | uint32_t(FValues[2]) << 16 | uint32_t(FValues[3]) << 24;
}

bool TIPEntry::Parse(std::string_view text) {
  Clear();
  std::string rest;
  for (char c : text)
    if (c != ' ') rest += c;
  if (rest.empty()) return false;
  std::array<int32_t, 5> values{};
  for (int i = 0; i < 4; ++i) {
    const char separator = i < 3 ? '.' : ':';
    const size_t at = rest.find(separator);
    std::string_view piece;
    size_t cut = 0;
    if (at != std::string::npos) {
      piece = std::string_view(rest).substr(0, at);
      cut = at + 1;
    } else if (i == 3) {
      piece = rest;
      cut = rest.size();
    }
    const std::optional<int32_t> value = Number(piece, 255);
    if (!value) return false;  // "Invalid Address Entry Value"
    values[size_t(i)] = *value;
    rest.erase(0, cut);
  }
  const bool hasPort = !rest.empty();
  if (hasPort) {
    const std::optional<int32_t> port = Number(rest, 65535);
    if (!port) return false;  // "Invalid Port Entry Value"
    values[4] = *port;
  }
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%d.%d.%d.%d", values[0], values[1], values[2], values[3]);
  FAddressText = buffer;
  FFullText = FAddressText;
  FValues = values;
  FHasPort = hasPort;
  if (hasPort) {
    FPortText = std::to_string(values[4]);
    FFullText += ":" + FPortText;
  }
  return true;
}

const TIPEntry* TIPRecentList::Entry(int32_t index) const {
  return index >= 0 && index < Count() ? FEntries[size_t(index)].get() : nullptr;
}

void TIPRecentList::SetItemIndex(int32_t index) {
  if (index >= -1 && index < Count()) FItemIndex = index;
}

bool TIPRecentList::Add(const TIPEntry& entry) {
  for (const auto& item : FEntries)
    if (item->SameValues(entry)) return false;
  if (Count() >= kMaxEntries) FEntries.resize(kMaxEntries - 1);
  FEntries.insert(FEntries.begin(), std::make_unique<TIPEntry>(entry));
  FItemIndex = 0;
  return true;
}

void TIPRecentList::DeleteCurrent() {
  if (FItemIndex < 0 || FItemIndex >= Count()) return;
  const int32_t k = FItemIndex;
  FEntries.erase(FEntries.begin() + k);
  if (FEntries.empty())
    FItemIndex = -1;
  else if (k > 0 && k >= Count())
    FItemIndex = k - 1;
  else
    FItemIndex = k;
}

void TIPRecentList::Clear() {
  FEntries.clear();
  FItemIndex = -1;
}

}  // namespace kestrel
