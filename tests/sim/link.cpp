/*
 * Builds both collecting reads on the virtual Read, each held to one deadline on the steady clock,
 * so a change of the system time can't stretch or cut a wait.
 */
#include "sim/link.h"

#include <algorithm>
#include <chrono>

namespace sim {

namespace {
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
}  // namespace

Bytes TLink::ReadExactly(size_t n, int timeoutMs) {
  Bytes out(n);
  size_t done = 0;
  const int64_t end = NowMs() + timeoutMs;
  while (done < n) {
    // Held at 0 because a negative timeout would make Read wait without end.
    const int left = static_cast<int>(std::max<int64_t>(0, end - NowMs()));
    const int r = Read(out.data() + done, static_cast<int>(n - done), left);
    if (r <= 0) break;
    done += static_cast<size_t>(r);
  }
  out.resize(done);
  return out;
}

Bytes TLink::ReadUntilQuiet(int quietMs, int timeoutMs) {
  Bytes out;
  uint8_t buf[512];
  const int64_t end = NowMs() + timeoutMs;
  for (;;) {
    const int left = static_cast<int>(std::max<int64_t>(0, end - NowMs()));
    if (left == 0) break;
    // With quietMs 50 and 20 ms left this waits 20, so steady traffic can't outlast the deadline.
    const int r = Read(buf, sizeof buf, std::min(quietMs, left));
    if (r <= 0) break;
    out.insert(out.end(), buf, buf + r);
  }
  return out;
}

}  // namespace sim
