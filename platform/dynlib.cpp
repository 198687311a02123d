#include "platform/dynlib.h"

#include <dlfcn.h>

#include "platform/files.h"
#include "platform/sysutils.h"

namespace platform {

namespace {

thread_local std::string tLastError;

void SetError(std::string text) { tLastError = std::move(text); }

std::string DlError(std::string_view fallback) {
  const char* e = ::dlerror();
  return e != nullptr ? std::string(e) : std::string(fallback);
}

}  // namespace

std::string LibraryFileName(std::string_view name) {
  const std::string path = SlashPath(name);
  const std::string folder = ExtractFilePath(path);
  std::string file = ExtractFileName(path);
  const std::string ext = ExtractFileExt(file);
  if (SameText(ext, ".so")) return path;
  if (SameText(ext, ".dll")) file.resize(file.size() - ext.size());
  return folder + "lib" + file + ".so";
}

std::string ProgramLibraryPath(std::string_view name) {
  const std::string file = LibraryFileName(name);
  if (!file.empty() && file[0] == '/') return file;
  return JoinPath(ProgramFolder(), file);
}

HMODULE LoadLibrary(std::string_view name) {
  if (ExtractFileName(SlashPath(name)).empty()) {
    SetError("No library name given");
    return nullptr;
  }
  const std::string path = ProgramLibraryPath(name);
  if (!FileExists(path)) {
    SetError(Format("%s: cannot open shared object file: No such file or directory", path));
    return nullptr;
  }
  ::dlerror();
  void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (h == nullptr) SetError(DlError("Cannot load " + path));
  return h;
}

void* GetProcAddress(HMODULE module, std::string_view procName) {
  if (module == nullptr) {
    SetError("Invalid library handle");
    return nullptr;
  }
  const std::string sym(procName);
  ::dlerror();
  void* p = ::dlsym(module, sym.c_str());
  if (p == nullptr) SetError(DlError("undefined symbol: " + sym));
  return p;
}

bool FreeLibrary(HMODULE module) {
  if (module == nullptr) {
    SetError("Invalid library handle");
    return false;
  }
  ::dlerror();
  if (::dlclose(module) != 0) {
    SetError(DlError("Cannot unload library"));
    return false;
  }
  return true;
}

std::string LibraryError() { return tLastError; }

}  // namespace platform
