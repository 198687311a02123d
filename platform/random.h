// Random numbers from the system's CSPRNG (getrandom), for keys, IVs and
// nonces. Thread-safe; raises EOSError when the kernel refuses.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

void RandomBytes(void* buf, size_t n);
// Uniform in 0..n-1 (rejection sampling, no modulo bias); 0 when n is 0.
uint32_t RandomRange(uint32_t n);

}  // namespace platform
