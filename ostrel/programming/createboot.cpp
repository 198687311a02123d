#include "ostrel/programming/createboot.h"

namespace ostrel {

namespace {

template <class T>
std::unique_ptr<TProgramming> Make(TProgrammingProduct& product) {
  return std::make_unique<T>(product);
}

}  // namespace

std::unique_ptr<TProgramming> CreateBootProgByVersion(TProgrammingProduct& product, const TVersion& v) {
  if (v.IsEqualValue(1, 0, 0)) return Make<TBoot_1_00_000>(product);
  if (v.IsEqualValue(1, 0, 1)) return Make<TBoot_1_00_001>(product);
  if (v.IsEqualValue(1, 0, 3) || v.IsEqualValue(1, 0, 4)) return Make<TBoot_1_00_004>(product);
  if (v.IsEqualValue(1, 0, 5)) return Make<TBoot_1_00_005>(product);
  if (v.IsEqualValue(1, 1, 0)) return Make<TBoot_1_01_000>(product);
  if (v.IsEqualValue(1, 1, 5)) return Make<TBoot_1_01_005>(product);
  if (v.IsEqualValue(1, 1, 8)) return Make<TBoot_1_01_008>(product);
  if (v.IsEqualValue(1, 2, 0)) return Make<TBoot_1_02_000>(product);
  if (v.IsEqualValue(1, 3, 0)) return Make<TBoot_1_03_000>(product);
  if (v.IsEqualValue(2, 0, 1)) return Make<TBoot_2_00_001>(product);
  if (v.IsEqualValue(2, 0, 10)) return Make<TBoot_2_00_010>(product);
  if (v.IsEqualValue(2, 1, 3)) return Make<TBoot_2_01_003>(product);
  if (v.IsEqualValue(2, 1, 4)) return Make<TBoot_2_01_004>(product);
  if (v.IsEqualValue(2, 2, 0)) return Make<TBoot_2_02_000>(product);
  if (v.IsEqualValue(2, 4, 0)) return Make<TBoot_2_04_000>(product);
  if (v.IsEqualValue(2, 5, 0)) return Make<TBoot_2_05_000>(product);
  if (v.IsEqualValue(2, 5, 1)) return Make<TBoot_2_05_001>(product);
  if (v.IsEqualValue(2, 5, 2)) return Make<TBoot_2_05_002>(product);
  if (v.IsEqualValue(2, 5, 3)) return Make<TBoot_2_05_003>(product);
  if (v.IsEqualValue(2, 5, 4)) return Make<TBoot_2_05_004>(product);
  if (v.IsEqualValue(2, 5, 22)) return Make<TBoot_2_05_022>(product);
  if (v.IsInRangeValue(2, 5, 100, 2, 5, 199)) return Make<TBoot_2_05_100>(product);
  if (v.IsInRangeValue(2, 6, 0, 2, 6, 255)) return Make<TBoot_2_06_000>(product);
  if (v.IsInRangeValue(2, 7, 0, 2, 7, 255)) return Make<TBoot_2_07_000>(product);
  if (v.IsInRangeValue(2, 8, 0, 2, 8, 9)) return Make<TBoot_2_05_004>(product);
  if (v.IsInRangeValue(2, 16, 0, 2, 18, 255)) return Make<TBoot_2_10_000>(product);
  return nullptr;
}

std::unique_ptr<TProgramming> CreateBootProg(TProgrammingProduct& product, uint8_t major, uint8_t minor,
                                             uint8_t build) {
  const TVersion version(major, minor, build);
  return CreateBootProgByVersion(product, version);
}

}  // namespace ostrel
