// The base of the library's worker threads: a stop event, a start that
// yields, thread naming, and calls run on the thread that loaded the library
// through its hidden synchronizer window.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string_view>

#include "platform/messages.h"
#include "platform/thread.h"

namespace quillon {

// The message that asks the synchronizer window to run a request.
inline constexpr platform::UINT WM_KvSynchronize = platform::WM_USER + 1;
inline constexpr const char* SynchronizerWindowClass = "TKvCustomThreadSynchronizerWindow";

// Creates the hidden window on the calling (loading) thread and records that
// thread as the library's main thread. Destroy on the same thread.
void CreateSynchronizerWindow();
void DestroySynchronizerWindow();
platform::HWND SynchronizerWindow();
// The thread that loaded the library (0 before load).
uint32_t KvMainThreadId();

// Created suspended (as every platform thread); Start lets it run. A
// descendant stops and waits for its thread in its own destructor.
class TKvCustomThread : public platform::TThread {
 public:
  TKvCustomThread();
  ~TKvCustomThread() override;

  // Lets the thread run, then yields the processor.
  void Start();
  // The terminate flag, then the stop event (a thread waiting on it wakes at once).
  void Terminate();
  bool StopRequested();
  platform::TEvent& StopEvent() { return FStopEvent; }

  // Runs method on the library's main thread and returns when it has run. An
  // exception raised there is recorded (exception log) and not raised here;
  // the result is then false. platform::Exception when the library has no
  // synchronizer window.
  bool Synchronize(const std::function<void()>& method);

  // Names a thread for a debugger (threadId 0 = the calling thread).
  static void SetThreadName(std::string_view name, uint32_t threadId = 0);

 protected:
  void DoTerminate() override;

 private:
  platform::TEvent FStopEvent{true, false};
};

}  // namespace quillon
