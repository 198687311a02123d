// Objects that the wait functions can wait on together: events, waitable
// timers, thread-queue signals, threads, sockets and serial ports. Each
// exposes a descriptor that polls readable while the object may be signalled.
//
// Contract for implementers (sockets, serial ports, …):
// - WaitFd() stays valid for the object's life; it is only polled (POLLIN),
//   never read or written by the wait functions.
// - A readable descriptor is a hint: the waits then call TryAcquire(), and
//   only a true result counts as signalled. A false result (another waiter
//   took an auto-reset signal first) makes the wait go on with the time left.
// - TryAcquire() never blocks. A level object (a socket with data, a
//   manual-reset event) returns true without changing state; an auto-reset
//   object consumes its signal.
// - Unacquire() gives back a signal that TryAcquire() consumed; the
//   wait-for-all uses it when it cannot take every object at once. Level
//   objects keep the default, which does nothing.
#pragma once

namespace platform {

class TWaitable {
 public:
  virtual ~TWaitable() = default;
  // Descriptor that becomes readable (POLLIN) when the object may be signalled.
  virtual int WaitFd() const = 0;
  // Non-blocking test: true when signalled; an auto-reset object consumes its
  // signal here, a manual-reset one stays signalled.
  virtual bool TryAcquire() = 0;
  // Returns a signal taken by TryAcquire (auto-reset objects only).
  virtual void Unacquire() {}
};

}  // namespace platform
