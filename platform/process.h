// Starting another program: an argument vector handed to the system as it
// is, never through a shell.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Starts argv[0] (a path) with the arguments; the child runs on its own.
// False when it could not be started.
bool StartProgram(const std::vector<std::string>& argv);

}  // namespace platform
