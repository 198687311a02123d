#include "platform/thread.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/debug.h"
#include "platform/exception.h"
#include "platform/messages.h"

namespace platform {

static_assert(sizeof(pthread_t) == sizeof(unsigned long), "pthread_t is stored as unsigned long");

namespace {
std::atomic<uint32_t> gMainThread{0};
}

uint32_t GetCurrentThreadId() {
  thread_local uint32_t tid = uint32_t(syscall(SYS_gettid));
  return tid;
}

uint32_t GetCurrentProcessId() { return static_cast<uint32_t>(::getpid()); }

uint32_t MainThreadID() {
  uint32_t t = gMainThread.load();
  return t ? t : uint32_t(getpid());
}

void SetMainThreadID(uint32_t threadId) { gMainThread.store(threadId); }

std::string ThreadDebugName(std::string_view className, std::string_view parentName) {
  std::string s(className);
  s += " : ";
  s += parentName;
  return s;
}

void SetThreadName(std::string_view name, uint32_t threadId) {
  OutputDebugString(name);
  std::string shortName(name.substr(0, 15));
  if (threadId == 0 || threadId == GetCurrentThreadId()) {
    pthread_setname_np(pthread_self(), shortName.c_str());
    return;
  }
  // Another thread of this process: through its comm file.
  std::string path = "/proc/self/task/" + std::to_string(threadId) + "/comm";
  if (FILE* f = std::fopen(path.c_str(), "w")) {
    std::fputs(shortName.c_str(), f);
    std::fclose(f);
  }
}

TThread::TThread() {
  // The thread exists from here on (so ThreadID is known at once) but waits
  // for Start before it runs the body.
  pthread_t t;
  int rc = pthread_create(&t, nullptr, &TThread::Entry, this);
  if (rc != 0) throw EOSError(std::string("Cannot create a thread: ") + std::strerror(rc), rc);
  FPthread = static_cast<unsigned long>(t);
  WaitForSingleObject(FIdKnown, INFINITE);
}

TThread::~TThread() {
  if (!FStarted) {
    FAbandoned = true;
    FGo.Set();
    pthread_join(pthread_t(FPthread), nullptr);
    return;
  }
  if (FDetached || GetCurrentThreadId() == FThreadID.load()) return;  // freeing itself
  Terminate();
  pthread_join(pthread_t(FPthread), nullptr);
}

void TThread::Start() {
  if (FStarted) return;
  FStarted = true;
  FGo.Set();  // last touch of the object: a FreeOnTerminate thread may delete it from here on
}

namespace {
// The FreeOnTerminate threads inside the deletion of their own object.
struct TSelfDeletions {
  std::mutex Lock;
  int64_t Count = 0;
  TEvent NoneNow{true, true};
  void Begin() {
    std::lock_guard<std::mutex> g(Lock);
    if (Count++ == 0) NoneNow.Reset();
  }
  void End() {
    std::lock_guard<std::mutex> g(Lock);
    if (--Count == 0) NoneNow.Set();
  }
};
TSelfDeletions& SelfDeletions() {
  static TSelfDeletions* deletions = new TSelfDeletions;  // lives until the process ends
  return *deletions;
}
}  // namespace

bool TThread::WaitForSelfDeletions(uint32_t ms) {
  return SelfDeletions().NoneNow.WaitFor(ms) == WAIT_OBJECT_0;
}

namespace {
std::atomic<uint32_t> gEndDelayForTests{0};
}  // namespace

void TThread::SetEndDelayForTests(uint32_t ms) { gEndDelayForTests.store(ms); }

void* TThread::Entry(void* self) {
  static_cast<TThread*>(self)->Run();
  return nullptr;
}

void TThread::Run() {
  FThreadID.store(GetCurrentThreadId());
  FIdKnown.Set();
  WaitForSingleObject(FGo, INFINITE);
  if (FAbandoned) return;  // destroyed without being started
  try {
    Execute();
  } catch (...) {
    FFatal = std::current_exception();
  }
  try {
    DoTerminate();
  } catch (...) {
    // An OnTerminate that raises must not keep the thread from ending.
  }
  if (const uint32_t delay = gEndDelayForTests.load()) Sleep(delay);
  if (FreeOnTerminate()) {
    pthread_detach(pthread_self());
    FDetached = true;
    FFinished.Set();
    SelfDeletions().Begin();
    delete this;
    SelfDeletions().End();
  } else {
    FFinished.Set();
  }
}

void TThread::DoTerminate() {
  if (OnTerminate) Synchronize([this] { OnTerminate(this); });
}

int32_t TThread::WaitFor() {
  if (!FStarted) throw Exception("TThread.WaitFor: the thread has not been started");
  if (FreeOnTerminate()) throw Exception("TThread.WaitFor: cannot wait for a FreeOnTerminate thread");
  if (GetCurrentThreadId() == FThreadID.load()) throw Exception("TThread.WaitFor: a thread cannot wait for itself");
  // The main thread serves Synchronize (OnTerminate) meanwhile; once its
  // queue is gone (the process is ending) it waits plainly.
  if (GetCurrentThreadId() != MainThreadID() || detail::WaitServingSends(&FFinished, INFINITE) == WAIT_FAILED)
    WaitForSingleObject(FFinished, INFINITE);
  return ReturnValue();
}

void TThread::Synchronize(const std::function<void()>& method) { detail::CallOnThread(MainThreadID(), method); }

}  // namespace platform
