#include "platform/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/exception.h"

namespace platform {

void RandomBytes(void* buf, size_t n) {
  auto* p = static_cast<unsigned char*>(buf);
  while (n > 0) {
    const ssize_t got = getrandom(p, n, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      throw EOSError(std::string("getrandom failed: ") + std::strerror(err), err);
    }
    p += got;
    n -= static_cast<size_t>(got);
  }
}

uint32_t RandomRange(uint32_t n) {
  if (n <= 1) return 0;
  // Largest multiple of n that fits in 2^32; values at or above it are redrawn.
  const uint64_t limit = (uint64_t{1} << 32) - ((uint64_t{1} << 32) % n);
  for (;;) {
    uint32_t v;
    RandomBytes(&v, sizeof v);
    if (v < limit) return static_cast<uint32_t>(v % n);
  }
}

}  // namespace platform
