// The shared object's load and unload.
#include "ostrel/api/library.h"

namespace {

struct TOstrelLibrary {
  TOstrelLibrary() { ostrel::OstrelLibraryLoad(); }
  ~TOstrelLibrary() { ostrel::OstrelLibraryUnload(); }
} gOstrelLibrary;

}  // namespace
