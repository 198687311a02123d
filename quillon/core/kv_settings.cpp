#include "quillon/core/kv_settings.h"
#include "quillon/core/kv_library.h"

#include <mutex>

#include "platform/exception.h"

namespace quillon {

namespace {

constexpr const char* kDefaultIPPassword = "vintrel";
constexpr const char* kScramblerKey =
    "oaNZChd96vI2XKOE0R63tEwDzhGfpWxvaGIgCrkAXNcidf8Gh6GCFOZhnfNyQ7zYBbjAQyruwWA64BrueWURHK1bxApoD2Jc"
    "DjsLCINyFIeY5vlvorNeLvLxqWxeFUa0Xon66nVznsUWk6lBt5SDewZPjOlDnnyv";
constexpr const char* kDefaultDNSServer = "lookup.corvane.com";
constexpr const char* kDefaultTurnServer = "turn.corvane.com";

std::mutex& SettingsLock() {
  static TKvLibraryObject<std::mutex> m;
  return *m;
}

TKvBuiltInSettings& Current() {
  static TKvLibraryObject<TKvBuiltInSettings> s([] { return new TKvBuiltInSettings(DefaultKvSettings()); });
  return *s;
}

}  // namespace

TKvBuiltInSettings DefaultKvSettings() {
  TKvBuiltInSettings s;
  s.DefaultIPPassword = kDefaultIPPassword;
  s.ScramblerKey = kScramblerKey;
  s.DefaultDNSServer = kDefaultDNSServer;
  s.DefaultTurnServer = kDefaultTurnServer;
  return s;
}

TKvBuiltInSettings KvSettings() {
  std::lock_guard<std::mutex> g(SettingsLock());
  return Current();
}

void SetKvSettings(const TKvBuiltInSettings& settings) {
  if (settings.ScramblerKey.empty()) throw platform::Exception("Scrambler key must not be empty");
  std::lock_guard<std::mutex> g(SettingsLock());
  Current() = settings;
}

}  // namespace quillon
