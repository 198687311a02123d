/*
 * Builds events, stop flags, timers and the wait functions on descriptors that can be polled. A
 * wait loop first calls TryAcquire on its objects, then sleeps in PollFds on their descriptors and
 * tries again after waking. The poll is just a wake-up: TryAcquire, under the object's own lock,
 * decides which waiter gets the signal. Unacquire hands a signal back when a wait for all objects
 * could not take the whole set. For this to work, an object's descriptor has to be readable while
 * the object can be acquired.
 */
#include "platform/sync.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/exception.h"

namespace platform {
namespace {

[[noreturn]] void RaiseOS(const char* what) {
  // errno is saved first, because building the message may change it.
  int e = errno;
  throw EOSError(std::string(what) + ": " + std::strerror(e), e);
}

int NewEventFd() {
  // Non-blocking, so that FdClear returns at once when the counter is already 0.
  int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fd < 0) RaiseOS("eventfd");
  return fd;
}

void FdSet(int fd) {
  uint64_t one = 1;
  while (write(fd, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

// One read brings the eventfd's counter back to 0 whatever its value, so a single successful call
// is enough.
void FdClear(int fd) {
  uint64_t v;
  while (read(fd, &v, sizeof v) < 0 && errno == EINTR) {
  }
}

// Long finite polls are cut into slices so that a changed time scale is seen
// soon; a short one is polled whole, as a slice end costs a wake-up.
constexpr int64_t kMaxSliceNs = 50'000'000;
constexpr int64_t kWholePollNs = 250'000'000;

// Polls the descriptors; false on a poll failure other than EINTR.
bool PollFds(std::vector<pollfd>& fds, const TDeadline& deadline) {
  timespec ts{};
  timespec* pts = nullptr;
  if (!deadline.Infinite()) {
    detail::UseFineTimerSlack();
    int64_t ns = deadline.RemainingRealNs();
    // With 300 ms left the poll lasts 50 ms and the caller comes round again; with 250 ms or less
    // left it lasts the whole remainder.
    if (ns > kWholePollNs) ns = kMaxSliceNs;
    ts.tv_sec = time_t(ns / 1000000000);
    ts.tv_nsec = long(ns % 1000000000);
    pts = &ts;
  }
  for (auto& p : fds) p.revents = 0;
  int r = ppoll(fds.data(), fds.size(), pts, nullptr);
  // An interrupted poll counts as success with no events: revents is still 0 from the loop above,
  // so callers look at their objects and the deadline again.
  if (r < 0 && errno != EINTR) return false;
  // A descriptor that is not open makes ppoll return at once each time, so reporting failure keeps
  // the callers from spinning.
  for (auto& p : fds)
    if (p.revents & POLLNVAL) return false;
  return true;
}

}  // namespace

// ---- TEvent ----

TEvent::TEvent(bool manualReset, bool initialState) : FFd(NewEventFd()), FManual(manualReset) {
  if (initialState) Set();
}

TEvent::~TEvent() {
  if (FFd >= 0) close(FFd);
}

void TEvent::Set() {
  // The lock keeps the flag and the eventfd in step. Since the flag is tested first, a repeated
  // Set writes nothing and the counter stays at 0 or 1.
  std::lock_guard g(FLock);
  if (!FSignalled) {
    FSignalled = true;
    FdSet(FFd);
  }
}

void TEvent::Reset() {
  std::lock_guard g(FLock);
  if (FSignalled) {
    FSignalled = false;
    FdClear(FFd);
  }
}

bool TEvent::IsSet() const {
  std::lock_guard g(FLock);
  return FSignalled;
}

bool TEvent::TryAcquire() {
  std::lock_guard g(FLock);
  if (!FSignalled) return false;
  // The signal is taken under the same lock that tested it, so of several waiters woken by one Set
  // just one gets true and the others go back to polling.
  if (!FManual) {
    FSignalled = false;
    FdClear(FFd);
  }
  return true;
}

void TEvent::Unacquire() {
  // TryAcquire takes nothing from a manual-reset event, so there is nothing to give back.
  if (!FManual) Set();
}

uint32_t TEvent::WaitFor(uint32_t timeoutMs) { return WaitForSingleObject(this, timeoutMs); }

bool SetEvent(TEvent* event) {
  if (!event) return false;
  event->Set();
  return true;
}

bool ResetEvent(TEvent* event) {
  if (!event) return false;
  event->Reset();
  return true;
}

// ---- TStopFlag ----

void TStopFlag::store(uint8_t value) {
  // The lock makes the value and the event change as a pair, so two concurrent stores cannot leave
  // the value of one with the event state of the other. The value is written first, so a waiter
  // woken by the event can already read it.
  std::lock_guard g(FLock);
  FValue = value;
  if (value != 0)
    FEvent.Set();
  else
    FEvent.Reset();
}

// ---- WaitReadable ----

TWaitEnd WaitReadable(int fd, std::initializer_list<TWaitable*> stops, const TDeadline& deadline) {
  std::vector<pollfd> fds;
  for (;;) {
    // TryAcquire consumes an auto-reset stop object, so reporting Stopped uses up its signal.
    for (TWaitable* s : stops)
      if (s && s->TryAcquire()) return TWaitEnd::Stopped;
    fds.clear();
    for (TWaitable* s : stops)
      if (s) fds.push_back({s->WaitFd(), POLLIN, 0});
    // The data descriptor has to go in last, because its result is read from fds.back() below.
    if (fd >= 0) fds.push_back({fd, POLLIN, 0});
    if (deadline.RemainingRealNs() == 0) {
      if (fd < 0) return TWaitEnd::TimedOut;
      // Expired: data already there still counts.
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 0) < 0 && errno != EINTR) return TWaitEnd::Failed;
      // Tested before the error bits, so data that arrived ahead of a hang-up is still reported as
      // readable.
      if (p.revents & POLLIN) return TWaitEnd::Readable;
      return p.revents & (POLLERR | POLLHUP | POLLNVAL) ? TWaitEnd::Failed : TWaitEnd::TimedOut;
    }
    if (!PollFds(fds, deadline)) return TWaitEnd::Failed;
    if (fd < 0) continue;  // a stop, or a slice of the deadline: look again
    const short ev = fds.back().revents;
    // The wake-up came from a stop object, the end of a slice or an interruption; the top of the
    // loop sorts out which.
    if (ev == 0) continue;
    // A stop may have been set during the poll that also saw data. Asking again here lets the stop
    // win.
    for (TWaitable* s : stops)
      if (s && s->TryAcquire()) return TWaitEnd::Stopped;
    if (ev & POLLIN) return TWaitEnd::Readable;
    return TWaitEnd::Failed;  // error or hang-up without data
  }
}

// ---- TWaitableTimer ----

TWaitableTimer::TWaitableTimer(bool manualReset) : FManual(manualReset) {
  FTimerFd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (FTimerFd < 0) RaiseOS("timerfd_create");
  // The destructor does not run when a constructor throws, so the descriptors opened so far are
  // closed here; those still at -1 are skipped.
  try {
    FMirrorFd = NewEventFd();
    FPollFd = epoll_create1(EPOLL_CLOEXEC);
    if (FPollFd < 0) RaiseOS("epoll_create1");
    // The epoll descriptor is level-triggered and stays readable as long as either source is,
    // which gives waiters one descriptor to poll.
    for (int fd : {FTimerFd, FMirrorFd}) {
      epoll_event ev{};
      ev.events = EPOLLIN;
      ev.data.fd = fd;
      if (epoll_ctl(FPollFd, EPOLL_CTL_ADD, fd, &ev) < 0) RaiseOS("epoll_ctl");
    }
  } catch (...) {
    for (int fd : {FTimerFd, FMirrorFd, FPollFd})
      if (fd >= 0) close(fd);
    throw;
  }
}

TWaitableTimer::~TWaitableTimer() {
  close(FPollFd);
  close(FMirrorFd);
  close(FTimerFd);
}

void TWaitableTimer::SetMirror(bool on) {
  if (on == FSignalled) return;
  FSignalled = on;
  if (on)
    FdSet(FMirrorFd);
  else
    FdClear(FMirrorFd);
}

// The read returns the number of expirations since the last one and resets it. A 10 ms timer first
// read after 35 ms gives n = 3, and that counts as one signal. With no expiration the non-blocking
// read fails and the result is false.
bool TWaitableTimer::ReadExpirations() {
  uint64_t n = 0;
  ssize_t r;
  do {
    r = read(FTimerFd, &n, sizeof n);
  } while (r < 0 && errno == EINTR);
  return r == ssize_t(sizeof n) && n > 0;
}

bool TWaitableTimer::Set(int64_t dueTime100ns, uint32_t periodMs) {
  int64_t relVirtualNs;
  if (dueTime100ns <= 0) {
    // A relative time turns from 100 ns units into nanoseconds: SetMs(5) passes -50000, which
    // becomes 5,000,000 ns.
    relVirtualNs = -dueTime100ns * 100;
  } else {
    // 100 ns units between 1601-01-01 and 1970-01-01.
    constexpr int64_t kEpochDiff = 116444736000000000LL;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    int64_t now100 = kEpochDiff + int64_t(now.tv_sec) * 10000000 + now.tv_nsec / 100;
    relVirtualNs = std::max<int64_t>(0, dueTime100ns - now100) * 100;
  }
  // A timerfd takes an initial time of 0 as an order to disarm, so "now" becomes 1 ns. The period
  // has the same lower limit, as a nonzero one rounded down to 0 would turn the timer into a
  // one-shot.
  int64_t dueReal = std::max<int64_t>(1, VirtualToRealNs(relVirtualNs));
  int64_t periodReal = periodMs ? std::max<int64_t>(1, VirtualToRealNs(int64_t(periodMs) * 1000000)) : 0;
  itimerspec due{};
  due.it_value.tv_sec = time_t(dueReal / 1000000000);
  due.it_value.tv_nsec = long(dueReal % 1000000000);
  due.it_interval.tv_sec = time_t(periodReal / 1000000000);
  due.it_interval.tv_nsec = long(periodReal % 1000000000);
  std::lock_guard g(FLock);
  if (timerfd_settime(FTimerFd, 0, &due, nullptr) < 0) return false;  // also drops pending expirations
  // Done only after the timer was set, so a failed call leaves the signalled state alone.
  SetMirror(false);
  return true;
}

bool TWaitableTimer::Cancel() {
  itimerspec off{};
  std::lock_guard g(FLock);
  // Keep an expiration that already happened: read it before disarming.
  if (!FSignalled && ReadExpirations()) SetMirror(true);
  return timerfd_settime(FTimerFd, 0, &off, nullptr) == 0;
}

bool TWaitableTimer::IsSignalled() const {
  std::lock_guard g(FLock);
  if (FSignalled) return true;
  // Polling does not read the timerfd, so the expiration remains for the wait that will take it.
  pollfd p{FTimerFd, POLLIN, 0};
  return poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

bool TWaitableTimer::TryAcquire() {
  std::lock_guard g(FLock);
  if (FManual) {
    // Reading empties the timerfd, so the mirror has to take over the signal and keep the polled
    // descriptor readable.
    if (!FSignalled && ReadExpirations()) SetMirror(true);
    return FSignalled;
  }
  // A given-back signal is used up first; an expiration waiting in the timerfd is left for the
  // next call.
  if (FSignalled) {
    SetMirror(false);
    return true;
  }
  return ReadExpirations();
}

void TWaitableTimer::Unacquire() {
  if (FManual) return;
  std::lock_guard g(FLock);
  // An expiration that was read cannot be put back into the timerfd, so the mirror eventfd carries
  // it.
  SetMirror(true);
}

// ---- waits ----

namespace detail {

uint32_t WaitObjects(uint32_t count, TWaitable* const* objects, bool waitAll, const TDeadline& deadline,
                     int extraFd, const std::function<bool()>& extra) {
  if (count > MAXIMUM_WAIT_OBJECTS || (count > 0 && !objects)) return WAIT_FAILED;
  if (count == 0 && !extra) return WAIT_FAILED;
  if (extra && waitAll) return WAIT_FAILED;
  for (uint32_t i = 0; i < count; ++i)
    if (!objects[i] || objects[i]->WaitFd() < 0) return WAIT_FAILED;
  // One signal of an auto-reset object cannot be taken twice, so a wait for all that lists the
  // object twice could not be met.
  if (waitAll)
    for (uint32_t i = 0; i < count; ++i)
      for (uint32_t j = i + 1; j < count; ++j)
        if (objects[i] == objects[j]) return WAIT_FAILED;

  std::vector<pollfd> fds;
  fds.reserve(count + 1);
  std::vector<uint32_t> taken;
  for (;;) {
    fds.clear();
    if (!waitAll) {
      // Going up from index 0 makes the lowest signalled object win, and the loop stops there, so
      // signals of later objects are not consumed.
      for (uint32_t i = 0; i < count; ++i)
        if (objects[i]->TryAcquire()) return WAIT_OBJECT_0 + i;
      if (extra && extra()) return WAIT_OBJECT_0 + count;
      for (uint32_t i = 0; i < count; ++i) fds.push_back({objects[i]->WaitFd(), POLLIN, 0});
      if (extra) fds.push_back({extraFd, POLLIN, 0});
    } else {
      // If A is set and B is not, A is taken and given back and only B is polled. Polling A as
      // well would return at once and make the loop spin.
      taken.clear();
      for (uint32_t i = 0; i < count; ++i) {
        if (objects[i]->TryAcquire())
          taken.push_back(i);
        else
          fds.push_back({objects[i]->WaitFd(), POLLIN, 0});
      }
      if (fds.empty()) return WAIT_OBJECT_0;
      // Could not take them all at once: give back what was taken and wait
      // only for the ones that were missing.
      for (auto it = taken.rbegin(); it != taken.rend(); ++it) objects[*it]->Unacquire();
    }
    // Checked after an attempt to acquire, so a timeout of 0 still tries the objects once.
    if (deadline.RemainingRealNs() == 0) return WAIT_TIMEOUT;
    if (!PollFds(fds, deadline)) return WAIT_FAILED;
  }
}

}  // namespace detail

uint32_t WaitForSingleObject(TWaitable* object, uint32_t timeoutMs) {
  if (!object) return WAIT_FAILED;
  TWaitable* list[1] = {object};
  // The deadline is created once, before the loop, so the timeout covers all passes together.
  return detail::WaitObjects(1, list, false, TDeadline(timeoutMs), -1, {});
}

uint32_t WaitForMultipleObjects(uint32_t count, TWaitable* const* objects, bool waitAll,
                                uint32_t timeoutMs) {
  if (count == 0) return WAIT_FAILED;
  return detail::WaitObjects(count, objects, waitAll, TDeadline(timeoutMs), -1, {});
}

}  // namespace platform
