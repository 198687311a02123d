#include "sim/pty.h"

// Kernel termios2 (no <termios.h> next to it).
#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "sim/portmap.h"

namespace sim {

TPtyPort::TPtyPort(int comNumber) : FNumber(comNumber) {
  const int m = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (m < 0 || ::grantpt(m) != 0 || ::unlockpt(m) != 0) {
    if (m >= 0) ::close(m);
    throw std::runtime_error(std::string("cannot open a pseudo terminal: ") + std::strerror(errno));
  }
  char name[128];
  if (::ptsname_r(m, name, sizeof name) != 0) {
    ::close(m);
    throw std::runtime_error("no pseudo-terminal name");
  }
  FSlavePath = name;
  FSlave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (FSlave < 0) {
    ::close(m);
    throw std::runtime_error("cannot open " + FSlavePath);
  }
  termios2 t{};
  ::ioctl(FSlave, TCGETS2, &t);
  t.c_iflag = 0;
  t.c_oflag = 0;
  t.c_lflag = 0;
  t.c_cflag = CS8 | CREAD | CLOCAL | B9600;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  ::ioctl(FSlave, TCSETS2, &t);
  ::fcntl(m, F_SETFL, ::fcntl(m, F_GETFL) | O_NONBLOCK);
  FMaster = m;
  FStopFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  try {
    TPortMap::Instance().Add(comNumber, FSlavePath);
  } catch (...) {
    ::close(FSlave);
    ::close(m);
    ::close(FStopFd);
    throw;
  }
}

TPtyPort::~TPtyPort() {
  TPortMap::Instance().Remove(FNumber);
  Close();
  if (FSlave >= 0) ::close(FSlave);
  if (FStopFd >= 0) ::close(FStopFd);
}

TLineSettings TPtyPort::Line() const {
  TLineSettings s;
  termios2 t{};
  if (::ioctl(FSlave, TCGETS2, &t) != 0) return s;
  s.Baud = static_cast<int>(t.c_ospeed);
  switch (t.c_cflag & CSIZE) {
    case CS5: s.DataBits = 5; break;
    case CS6: s.DataBits = 6; break;
    case CS7: s.DataBits = 7; break;
    default: s.DataBits = 8; break;
  }
  // The pty driver clears PARENB and forces CS8; PARODD and CMSPAR stay.
  if (t.c_cflag & CMSPAR)
    s.Parity = (t.c_cflag & PARODD) ? 'M' : 'S';
  else if (t.c_cflag & PARODD)
    s.Parity = 'O';
  else
    s.Parity = (t.c_cflag & PARENB) ? 'E' : 'N';
  s.StopBits = (t.c_cflag & CSTOPB) ? 2 : 1;
  s.RtsCts = (t.c_cflag & CRTSCTS) != 0;
  s.XonXoff = (t.c_iflag & (IXON | IXOFF)) != 0;
  return s;
}

bool TPtyPort::WaitSlaveInput(int timeoutMs) const {
  // A poll of the slave moves what the master wrote into its input queue first.
  pollfd p{FSlave, POLLIN, 0};
  int r;
  do {
    r = ::poll(&p, 1, timeoutMs);
  } while (r < 0 && errno == EINTR);
  return r == 1 && (p.revents & POLLIN) != 0;
}

int TPtyPort::Read(uint8_t* buffer, int max, int timeoutMs) {
  const int fd = FMaster;
  if (fd < 0) return -1;
  pollfd p[2] = {{fd, POLLIN, 0}, {FStopFd, POLLIN, 0}};
  int r;
  do {
    r = ::poll(p, 2, timeoutMs);
  } while (r < 0 && errno == EINTR);
  if (FMaster < 0 || (p[1].revents & POLLIN)) return -1;
  if (r <= 0) return 0;
  if (max <= 0) return 0;  // only asks whether the port is open: it is
  const ssize_t n = ::read(fd, buffer, static_cast<size_t>(max));
  if (n > 0) return static_cast<int>(n);
  if (n < 0 && errno == EAGAIN) return 0;
  // EIO: no slave is open besides ours, which never happens; treat as quiet.
  return n < 0 && errno == EIO ? 0 : -1;
}

bool TPtyPort::Write(const uint8_t* data, size_t count) {
  size_t done = 0;
  while (done < count) {
    const int fd = FMaster;
    if (fd < 0) return false;
    const ssize_t w = ::write(fd, data + done, count - done);
    if (w > 0) {
      done += static_cast<size_t>(w);
      continue;
    }
    if (w < 0 && errno != EAGAIN && errno != EINTR) return false;
    pollfd p{fd, POLLOUT, 0};
    ::poll(&p, 1, 50);
  }
  return true;
}

void TPtyPort::Close() {
  const int fd = FMaster.exchange(-1);
  if (fd < 0) return;
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t w = ::write(FStopFd, &one, sizeof one);
  ::close(fd);
}

}  // namespace sim
