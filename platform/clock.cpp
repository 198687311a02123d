#include "platform/clock.h"

#include <sched.h>
#include <sys/prctl.h>
#include <time.h>

#include <cerrno>
#include <mutex>

#include "platform/exception.h"

namespace platform {
namespace {

int64_t RealNowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

struct ClockState {
  std::mutex lock;
  int64_t anchorReal = RealNowNs();
  int64_t anchorVirtual = anchorReal;
  uint32_t scale = 1;
  int64_t tickOffsetMs = 0;
};

ClockState& State() {
  static ClockState* s = new ClockState;  // never destroyed: used by threads at exit
  return *s;
}

int64_t VirtualNowLocked(ClockState& s) { return s.anchorVirtual + (RealNowNs() - s.anchorReal) * s.scale; }

void SleepRealNs(int64_t ns) {
  detail::UseFineTimerSlack();
  timespec ts{time_t(ns / 1000000000), long(ns % 1000000000)};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

}  // namespace

namespace detail {
void UseFineTimerSlack() {
  // The kernel lets a timed sleep end up to 50 us late by default, so that it
  // can gather wake-ups; a wait here should end when its time is up.
  thread_local bool done = false;
  if (done) return;
  done = true;
  prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL);
}
}  // namespace detail

int64_t VirtualNowNs() {
  ClockState& s = State();
  std::lock_guard g(s.lock);
  return VirtualNowLocked(s);
}

int64_t VirtualToRealNs(int64_t virtualNs) {
  if (virtualNs <= 0) return 0;
  ClockState& s = State();
  uint32_t scale;
  {
    std::lock_guard g(s.lock);
    scale = s.scale;
  }
  return (virtualNs + scale - 1) / scale;
}

uint64_t GetTickCount64() {
  ClockState& s = State();
  std::lock_guard g(s.lock);
  return uint64_t(VirtualNowLocked(s) / 1000000 + s.tickOffsetMs);
}

uint32_t GetTickCount() { return uint32_t(GetTickCount64()); }

uint32_t TicksSince(uint32_t start) { return TickDiff(GetTickCount(), start); }

bool TicksElapsed(uint32_t start, uint32_t ms) { return TicksSince(start) >= ms; }

void Sleep(uint32_t ms) {
  if (ms == 0) {
    sched_yield();
    return;
  }
  if (ms == INFINITE) return;
  SleepRealNs(VirtualToRealNs(int64_t(ms) * 1000000));
}

void SetTimeScale(uint32_t factor) {
  if (factor == 0) throw Exception("SetTimeScale: the factor must be at least 1");
  ClockState& s = State();
  std::lock_guard g(s.lock);
  int64_t now = VirtualNowLocked(s);
  s.anchorReal = RealNowNs();
  s.anchorVirtual = now;
  s.scale = factor;
}

uint32_t GetTimeScale() {
  ClockState& s = State();
  std::lock_guard g(s.lock);
  return s.scale;
}

void SetTickCountBase(uint32_t value) {
  ClockState& s = State();
  std::lock_guard g(s.lock);
  int64_t nowMs = VirtualNowLocked(s) / 1000000;
  // Keep the offset so that (nowMs + offset) mod 2^32 == value.
  s.tickOffsetMs = int64_t(value) - (nowMs & 0xFFFFFFFF);
}

TDeadline::TDeadline(uint32_t timeoutMs) : FInfinite(timeoutMs == INFINITE) {
  if (!FInfinite) FAtVirtualNs = VirtualNowNs() + int64_t(timeoutMs) * 1000000;
}

bool TDeadline::Expired() const { return !FInfinite && VirtualNowNs() >= FAtVirtualNs; }

int64_t TDeadline::RemainingRealNs() const {
  if (FInfinite) return -1;
  return VirtualToRealNs(FAtVirtualNs - VirtualNowNs());
}

}  // namespace platform
