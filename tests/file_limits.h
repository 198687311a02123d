// What the file tests share: a program run through the platform's starter
// (an argument vector, a file-size limit set in the child, its output in a
// file) waited for to its end, a file-size limit on the test process itself,
// and a call that must not wait on a pipe.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "platform/process.h"

namespace filetest {

struct TRun {
  int Code = -1;  // the exit code, 128 + the signal that ended it, -1 not started or not ended
  std::string Output;  // standard output and error together
};

// Starts argv[0] with the options (its output going to options.OutputFile)
// and waits for its end: a program that hangs fails the test after
// `patience` instead of holding it.
inline TRun RunToEnd(const std::vector<std::string>& argv, const platform::TStartOptions& options,
                     std::chrono::seconds patience = std::chrono::seconds(120)) {
  struct TEnd {
    std::mutex Lock;
    std::condition_variable Done;
    bool Ended = false;
    int Code = -1;
  };
  auto end = std::make_shared<TEnd>();
  TRun run;
  if (!platform::StartProgramWithEnd(argv, options, [end](int code) {
        std::lock_guard<std::mutex> g(end->Lock);
        end->Code = code;
        end->Ended = true;
        end->Done.notify_all();
      }))
    return run;
  {
    std::unique_lock<std::mutex> g(end->Lock);
    if (end->Done.wait_for(g, patience, [&] { return end->Ended; })) run.Code = end->Code;
  }
  std::ifstream in(options.OutputFile, std::ios::binary);
  run.Output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return run;
}

// The test process's own files may not grow past `bytes` while it lives; a
// write past it fails with EFBIG (the signal is ignored, as the programs do).
class TFileSizeLimit {
 public:
  explicit TFileSizeLimit(rlim_t bytes) {
    platform::IgnoreFileSizeSignal();
    ::getrlimit(RLIMIT_FSIZE, &FOld);
    const rlimit limit{bytes, FOld.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~TFileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &FOld); }
  TFileSizeLimit(const TFileSizeLimit&) = delete;
  TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

 private:
  rlimit FOld{};
};

// A full disk of `bytes` (a tmpfs) on the folder, for this thread and the
// programs it starts only: the mount lives in a mount namespace of the
// test's own, so nothing of it is seen outside or outlives the test process.
// False where the test may not mount (not root, as in some CI runners): the
// caller skips the full-disk case and keeps the file-size-limit ones.
class TSmallDisk {
 public:
  TSmallDisk(const std::string& folder, size_t bytes) : FFolder(folder) {
    if (::unshare(CLONE_NEWNS) != 0) return;
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return;
    const std::string size = "size=" + std::to_string(bytes);
    FMounted = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, size.c_str()) == 0;
  }
  ~TSmallDisk() {
    if (FMounted) ::umount2(FFolder.c_str(), MNT_DETACH);
  }
  TSmallDisk(const TSmallDisk&) = delete;
  TSmallDisk& operator=(const TSmallDisk&) = delete;
  bool Mounted() const { return FMounted; }

 private:
  std::string FFolder;
  bool FMounted = false;
};

// Runs call on a thread of its own; true when it ended within 20 s. If it
// did not, a writer and a reader come and go on each pipe named, so that a
// call blocked on one of them ends and the test fails instead of hanging.
inline bool EndsWithoutWaiting(const std::function<void()>& call, const std::vector<std::string>& pipes) {
  auto done = std::async(std::launch::async, call);
  if (done.wait_for(std::chrono::seconds(20)) == std::future_status::ready) {
    done.get();
    return true;
  }
  for (int round = 0; round < 50 && done.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready;
       ++round)
    for (const std::string& pipe : pipes) {
      // Neither open waits: a reader lets a blocked writer's open through, a
      // writer that closes again ends a blocked read.
      const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
      const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) ::close(writer);
      if (reader >= 0) ::close(reader);
    }
  return false;
}

}  // namespace filetest
