// The shared object's load and unload.
#include "netmoor/stack/client_manager.h"

namespace {

struct TNetmoorLibrary {
  TNetmoorLibrary() { netmoor::NetmoorLibraryLoad(); }
  ~TNetmoorLibrary() { netmoor::NetmoorLibraryUnload(); }
} gNetmoorLibrary;

}  // namespace
