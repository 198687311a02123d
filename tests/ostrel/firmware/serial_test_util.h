// Byte helpers shared by the serial-connection tests.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "ostrel/firmware/protocol.h"

namespace ostrel::serialtest {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

inline int64_t MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A buffer holding the bytes.
struct TBuf : TComBuffer {
  explicit TBuf(const Bytes& bytes) : TComBuffer(static_cast<int64_t>(bytes.size())) {
    for (size_t i = 0; i < bytes.size(); ++i) SetByte(static_cast<int64_t>(i), bytes[i]);
  }
};

inline Bytes BytesOf(TComBuffer& b) { return Bytes(b.Memory(), b.Memory() + b.Size()); }

// Appends the 8-bit sum of the bytes.
inline Bytes WithSum(Bytes b) {
  b.push_back(Sum8(b.data(), static_cast<int32_t>(b.size())));
  return b;
}

}  // namespace ostrel::serialtest
