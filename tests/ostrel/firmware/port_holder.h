// Another process that holds a serial device open and locked until released
// (a port that some other program uses).
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace ostrel::test {

class TPortHolder {
 public:
  explicit TPortHolder(const std::string& path) {
    int ready[2];
    int release[2];
    if (::pipe(ready) != 0 || ::pipe(release) != 0) return;
    const std::string p = path;
    FChild = ::fork();
    if (FChild == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      const int fd = ::open(p.c_str(), O_RDWR | O_NOCTTY);
      const char ok = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 1 : 0;
      (void)!::write(ready[1], &ok, 1);
      char c;
      (void)!::read(release[0], &c, 1);
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    FRelease = release[1];
    char ok = 0;
    FHolding = ::read(ready[0], &ok, 1) == 1 && ok == 1;
    ::close(ready[0]);
  }
  ~TPortHolder() { Release(); }
  bool Holding() const { return FHolding; }
  void Release() {
    if (FRelease >= 0) ::close(FRelease);
    FRelease = -1;
    if (FChild > 0) ::waitpid(FChild, nullptr, 0);
    FChild = -1;
  }

 private:
  pid_t FChild = -1;
  int FRelease = -1;
  bool FHolding = false;
};

}  // namespace ostrel::test
