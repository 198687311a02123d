// A host's binding of libOstrel.so: the library loaded by its path and
// every exported function bound by name.
#pragma once

#include <string>
#include <vector>

#include "ostrel/api/ostrelapi.h"
#include "platform/dynlib.h"

namespace ostrel {
namespace test {

// The bound library.
struct TOstrel {
#define OSTREL_FIELD(name) decltype(&::name) name = nullptr;
  OSTREL_EXPORTED_FUNCTIONS(OSTREL_FIELD)
#undef OSTREL_FIELD
  platform::HMODULE Module = 0;
  std::vector<std::string> Missing;

  bool Load() {
    Module = platform::LoadLibrary(OSTREL_LIBRARY_PATH);
    if (!Module) return false;
#define OSTREL_BIND(name)                                                                  \
  name = reinterpret_cast<decltype(&::name)>(platform::GetProcAddress(Module, #name)); \
  if (!name) Missing.push_back(#name);
    OSTREL_EXPORTED_FUNCTIONS(OSTREL_BIND)
#undef OSTREL_BIND
    return Missing.empty();
  }
  void Unload() {
    if (Module) platform::FreeLibrary(Module);
    Module = 0;
  }
};

}  // namespace test
}  // namespace ostrel
