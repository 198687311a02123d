#include "netmoor/core/debug_log.h"

#include <mutex>
#include <utility>

#include "platform/debug.h"

namespace netmoor {
namespace {

std::mutex& HookLock() {
  static std::mutex m;
  return m;
}

TDebugHook& Hook() {
  static TDebugHook h;
  return h;
}

void DefaultOutput(uint32_t, std::string_view text) { platform::OutputDebugString(text); }

}  // namespace

void DebugLog(uint32_t level, std::string_view text) {
  TDebugHook hook;
  {
    std::lock_guard<std::mutex> g(HookLock());
    hook = Hook();
  }
  if (hook)
    hook(level, text);
  else
    DefaultOutput(level, text);
}

TDebugHook SetDebugHook(TDebugHook hook) {
  std::lock_guard<std::mutex> g(HookLock());
  return std::exchange(Hook(), std::move(hook));
}

}  // namespace netmoor
