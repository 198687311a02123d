// What the fake libraries share: a call record, scripted results and texts,
// and a worker thread that delivers scripted notifications to the host's
// window (sent with the real libraries' time-out, or posted). Each fake
// library holds one TFake; FAKE_LIBRARY_CONTROLS exports its test controls.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/messages.h"
#include "tests/kestrel/fakes/fakeostrel.h"

// The C linkage keeps the plain name for the lookup by name, and the visibility attribute exports
// it even from a library built with hidden symbols.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace fakelib {

// Calls into the library and the worker thread meet here under one lock. Post and Trigger fill the
// queue, Deliver empties it on the worker, and WaitDelivered lets a test wait until that is done.
class TFake {
 public:
  // The flag is set under the lock so that the worker cannot miss it between its test and its
  // wait. Deliver looks at it before the queue, so notifications still queued are dropped; the
  // join waits for a send already under way, which is limited by kNotifyTimeoutMs.
  ~TFake() {
    {
      std::lock_guard<std::mutex> g(FLock);
      FQuit = true;
    }
    FWake.notify_all();
    if (FWorker.joinable()) FWorker.join();
  }

  // Ends each call with a newline, which FakeCallCount uses to split the record.
  void Record(const std::string& call) {
    std::lock_guard<std::mutex> g(FLock);
    FLog += call;
    FLog += '\n';
  }
  std::string Log() {
    std::lock_guard<std::mutex> g(FLock);
    return FLog;
  }
  void ClearLog() {
    std::lock_guard<std::mutex> g(FLock);
    FLog.clear();
  }
  void SetResult(const std::string& name, int32_t value) {
    std::lock_guard<std::mutex> g(FLock);
    FResults[name] = value;
  }
  int32_t Result(const std::string& name, int32_t fallback) {
    std::lock_guard<std::mutex> g(FLock);
    auto it = FResults.find(name);
    return it == FResults.end() ? fallback : it->second;
  }
  void SetHost(platform::HWND host) {
    std::lock_guard<std::mutex> g(FLock);
    FHost = host;
  }
  // A second script for the same trigger replaces one not yet started.
  void Script(const std::string& trigger, std::vector<TFakeNotification> items) {
    std::lock_guard<std::mutex> g(FLock);
    FScripts[trigger] = std::move(items);
  }
  // Queued for the worker at once.
  void Post(std::vector<TFakeNotification> items) {
    std::lock_guard<std::mutex> g(FLock);
    for (const TFakeNotification& n : items) FQueue.push_back(n);
    StartLocked();
  }
  void SetText(const std::string& name, const std::string& value) {
    std::lock_guard<std::mutex> g(FLock);
    FTexts[name] = value;
  }
  std::string GetText(const std::string& name) {
    std::lock_guard<std::mutex> g(FLock);
    auto it = FTexts.find(name);
    return it == FTexts.end() ? std::string() : it->second;
  }
  // The call of `name` starts its script.
  void Trigger(const std::string& name) {
    // The script is erased once queued, so it runs for one call; a later call of the name does
    // nothing until Script is used again. Queueing and erasing under one lock keeps two callers
    // from both starting it.
    std::lock_guard<std::mutex> g(FLock);
    auto it = FScripts.find(name);
    if (it == FScripts.end()) return;
    for (const TFakeNotification& n : it->second) FQueue.push_back(n);
    FScripts.erase(it);
    StartLocked();
  }
  // FBusy is needed beside the queue because Deliver takes a notification out before sending it;
  // an empty queue alone would report success too early. With nothing queued or under way it
  // returns true at once, and it returns false when the time runs out.
  bool WaitDelivered(uint32_t ms) {
    std::unique_lock<std::mutex> g(FLock);
    return FIdle.wait_for(g, std::chrono::milliseconds(ms), [this] { return FQueue.empty() && !FBusy; });
  }
  int32_t Delivered() {
    std::lock_guard<std::mutex> g(FLock);
    return FDelivered;
  }
  // Counts only sent notifications that the window answered in time; posted ones and those without
  // a host raise Delivered alone.
  int32_t Handled() {
    std::lock_guard<std::mutex> g(FLock);
    return FHandled;
  }
  // Counts the call itself, so the first returns 1.
  int32_t Count() {
    std::lock_guard<std::mutex> g(FLock);
    return ++FCounter;
  }

 private:
  // The caller must hold FLock, which also keeps two callers from both creating the thread. The
  // worker is created on first need and then reused for later queues.
  void StartLocked() {
    if (!FWorker.joinable()) FWorker = std::thread([this] { Deliver(); });
    FWake.notify_all();
  }
  void Deliver() {
    std::unique_lock<std::mutex> g(FLock);
    for (;;) {
      FWake.wait(g, [this] { return FQuit || !FQueue.empty(); });
      if (FQuit) return;
      const TFakeNotification n = FQueue.front();
      FQueue.pop_front();
      FBusy = true;
      // Copied under the lock, so a later SetHost affects the next notification, not this one.
      const platform::HWND host = FHost;
      // The lock is released for the send: the host's handler may call back into the library, and
      // its Record would block on FLock until the time-out.
      g.unlock();
      bool handled = false;
      if (host != 0) {
        if (n.Posted) {
          platform::PostMessage(host, n.Msg, n.WParam, n.LParam);
        } else {
          platform::LRESULT result = 0;
          handled = platform::SendMessageTimeout(host, n.Msg, n.WParam, n.LParam, platform::SMTO_BLOCK,
                                                 kNotifyTimeoutMs, &result) != 0;
        }
      }
      g.lock();
      ++FDelivered;
      if (handled) ++FHandled;
      // FBusy is cleared before the waiters are woken, as their condition reads it.
      FBusy = false;
      if (FQueue.empty()) FIdle.notify_all();
    }
  }

  // The real library waits this long for the host to handle a sent notification.
  static constexpr uint32_t kNotifyTimeoutMs = 1000;
  std::mutex FLock;
  std::condition_variable FWake, FIdle;
  std::thread FWorker;
  std::deque<TFakeNotification> FQueue;
  std::map<std::string, std::vector<TFakeNotification>> FScripts;
  std::map<std::string, int32_t> FResults;
  std::map<std::string, std::string> FTexts;
  std::string FLog;
  platform::HWND FHost = 0;
  int32_t FCounter = 0, FDelivered = 0, FHandled = 0;
  bool FBusy = false, FQuit = false;
};

// A null pointer or a length of zero or less gives an empty string; otherwise the length decides,
// so no terminator is needed.
inline std::string Text(const char* chars, int32_t length) {
  return chars && length > 0 ? std::string(chars, size_t(length)) : std::string();
}
// Addresses change from run to run; a fixed word keeps the call record comparable.
inline const char* Object(const void* p) { return p ? "obj" : "null"; }

inline std::string Join(std::initializer_list<std::string> parts) {
  std::string s;
  for (const std::string& p : parts) {
    if (!s.empty()) s += ',';
    s += p;
  }
  return s;
}

inline std::string Num(int64_t v) { return std::to_string(v); }

}  // namespace fakelib

// The test controls over the library's TFake `fake`, named Fake<Prefix>Counter,
// Fake<Prefix>CallLog and so on (see fakeostrel.h for what each does).
#define FAKE_LIBRARY_CONTROLS(Prefix, fake)                                                          \
  FAKE_EXPORT int32_t Fake##Prefix##Counter() { return fake.Count(); }                               \
  FAKE_EXPORT int32_t Fake##Prefix##CallLog(char* buffer, int32_t size) {                            \
    const std::string log = fake.Log();                                                              \
    if (buffer && size > 0) log.copy(buffer, std::min<size_t>(log.size(), size_t(size)));            \
    return int32_t(log.size());                                                                      \
  }                                                                                                  \
  FAKE_EXPORT void Fake##Prefix##ClearLog() { fake.ClearLog(); }                                     \
  FAKE_EXPORT void Fake##Prefix##SetResult(const char* name, int32_t value) {                        \
    fake.SetResult(name ? name : "", value);                                                         \
  }                                                                                                  \
  FAKE_EXPORT void Fake##Prefix##Script(const char* trigger, const TFakeNotification* items, int32_t count) { \
    std::vector<TFakeNotification> list;                                                             \
    for (int32_t i = 0; items && i < count; ++i) list.push_back(items[i]);                           \
    fake.Script(trigger ? trigger : "", std::move(list));                                            \
  }                                                                                                  \
  FAKE_EXPORT bool Fake##Prefix##WaitDelivered(uint32_t timeoutMs) { return fake.WaitDelivered(timeoutMs); } \
  FAKE_EXPORT int32_t Fake##Prefix##Delivered() { return fake.Delivered(); }                         \
  FAKE_EXPORT int32_t Fake##Prefix##Handled() { return fake.Handled(); }
