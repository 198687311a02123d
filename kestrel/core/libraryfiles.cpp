#include "kestrel/core/libraryfiles.h"

#include "platform/dynlib.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "platform/sysutils.h"

namespace kestrel {

std::string NumberedLibraryName(std::string_view name, int32_t number) {
  if (number == 0) return std::string(name);
  std::string base(name);
  const std::string ext = platform::ExtractFileExt(base);
  base.resize(base.size() - ext.size());
  return platform::Format("%s%d%s", base, number, ext);
}

std::string LibraryPathIn(std::string_view folder, std::string_view name) {
  const std::string file = platform::LibraryFileName(platform::ExtractFileName(platform::SlashPath(name)));
  return platform::JoinPath(folder.empty() ? platform::ProgramFolder() : std::string(folder), file);
}

std::string MakeNumberedLibraryCopy(std::string_view folder, std::string_view name, int32_t number) {
  return MakeNumberedLibraryCopyIn(folder, folder, name, number);
}

std::string MakeNumberedLibraryCopyIn(std::string_view folder, std::string_view copyFolder, std::string_view name,
                                      int32_t number) {
  const std::string source = LibraryPathIn(folder, name);
  const std::string copy = LibraryPathIn(copyFolder, NumberedLibraryName(name, number));
  const std::string partial = copy + ".part";
  if (!platform::CopyFile(source, partial, false) || !platform::ReplaceFileWith(partial, copy)) {
    platform::DeleteFile(partial);
    throw platform::Exception(platform::Format("Could not copy library \"%s\" to \"%s\"", source, copy));
  }
  return copy;
}

}  // namespace kestrel
