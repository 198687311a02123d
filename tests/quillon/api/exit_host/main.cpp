// A host that loads one of the three libraries, opens what it offers, and
// leaves by returning from main with the library still loaded and its
// instances still open, as a program that never calls FreeLibrary does.
//   library_exit_host quillon|ostrel|netmoor loaded|open
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "netmoor/stack/client_exports.h"
#include "ostrel/api/ostrelapi.h"
#include "platform/dynlib.h"
#include "platform/messages.h"
#include "platform/thread.h"
#include "quillon/core/exports/quillonapi.h"
#include "sim/panel.h"
#include "sim/pty.h"

namespace {

template <typename F>
F Bind(platform::HMODULE m, const char* name) {
  auto f = reinterpret_cast<F>(platform::GetProcAddress(m, name));
  if (!f) std::fprintf(stderr, "missing %s\n", name);
  return f;
}

int OpenQuillon(platform::HMODULE m) {
  auto create = Bind<decltype(&::Quillon_Create)>(m, "Quillon_Create");
  auto params = Bind<decltype(&::Quillon_SetConnectionParams)>(m, "Quillon_SetConnectionParams");
  auto connect = Bind<decltype(&::Quillon_Connect)>(m, "Quillon_Connect");
  if (!create || !params || !connect) return 2;
  // One instance with its port open on a panel, one without a port.
  static sim::TPtyPort pty(63);
  static sim::TPanelSim panel(pty, true);
  if (!create(1, nullptr, nullptr, nullptr, 0, nullptr) || !create(2, nullptr, nullptr, nullptr, 0, nullptr)) return 3;
  platform::TStringList lines;
  lines.Add("ConnectType=1");
  lines.Add("SerialPort=63");
  lines.Add("BaudRate=19200");
  lines.Add("PanelFailedCmdDelay=20000");
  params(1, &lines);
  if (!connect(1)) return 4;
  platform::ProcessMessages();
  return 0;
}

int OpenOstrel(platform::HMODULE m) {
  auto init = Bind<decltype(&::UpdateInitialize)>(m, "UpdateInitialize");
  if (!init) return 2;
  init(0);
  platform::ProcessMessages();
  return 0;
}

int OpenNetmoor(platform::HMODULE m) {
  auto create = Bind<decltype(&::cn_manager_create)>(m, "cn_manager_create");
  if (!create) return 2;
  uint32_t a = 0, b = 0;
  if (create(platform::GetCurrentThreadId(), &a) != 0 || create(platform::GetCurrentThreadId(), &b) != 0) return 3;
  platform::ProcessMessages();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 64;
  const std::string which = argv[1];
  const bool open = std::strcmp(argv[2], "open") == 0;
  platform::EnsureMessageQueue();
  const char* path = which == "quillon" ? QUILLON_LIBRARY_PATH : which == "ostrel" ? OSTREL_LIBRARY_PATH
                                                                                  : NETMOOR_LIBRARY_PATH;
  platform::HMODULE m = platform::LoadLibrary(path);
  if (!m) {
    std::fprintf(stderr, "cannot load %s\n", path);
    return 1;
  }
  if (!open) return 0;
  if (which == "quillon") return OpenQuillon(m);
  if (which == "ostrel") return OpenOstrel(m);
  return OpenNetmoor(m);
}
