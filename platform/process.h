// Starting another program: an argument vector handed to the system as it
// is, never through a shell.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace platform {

// Starts argv[0] (a path) with the arguments; the child runs on its own.
// False when it could not be started.
bool StartProgram(const std::vector<std::string>& argv);

// Starts argv[0] (a path, never looked up) with the arguments in the working
// folder given (empty: the caller's). When the child ends, its exit code (or
// 128 + the signal that ended it) goes to onEnd, called on a thread of its
// own that waits for the end; the child is always collected. False (onEnd
// never called) when the program could not be started.
bool StartProgramWithEnd(const std::vector<std::string>& argv, const std::string& folder,
                         std::function<void(int exitCode)> onEnd);

}  // namespace platform
