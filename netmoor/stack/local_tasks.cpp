#include "netmoor/stack/local_tasks.h"

#include <exception>
#include <mutex>

#include "netmoor/core/debug_log.h"
#include "netmoor/core/result_codes.h"
#include "platform/hresult.h"

namespace netmoor {

namespace {

std::mutex gSettingsLock;
THomeServiceSettings& Settings() {
  static THomeServiceSettings settings;
  return settings;
}

constexpr uint32_t kTaskTrace = 0x00010005;

}  // namespace

THomeServiceSettings HomeServiceSettings() {
  std::lock_guard g(gSettingsLock);
  return Settings();
}

void SetHomeServiceSettings(const THomeServiceSettings& settings) {
  std::lock_guard g(gSettingsLock);
  Settings() = settings;
}

TKvLocalTask::TKvLocalTask(std::string name) { SetThreadName(std::move(name)); }

TKvLocalTask::~TKvLocalTask() {
  RequestStop();
  StopThread();
}

void TKvLocalTask::RequestStop() {
  FCancel.store(true);
  FStopEvent.Set();
}

void TKvLocalTask::Log(const std::string& what) { DebugLog(kTaskTrace, FThreadName + ".Execute: " + what); }

void TKvLocalTask::Execute() {
  Log("Thread Started");
  SetThreadDebugName(FThreadName + " : TThread", ThreadID());
  try {
    if (Message) Run();
  } catch (const std::exception& e) {
    DebugLogException(e, FThreadName + ".Execute");
    if (Message) Message->SetResultCode(static_cast<int32_t>(platform::E_UNEXPECTED));
  }
  if (OnDone) OnDone(*this, Message);
  Log("Thread Stopped");
  FStoppedEvent.Set();
}

std::unique_ptr<TKvLocalTask> TKvLocalTask::ForMessage(TKvCustomMessage* message) {
  std::unique_ptr<TKvLocalTask> task;
  if (dynamic_cast<TKvQueryDNSMessage*>(message))
    task = std::make_unique<TKvLookupDNSThread>();
  else if (dynamic_cast<TKvHearthRegisterMessage*>(message))
    task = std::make_unique<TKvHearthRegisterThread>();
  else if (dynamic_cast<TKvBroadcastMessage*>(message))
    task = std::make_unique<TKvBroadcastThread>();
  else if (dynamic_cast<TKvIPConfigMessage*>(message))
    task = std::make_unique<TKvIPConfigThread>();
  if (task) task->Message = message;
  return task;
}

}  // namespace netmoor
