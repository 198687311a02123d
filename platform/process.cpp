#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/regularfile.h"

extern char** environ;

namespace platform {

namespace {

// In the child between fork and exec: only calls that are safe there.
[[noreturn]] void RunChild(char* const* args, const TStartOptions& options, int outputFd, int reportFd) {
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  for (int s = 1; s < NSIG; ++s) ::sigaction(s, &standard, nullptr);  // fails harmlessly for KILL and STOP
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  bool ok = options.Folder.empty() || ::chdir(options.Folder.c_str()) == 0;
  if (ok && options.FileSizeLimit >= 0) {
    const struct rlimit limit {static_cast<rlim_t>(options.FileSizeLimit), static_cast<rlim_t>(options.FileSizeLimit)};
    ok = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  if (ok && outputFd >= 0) ok = ::dup2(outputFd, 1) >= 0 && ::dup2(outputFd, 2) >= 0;
  if (ok) ::execve(args[0], args, environ);
  const int error = errno;
  (void)!::write(reportFd, &error, sizeof error);
  ::_exit(127);
}

bool Spawn(const std::vector<std::string>& argv, const TStartOptions& options, pid_t& pid) {
  if (argv.empty() || argv[0].empty()) {
    errno = ENOENT;
    return false;
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int outputFd = -1;
  if (!options.OutputFile.empty()) {
    if (const int error = OpenRegularFile(options.OutputFile, O_WRONLY | O_CREAT | O_TRUNC, 0600, outputFd);
        error != 0) {
      errno = error;
      return false;
    }
  }
  // The child reports a failed start through this pipe; a successful exec
  // closes it with nothing written.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    const int error = errno;
    if (outputFd >= 0) ::close(outputFd);
    errno = error;
    return false;
  }
  pid = ::fork();
  if (pid == 0) RunChild(args.data(), options, outputFd, report[1]);
  const int forkError = errno;
  ::close(report[1]);
  if (outputFd >= 0) ::close(outputFd);
  if (pid < 0) {
    ::close(report[0]);
    errno = forkError;
    return false;
  }
  int childError = 0;
  ssize_t n;
  do {
    n = ::read(report[0], &childError, sizeof childError);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  if (n <= 0) return true;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  errno = childError;
  return false;
}

// Blocks until the child ends; its exit code, or 128 + the signal.
int Collect(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

bool StartProgram(const std::vector<std::string>& argv) {
  return StartProgramWithEnd(argv, TStartOptions(), nullptr);
}

bool StartProgramWithEnd(const std::vector<std::string>& argv, const std::string& folder,
                         std::function<void(int exitCode)> onEnd) {
  TStartOptions options;
  options.Folder = folder;
  return StartProgramWithEnd(argv, options, std::move(onEnd));
}

bool StartProgramWithEnd(const std::vector<std::string>& argv, const TStartOptions& options,
                         std::function<void(int exitCode)> onEnd) {
  pid_t pid = 0;
  if (!Spawn(argv, options, pid)) return false;
  // The child runs on its own; its end is collected so it leaves no zombie.
  std::thread([pid, onEnd = std::move(onEnd)] {
    const int code = Collect(pid);
    if (onEnd) onEnd(code);
  }).detach();
  return true;
}

void IgnoreFileSizeSignal() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, nullptr);
}

}  // namespace platform
