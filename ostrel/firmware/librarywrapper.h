// Binding of a shared library at run time by file name, and the binding of
// the network protocol library's manager functions.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dynlib.h"
#include "platform/hresult.h"
#include "platform/streams.h"

namespace ostrel {

inline constexpr const char* IID_ILibraryWrapper = "{529163E6-852D-4AB0-96B2-ECAE13CFFC6B}";

class ILibraryWrapper {
 public:
  virtual ~ILibraryWrapper() = default;
  virtual platform::HMODULE GetHandle() const = 0;
  virtual std::u16string GetFileName() const = 0;
};

// Loads the library in its constructor and frees it in its destructor. The
// lines "<time>: <class>.Create = 0x<handle>", "...Destroy.Enter = ..." and
// "...Destroy.Leave = ..." go to the debug output.
class TLibraryWrapper : public ILibraryWrapper {
 public:
  // Loads the library (platform::LoadLibrary: "X.dll" is libX.so in the
  // program's folder). A failed load raises platform::Exception
  // "Missing library: \"<file name>\" not found".
  explicit TLibraryWrapper(const std::string& fileName) : TLibraryWrapper(fileName, "TLibraryWrapper") {}
  // Unload, with its failure swallowed.
  ~TLibraryWrapper() override;
  TLibraryWrapper(const TLibraryWrapper&) = delete;
  TLibraryWrapper& operator=(const TLibraryWrapper&) = delete;

  const std::string& ClassName() const { return FClassName; }

  platform::HMODULE GetHandle() const override { return FHandle; }
  std::u16string GetFileName() const override;
  const std::string& FileName() const { return FFileName; }

  // The address of an exported function; nil when no library is loaded or
  // the function is missing and not required. A missing required one raises
  // "Library error: missing \"<function>\" function from library \"<file name>\"".
  void* GetProc(const std::string& functionName, bool required) const;
  template <class F>
  F GetProcAs(const std::string& functionName, bool required) const {
    return reinterpret_cast<F>(GetProc(functionName, required));
  }

  // Frees the library now; a failure raises "Error while unloading library
  // \"<file name>\"". The handle is 0 afterwards in either case.
  void Unload();

 protected:
  // Derived bindings give their class name for the debug lines.
  TLibraryWrapper(const std::string& fileName, const char* className);
  void WriteLine(const char* what) const;

 private:
  platform::HMODULE FHandle = nullptr;
  std::string FFileName;
  std::string FClassName;
};

// The network protocol library's manager functions, bound by name.
using Tcn_manager_debug = platform::HRESULT (*)(int32_t level, const char* text, int32_t length);
using Tcn_manager_create = platform::HRESULT (*)(uint32_t ownerThreadId, uint32_t* managerId);
using Tcn_manager_delete = platform::HRESULT (*)(uint32_t managerId);
using Tcn_manager_push = platform::HRESULT (*)(uint32_t managerId, platform::TStream* stream);
using Tcn_manager_pop = platform::HRESULT (*)(uint32_t managerId, uint32_t msgNumber, platform::TStream* stream);
using Tcn_manager_event = platform::HRESULT (*)(uint32_t managerId, uint32_t msgNumber, platform::TStream* stream);

inline constexpr const char* kNetworkLibraryName = "Netmoor.dll";

class TCorvaneNetworkWraper : public TLibraryWrapper {
 public:
  // An empty name loads "Netmoor.dll". All six functions are required.
  explicit TCorvaneNetworkWraper(const std::string& fileName = "");

  platform::HRESULT ManagerCreate(uint32_t ownerThreadId, uint32_t* managerId) const {
    return Fcn_manager_create(ownerThreadId, managerId);
  }
  platform::HRESULT ManagerDelete(uint32_t managerId) const { return Fcn_manager_delete(managerId); }
  platform::HRESULT ManagerPush(uint32_t managerId, platform::TStream* stream) const {
    return Fcn_manager_push(managerId, stream);
  }
  platform::HRESULT ManagerPop(uint32_t managerId, uint32_t msgNumber, platform::TStream* stream) const {
    return Fcn_manager_pop(managerId, msgNumber, stream);
  }
  platform::HRESULT ManagerEvent(uint32_t managerId, uint32_t msgNumber, platform::TStream* stream) const {
    return Fcn_manager_event(managerId, msgNumber, stream);
  }
  // Bound but not called by the library.
  Tcn_manager_debug ManagerDebugFunction() const { return Fcn_manager_debug; }

 private:
  Tcn_manager_debug Fcn_manager_debug = nullptr;
  Tcn_manager_create Fcn_manager_create = nullptr;
  Tcn_manager_delete Fcn_manager_delete = nullptr;
  Tcn_manager_push Fcn_manager_push = nullptr;
  Tcn_manager_pop Fcn_manager_pop = nullptr;
  Tcn_manager_event Fcn_manager_event = nullptr;
};

}  // namespace ostrel
