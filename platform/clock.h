// Millisecond tick count, sleeps and the test clock hook.
//
// All timed waits of the platform (Sleep, the wait functions, waitable
// timers, window timers, SendMessageTimeout) run on one process-wide
// virtual clock: virtual time = real monotonic time × time scale. With the
// default scale 1 it is the real clock. SetTimeScale(1000) makes Sleep(1000)
// and a 1000 ms wait take about 1 ms of real time while GetTickCount
// advances by 1000, so code that measures its waits with the tick count sees
// the durations it asked for.
#pragma once

#include <cstdint>

namespace platform {

inline constexpr uint32_t INFINITE = 0xFFFFFFFFu;

// Milliseconds of the virtual monotonic clock; wraps like a 32-bit counter.
uint32_t GetTickCount();
uint64_t GetTickCount64();

// Wrap-safe differences of tick counts.
constexpr uint32_t TickDiff(uint32_t later, uint32_t earlier) { return later - earlier; }
uint32_t TicksSince(uint32_t start);
bool TicksElapsed(uint32_t start, uint32_t ms);  // TicksSince(start) >= ms

// Sleeps ms of virtual time; Sleep(0) yields the processor; Sleep(INFINITE)
// is refused (returns at once) rather than hanging the thread for ever.
void Sleep(uint32_t ms);

// Test hook: factor >= 1 (0 raises platform::Exception). Changing the scale
// keeps GetTickCount continuous; waits already running keep the real
// duration they computed when they last woke.
void SetTimeScale(uint32_t factor);
uint32_t GetTimeScale();

// Test hook: shifts GetTickCount so that it returns `value` now (to exercise
// the 32-bit wrap). Waits and timers are not affected.
void SetTickCountBase(uint32_t value);

// Scales the clock for the life of the object, then restores the old factor.
class TTimeScaleGuard {
 public:
  explicit TTimeScaleGuard(uint32_t factor) : FOld(GetTimeScale()) { SetTimeScale(factor); }
  ~TTimeScaleGuard() { SetTimeScale(FOld); }
  TTimeScaleGuard(const TTimeScaleGuard&) = delete;
  TTimeScaleGuard& operator=(const TTimeScaleGuard&) = delete;

 private:
  uint32_t FOld;
};

// A point on the virtual clock that a timed wait runs to.
class TDeadline {
 public:
  // INFINITE = no deadline.
  explicit TDeadline(uint32_t timeoutMs);
  static TDeadline Never() { return TDeadline(INFINITE); }
  static TDeadline AtVirtualNs(int64_t at) {
    TDeadline d(0);
    d.FAtVirtualNs = at;
    return d;
  }
  int64_t AtVirtualNs() const { return FAtVirtualNs; }
  bool Infinite() const { return FInfinite; }
  bool Expired() const;
  // Real nanoseconds left (0 when expired, -1 when infinite).
  int64_t RemainingRealNs() const;

 private:
  bool FInfinite;
  int64_t FAtVirtualNs = 0;
};

namespace detail {
// Once per thread: the thread's timed waits and sleeps end within 1 us of
// their time instead of the kernel's default slack of 50 us.
void UseFineTimerSlack();
}  // namespace detail

// Virtual nanoseconds since an arbitrary start (not shifted by SetTickCountBase).
int64_t VirtualNowNs();
// Real nanoseconds that `virtualNs` of virtual time take at the current scale (rounded up).
int64_t VirtualToRealNs(int64_t virtualNs);

}  // namespace platform
