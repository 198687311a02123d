#include "ostrel/firmware/librarywrapper.h"

#include <cstdint>

#include "platform/datetime.h"
#include "platform/debug.h"
#include "platform/exception.h"
#include "platform/sysutils.h"
#include "platform/text.h"

namespace ostrel {

TLibraryWrapper::TLibraryWrapper(const std::string& fileName, const char* className)
    : FFileName(fileName), FClassName(className) {
  FHandle = platform::LoadLibrary(fileName);
  WriteLine("Create");
  if (!FHandle)
    throw platform::Exception(platform::Format("Missing library: \"%s\" not found", FFileName));
}

TLibraryWrapper::~TLibraryWrapper() {
  WriteLine("Destroy.Enter");
  try {
    Unload();
  } catch (...) {
  }
  WriteLine("Destroy.Leave");
}

void TLibraryWrapper::WriteLine(const char* what) const {
  const std::string now = platform::FormatDateTime("yyyy/mm/dd hh:nn:ss", platform::Now());
  platform::OutputDebugString(platform::Format("%s: %s.%s = 0x%0.8x", now, ClassName(), what,
                                               static_cast<uint64_t>(reinterpret_cast<uintptr_t>(FHandle))));
}

std::u16string TLibraryWrapper::GetFileName() const { return platform::Cp1252ToUtf16(FFileName); }

void* TLibraryWrapper::GetProc(const std::string& functionName, bool required) const {
  if (!FHandle) return nullptr;
  void* address = platform::GetProcAddress(FHandle, functionName);
  if (!address && required)
    throw platform::Exception(platform::Format("Library error: missing \"%s\" function from library \"%s\"",
                                               functionName, FFileName));
  return address;
}

void TLibraryWrapper::Unload() {
  if (!FHandle) return;
  const platform::HMODULE handle = FHandle;
  FHandle = nullptr;
  if (!platform::FreeLibrary(handle))
    throw platform::Exception(platform::Format("Error while unloading library \"%s\"", FFileName));
}

TCorvaneNetworkWraper::TCorvaneNetworkWraper(const std::string& fileName)
    : TLibraryWrapper(fileName.empty() ? std::string(kNetworkLibraryName) : fileName, "TCorvaneNetworkWraper") {
  if (!GetHandle()) return;
  Fcn_manager_debug = GetProcAs<Tcn_manager_debug>("cn_manager_debug", true);
  Fcn_manager_create = GetProcAs<Tcn_manager_create>("cn_manager_create", true);
  Fcn_manager_delete = GetProcAs<Tcn_manager_delete>("cn_manager_delete", true);
  Fcn_manager_push = GetProcAs<Tcn_manager_push>("cn_manager_push", true);
  Fcn_manager_pop = GetProcAs<Tcn_manager_pop>("cn_manager_pop", true);
  Fcn_manager_event = GetProcAs<Tcn_manager_event>("cn_manager_event", true);
}

}  // namespace ostrel
