#include "platform/serial.h"

// termios2 (custom rates) comes from the kernel headers; <termios.h> must not
// be included with them.
#include <asm/termbits.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

#include "platform/files.h"

namespace platform {

namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string TrimText(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

bool PathExists(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

std::string ReadSmallFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string ConfigFolder() {
  const std::string base = UserConfigFolder();
  return base.empty() ? std::string() : base + "kestrel/";
}

std::vector<std::string> ListDir(const std::string& dir) {
  std::vector<std::string> out;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return out;
  while (dirent* e = ::readdir(d)) {
    const std::string n = e->d_name;
    if (n != "." && n != "..") out.push_back(n);
  }
  ::closedir(d);
  return out;
}

// "ttyUSB12" → ("ttyUSB", 12) for a numeric sort.
std::pair<std::string, long> SplitNumber(const std::string& name) {
  size_t i = name.size();
  while (i > 0 && std::isdigit(static_cast<unsigned char>(name[i - 1]))) --i;
  const long n = i < name.size() ? std::strtol(name.c_str() + i, nullptr, 10) : -1;
  return {name.substr(0, i), n};
}

std::vector<std::string> SortedTtys(const std::string& prefix) {
  std::vector<std::string> names;
  for (const auto& n : ListDir("/sys/class/tty")) {
    if (n.rfind(prefix, 0) != 0) continue;
    const std::string rest = n.substr(prefix.size());
    if (rest.empty() || !std::all_of(rest.begin(), rest.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
      continue;
    names.push_back(n);
  }
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return SplitNumber(a) < SplitNumber(b); });
  return names;
}

bool RealTty(const std::string& name) {
  const std::string sys = "/sys/class/tty/" + name;
  if (!PathExists(sys + "/device")) return false;
  const std::string type = TrimText(ReadSmallFile(sys + "/type"));
  return type.empty() || type != "0";  // serial-core ports report type 0 when no UART is there
}

struct TBaudCode {
  int rate;
  unsigned code;
};
constexpr TBaudCode kBaudCodes[] = {
    {50, B50},       {75, B75},         {110, B110},       {134, B134},       {150, B150},       {200, B200},
    {300, B300},     {600, B600},       {1200, B1200},     {1800, B1800},     {2400, B2400},     {4800, B4800},
    {9600, B9600},   {19200, B19200},   {38400, B38400},   {57600, B57600},   {115200, B115200}, {230400, B230400},
    {460800, B460800}, {500000, B500000}, {576000, B576000}, {921600, B921600}, {1000000, B1000000},
    {1152000, B1152000}, {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string ErrnoText(int e) { return std::string(std::strerror(e)); }

}  // namespace

// ---- Port map -------------------------------------------------------------

std::string PortMapFileName() {
  const char* env = std::getenv(kPortMapEnv);
  if (env && *env) return env;
  const std::string folder = ConfigFolder();
  if (!folder.empty() && PathExists(folder + "ports.map")) return folder + "ports.map";
  return {};
}

int ParseComName(const std::string& name) {
  std::string s = TrimText(name);
  if (s.rfind("\\\\.\\", 0) == 0) s = s.substr(4);
  if (s.size() < 4 || Lower(s.substr(0, 3)) != "com") return -1;
  const std::string digits = s.substr(3);
  if (digits.size() > 4 || !std::all_of(digits.begin(), digits.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
    return -1;
  return std::atoi(digits.c_str());
}

std::vector<std::pair<int, std::string>> ParsePortMap(const std::string& text) {
  std::vector<std::pair<int, std::string>> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const size_t hash = line.find_first_of("#;");
    if (hash != std::string::npos) line.resize(hash);
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const int n = ParseComName(line.substr(0, eq));
    const std::string path = TrimText(line.substr(eq + 1));
    if (n < 1 || n > kMaxComPort || path.empty()) continue;
    auto it = std::find_if(out.begin(), out.end(), [n](const auto& p) { return p.first == n; });
    if (it != out.end())
      it->second = path;  // a later line wins
    else
      out.emplace_back(n, path);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> SystemSerialDevices() {
  std::vector<std::string> out;
  std::set<std::string> seen;  // kernel names already reached
  std::vector<std::string> ids = ListDir("/dev/serial/by-id");
  std::sort(ids.begin(), ids.end());
  for (const auto& id : ids) {
    const std::string link = "/dev/serial/by-id/" + id;
    char buf[4096];
    if (!::realpath(link.c_str(), buf)) continue;
    const std::string target = buf;
    seen.insert(target.substr(target.rfind('/') + 1));
    out.push_back(link);
  }
  for (const char* prefix : {"ttyS", "ttyUSB", "ttyACM"}) {
    for (const auto& n : SortedTtys(prefix)) {
      if (seen.count(n) || !RealTty(n)) continue;
      if (!PathExists("/dev/" + n)) continue;
      out.push_back("/dev/" + n);
    }
  }
  return out;
}

std::vector<std::pair<int, std::string>> ComPortMap() {
  const std::string file = PortMapFileName();
  if (!file.empty()) return ParsePortMap(ReadSmallFile(file));
  std::vector<std::pair<int, std::string>> out;
  int n = 1;
  for (const auto& dev : SystemSerialDevices()) {
    if (n > kMaxComPort) break;
    out.emplace_back(n++, dev);
  }
  return out;
}

std::string ComPortDevice(int number) {
  if (number < 1 || number > kMaxComPort) return {};
  for (const auto& [n, path] : ComPortMap())
    if (n == number) return path;
  return {};
}

std::string ResolveSerialDevice(const std::string& name) {
  const std::string s = TrimText(name);
  if (s.empty()) return {};
  if (s[0] == '/') return s;
  const int n = ParseComName(s);
  return n > 0 ? ComPortDevice(n) : std::string();
}

int ProbeSerialDevice(const std::string& path) {
  if (path.empty()) return 0;
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return (errno == EBUSY || errno == EACCES || errno == EPERM) ? 1 : 0;
  int state = 2;
  if (!::isatty(fd))
    state = 0;
  else if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
    state = (errno == EWOULDBLOCK) ? 1 : 0;
  ::close(fd);
  return state;
}

int ProbeComPort(int number) {
  if (number < 1 || number > kMaxComPort) return 0;
  return ProbeSerialDevice(ComPortDevice(number));
}

// ---- Comm events ------------------------------------------------------------

namespace {
std::mutex& EventLock() {
  static std::mutex m;
  return m;
}
}  // namespace

TCommEvent::TCommEvent(TBlockSerial& port, Kind kind) : FPort(port), FKind(kind) {
  if (kind == Kind::RxChar)
    FFd = ::epoll_create1(EPOLL_CLOEXEC);
  else
    FFd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
}

TCommEvent::~TCommEvent() {
  if (FFd >= 0) ::close(FFd);
}

void TCommEvent::Attach(int portFd) {
  if (FKind != Kind::RxChar || FFd < 0 || portFd < 0) return;
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = portFd;
  ::epoll_ctl(FFd, EPOLL_CTL_ADD, portFd, &ev);
}

void TCommEvent::Armed(int expectedMs) {
  if (FKind != Kind::TxEmpty || FFd < 0) return;
  std::lock_guard<std::mutex> g(EventLock());
  FPending = true;
  itimerspec ts{};
  const int ms = std::max(1, expectedMs);
  ts.it_value.tv_sec = ms / 1000;
  ts.it_value.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
  ts.it_interval.tv_nsec = 1000000L;  // then look again every millisecond
  ::timerfd_settime(FFd, 0, &ts, nullptr);
}

void TCommEvent::Disarm() {
  if (FKind != Kind::TxEmpty || FFd < 0) return;
  FPending = false;
  itimerspec ts{};
  ::timerfd_settime(FFd, 0, &ts, nullptr);
  uint64_t n;
  while (::read(FFd, &n, sizeof n) > 0) {
  }
}

void TCommEvent::Unacquire() {
  if (FKind == Kind::TxEmpty) Armed(1);
}

bool TCommEvent::TryAcquire() {
  const int portFd = FPort.FFd;
  if (FKind == Kind::RxChar) {
    if (portFd < 0) return false;
    int n = 0;
    if (::ioctl(portFd, FIONREAD, &n) == 0 && n > 0) return true;
    pollfd p{portFd, POLLIN, 0};
    if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR)))
      ::epoll_ctl(FFd, EPOLL_CTL_DEL, portFd, nullptr);  // hung up: stop waking the waiters
    return false;
  }
  std::lock_guard<std::mutex> g(EventLock());
  uint64_t ticks;
  const bool fired = ::read(FFd, &ticks, sizeof ticks) > 0;
  if (!FPending || portFd < 0) {
    Disarm();
    return false;
  }
  int q = 0;
  if (fired && ::ioctl(portFd, TIOCOUTQ, &q) == 0 && q == 0) {
    Disarm();
    return true;
  }
  return false;
}

// ---- Port -------------------------------------------------------------------

TBlockSerial::TBlockSerial() : FRxChar(*this, TCommEvent::Kind::RxChar), FTxEmpty(*this, TCommEvent::Kind::TxEmpty) {
  FAbortFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

TBlockSerial::~TBlockSerial() {
  const bool raise = RaiseExcept;
  RaiseExcept = false;
  OnStatus = nullptr;
  CloseSocket();
  RaiseExcept = raise;
  if (FAbortFd >= 0) ::close(FAbortFd);
}

std::string TBlockSerial::LastErrorDesc() const {
  std::lock_guard<std::mutex> g(FErrLock);
  return FLastErrorDesc;
}

void TBlockSerial::ClearError() {
  FLastError = 0;
  std::lock_guard<std::mutex> g(FErrLock);
  FLastErrorDesc.clear();
}

bool TBlockSerial::Fail(int32_t code, const std::string& text) {
  FLastError = code;
  {
    std::lock_guard<std::mutex> g(FErrLock);
    FLastErrorDesc = text;
  }
  if (RaiseExcept) throw ESerialError(text, code);
  return false;
}

void TBlockSerial::Status(THookSerialReason reason, const std::string& value) {
  if (OnStatus) OnStatus(*this, reason, value);
}

bool TBlockSerial::CheckOpen() {
  if (FFd >= 0) return true;
  return Fail(ErrInvalidHandle, "Serial port is not open");
}

void TBlockSerial::Connect(const std::string& port) {
  CloseSocket();
  ClearError();
  ResetAbort();
  const std::string dev = ResolveSerialDevice(port);
  if (dev.empty()) {
    Fail(ErrFileNotFound, "Serial port " + port + " does not exist");
    return;
  }
  const int fd = ::open(dev.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int e = errno;
    if (e == EBUSY || e == EACCES || e == EPERM)
      Fail(ErrAccessDenied, "Serial port " + port + " (" + dev + ") is in use: " + ErrnoText(e));
    else if (e == ENOENT || e == ENXIO || e == ENODEV || e == ENOTDIR || e == EIO)
      Fail(ErrFileNotFound, "Serial port " + port + " (" + dev + ") does not exist: " + ErrnoText(e));
    else
      Fail(ErrGenFailure, "Serial port " + port + " (" + dev + ") cannot be opened: " + ErrnoText(e));
    return;
  }
  if (!::isatty(fd)) {
    ::close(fd);
    Fail(ErrFileNotFound, "Serial port " + port + " (" + dev + ") is not a serial device");
    return;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int e = errno;
    ::close(fd);
    Fail(e == EWOULDBLOCK ? ErrAccessDenied : ErrGenFailure, "Serial port " + port + " (" + dev + ") is in use");
    return;
  }
  ::ioctl(fd, TIOCEXCL);
  FFd = fd;
  FDevice = dev;
  if (!Apply(9600, 8, 'N', 0, false, false)) {
    const int32_t code = FLastError;
    const std::string text = LastErrorDesc();
    ::close(FFd);
    FFd = -1;
    FDevice.clear();
    Fail(code, text);
    return;
  }
  SetDTR(true);
  SetRTS(true);
  FRxChar.Attach(FFd);
  Status(THookSerialReason::HR_Connect, dev);
}

void TBlockSerial::CloseSocket() {
  if (FFd < 0) return;
  FTxEmpty.Disarm();
  ::ioctl(FFd, TIOCNXCL);
  ::close(FFd);  // also releases the flock
  FFd = -1;
  ResetAbort();
  const std::string dev = FDevice;
  FDevice.clear();
  Status(THookSerialReason::HR_SerialClose, dev);
}

bool TBlockSerial::Apply(int baud, int bits, char parity, int stop, bool softflow, bool hardflow) {
  if (!CheckOpen()) return false;
  const char par = static_cast<char>(std::toupper(static_cast<unsigned char>(parity)));
  if (baud < 50 || baud > 4000000)
    return Fail(ErrInvalidParameter, "Unsupported baud rate " + std::to_string(baud));
  if (bits < 5 || bits > 8) return Fail(ErrInvalidParameter, "Unsupported data bits " + std::to_string(bits));
  if (std::string("NOEMS").find(par) == std::string::npos || par == 0)
    return Fail(ErrInvalidParameter, std::string("Unsupported parity '") + parity + "'");
  if (stop < 0 || stop > 2) return Fail(ErrInvalidParameter, "Unsupported stop-bit code " + std::to_string(stop));

  termios2 old{};
  if (::ioctl(FFd, TCGETS2, &old) != 0) return Fail(ErrGenFailure, "Cannot read the line settings: " + ErrnoText(errno));
  termios2 t = old;
  t.c_iflag = softflow ? (IXON | IXOFF) : 0;
  t.c_oflag = 0;
  t.c_lflag = 0;
  tcflag_t cflag = CREAD | CLOCAL;
  cflag |= bits == 5 ? CS5 : bits == 6 ? CS6 : bits == 7 ? CS7 : CS8;
  if (stop != 0) cflag |= CSTOPB;
  if (par != 'N') cflag |= PARENB;
  if (par == 'O' || par == 'M') cflag |= PARODD;
  if (par == 'M' || par == 'S') cflag |= CMSPAR;
  if (hardflow) cflag |= CRTSCTS;
  const TBaudCode* code = std::find_if(std::begin(kBaudCodes), std::end(kBaudCodes), [baud](const TBaudCode& c) { return c.rate == baud; });
  if (code != std::end(kBaudCodes)) {
    cflag |= code->code;
  } else {
    cflag |= BOTHER;
  }
  t.c_cflag = cflag;  // input rate bits (CIBAUD) 0: same as output
  t.c_ispeed = t.c_ospeed = static_cast<speed_t>(baud);
  for (auto& cc : t.c_cc) cc = 0;
  t.c_cc[VSTART] = 0x11;
  t.c_cc[VSTOP] = 0x13;
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  if (::ioctl(FFd, TCSETS2, &t) != 0) {
    const int e = errno;
    ::ioctl(FFd, TCSETS2, &old);
    return Fail(ErrInvalidParameter, "The port does not take these settings (" + std::to_string(baud) + " baud): " + ErrnoText(e));
  }
  termios2 got{};
  bool ok = ::ioctl(FFd, TCGETS2, &got) == 0;
  // A pseudo terminal forces CS8 and clears PARENB whatever is asked.
  struct stat st;
  const bool pty = ::fstat(FFd, &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) >= 136 && major(st.st_rdev) <= 143;
  if (ok) {
    const int64_t speed = got.c_ospeed;
    ok = std::llabs(speed - baud) * 100 <= static_cast<int64_t>(baud) * 3;
    if (ok && (cflag & CMSPAR) && !(got.c_cflag & CMSPAR)) {
      ::ioctl(FFd, TCSETS2, &old);
      return Fail(ErrInvalidParameter, "The port does not take mark or space parity");
    }
    if (ok && !pty && ((got.c_cflag & CSIZE) != (cflag & CSIZE) || (got.c_cflag & PARENB) != (cflag & PARENB))) {
      ::ioctl(FFd, TCSETS2, &old);
      return Fail(ErrInvalidParameter, "The port does not take " + std::to_string(bits) + " data bits with parity " + par);
    }
  }
  if (!ok) {
    ::ioctl(FFd, TCSETS2, &old);
    return Fail(ErrInvalidParameter, "Unsupported baud rate " + std::to_string(baud));
  }
  FBaud = baud;
  FBits = bits;
  FParity = par;
  FStop = stop;
  FSoftFlow = softflow;
  FHardFlow = hardflow;
  return true;
}

void TBlockSerial::Config(int baud, int bits, char parity, int stop, bool softflow, bool hardflow) {
  ClearError();
  if (!Apply(baud, bits, parity, stop, softflow, hardflow)) return;
  if (!hardflow) {
    SetDTR(true);
    SetRTS(true);
  }
}

void TBlockSerial::SetBaud(int baud) {
  ClearError();
  Apply(baud, FBits, FParity, FStop, FSoftFlow, FHardFlow);
}

bool TBlockSerial::SetDTR(bool on) {
  if (FFd < 0) return false;
  int bit = TIOCM_DTR;
  return ::ioctl(FFd, on ? TIOCMBIS : TIOCMBIC, &bit) == 0;
}

bool TBlockSerial::SetRTS(bool on) {
  if (FFd < 0) return false;
  int bit = TIOCM_RTS;
  return ::ioctl(FFd, on ? TIOCMBIS : TIOCMBIC, &bit) == 0;
}

int TBlockSerial::CharTimeMicros(int count) const {
  const int bitsPerChar = 1 + FBits + (FParity != 'N' ? 1 : 0) + (FStop != 0 ? 2 : 1);
  return static_cast<int>(static_cast<int64_t>(count) * bitsPerChar * 1000000LL / std::max(1, FBaud));
}

int TBlockSerial::WaitPort(short events, int timeoutMs) {
  if (FAborted) return -1;
  const int64_t end = timeoutMs < 0 ? 0 : NowMs() + timeoutMs;
  for (;;) {
    pollfd p[2] = {{FFd, events, 0}, {FAbortFd, POLLIN, 0}};
    int wait = -1;
    if (timeoutMs >= 0) wait = static_cast<int>(std::max<int64_t>(0, end - NowMs()));
    const int r = ::poll(p, 2, wait);
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (FAborted || (p[1].revents & POLLIN)) return -1;
    if (r == 0) return 0;
    if (p[0].revents & (POLLERR | POLLNVAL)) return -1;
    if (p[0].revents & events) return 1;
    if (p[0].revents & POLLHUP) return -1;
    if (timeoutMs >= 0 && NowMs() >= end) return 0;
  }
}

int TBlockSerial::SendBuffer(const void* buffer, int count) {
  ClearError();
  if (!CheckOpen()) return 0;
  if (count <= 0 || !buffer) return 0;
  const auto* p = static_cast<const uint8_t*>(buffer);
  int done = 0;
  const int64_t end = NowMs() + std::max(0, DeadlockTimeout);
  while (done < count) {
    const ssize_t w = ::write(FFd, p + done, static_cast<size_t>(count - done));
    if (w > 0) {
      done += static_cast<int>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno != EAGAIN) {
      Fail(ErrGenFailure, "Serial write failed: " + ErrnoText(errno));
      break;
    }
    const int r = WaitPort(POLLOUT, static_cast<int>(std::max<int64_t>(0, end - NowMs())));
    if (r == 0) {
      Fail(ErrSerialTimeout, "Serial write timed out");
      break;
    }
    if (r < 0) {
      Fail(FAborted ? ErrOperationAborted : ErrGenFailure, FAborted ? "Serial write aborted" : "Serial write failed");
      break;
    }
  }
  if (done > 0) {
    FTxEmpty.Armed((CharTimeMicros(done) + 999) / 1000);
    Status(THookSerialReason::HR_WriteCount, std::to_string(done));
  }
  return done;
}

void TBlockSerial::SendByte(uint8_t value) { SendBuffer(&value, 1); }

void TBlockSerial::SendString(const std::string& data) { SendBuffer(data.data(), static_cast<int>(data.size())); }

int TBlockSerial::RecvBuffer(void* buffer, int count) {
  ClearError();
  if (!CheckOpen() || count <= 0 || !buffer) return 0;
  for (;;) {
    const ssize_t r = ::read(FFd, buffer, static_cast<size_t>(count));
    if (r >= 0) {
      if (r > 0) Status(THookSerialReason::HR_ReadCount, std::to_string(r));
      return static_cast<int>(r);
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN) return 0;
    Fail(ErrGenFailure, "Serial read failed: " + ErrnoText(errno));
    return 0;
  }
}

int TBlockSerial::RecvBufferEx(void* buffer, int count, int timeoutMs) {
  ClearError();
  if (!CheckOpen() || count <= 0 || !buffer) return 0;
  auto* p = static_cast<uint8_t*>(buffer);
  int done = 0;
  const int64_t end = NowMs() + std::max(0, timeoutMs);
  while (done < count) {
    const ssize_t r = ::read(FFd, p + done, static_cast<size_t>(count - done));
    if (r > 0) {
      done += static_cast<int>(r);
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && errno != EAGAIN) {
      Fail(ErrGenFailure, "Serial read failed: " + ErrnoText(errno));
      break;
    }
    const int left = timeoutMs < 0 ? -1 : static_cast<int>(std::max<int64_t>(0, end - NowMs()));
    const int w = WaitPort(POLLIN, left);
    if (w == 0) {
      Fail(ErrSerialTimeout, "Serial read timed out");
      break;
    }
    if (w < 0) {
      Fail(FAborted ? ErrOperationAborted : ErrGenFailure, FAborted ? "Serial read aborted" : "Serial read failed");
      break;
    }
  }
  if (done > 0) Status(THookSerialReason::HR_ReadCount, std::to_string(done));
  return done;
}

int TBlockSerial::RecvByte(int timeoutMs) {
  uint8_t b = 0;
  return RecvBufferEx(&b, 1, timeoutMs) == 1 ? b : -1;
}

std::string TBlockSerial::RecvPacket(int timeoutMs) {
  std::string out;
  if (!CanRead(timeoutMs)) {
    if (FLastError == 0) Fail(ErrSerialTimeout, "Serial read timed out");
    return out;
  }
  const int n = std::max(1, WaitingData());
  out.resize(static_cast<size_t>(n));
  out.resize(static_cast<size_t>(RecvBuffer(out.data(), n)));
  return out;
}

int TBlockSerial::WaitingData() {
  if (FFd < 0) return 0;
  int n = 0;
  return ::ioctl(FFd, FIONREAD, &n) == 0 ? n : 0;
}

int TBlockSerial::SendingData() {
  if (FFd < 0) return 0;
  int n = 0;
  return ::ioctl(FFd, TIOCOUTQ, &n) == 0 ? n : 0;
}

bool TBlockSerial::CanRead(int timeoutMs) {
  ClearError();
  if (!CheckOpen()) return false;
  if (WaitingData() > 0) return true;
  const int r = WaitPort(POLLIN, timeoutMs);
  if (r < 0) Fail(FAborted ? ErrOperationAborted : ErrGenFailure, FAborted ? "Serial wait aborted" : "Serial wait failed");
  return r == 1;
}

bool TBlockSerial::CanWrite(int timeoutMs) {
  ClearError();
  if (!CheckOpen()) return false;
  const int r = WaitPort(POLLOUT, timeoutMs);
  if (r < 0) Fail(FAborted ? ErrOperationAborted : ErrGenFailure, FAborted ? "Serial wait aborted" : "Serial wait failed");
  return r == 1;
}

namespace {
std::atomic<bool> gPurgeKeepsInput{false};
}  // namespace

void SetPurgeKeepsInput(bool on) { gPurgeKeepsInput = on; }

void TBlockSerial::Purge() {
  if (FFd < 0) return;
  ::ioctl(FFd, TCFLSH, gPurgeKeepsInput.load() ? TCOFLUSH : TCIOFLUSH);
  FTxEmpty.Disarm();
}

void TBlockSerial::Flush() {
  if (FFd < 0) return;
  ::ioctl(FFd, TCSBRK, 1);  // tcdrain
}

void TBlockSerial::ResetAbort() {
  FAborted = false;
  uint64_t n;
  while (FAbortFd >= 0 && ::read(FAbortFd, &n, sizeof n) > 0) {
  }
}

void TBlockSerial::Abort() {
  FAborted = true;
  const uint64_t one = 1;
  if (FAbortFd >= 0) {
    [[maybe_unused]] const ssize_t w = ::write(FAbortFd, &one, sizeof one);
  }
}

}  // namespace platform
