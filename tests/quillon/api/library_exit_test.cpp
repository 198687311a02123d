// Each library loaded by a host that exits without unloading it, idle and
// with what it offers open: the process ends cleanly (status 0, nothing on
// the error output about a pure virtual call, a double free or a sanitizer
// report).
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

extern char** environ;

namespace {

struct TExit {
  int Status = -1;
  std::string Errors;
};

TExit RunHost(const std::string& library, const std::string& mode) {
  TExit r;
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return r;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  std::string host = LIBRARY_EXIT_HOST;
  char* argv[] = {host.data(), const_cast<char*>(library.c_str()), const_cast<char*>(mode.c_str()), nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, host.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  if (spawned != 0) {
    ::close(pipeFds[0]);
    return r;
  }
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) r.Errors.append(buffer, size_t(n));
  ::close(pipeFds[0]);
  ::waitpid(pid, &r.Status, 0);
  return r;
}

class LibraryExit : public ::testing::TestWithParam<std::tuple<const char*, const char*>> {};

TEST_P(LibraryExit, HostLeavesWithTheLibraryLoaded) {
  const auto [library, mode] = GetParam();
  const TExit r = RunHost(library, mode);
  ASSERT_TRUE(WIFEXITED(r.Status)) << "signal " << (WIFSIGNALED(r.Status) ? WTERMSIG(r.Status) : 0) << "\n"
                                   << r.Errors;
  EXPECT_EQ(WEXITSTATUS(r.Status), 0) << r.Errors;
  for (const char* bad : {"pure virtual", "double free", "AddressSanitizer", "LeakSanitizer", "ThreadSanitizer",
                          "runtime error", "terminate called"})
    EXPECT_EQ(r.Errors.find(bad), std::string::npos) << bad << ":\n" << r.Errors;
}

INSTANTIATE_TEST_SUITE_P(AllThree, LibraryExit,
                         ::testing::Combine(::testing::Values("quillon", "ostrel", "netmoor"),
                                            ::testing::Values("loaded", "open")),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param)) + "_" + std::get<1>(info.param);
                         });

}  // namespace
