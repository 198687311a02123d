// Starting another program: an argument vector handed to the system as it
// is, never through a shell.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

// Starts argv[0] (a path) with the arguments; the child runs on its own.
// False when it could not be started.
bool StartProgram(const std::vector<std::string>& argv);

// What a started program gets besides its arguments.
struct TStartOptions {
  // Its working folder (empty: the caller's).
  std::string Folder;
  // The size its files may grow to, in bytes (RLIMIT_FSIZE, as `ulimit -f`
  // sets it); below 0 it keeps the caller's.
  int64_t FileSizeLimit = -1;
  // When not empty, its standard output and error go to this file (created,
  // or emptied), else they are the caller's.
  std::string OutputFile;
};

// Starts argv[0] (a path, never looked up) with the arguments. The child
// starts with every signal at its default disposition and none blocked,
// whatever the caller ignores (IgnoreFileSizeSignal among them). When the
// child ends, its exit code (or 128 + the signal that ended it) goes to
// onEnd, called on a thread of its own that waits for the end; the child is
// always collected. False (onEnd never called) when the program could not
// be started.
bool StartProgramWithEnd(const std::vector<std::string>& argv, const TStartOptions& options,
                         std::function<void(int exitCode)> onEnd);
// The same in the working folder given (empty: the caller's).
bool StartProgramWithEnd(const std::vector<std::string>& argv, const std::string& folder,
                         std::function<void(int exitCode)> onEnd);

// A write past the file-size limit then fails with EFBIG, as one on a full
// disk fails with ENOSPC, instead of the system ending the process by
// SIGXFSZ in the middle of it: the programs call it first, so that such a
// write is a failure they report and clean up after like any other.
void IgnoreFileSizeSignal();

}  // namespace platform
