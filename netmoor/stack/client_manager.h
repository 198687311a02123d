// The client manager: one per owner thread of the caller. It queues the
// messages pushed to it (priority 0 apart), answers cancellation, debug
// configuration and local encryption itself, hands everything else to its
// panel manager, and keeps finished requests and events until the caller
// pops them by number. Notifications go to the owner thread as thread
// messages (wParam: the manager's ID, lParam: the message number or value).
//
// The list of client managers is the library's; the exported functions of
// client_exports.h work through it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "netmoor/core/interfaced_thread.h"
#include "netmoor/core/messages.h"
#include "netmoor/core/thread_queue.h"
#include "netmoor/core/waitable_timer.h"
#include "netmoor/stack/panel_manager.h"

namespace netmoor {

class TKvLocalTask;

class TKvClientManager : public TKvInterfacedThread {
 public:
  explicit TKvClientManager(uint32_t ownerThreadId);
  ~TKvClientManager() override;

  // The manager's ID: its thread's system ID (after Start).
  uint32_t ManagerID() const { return FManagerID; }
  uint32_t OwnerThreadID() const { return FOwnerThreadID; }
  TKvPanelManager& PanelManager() { return *FPanelManager; }

  // Takes the message: queued and announced (WM_CN_MANAGER_MSG_QUEUED) on the caller's thread.
  uint32_t Push(std::unique_ptr<TKvCustomMessage> message);
  // The finished request (event) with the number, the latest first; nil when none.
  std::unique_ptr<TKvCustomMessage> Pop(uint32_t number);
  std::unique_ptr<TKvCustomMessage> PopEvent(uint32_t number);
  // Returns a popped message to its queue where it was taken from (a write that failed).
  void PutBack(std::unique_ptr<TKvCustomMessage> message, bool event);
  bool HasResults() { return FQueueResult.Count() > 0; }
  bool HasEvents() { return FQueueEvent.Count() > 0; }

  void Terminate();
  void Launch();

 protected:
  void Execute() override;

 private:
  void DoNotifyOwner(uint32_t msg, int32_t value);
  void HandleMessageInQueue(TKvThreadQueue& queue);
  void HandleMessageCompleted(TKvCustomMessage* message);
  void HandleCancelMessage(TKvCustomMessage* message);
  void CompleteCancelled(TKvCustomMessage* message);
  void HandleEncryptBuffer(TKvCustomMessage* message);
  void HandleEncryptRegisterPanel(TKvCustomMessage* message);
  void StartLocalTask(TKvCustomMessage* message);
  void StopLocalTasks();
  std::unique_ptr<TKvCustomMessage> PopFrom(TKvThreadQueue& queue, uint32_t number, const char* what);

  uint32_t FOwnerThreadID;
  uint32_t FManagerID = 0;
  TKvThreadQueue FQueuePriority;
  TKvThreadQueue FQueueRequest;
  TKvThreadQueue FQueueResult;
  TKvThreadQueue FQueueEvent;
  platform::TEvent FSignalTerminate{true, false};
  platform::TEvent FSignalTerminated{true, false};
  std::unique_ptr<TKvPanelManager> FPanelManager;
  TKvWaitableTimer FTimerLogCleanUp;  // the debug files' daily clean-up and size limit
  std::mutex FTasksLock;
  std::vector<std::unique_ptr<TKvLocalTask>> FTasks;  // the local task threads
};

// The library's client managers.
class TKvClientManagerList {
 public:
  TKvClientManagerList() = default;
  ~TKvClientManagerList();  // stops and frees the managers still listed
  uint32_t CreateManager(uint32_t ownerThreadId);
  void DeleteManager(uint32_t managerId);
  // Runs fn on the manager with the ID under a use count, so that a delete
  // meanwhile waits for it; false for an unknown ID.
  template <class F>
  bool WithManager(uint32_t managerId, F&& fn);

 private:
  struct TEntry {
    std::unique_ptr<TKvClientManager> manager;
    int users = 0;
  };
  std::mutex FLock;
  std::condition_variable FIdle;
  std::vector<std::shared_ptr<TEntry>> FItems;
};

template <class F>
bool TKvClientManagerList::WithManager(uint32_t managerId, F&& fn) {
  std::shared_ptr<TEntry> entry;
  {
    std::lock_guard g(FLock);
    for (auto& e : FItems)
      if (e->manager->ManagerID() == managerId) entry = e;
    if (!entry) return false;
    ++entry->users;
  }
  struct TDone {
    TKvClientManagerList& list;
    std::shared_ptr<TEntry>& entry;
    ~TDone() {
      std::lock_guard g(list.FLock);
      --entry->users;
      list.FIdle.notify_all();
    }
  } done{*this, entry};
  fn(*entry->manager);
  return true;
}

// The list of the loaded library (nil before load and after unload).
TKvClientManagerList* ClientManagers();
// Load: registers the session handlers and makes the list; unload: frees it.
void NetmoorLibraryLoad();
void NetmoorLibraryUnload();

}  // namespace netmoor
