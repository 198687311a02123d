#include "netmoor/stack/client_manager.h"

#include <algorithm>
#include <exception>

#include "netmoor/core/config_messages.h"
#include "netmoor/core/crypto_utils.h"
#include "netmoor/core/debug_log.h"
#include "netmoor/core/debug_messages.h"
#include "netmoor/core/log_delegates.h"
#include "netmoor/core/msg_bytes.h"
#include "netmoor/core/result_codes.h"
#include "netmoor/stack/local_tasks.h"
#include "netmoor/stack/nk730_messages.h"
#include "netmoor/stack/pid0002.h"
#include "platform/datetime.h"
#include "platform/hresult.h"
#include "platform/messages.h"

namespace netmoor {

namespace {

constexpr uint32_t kTrace = 0x00010005;
constexpr uint32_t kEvent = 0x0001000B;
constexpr uint32_t kE_NOTIMPL = 0x80004001u;
constexpr uint32_t kTaskEvent = 0x0001000B;

double NowValue() { return static_cast<double>(platform::Now()); }

}  // namespace

TKvClientManager::TKvClientManager(uint32_t ownerThreadId) : FOwnerThreadID(ownerThreadId) {
  DebugLog(kTrace, "TKvClientManager.Create: Begin");
  SetThreadName("TKvClientManager");
  FPanelManager = std::make_unique<TKvPanelManager>();
  FPanelManager->OnPostThreadMessage = [this](TKvPanelManager&, uint32_t msg, int32_t value) {
    DoNotifyOwner(msg, value);
  };
  FTimerLogCleanUp.Name = "fTimerLogCleanUp";
  FTimerLogCleanUp.Periodic = true;
  FTimerLogCleanUp.Start(60000);
  DebugLog(kTrace, "TKvClientManager.Create: End");
}

void TKvClientManager::Launch() {
  Start();
  FManagerID = ThreadID();
}

TKvClientManager::~TKvClientManager() {
  DebugLog(kTrace, "TKvClientManager.BeforeDestruction: Begin");
  // The stop event ends the loop; the body has ended before the queues go.
  StopThread();
  StopLocalTasks();
  // The panel manager stops before anything it reports to goes.
  FTimerLogCleanUp.Stop();
  FPanelManager.reset();
  FQueuePriority.Clear(true);
  FQueueRequest.Clear(true);
  FQueueResult.Clear(true);
  FQueueEvent.Clear(true);
  DebugLog(kTrace, "TKvClientManager.BeforeDestruction: End");
}

void TKvClientManager::Terminate() {
  if (FSignalTerminate.IsSet()) return;
  DebugLog(kTrace, "TKvClientManager.Terminate: Begin");
  // The terminated signal is left as it is: a loop that already ended on the
  // stop event has set it, and must not be waited for again.
  FSignalTerminate.Set();
  if (Started() && !Finished() && platform::GetCurrentThreadId() != ThreadID())
    WaitForEnd(FSignalTerminated, kThreadStopTimeoutMs);
  DebugLog(kTrace, "TKvClientManager.Terminate: End");
}

void TKvClientManager::DoNotifyOwner(uint32_t msg, int32_t value) {
  DebugLogFmt(0x0001000A, "%s (wParam = %d, lParam = %d)", ThreadMessageToStr(msg), FManagerID, value);
  if (!platform::PostThreadMessage(FOwnerThreadID, msg, static_cast<platform::WPARAM>(FManagerID),
                                   static_cast<platform::LPARAM>(value)))
    DebugLog(kEvent, "TKvClientManager.DoNotifyOwner, PostThreadMessage Failed");
}

uint32_t TKvClientManager::Push(std::unique_ptr<TKvCustomMessage> message) {
  if (!message) return E_CN_INVALID_MESSAGE;
  try {
    TKvThreadQueue& queue = message->Priority() == 0 ? FQueuePriority : FQueueRequest;
    std::lock_guard g(queue);
    DebugLogFmt(kEvent, "TKvClientManager.Push: Class: %s, MsgNo: %d", message->GetClassName(), message->MsgNumber());
    const int32_t number = static_cast<int32_t>(message->MsgNumber());
    queue.Push(message.release());
    DoNotifyOwner(WM_CN_MANAGER_MSG_QUEUED, number);
    return 0;
  } catch (const std::exception& e) {
    DebugLogException(e, "TKvClientManager.Push");
    return E_CN_INVALID_MESSAGE;
  }
}

std::unique_ptr<TKvCustomMessage> TKvClientManager::PopFrom(TKvThreadQueue& queue, uint32_t number, const char* what) {
  std::lock_guard g(queue);
  // From the most recently added entry.
  for (int32_t i = 0; i < queue.Count(); ++i) {
    auto* m = dynamic_cast<TKvCustomMessage*>(queue.GetItem(i));
    if (m && m->MsgNumber() == number) {
      queue.Extract(i);
      DebugLogFmt(kEvent, "%s, Class: %s, MsgNo: %d", what, m->GetClassName(), number);
      return std::unique_ptr<TKvCustomMessage>(m);
    }
  }
  return nullptr;
}

void TKvClientManager::PutBack(std::unique_ptr<TKvCustomMessage> message, bool event) {
  if (!message) return;
  // Newest entries are at the front: where Pop found it first.
  (event ? FQueueEvent : FQueueResult).Push(message.release());
}

std::unique_ptr<TKvCustomMessage> TKvClientManager::Pop(uint32_t number) {
  return PopFrom(FQueueResult, number, "TKvClientManager.Pop");
}

std::unique_ptr<TKvCustomMessage> TKvClientManager::PopEvent(uint32_t number) {
  return PopFrom(FQueueEvent, number, "TKvClientManager.PopEvent");
}

void TKvClientManager::HandleMessageCompleted(TKvCustomMessage* message) {
  try {
    message->SetCompletedTime(NowValue());
    std::lock_guard g(FQueueResult);
    const int32_t number = static_cast<int32_t>(message->MsgNumber());
    FQueueResult.Push(message);
    DoNotifyOwner(WM_CN_MANAGER_MSG_COMPLETED, number);
  } catch (const std::exception& e) {
    DebugLogException(e, "TKvClientManager.HandleMessageCompleted");
  }
}

void TKvClientManager::CompleteCancelled(TKvCustomMessage* message) {
  message->SetResultCode(static_cast<int32_t>(E_CN_MSG_CANCELLED));
  message->SetCompletedTime(NowValue());
  std::lock_guard g(FQueueResult);
  const int32_t number = static_cast<int32_t>(message->MsgNumber());
  FQueueResult.Push(message);
  DoNotifyOwner(WM_CN_MANAGER_MSG_CANCELED, number);
}

void TKvClientManager::HandleCancelMessage(TKvCustomMessage* message) {
  DebugLog(kEvent, "TKvClientManager.HandleCancelMessage");
  if (auto* one = dynamic_cast<TKvCancelMsgMessage*>(message)) {
    TKvCustomMessage* found = nullptr;
    {
      std::lock_guard g(FQueueRequest);
      for (int32_t i = 0; i < FQueueRequest.Count() && !found; ++i) {
        auto* m = dynamic_cast<TKvCustomMessage*>(FQueueRequest.GetItem(i));
        if (m && m->MsgGUID() == one->TargetGUID()) {
          FQueueRequest.Extract(i);
          found = m;
        }
      }
      if (found) {
        DebugLog(kEvent, "TKvClientManager.HandleCancelMessage: Found in fQueueRequest");
        CompleteCancelled(found);
      }
    }
    if (found) {
      delete message;  // answered here: the cancel itself is not handed back
      return;
    }
    FPanelManager->Push(message);
    return;
  }
  if (dynamic_cast<TKvCancelAllMessage*>(message)) {
    DebugLog(kEvent, "TKvClientManager.HandleCancelAllMessages");
    {
      std::lock_guard g(FQueueRequest);
      DebugLogFmt(kEvent, "HandleCancelAllMessages: fQueueRequest.Count = %d", FQueueRequest.Count());
      while (auto* m = dynamic_cast<TKvCustomMessage*>(FQueueRequest.Pop())) CompleteCancelled(m);
      DebugLogFmt(kEvent, "HandleCancelAllMessages: fQueueRequest.Count = %d", FQueueRequest.Count());
    }
    DebugLog(kEvent, "HandleCancelAllMessages: Forwarding Message To Panel Manager");
    FPanelManager->Push(message);
    return;
  }
  delete message;  // a plain cancel asks for nothing
}

// ---- Local tasks -----------------------------------------------------------------------------

// A task thread per discovery, configuration, look-up or registration
// request; it hands its message back itself (on its own thread).
void TKvClientManager::StartLocalTask(TKvCustomMessage* message) {
  std::unique_ptr<TKvLocalTask> task = TKvLocalTask::ForMessage(message);
  if (!task) {
    message->SetResultCode(static_cast<int32_t>(kE_NOTIMPL));
    HandleMessageCompleted(message);
    return;
  }
  task->OnDone = [this](TKvLocalTask& sender, TKvCustomMessage* m) {
    DebugLogFmt(kTaskEvent, "TKvClientManager.OnAssync%sResult", sender.ThreadName());
    if (m) HandleMessageCompleted(m);
  };
  std::lock_guard g(FTasksLock);
  // Finished tasks go first.
  std::erase_if(FTasks, [](const std::unique_ptr<TKvLocalTask>& t) { return t->Finished(); });
  TKvLocalTask* started = task.get();
  FTasks.push_back(std::move(task));
  started->Start();
}

void TKvClientManager::StopLocalTasks() {
  std::vector<std::unique_ptr<TKvLocalTask>> tasks;
  {
    std::lock_guard g(FTasksLock);
    tasks.swap(FTasks);
  }
  for (auto& t : tasks) t->RequestStop();
  tasks.clear();  // each waits for its thread
}

void TKvClientManager::HandleEncryptBuffer(TKvCustomMessage* message) {
  auto* m = static_cast<TKvEncryptBufferMessage*>(message);
  if (auto adapter = SelectCryptoAdapter(m->EncryptionType())) {
    m->EncryptionKey().SetPosition(0);
    adapter->SetKey(&m->EncryptionKey());
    m->EncryptionBuffer().SetPosition(0);
    adapter->EncryptStream(&m->EncryptionBuffer());
  }
}

void TKvClientManager::HandleEncryptRegisterPanel(TKvCustomMessage* message) {
  auto* m = static_cast<TKvEncryptRegisterPanelMessage*>(message);
  auto adapter = SelectCryptoAdapter(m->EncryptionType());
  if (!adapter) return;
  m->EncryptionKey().SetPosition(0);
  adapter->SetKey(&m->EncryptionKey());
  TKvMemoryStream& buffer = m->EncryptionBuffer();
  buffer.Clear();
  const std::string serial = m->SerialNo();
  if (!serial.empty()) buffer.WriteBuffer(serial.data(), static_cast<int32_t>(serial.size()));
  buffer.SetPosition(0);
  adapter->EncryptStream(&buffer);
  buffer.SetPosition(0);
  m->SetURL("http://" + m->ServerAddress() + ":" + std::to_string(m->ServerPort()) + "/" + m->ServerPage() +
            "?sn=" + serial + "&en=" + std::to_string(m->EncryptionType()) + "&sne=" + StreamToHexStr(buffer));
}

void TKvClientManager::HandleMessageInQueue(TKvThreadQueue& queue) {
  auto* message = dynamic_cast<TKvCustomMessage*>(queue.Pop());
  if (!message) return;
  try {
    if (dynamic_cast<TKvCancelMessage*>(message)) {
      HandleCancelMessage(message);
    } else if (auto* channel = dynamic_cast<TKvDebugChannelMessage*>(message)) {
      FPanelManager->PostTransmit = channel->PostTransmit();
      FPanelManager->PostReceive = channel->PostReceive();
      HandleMessageCompleted(message);
    } else if (dynamic_cast<TKvDebugMessage*>(message)) {
      const auto manager = DebugManager();
      message->SetResultCode(
          manager ? static_cast<int32_t>(ApplyDebugMessage(manager.get(), message)) : static_cast<int32_t>(platform::E_FAIL));
      HandleMessageCompleted(message);
    } else if (dynamic_cast<TKvEncryptRegisterPanelMessage*>(message)) {
      HandleEncryptRegisterPanel(message);
      HandleMessageCompleted(message);
    } else if (dynamic_cast<TKvEncryptBufferMessage*>(message)) {
      HandleEncryptBuffer(message);
      HandleMessageCompleted(message);
    } else if (dynamic_cast<TKvAssyncTaskMessage*>(message)) {
      StartLocalTask(message);
    } else if (FPanelManager->Push(message) != 0) {
      // Refused: it still comes back.
      message->SetResultCode(static_cast<int32_t>(E_CN_INVALID_MESSAGE));
      HandleMessageCompleted(message);
    }
  } catch (const std::exception& e) {
    DebugLogException(e, "TKvClientManager.HandleMessageInQueue");
  }
}

void TKvClientManager::Execute() {
  DebugLog(kTrace, "TKvClientManager.Execute: Thread Started");
  while (!Terminated()) {
    try {
      platform::TWaitable* objects[] = {&FSignalTerminate, &FStopEvent, FQueuePriority.HandlePtr(),
                                        FQueueRequest.HandlePtr(), FPanelManager->QueueReplies().HandlePtr(),
                                        FPanelManager->QueueEvents().HandlePtr(), FTimerLogCleanUp.HandlePtr()};
      const uint32_t r = platform::WaitForMultipleObjects(7, objects, false, platform::INFINITE);
      if (r == platform::WAIT_FAILED) {
        DebugLog(0x00010001, "TKvClientManager.Execute: WaitForMultipleObjects FAILED");
        platform::Sleep(50);
        continue;
      }
      const uint32_t index = r - platform::WAIT_OBJECT_0;
      if (index <= 1) break;
      if (index == 2) {
        HandleMessageInQueue(FQueuePriority);
      } else if (index == 3) {
        HandleMessageInQueue(FQueueRequest);
      } else if (index == 4) {
        if (auto* m = dynamic_cast<TKvCustomMessage*>(FPanelManager->QueueReplies().Pop())) HandleMessageCompleted(m);
      } else if (index == 6) {
        // Only a debug manager that exists cleans its files.
        if (auto manager = std::dynamic_pointer_cast<TKvDebugManager>(GetDebugSink())) manager->CleanUpLogsIfDue();
      } else if (index == 5) {
        std::unique_ptr<TKvPersistent> object(FPanelManager->QueueEvents().Pop());
        if (auto* m = dynamic_cast<TKvCustomMessage*>(object.get())) {
          m->SetCompletedTime(NowValue());
          std::lock_guard g(FQueueEvent);
          const int32_t number = static_cast<int32_t>(m->MsgNumber());
          FQueueEvent.Push(object.release());
          DoNotifyOwner(WM_CN_MANAGER_LIVE_EVENT, number);
        }
      }
    } catch (const std::exception& e) {
      DebugLogException(e, "TKvClientManager.Execute");
    }
  }
  DebugLog(kTrace, "TKvClientManager.Execute: Thread Stopped");
  FSignalTerminated.Set();
  FStoppedEvent.Set();
}

// ---- The list ---------------------------------------------------------------------------

TKvClientManagerList::~TKvClientManagerList() {
  std::vector<std::shared_ptr<TEntry>> items;
  {
    std::unique_lock g(FLock);
    FIdle.wait(g, [&] {
      return std::all_of(FItems.begin(), FItems.end(), [](const auto& e) { return e->users == 0; });
    });
    items.swap(FItems);
  }
  items.clear();  // each manager stops before it goes
}

uint32_t TKvClientManagerList::CreateManager(uint32_t ownerThreadId) {
  auto entry = std::make_shared<TEntry>();
  entry->manager = std::make_unique<TKvClientManager>(ownerThreadId);
  entry->manager->Launch();
  const uint32_t id = entry->manager->ManagerID();
  std::lock_guard g(FLock);
  FItems.push_back(std::move(entry));
  return id;
}

void TKvClientManagerList::DeleteManager(uint32_t managerId) {
  std::shared_ptr<TEntry> entry;
  {
    std::unique_lock g(FLock);
    auto it = std::find_if(FItems.begin(), FItems.end(),
                           [&](const auto& e) { return e->manager->ManagerID() == managerId; });
    if (it == FItems.end()) return;
    entry = *it;
    FItems.erase(it);
    // A call still using it ends first.
    FIdle.wait(g, [&] { return entry->users == 0; });
  }
  entry->manager.reset();
}

namespace {
std::mutex gListLock;
TKvClientManagerList* gList = nullptr;
}  // namespace

TKvClientManagerList* ClientManagers() {
  std::lock_guard g(gListLock);
  return gList;
}

void NetmoorLibraryLoad() {
  // Made here, before the library's own load object is complete, so that it
  // is destroyed after the unload has stopped the threads that wait on it
  // (a static made later, by the first manager thread, went first at exit).
  NeverSignalledEvent();
  RegisterSessionProtocols();
  RegisterNK730Messages();
  std::lock_guard g(gListLock);
  if (!gList) gList = new TKvClientManagerList();
}

void NetmoorLibraryUnload() {
  TKvClientManagerList* list;
  {
    std::lock_guard g(gListLock);
    list = gList;
    gList = nullptr;
  }
  delete list;
}

}  // namespace netmoor
