// Set-up and tear-down of the library's shared services on the loading thread:
// the exception log, the communication log with its thread, and the
// synchronizer window.
#pragma once

#include <string>

namespace quillon {

struct TKvLibraryOptions {
  // Folder of the host program (empty: the running program's folder).
  std::string HostFolder;
  // The library's own file name (empty: the file that holds this code).
  std::string LibraryFileName;
};

void KvLibraryLoad(const TKvLibraryOptions& options = {});
void KvLibraryUnload();
// The host folder in use since the last load.
std::string KvHostFolder();

}  // namespace quillon
