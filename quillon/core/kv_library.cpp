/*
 * Sets up and tears down the library's shared services and keeps the list of objects to free last.
 * KvLibraryLoad settles the host folder first, since both logs are given it. KvLibraryUnload
 * closes the communication log and the window, then empties the list KvAtLibraryUnload filled, so
 * those objects outlast the services.
 */
#include "quillon/core/kv_library.h"

#include <mutex>
#include <type_traits>

#include "platform/files.h"
#include "quillon/core/exception_log.h"
#include "quillon/core/kv_debug.h"
#include "quillon/core/kv_thread.h"

namespace quillon {

namespace {
// The objects to free at the unload, as a list of plain nodes: nothing here
// has a static destructor.
struct TRelease {
  void (*Release)(void*);
  void* Object;
  TRelease* Next;
};
std::mutex gReleaseLock;
TRelease* gReleases = nullptr;
static_assert(std::is_trivially_destructible_v<std::mutex>);

std::string& HostFolder() {
  static TKvLibraryObject<std::string> f;
  return *f;
}
}  // namespace

void KvAtLibraryUnload(void (*release)(void*), void* object) {
  std::lock_guard<std::mutex> g(gReleaseLock);
  gReleases = new TRelease{release, object, gReleases};
}

void KvLibraryLoad(const TKvLibraryOptions& options) {
  std::string folder = options.HostFolder.empty() ? platform::ProgramFolder() : options.HostFolder;
  folder = platform::IncludeTrailingPathDelimiter(folder);
  HostFolder() = folder;
  // The address of a function in this code tells which module holds it; that need not be the host
  // program.
  const std::string library = options.LibraryFileName.empty()
                                  ? platform::ModulePathOf(reinterpret_cast<const void*>(&KvLibraryLoad))
                                  : options.LibraryFileName;
  ExceptionLogSetup(folder, library);
  KvDebugLoad(platform::JoinPath(folder, "COM_LOG"));
  CreateSynchronizerWindow();
  if (TKvDebugManager* m = KvDebugManager()) m->SetMainThreadId(KvMainThreadId());
}

void KvLibraryUnload() {
  KvDebugUnload();
  DestroySynchronizerWindow();
  for (;;) {
    TRelease* r = nullptr;
    {
      // Unlinked under the lock, released outside it: a release may register another object, which
      // takes the same non-recursive mutex. The next turn then finds the new node.
      std::lock_guard<std::mutex> g(gReleaseLock);
      r = gReleases;
      if (r) gReleases = r->Next;
    }
    if (!r) break;
    r->Release(r->Object);
    delete r;
  }
}

std::string KvHostFolder() { return HostFolder(); }

}  // namespace quillon
