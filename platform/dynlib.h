// Loading shared libraries at run time. A library named "NAME.dll" is the file
// "libNAME.so"; a name without a folder, or with a relative one, is looked up
// in the program's folder only (never the current folder or the system
// search path). Each distinct file loads as its own instance with its own
// globals, so numbered copies of one library run independently.
#pragma once

#include <string>
#include <string_view>

namespace platform {

using HMODULE = void*;

// The file name for a library name: "Ostrel.dll" -> "libOstrel.so",
// "dir/Ostrel1.dll" -> "dir/libOstrel1.so"; '\' in the text becomes '/'.
// Names that already end in ".so" are kept.
std::string LibraryFileName(std::string_view name);
// Absolute path of LibraryFileName(name) in the program's folder (a name with
// an absolute folder keeps it).
std::string ProgramLibraryPath(std::string_view name);

// Loads the library at ProgramLibraryPath(name), resolving every symbol now
// and keeping them local to it. nullptr on failure (see LibraryError).
HMODULE LoadLibrary(std::string_view name);
// The function or variable of that name, nullptr when missing.
void* GetProcAddress(HMODULE module, std::string_view procName);
bool FreeLibrary(HMODULE module);
// Text of this thread's last failure of the three calls above.
std::string LibraryError();

// GetProcAddress cast to a function pointer type.
template <class F>
F GetProc(HMODULE module, std::string_view procName) {
  return reinterpret_cast<F>(GetProcAddress(module, procName));
}

}  // namespace platform
