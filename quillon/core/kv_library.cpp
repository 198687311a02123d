#include "quillon/core/kv_library.h"

#include "platform/files.h"
#include "quillon/core/exception_log.h"
#include "quillon/core/kv_debug.h"
#include "quillon/core/kv_thread.h"

namespace quillon {

namespace {
std::string& HostFolder() {
  static auto* f = new std::string;  // lives until the process ends
  return *f;
}
}  // namespace

void KvLibraryLoad(const TKvLibraryOptions& options) {
  std::string folder = options.HostFolder.empty() ? platform::ProgramFolder() : options.HostFolder;
  folder = platform::IncludeTrailingPathDelimiter(folder);
  HostFolder() = folder;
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
}

std::string KvHostFolder() { return HostFolder(); }

}  // namespace quillon
