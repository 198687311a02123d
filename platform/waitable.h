// Objects that the wait functions can wait on together: events, waitable
// timers, queue signals, sockets and serial ports. Each exposes a descriptor
// that polls readable while the object may be signalled.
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
};

}  // namespace platform
