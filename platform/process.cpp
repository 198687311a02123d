#include "platform/process.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

#include <thread>

extern char** environ;

namespace platform {

namespace {

bool Spawn(const std::vector<std::string>& argv, const std::string& folder, pid_t& pid) {
  if (argv.empty() || argv[0].empty()) return false;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  bool ok = folder.empty() || posix_spawn_file_actions_addchdir_np(&actions, folder.c_str()) == 0;
  if (ok) {
    const int error = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
    ok = error == 0;
    if (!ok) errno = error;
  }
  posix_spawn_file_actions_destroy(&actions);
  return ok;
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
  return StartProgramWithEnd(argv, std::string(), nullptr);
}

bool StartProgramWithEnd(const std::vector<std::string>& argv, const std::string& folder,
                         std::function<void(int exitCode)> onEnd) {
  pid_t pid = 0;
  if (!Spawn(argv, folder, pid)) return false;
  // The child runs on its own; its end is collected so it leaves no zombie.
  std::thread([pid, onEnd = std::move(onEnd)] {
    const int code = Collect(pid);
    if (onEnd) onEnd(code);
  }).detach();
  return true;
}

}  // namespace platform
