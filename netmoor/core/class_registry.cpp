#include "netmoor/core/class_registry.h"

#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "netmoor/core/config_messages.h"
#include "netmoor/core/messages.h"
#include "platform/sysutils.h"

namespace netmoor {

namespace {

class TRegistry {
 public:
  TRegistry() {
    std::vector<const TKvClassInfo*> builtins;
    AddCoreMessageClasses(builtins);
    AddConfigMessageClasses(builtins);
    for (const TKvClassInfo* c : builtins) RegisterLocked(*c);
  }

  void Register(const TKvClassInfo& cls) {
    std::lock_guard lock(FMutex);
    RegisterLocked(cls);
  }

  const TKvClassInfo* Find(std::string_view name) {
    const std::string key = platform::UpperCase(name);
    std::lock_guard lock(FMutex);
    const auto it = FByName.find(key);
    return it == FByName.end() ? nullptr : it->second;
  }

 private:
  void RegisterLocked(const TKvClassInfo& cls) {
    for (const TKvClassInfo* c = &cls; c && c->Parent; c = c->Parent) {
      const std::string key = platform::UpperCase(c->Name);
      const auto it = FByName.find(key);
      if (it != FByName.end()) {
        if (it->second != c) throw platform::EFilerError("A class named " + std::string(c->Name) + " already exists");
        continue;
      }
      FByName.emplace(key, c);
    }
  }

  std::mutex FMutex;
  std::unordered_map<std::string, const TKvClassInfo*> FByName;
};

TRegistry& Registry() {
  static TRegistry registry;
  return registry;
}

}  // namespace

void RegisterClass(const TKvClassInfo& cls) { Registry().Register(cls); }

void RegisterClasses(std::span<const TKvClassInfo* const> classes) {
  for (const TKvClassInfo* c : classes) RegisterClass(*c);
}

const TKvClassInfo* GetClass(std::string_view name) { return Registry().Find(name); }

std::unique_ptr<TKvPersistent> CreateRegisteredObject(std::string_view name) {
  const TKvClassInfo* cls = GetClass(name);
  if (!cls || !cls->Create) return nullptr;
  return cls->Create();
}

}  // namespace netmoor
