// kestrel_peakrss PROGRAM ARGS...: runs the program and prints its peak
// resident memory in KiB on standard output; exits with the program's status.
//
// A program started straight from a benchmark is measured wrongly: a child
// made by posix_spawn shares the benchmark's memory until it executes the
// program, and the kernel carries that memory's high-water mark into the
// child's peak. This small process has only its own few pages to pass on, so
// the figure is the program's own.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PROGRAM [ARGS...]\n", argv[0]);
    return 2;
  }
  const pid_t pid = fork();
  if (pid < 0) return 2;
  if (pid == 0) {
    execvp(argv[1], argv + 1);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return 2;
  std::printf("%ld\n", usage.ru_maxrss);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}
