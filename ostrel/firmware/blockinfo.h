// Where the data blocks of an area lie in the update file last written or read.
#pragma once

#include <cstdint>
#include <vector>

namespace ostrel {

// One data block: its position in the file (as the typed file stream counts
// positions) and its size in bytes.
struct TSDHeaderInfo {
  int32_t Position = 0;
  int32_t Size = 0;
  bool operator==(const TSDHeaderInfo&) const = default;
};

using TSDHeaderInfoArray = std::vector<TSDHeaderInfo>;

}  // namespace ostrel
