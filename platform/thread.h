// Threads with TThread semantics.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/sync.h"

namespace platform {

// Kernel thread id (gettid), 32 bits.
uint32_t GetCurrentThreadId();
// This process's id.
uint32_t GetCurrentProcessId();

// The thread that Synchronize runs on: the process's main thread unless set
// (a library may name its loading thread).
uint32_t MainThreadID();
void SetMainThreadID(uint32_t threadId);

// Names a thread: the kernel name is cut to 15 characters, the whole text
// goes to the debug output. threadId 0 = the calling thread.
void SetThreadName(std::string_view name, uint32_t threadId = 0);
// "%s : %s" of a class name and its parent class name.
std::string ThreadDebugName(std::string_view className, std::string_view parentName);

// A thread object. It is always created suspended: the system thread exists
// (ThreadID is valid in the constructors) but the body cannot start before
// the whole constructor chain has run; the creator (or the last constructor)
// calls Start(). Launch() creates and starts in one step. A descendant whose
// body uses its own members must stop and wait for the thread in its own
// destructor (the base one runs after those members are gone).
class TThread {
 public:
  TThread();
  virtual ~TThread();  // a started, unfinished thread is terminated and waited for
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  template <class T, class... Args>
  static T* Launch(Args&&... args) {
    T* t = new T(std::forward<Args>(args)...);
    t->Start();
    return t;
  }

  // Lets the body run (once; later calls do nothing). With FreeOnTerminate
  // the object may be gone when Start returns. (The constructor raises
  // EOSError when no thread can be made.)
  void Start();
  void Resume() { Start(); }
  bool Started() const { return FStarted; }

  void Terminate() { FTerminated.store(true); }
  bool Terminated() const { return FTerminated.load(); }
  bool Finished() const { return FFinished.IsSet(); }

  // Deletes the object on its own thread when the body and OnTerminate are done.
  void SetFreeOnTerminate(bool value) { FFreeOnTerminate.store(value); }
  bool FreeOnTerminate() const { return FFreeOnTerminate.load(); }
  // Waits up to ms until no FreeOnTerminate thread is inside the deletion of
  // its own object. A library that is unloaded waits so, once its thread
  // objects are gone, until none of its code still runs; true when none is.
  static bool WaitForSelfDeletions(uint32_t ms);

  // Waits for the body's end and returns ReturnValue. On the main thread
  // messages sent to it and Synchronize calls are served meanwhile. Raises
  // platform::Exception for a thread that never started, for a wait on
  // itself, and for a FreeOnTerminate thread.
  int32_t WaitFor();

  uint32_t ThreadID() const { return FThreadID.load(); }
  // Signalled when the thread has finished (waitable with the wait functions).
  TWaitable& Handle() { return FFinished; }

  int32_t ReturnValue() const { return FReturnValue.load(); }
  void SetReturnValue(int32_t v) { FReturnValue.store(v); }
  // The exception that ended Execute, if any.
  std::exception_ptr FatalException() const { return FFatal; }

  // Called with the thread on the main thread (through Synchronize) after Execute.
  std::function<void(TThread*)> OnTerminate;

  // Test hook: every thread of the process waits `ms` of the test clock
  // between the end of its body (Execute, then OnTerminate) and its finished
  // mark, as a thread that loses the processor there does; 0 (the default):
  // none. Lets a test meet, every time, what such a thread meets by chance.
  static void SetEndDelayForTests(uint32_t ms);

  // Runs `method` on the main thread and waits for it; an exception thrown
  // there is raised here. On the main thread it runs at once.
  static void Synchronize(const std::function<void()>& method);

 protected:
  virtual void Execute() = 0;
  virtual void DoTerminate();

 private:
  static void* Entry(void* self);
  void Run();

  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FFreeOnTerminate{false};
  std::atomic<bool> FAbandoned{false};
  std::atomic<uint32_t> FThreadID{0};
  std::atomic<int32_t> FReturnValue{0};
  std::exception_ptr FFatal;
  bool FStarted = false;
  bool FDetached = false;
  unsigned long FPthread = 0;
  TEvent FIdKnown{true, false};   // the thread has published its id
  TEvent FGo{true, false};        // set by Start, or by the destructor of a thread never started
  TEvent FFinished{true, false};  // set when Run is over
};

}  // namespace platform
