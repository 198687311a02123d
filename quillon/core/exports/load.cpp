// The shared object's load and unload. The unload runs before any static
// object of the library is destroyed, so the instances go while everything
// they use on the way out still exists.
#include "quillon/core/kv_library.h"
#include "quillon/core/quillon_table.h"
#include "quillon/panels/klx_communicator.h"

namespace {

__attribute__((constructor)) void QuillonLibraryLoad() {
  quillon::KvLibraryLoad();
  quillon::RegisterPanelFamilies();
}

__attribute__((destructor)) void QuillonLibraryUnload() {
  quillon::DestroyAllQuillonInstances();
  quillon::KvLibraryUnload();
}

}  // namespace
