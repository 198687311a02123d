// The device end of a byte link (pseudo terminal or socket) that a simulator
// reads requests from and writes replies to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

using Bytes = std::vector<uint8_t>;

class TLink {
 public:
  virtual ~TLink() = default;
  // Up to max bytes within timeoutMs: the count, 0 on time-out, -1 when the
  // link is closed. A negative timeoutMs waits until bytes come or the link
  // closes. max 0 only asks whether the link is open (0) or closed (-1),
  // bytes waiting or not.
  virtual int Read(uint8_t* buffer, int max, int timeoutMs) = 0;
  virtual bool Write(const uint8_t* data, size_t count) = 0;
  // Breaks the link as an unplugged device or a dropped connection would.
  virtual void Close() = 0;
  // The line rate the other side configured (0 when the link has none).
  virtual int LineBaud() const { return 0; }

  bool Write(const Bytes& data) { return Write(data.data(), data.size()); }
  // Exactly n bytes within timeoutMs (fewer on time-out or close).
  Bytes ReadExactly(size_t n, int timeoutMs);
  // What arrives until quietMs pass without data (at most timeoutMs in all).
  Bytes ReadUntilQuiet(int quietMs, int timeoutMs);
};

}  // namespace sim
