// Where the program finds the libraries it loads at run time. The libraries
// keep their Windows names in the program ("Ostrel.dll", the numbered copies
// "Ostrel1.dll" to "Ostrel4.dll"); platform::LibraryFileName turns a name into
// its file ("Ostrel.dll" -> "libOstrel.so", "Ostrel2.dll" -> "libOstrel2.so"),
// and every path below goes through it, so the texts shown name real files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrel {

inline constexpr const char* kOstrelLibraryName = "Ostrel.dll";
inline constexpr const char* kQuillonLibraryName = "Quillon.dll";

// "Ostrel.dll" with 2 -> "Ostrel2.dll"; 0 keeps the name.
std::string NumberedLibraryName(std::string_view name, int32_t number);
// The absolute path of a library name's file in a folder; an empty folder is
// the program's folder (never the current one).
std::string LibraryPathIn(std::string_view folder, std::string_view name);
// Copies the library of `name` in `folder` to its numbered copy in the same
// folder and returns the copy's path. An older copy is replaced in one step,
// so a process that still has it loaded keeps its mapping intact. A failure
// raises platform::Exception naming both files.
std::string MakeNumberedLibraryCopy(std::string_view folder, std::string_view name, int32_t number);
// The same with the copy made in another folder.
std::string MakeNumberedLibraryCopyIn(std::string_view folder, std::string_view copyFolder, std::string_view name,
                                      int32_t number);

}  // namespace kestrel
