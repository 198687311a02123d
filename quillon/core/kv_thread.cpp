#include "quillon/core/kv_thread.h"

#include <atomic>

#include "platform/clock.h"
#include "platform/exception.h"
#include "quillon/core/exception_log.h"

namespace quillon {

namespace {

struct TSynchronizeRequest {
  TKvCustomThread* Thread = nullptr;
  const std::function<void()>* Method = nullptr;
  std::exception_ptr Error;
};

std::atomic<platform::HWND> gWindow{0};
std::atomic<uint32_t> gMainThread{0};

platform::LRESULT SynchronizerProc(platform::HWND wnd, platform::UINT msg, platform::WPARAM wParam,
                                   platform::LPARAM lParam) {
  if (msg != WM_KvSynchronize) return platform::DefWindowProc(wnd, msg, wParam, lParam);
  auto* request = reinterpret_cast<TSynchronizeRequest*>(lParam);
  if (request == nullptr) return 0;
  request->Error = nullptr;
  try {
    if (request->Method != nullptr && *request->Method) (*request->Method)();
  } catch (...) {
    request->Error = std::current_exception();
    LogCaughtException(request->Error);
  }
  return 0;
}

}  // namespace

void CreateSynchronizerWindow() {
  DestroySynchronizerWindow();
  gMainThread.store(platform::GetCurrentThreadId());
  gWindow.store(platform::CreateWindow(SynchronizerWindowClass, "", SynchronizerProc));
}

void DestroySynchronizerWindow() {
  const platform::HWND w = gWindow.exchange(0);
  if (w != 0) platform::DestroyWindow(w);
}

platform::HWND SynchronizerWindow() { return gWindow.load(); }
uint32_t KvMainThreadId() { return gMainThread.load(); }

TKvCustomThread::TKvCustomThread() = default;

TKvCustomThread::~TKvCustomThread() {
  if (Started() && !Finished() && !FreeOnTerminate()) {
    Terminate();
    WaitFor();
  }
}

void TKvCustomThread::Start() {
  platform::TThread::Start();
  platform::Sleep(0);
}

void TKvCustomThread::Terminate() {
  platform::TThread::Terminate();
  FStopEvent.Set();
}

bool TKvCustomThread::StopRequested() { return FStopEvent.IsSet(); }

bool TKvCustomThread::Synchronize(const std::function<void()>& method) {
  const platform::HWND w = SynchronizerWindow();
  if (w == 0 || !platform::IsWindow(w)) throw platform::Exception("TKvCustomThread.Synchronize: no synchronizer window");
  TSynchronizeRequest request;
  request.Thread = this;
  request.Method = &method;
  platform::SendMessage(w, WM_KvSynchronize, platform::WPARAM(platform::GetCurrentThreadId()),
                        reinterpret_cast<platform::LPARAM>(&request));
  return !request.Error;
}

void TKvCustomThread::SetThreadName(std::string_view name, uint32_t threadId) {
  try {
    platform::SetThreadName(name, threadId);
  } catch (...) {
  }
}

void TKvCustomThread::DoTerminate() {
  if (!OnTerminate) return;
  try {
    Synchronize([this] { OnTerminate(this); });
  } catch (...) {
    LogCaughtException();
  }
}

}  // namespace quillon
