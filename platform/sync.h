// Critical sections, events, waitable timers and the wait functions.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <span>

#include "platform/clock.h"
#include "platform/waitable.h"

namespace platform {

inline constexpr uint32_t WAIT_OBJECT_0 = 0;
inline constexpr uint32_t WAIT_TIMEOUT = 0x102;
inline constexpr uint32_t WAIT_FAILED = 0xFFFFFFFFu;
inline constexpr uint32_t MAXIMUM_WAIT_OBJECTS = 64;

// Re-entrant lock; also a standard Lockable (std::lock_guard works).
class TCriticalSection {
 public:
  void Enter() { FMutex.lock(); }
  void Leave() { FMutex.unlock(); }
  bool TryEnter() { return FMutex.try_lock(); }
  void Acquire() { Enter(); }
  void Release() { Leave(); }
  void lock() { Enter(); }
  void unlock() { Leave(); }
  bool try_lock() { return TryEnter(); }

 private:
  std::recursive_mutex FMutex;
};

// Unnamed event over an eventfd that is readable exactly while the event is set.
// Manual-reset: stays set until Reset. Auto-reset: a successful wait consumes
// it, so one Set releases exactly one waiter; Set on a set event adds nothing.
class TEvent : public TWaitable {
 public:
  TEvent(bool manualReset, bool initialState);  // EOSError when no descriptor is left
  ~TEvent() override;
  TEvent(const TEvent&) = delete;
  TEvent& operator=(const TEvent&) = delete;

  void Set();
  void Reset();
  bool IsSet() const;  // does not consume
  bool ManualReset() const { return FManual; }
  uint32_t WaitFor(uint32_t timeoutMs);  // WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED

  int WaitFd() const override { return FFd; }
  bool TryAcquire() override;
  void Unacquire() override;

 private:
  mutable std::mutex FLock;
  int FFd = -1;
  bool FManual;
  bool FSignalled = false;
};

// Windows-shaped helpers; false for a null event.
bool SetEvent(TEvent* event);
bool ResetEvent(TEvent* event);

// A stop byte that waits can block on: it reads and assigns like an atomic
// byte, and its manual-reset event is set exactly while the value is not 0.
class TStopFlag {
 public:
  TStopFlag() = default;
  TStopFlag(const TStopFlag&) = delete;
  TStopFlag& operator=(const TStopFlag&) = delete;
  TStopFlag& operator=(uint8_t value) {
    store(value);
    return *this;
  }
  operator uint8_t() const { return load(); }
  uint8_t load() const { return FValue.load(); }
  void store(uint8_t value);
  TEvent& Event() { return FEvent; }

 private:
  std::mutex FLock;
  std::atomic<uint8_t> FValue{0};
  TEvent FEvent{true, false};
};

// A one-byte answer of the host that a worker waits for (0: none yet) is
// the same thing: setting a value wakes the waiting worker.
using TAnswerCell = TStopFlag;

// What ended a WaitReadable.
enum class TWaitEnd { Readable, Stopped, TimedOut, Failed };

// The blocking wait of the loops that wait for data, a stop or a deadline:
// returns when `fd` polls readable (fd < 0: no descriptor), when one of the
// stop objects is signalled (null entries are skipped; a stop wins over data)
// or when the deadline on the test clock has passed. Failed: the descriptor
// reports an error or hang-up (it would poll readable for ever) or a poll
// failed.
TWaitEnd WaitReadable(int fd, std::initializer_list<TWaitable*> stops, const TDeadline& deadline);
// The same without a descriptor: a stop or the deadline.
inline TWaitEnd WaitStopOrDeadline(std::initializer_list<TWaitable*> stops, const TDeadline& deadline) {
  return WaitReadable(-1, stops, deadline);
}

// Waitable timer over a timerfd. An auto-reset timer is consumed by the wait
// that sees it fire; a manual-reset one stays signalled until it is set again.
class TWaitableTimer : public TWaitable {
 public:
  explicit TWaitableTimer(bool manualReset = false);  // EOSError when no descriptor is left
  ~TWaitableTimer() override;
  TWaitableTimer(const TWaitableTimer&) = delete;
  TWaitableTimer& operator=(const TWaitableTimer&) = delete;

  // dueTime in 100 ns units: negative = relative to now, positive = absolute
  // (100 ns units since 1601-01-01 UTC, a past time fires at once), 0 = now.
  // periodMs 0 = one shot, else fires every periodMs after the first time.
  // Setting the timer clears its signalled state. False on failure.
  bool Set(int64_t dueTime100ns, uint32_t periodMs = 0);
  bool SetMs(uint32_t dueMs, uint32_t periodMs = 0) { return Set(-int64_t(dueMs) * 10000, periodMs); }
  // Disarms; the signalled state stays as it is.
  bool Cancel();
  bool IsSignalled() const;  // does not consume
  bool ManualReset() const { return FManual; }

  int WaitFd() const override { return FPollFd; }
  bool TryAcquire() override;
  void Unacquire() override;

 private:
  bool ReadExpirations();  // requires FLock
  void SetMirror(bool on);  // requires FLock
  mutable std::mutex FLock;
  bool FManual;
  bool FSignalled = false;  // manual: fired since the last Set; auto: a given-back signal
  int FTimerFd = -1;
  int FMirrorFd = -1;  // eventfd readable while FSignalled
  int FPollFd = -1;    // epoll over both
};

// Waits for one object: WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED (null
// object, bad descriptor). timeoutMs 0 probes, INFINITE waits for ever.
uint32_t WaitForSingleObject(TWaitable* object, uint32_t timeoutMs);
inline uint32_t WaitForSingleObject(TWaitable& object, uint32_t timeoutMs) {
  return WaitForSingleObject(&object, timeoutMs);
}

// Waits for any (the lowest signalled index wins: WAIT_OBJECT_0 + index) or
// all (WAIT_OBJECT_0, taking every object at once) of 1 to 64 objects.
// WAIT_FAILED for a count of 0 or above 64, a null entry, or the same object
// twice in a wait for all.
uint32_t WaitForMultipleObjects(uint32_t count, TWaitable* const* objects, bool waitAll,
                                uint32_t timeoutMs);
inline uint32_t WaitForMultipleObjects(std::span<TWaitable* const> objects, bool waitAll,
                                       uint32_t timeoutMs) {
  return WaitForMultipleObjects(uint32_t(objects.size()), objects.data(), waitAll, timeoutMs);
}

namespace detail {
// The common wait loop. `extra` (may be empty) is checked after the objects
// on every pass and must consume what made `extraFd` readable; when it
// returns true the result is WAIT_OBJECT_0 + count. Any-wait only when extra is given.
uint32_t WaitObjects(uint32_t count, TWaitable* const* objects, bool waitAll, const TDeadline& deadline,
                     int extraFd, const std::function<bool()>& extra);
}  // namespace detail

}  // namespace platform
