// How much slower an instrumented build runs, for the limits of the tests'
// waits: a wait's limit only guards against a hang (the wait itself ends on
// its event), and under ThreadSanitizer or AddressSanitizer the same steps
// take up to ten times as long.
#pragma once

namespace kestreltest {

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
inline constexpr int kInstrumentedSlowdown = 10;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
inline constexpr int kInstrumentedSlowdown = 10;
#else
inline constexpr int kInstrumentedSlowdown = 1;
#endif
#else
inline constexpr int kInstrumentedSlowdown = 1;
#endif

}  // namespace kestreltest
