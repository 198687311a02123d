// One IPv4 address with an optional port, as the address entry control holds
// it, and the control's list of recently used entries.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel {

class TIPEntry {
 public:
  TIPEntry() = default;

  // Blanks are ignored. Octets are separated by ".", the port follows ":".
  // Missing dots give zero octets before the last number ("10.20" is
  // 10.0.0.20); an empty octet is 0. False, with the entry cleared, for an
  // empty text, an octet above 255, a port above 65535 or a piece that is not
  // a decimal number.
  bool Parse(std::string_view text);
  void Clear();
  void Assign(const TIPEntry& other) { *this = other; }
  // The four octets and the port are equal (the has-port flags are not compared).
  bool SameValues(const TIPEntry& other) const { return FValues == other.FValues; }

  // The address text, then ":" and the port text when there is a port.
  const std::string& FullText() const { return FFullText; }
  // "%d.%d.%d.%d".
  const std::string& AddressText() const { return FAddressText; }
  // "%d", empty without a port.
  const std::string& PortText() const { return FPortText; }
  // The four octets, then the port (0 without one).
  const std::array<int32_t, 5>& Values() const { return FValues; }
  int32_t Value(int32_t index) const { return FValues.at(size_t(index)); }
  bool HasPort() const { return FHasPort; }
  // The address as a 32-bit number, first octet in the lowest byte.
  uint32_t Address() const;

 private:
  std::string FFullText, FAddressText, FPortText;
  std::array<int32_t, 5> FValues{};
  bool FHasPort = false;
};

// The recently used entries, newest first, at most ten; the selected one.
class TIPRecentList {
 public:
  static constexpr int32_t kMaxEntries = 10;

  int32_t Count() const { return int32_t(FEntries.size()); }
  // Null outside the list.
  const TIPEntry* Entry(int32_t index) const;
  int32_t ItemIndex() const { return FItemIndex; }
  // -1 selects nothing; other indexes outside the list are ignored.
  void SetItemIndex(int32_t index);
  // An entry with the same values as one in the list changes nothing and
  // returns false; otherwise, with the list full, the oldest goes, the entry
  // goes to the top and is selected.
  bool Add(const TIPEntry& entry);
  // Deletes the selected entry and selects its neighbour: the one before it
  // when it was the last, else the one that took its place; -1 when the list
  // is empty. Nothing without a selection.
  void DeleteCurrent();
  void Clear();

 private:
  std::vector<std::unique_ptr<TIPEntry>> FEntries;
  int32_t FItemIndex = -1;
};

}  // namespace kestrel
