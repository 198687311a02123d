// The KLX memory map: the descriptors of every value of a KLX panel's
// programming memory that the KLX models use, found by name without regard
// to case (223 names). Built on first use and only read afterwards; the same
// overlap analysis and write guard as the Ts map.
#pragma once

#include "kestrel/panelmodels/tsmemorymap.h"

namespace kestrel {

const TTsMemoryMap& KlxMemoryMap();

}  // namespace kestrel
