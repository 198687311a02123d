// A host's binding of libOstrel.so: loaded by its path, every exported
// function bound by name.
#pragma once

#include <string>
#include <vector>

#include "ostrel/api/ostrelapi.h"
#include "platform/dynlib.h"
#include "platform/messages.h"

namespace ostrel::test {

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
  // The host's answer to the version question: the first product's first
  // processor is updated, nothing else asked.
  void AnswerVersionWithFirstProcessor() {
    TProductInfoList products;
    TVersion version;
    platform::TStringList serials;
    UpdateGetProgVersion(&products, &version, &serials);
    if (products.Count() > 0 && products.Items(0)->Processors.Count() > 0)
      products.Items(0)->Processors.Items(0)->Update() = 1;
    UpdateProgOnVersionReturn(&products);
    UpdateProgOnVersionResult(false);
  }
};

// The host's window on this thread; Handle gets every message.
struct THostWindow {
  virtual ~THostWindow() { Destroy(); }
  virtual void Handle(platform::TMessage& m) = 0;
  void Create() {
    Wnd = platform::AllocateHWnd([this](platform::TMessage& m) {
      if (Wnd) Handle(m);  // nothing once it is being destroyed
    });
  }
  void Destroy() {
    const platform::HWND wnd = Wnd;
    Wnd = 0;
    if (wnd) platform::DeallocateHWnd(wnd);
  }

  platform::HWND Wnd = 0;
};

}  // namespace ostrel::test
