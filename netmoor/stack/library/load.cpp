// The shared object's load and unload.
#include "netmoor/pids/families.h"
#include "netmoor/stack/client_manager.h"

namespace {

struct TNetmoorLibrary {
  TNetmoorLibrary() {
    netmoor::RegisterMessageFamilies();
    netmoor::NetmoorLibraryLoad();
  }
  ~TNetmoorLibrary() { netmoor::NetmoorLibraryUnload(); }
} gNetmoorLibrary;

}  // namespace
