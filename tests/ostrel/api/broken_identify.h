// The module identify answers a scan must take as no answer: cut to 33, 35
// or 36 bytes, another first byte, or a changed product byte (a keypad's,
// 113) under the old sum.
#pragma once

#include <algorithm>
#include <functional>
#include <vector>

#include "sim/link.h"

namespace ostrel::test {

struct TBrokenIdentify {
  const char* Name;
  std::function<sim::Bytes(sim::Bytes)> Break;  // the whole answer, broken
};

inline std::vector<TBrokenIdentify> BrokenIdentifies() {
  auto cut = [](size_t n) {
    return [n](sim::Bytes a) {
      a.resize(std::min(n, a.size()));
      return a;
    };
  };
  auto set = [](size_t at, uint8_t value) {
    return [at, value](sim::Bytes a) {
      if (a.size() > at) a[at] = value;
      return a;
    };
  };
  return {{"33 bytes", cut(33)},
          {"35 bytes", cut(35)},
          {"36 bytes", cut(36)},
          {"another first byte", set(0, 0x73)},
          {"a changed product byte under its old sum", set(7, 113)}};
}

}  // namespace ostrel::test
