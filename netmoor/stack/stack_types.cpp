#include "netmoor/stack/stack_types.h"

#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace netmoor {

namespace {

struct TStackRegistry {
  std::mutex lock;
  std::map<std::pair<uint32_t, bool>, TKvStackCreate> creators;
};

TStackRegistry& Registry() {
  static TStackRegistry r;
  return r;
}

}  // namespace

void RegisterStackType(uint32_t stackType, bool overNK730, TKvStackCreate create) {
  TStackRegistry& r = Registry();
  std::lock_guard g(r.lock);
  if (create)
    r.creators[{stackType, overNK730}] = std::move(create);
  else
    r.creators.erase({stackType, overNK730});
}

TKvStackChoice CreateRegisteredStack(TPIDXXXX_Protocol_Config* config, const TKvStackSelection& selection) {
  TKvStackCreate create;
  {
    TStackRegistry& r = Registry();
    std::lock_guard g(r.lock);
    auto it = r.creators.find({selection.StackType, selection.StackOverNK730});
    if (it != r.creators.end()) create = it->second;
  }
  if (!create) return {};
  return create(config, selection);
}

}  // namespace netmoor
