/*
 * Hands out copies of one process-wide settings value under a mutex, falling back to the
 * environment until a value has been set.
 */
#include "ostrel/firmware/settings.h"

#include <cstdlib>
#include <mutex>
#include <optional>

namespace ostrel {

namespace {

std::mutex& Lock() {
  static std::mutex m;
  return m;
}

std::optional<TOstrelSettings>& Current() {
  static std::optional<TOstrelSettings> s;
  return s;
}

std::string Environment(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

}  // namespace

TOstrelSettings OstrelSettings() {
  std::lock_guard<std::mutex> g(Lock());
  // The fallback is not stored, so a variable changed before SetOstrelSettings shows up in the
  // next call.
  if (Current()) return *Current();
  TOstrelSettings s;
  s.TurnUserName = Environment("KESTREL_TURN_USERNAME");
  s.TurnPassword = Environment("KESTREL_TURN_PASSWORD");
  return s;
}

void SetOstrelSettings(const TOstrelSettings& settings) {
  std::lock_guard<std::mutex> g(Lock());
  Current() = settings;
}

}  // namespace ostrel
