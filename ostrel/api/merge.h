// The CSK merge: the media of a touch keypad (a CSK file) put into the
// keypad's update file. They use no state of the update singleton.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "ostrel/products/product.h"

namespace ostrel {

// Merge results.
enum : int32_t {
  mrMerged = 0,
  mrNoContainer = 1,   // the update file could not be read
  mrNoParts = 2,       // the keypad could not take its parts from it
  mrNoCSK = 3,         // the CSK file could not be read or loaded into the CSK part
  mrNotWritten = 4,    // the output could not be written
  mrNothingDone = 10,  // merge kind not handled, or an exception
};

// A new, unstarted keypad product for a merge kind (0 to 13), or nil.
using TMergeProductFactory = std::function<TProduct*(uint8_t mergeKind)>;
// The catalogue's keypads: kinds 0-1 TQD9, 2-5 TQD86, 6-9 TQD31, 10-13 TQD43.
TProduct* NewMergeProduct(uint8_t mergeKind);

// The merge with the keypads of `factory`. extraPath empty: no second file;
// `extended` refuses kinds 10 to 13. The output is written to a temporary
// file beside it and renamed over it only when the whole write succeeded.
int32_t MergeCSK(const TMergeProductFactory& factory, const std::string& cufPath, const std::string& cskPath,
                 const std::string& extraPath, const std::string& outputPath, uint8_t directoryKind, bool extended);

}  // namespace ostrel
