// The version classes of the bootloader protocols and the factory that
// picks one from the version a product reports.
#pragma once

#include <memory>

#include "ostrel/programming/boot100.h"
#include "ostrel/programming/boot120.h"
#include "ostrel/programming/boot22.h"

namespace ostrel {

// A class that only stores its own version number.
#define OSTREL_BOOT_VERSION_CLASS(Name, Parent, Ma, Mi, Bu)                         \
  class Name : public Parent {                                                     \
   public:                                                                         \
    explicit Name(TProgrammingProduct& product) : Parent(product) {                \
      FVersion->SetValue(Ma, Mi, Bu);                                              \
    }                                                                              \
    const char* ClassName() const override { return #Name; }                       \
  };

OSTREL_BOOT_VERSION_CLASS(TBoot_1_00_001, TBoot_1_00_000, 1, 0, 1)
OSTREL_BOOT_VERSION_CLASS(TBoot_1_00_004, TBoot_1_00_000, 1, 0, 4)
OSTREL_BOOT_VERSION_CLASS(TBoot_1_00_005, TBoot_1_00_000, 1, 0, 5)
OSTREL_BOOT_VERSION_CLASS(TBoot_1_01_000, TBoot_1_00_000, 1, 1, 0)
OSTREL_BOOT_VERSION_CLASS(TBoot_1_01_005, TBoot_1_01_008, 1, 1, 5)
OSTREL_BOOT_VERSION_CLASS(TBoot_1_03_000, TBoot_1_02_000, 1, 3, 0)
OSTREL_BOOT_VERSION_CLASS(TBoot_2_00_001, TBoot_1_01_008, 2, 0, 1)
OSTREL_BOOT_VERSION_CLASS(TBoot_2_00_010, TBoot_1_01_008, 2, 0, 10)
OSTREL_BOOT_VERSION_CLASS(TBoot_2_01_003, TBoot_2_02_000, 2, 1, 3)
OSTREL_BOOT_VERSION_CLASS(TBoot_2_01_004, TBoot_2_02_000, 2, 1, 4)
OSTREL_BOOT_VERSION_CLASS(TBoot_2_04_000, TBoot_2_02_000, 2, 4, 0)
OSTREL_BOOT_VERSION_CLASS(TBoot_2_05_001, TBoot_2_05_000, 2, 5, 1)
OSTREL_BOOT_VERSION_CLASS(TBoot_2_05_003, TBoot_2_05_000, 2, 5, 3)
OSTREL_BOOT_VERSION_CLASS(TBoot_2_05_004, TBoot_2_05_000, 2, 5, 4)
OSTREL_BOOT_VERSION_CLASS(TBoot_2_05_022, TBoot_2_05_000, 2, 5, 22)
OSTREL_BOOT_VERSION_CLASS(TBoot_2_05_100, TBoot_2_05_000, 2, 5, 100)
OSTREL_BOOT_VERSION_CLASS(TBoot_2_06_000, TBoot_2_02_000, 2, 6, 0)
OSTREL_BOOT_VERSION_CLASS(TBoot_2_07_000, TBoot_2_02_000, 2, 7, 0)
OSTREL_BOOT_VERSION_CLASS(TBoot_2_10_000, TBoot_2_02_000, 2, 16, 0)

#undef OSTREL_BOOT_VERSION_CLASS

// A new object for the version, or nil when no class serves it.
std::unique_ptr<TProgramming> CreateBootProgByVersion(TProgrammingProduct& product, const TVersion& version);
std::unique_ptr<TProgramming> CreateBootProg(TProgrammingProduct& product, uint8_t major, uint8_t minor,
                                             uint8_t build);

}  // namespace ostrel
