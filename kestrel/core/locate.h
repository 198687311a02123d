// The list of IP modules found on the local network, as the location dialog
// shows it: the located modules' reply text (the update library hands it
// over) parsed by the network library's reply parser into one row a module,
// the modules of the types that are not offered left out; the row order of
// a column click; the count text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrel {

inline constexpr const char* kLocateQueryText = "corvaneip?";
inline constexpr const char* kDetectingText = "Detecting...";
inline constexpr const char* kDetectedNoneText = "Detected None";
inline constexpr const char* kLocateSelectText = "Select";
inline constexpr const char* kNotDetectedText = "Not detected";
inline constexpr const char* kMustSelectModuleText = "You must select a module to connect to.    ";

struct TLocatedModuleRow {
  std::string SiteName;
  std::string Address;
  std::string Port;
  std::string MAC;  // blanks become ":"
  // Column 0 the site name, 1 the address, 2 the port, 3 the MAC address;
  // empty for any other column.
  const std::string& Column(int32_t column) const;
};

// The rows of a located-modules text: every "corvaneip?" (the query the
// modules echo) taken out first, then one row a module whose type is neither
// "NF34" nor "NF53", in the reply's order. False (no rows) when nothing is
// left or the text does not parse.
bool LocatedModuleRows(std::string text, std::vector<TLocatedModuleRow>& rows);

// "Detected: %d modules".
std::string DetectedCountText(int32_t count);

// The sort state of the list: a click on the sorted column reverses the
// direction, a click on another makes it the sorted column.
struct TLocateSort {
  int32_t Column = -1;  // unsorted
  bool Descending = false;
  void Click(int32_t column);
  // <0, 0, >0 as a comes before, with or after b (case ignored).
  int32_t Compare(const TLocatedModuleRow& a, const TLocatedModuleRow& b) const;
  // Sorts stably by the state.
  void Sort(std::vector<TLocatedModuleRow>& rows) const;
};

}  // namespace kestrel
