// The one way the platform opens a file of the programs' own (settings,
// lists, logs, update files): never blocking on it and only when it is a
// regular file. A pipe, socket or device of that name would hold the open or
// the first read for as long as nobody is at its other end; such a name is
// refused at once instead, and the caller goes on as for a file it cannot
// read or write.
#pragma once

#include <string>

namespace platform {

// The error number OpenRegularFile gives for a name that is no regular file
// (a folder keeps EISDIR). FileErrorText turns both kinds into a text.
inline constexpr int kNotARegularFile = 0x7F00;

// open(2) of fileName with flags (O_CLOEXEC and O_NOCTTY always added) and
// the mode for a file it creates, taken without blocking; a descriptor that
// is not a regular file is closed again. On success fd is the descriptor,
// in blocking mode, and the result 0; else the error number (EISDIR for a
// folder, kNotARegularFile for a pipe, socket or device) and fd is -1.
int OpenRegularFile(const std::string& fileName, int flags, unsigned mode, int& fd);

// The system's text of an error number, or "Not a regular file" for
// kNotARegularFile.
std::string FileErrorText(int error);

}  // namespace platform
