#include "ostrel/firmware/connection.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

#include "ostrel/firmware/serialconnection.h"
#include "platform/debug.h"
#include "platform/thread.h"

namespace ostrel {

TConnectionManager* GCon = nullptr;

// ---- TInfoIP -------------------------------------------------------------------------

TInfoIP::TInfoIP() : Name(std::string(16, '\0')) {}

// ---- TConnection ---------------------------------------------------------------------

TConnection::TConnection() : FGone(std::make_shared<platform::TEvent>(true, false)) {
  if (GCon) FManagerLink = GCon->FLink;
}

TConnection::~TConnection() {
  WithManager([this](TConnectionManager& m) {
    m.Forget(this);
    m.SetStateEvent(0, true);
  });
  FGone->Set();
}

void TConnection::AttachManager(TConnectionManager* manager) {
  FManagerLink = manager ? manager->FLink : nullptr;
}

bool TConnection::WithManager(const std::function<void(TConnectionManager&)>& f) {
  const std::shared_ptr<detail::TManagerLink> link = FManagerLink;
  if (!link) return false;
  std::lock_guard<platform::TCriticalSection> g(link->Lock);
  if (!link->Owner) return false;
  f(*link->Owner);
  return true;
}

TReplyRule TConnection::ReplyRule(uint8_t exchangeType, uint8_t command, int64_t fixedSize) const {
  TReplyRule rule;
  rule.Kind = exchangeType;
  rule.Command = command;
  rule.FixedSize = fixedSize;
  const uint8_t product = FCommand.ProductCode();
  rule.ShortAnswers = product == 0x55 || product == 0x64;
  return rule;
}

bool TConnection::TakeReply(TComBuffer& reply, uint8_t exchangeType, uint8_t command, int64_t fixedSize) const {
  // A caller whose receive buffer has no size asks for no size: the answer
  // is what came (the line, which must know how much to read, reads nothing).
  if (fixedSize == 0) fixedSize = -1;
  const TReplyStep step = JudgeReply(reply.Memory(), reply.Size(), ReplyRule(exchangeType, command, fixedSize));
  if (step.Verdict != TReplyVerdict::Whole) return false;
  if (step.Start > 0) std::copy_n(reply.Memory() + step.Start, step.Length, reply.Memory());
  reply.SetSize(step.Length);
  reply.SetPosition(0);
  return true;
}

void TConnection::Stop() {
  // Counted as a caller: the woken worker must not free the object under us.
  {
    std::lock_guard<std::mutex> g(FJobMutex);
    ++FCallers;
  }
  TProtocol::Stop();
  SetJobEvent(jeStop, true);
  std::lock_guard<std::mutex> g(FJobMutex);
  --FCallers;
  FCallersLeft.notify_all();
}

void TConnection::Hold() {
  std::lock_guard<std::mutex> g(FJobMutex);
  ++FCallers;
}

void TConnection::Release() {
  // Notified under the lock: once the count is 0 the worker may free the object.
  std::lock_guard<std::mutex> g(FJobMutex);
  --FCallers;
  FCallersLeft.notify_all();
}

// ---- TConnectionRef ------------------------------------------------------------------

TConnectionRef::TConnectionRef(TConnection* connection) : FConnection(connection) {
  if (FConnection) FConnection->Hold();
}

TConnectionRef::TConnectionRef(const TConnectionRef& other) : FConnection(other.FConnection) {
  if (FConnection) FConnection->Hold();
}

TConnectionRef::TConnectionRef(TConnectionRef&& other) noexcept : FConnection(other.FConnection) {
  other.FConnection = nullptr;
}

TConnectionRef& TConnectionRef::operator=(TConnectionRef other) noexcept {
  std::swap(FConnection, other.FConnection);
  return *this;
}

TConnectionRef::~TConnectionRef() { reset(); }

void TConnectionRef::reset() {
  if (TConnection* c = FConnection) {
    FConnection = nullptr;
    c->Release();
  }
}

void TConnection::SetJobEvent(int32_t index, bool set) {
  platform::TEvent* e = index == jeStop ? &FStopJobEvent
                        : index == jeJob ? &FRunJobEvent
                        : index == jeHostData ? &FHostDataEvent
                                              : nullptr;
  if (!e) return;
  if (set)
    e->Set();
  else
    e->Reset();
}

uint32_t TConnection::WaitJobEvents(bool all, uint32_t ms) {
  platform::TWaitable* const handles[4] = {&FStopJobEvent, &FRunJobEvent, &FHostDataEvent, &FKeepAliveTimer};
  return platform::WaitForMultipleObjects(4, handles, all, ms);
}

void TConnection::SetKeepAliveTimer(int64_t dueTime100ns) { FKeepAliveTimer.Set(dueTime100ns, 0); }

void TConnection::CancelKeepAliveTimer() { FKeepAliveTimer.Cancel(); }

uint32_t TConnection::WaitForJob(uint32_t ms) {
  platform::TWaitable* const handles[2] = {&FJobDoneEvent, &FWorkerEndedEvent};
  return platform::WaitForMultipleObjects(2, handles, false, ms);
}

bool TConnection::JobRunning() {
  std::lock_guard<std::mutex> g(FJobMutex);
  return FJobActive;
}

bool TConnection::OnJobThread() const {
  const uint32_t self = platform::GetCurrentThreadId();
  return self == ThreadID() || self == FJobThread.load();
}

uint8_t TConnection::AbortRunningJob() {
  {
    std::lock_guard<std::mutex> g(FJobMutex);
    if (!FJobActive || FWorkerEnded) return resSuccess;
    FStopping = 1;
    // The thread that runs the job cannot wait for its own job.
    if (OnJobThread()) return resSuccess;
    if (FAborters++ == 0) FAbortDoneEvent.Reset();
    ++FCallers;
  }
  platform::TWaitable* const handles[2] = {&FAbortDoneEvent, &FWorkerEndedEvent};
  platform::WaitForMultipleObjects(2, handles, false, platform::INFINITE);
  {
    // Notified under the lock: once the count is 0 the worker may free the object.
    std::lock_guard<std::mutex> g(FJobMutex);
    --FAborters;
    --FCallers;
    FCallersLeft.notify_all();
  }
  return resSuccess;
}

TConnection::TJobCall::TJobCall(TConnection& connection) : FConnection(connection) {
  std::lock_guard<std::mutex> g(connection.FJobMutex);
  if (connection.FWorkerEnded || !connection.Started()) {
    FStatus = resStopped;
  } else if (connection.FJobActive) {
    FStatus = resJobBusy;
  } else {
    connection.FJobActive = true;
    ++connection.FCallers;
    FStatus = 0;
  }
}

TConnection::TJobCall::~TJobCall() {
  if (FStatus != 0) return;
  // Notified under the lock: once the count is 0 the worker may free the object.
  std::lock_guard<std::mutex> g(FConnection.FJobMutex);
  FConnection.FJobActive = false;
  --FConnection.FCallers;
  if (FConnection.FAborters > 0) FConnection.FAbortDoneEvent.Set();
  FConnection.FCallersLeft.notify_all();
}

uint8_t TConnection::TJobCall::Run() {
  if (FStatus != 0) return FStatus;
  if (FConnection.JobsOnCallerThread()) return FConnection.RunJobOnCaller();
  FConnection.SetJobEvent(jeJob, true);
  if (FConnection.WaitForJob(platform::INFINITE) == platform::WAIT_OBJECT_0) return FConnection.FResult;
  return resStopped;
}

void TConnection::Execute() {
  SetThreadName(platform::ThreadDebugName(ClassName(), ParentClassName()), ThreadID());
  bool running = true;
  while (running && !Terminated()) {
    try {
      const uint32_t w = WaitJobEvents(false, JobWaitLimit());
      switch (w) {
        case platform::WAIT_OBJECT_0 + jeStop:
          running = false;
          break;
        case platform::WAIT_OBJECT_0 + jeJob:
          RunStoredJob();
          break;
        case platform::WAIT_OBJECT_0 + jeHostData:
          HostDataArrived();
          break;
        case platform::WAIT_OBJECT_0 + 3:
          KeepAliveTimerFired();
          break;
        case platform::WAIT_TIMEOUT:
          JobWaitTimedOut();
          break;
        default:
          platform::Sleep(1);
          break;
      }
    } catch (const std::exception& e) {
      WorkerException(e.what());
    } catch (...) {
      WorkerException("unknown exception");
    }
  }
  EndWorker();
}

void TConnection::RunJobBody() {
  uint8_t result = resFailure;
  try {
    result = RunJob();
  } catch (const std::exception& e) {
    WorkerException(e.what());
  } catch (...) {
    WorkerException("unknown exception");
  }
  FResult = result;
  FJob = kJobIdle;
}

void TConnection::RunStoredJob() {
  RunJobBody();
  FJobDoneEvent.Set();
}

uint8_t TConnection::RunJobOnCaller() {
  {
    // A stop asked for before the job wins, as it does on the worker.
    std::lock_guard<std::mutex> g(FJobMutex);
    if (FWorkerEnded || Terminated()) return resStopped;
    FJobOnCaller = true;
    FJobThread = platform::GetCurrentThreadId();
  }
  RunJobBody();
  std::lock_guard<std::mutex> g(FJobMutex);
  FJobThread = 0;
  FJobOnCaller = false;
  FCallersLeft.notify_all();
  return FResult;
}

void TConnection::EndWorker() {
  {
    // Released first: a waiting caller needs nothing more from the worker. A
    // job that runs on its caller's thread ends first: "worker ended" means
    // that no job runs, so nothing (a disconnect) frees the port under one.
    std::unique_lock<std::mutex> lock(FJobMutex);
    FCallersLeft.wait(lock, [this] { return !FJobOnCaller; });
    FWorkerEnded = true;
    FWorkerEndedEvent.Set();
  }
  // Out of every slot first: from here on the manager cannot reach this object.
  WithManager([this](TConnectionManager& m) {
    m.Forget(this);
    m.SetStateEvent(1, true);
  });
  try {
    WorkerEnded();
  } catch (...) {
  }
  // The object frees itself after this; every caller must have left it.
  std::unique_lock<std::mutex> lock(FJobMutex);
  FCallersLeft.wait(lock, [this] { return FCallers == 0; });
}

void TConnection::WorkerException(const std::string& message) {
  platform::OutputDebugString(std::string(ClassName()) + ".Execute: Exception: " + message);
}

void TConnection::WorkerEnded() { platform::OutputDebugString(std::string(ClassName()) + ".Execute: End"); }

// ---- TConnectionManager --------------------------------------------------------------

namespace {
std::mutex& ClassTableLock() {
  static std::mutex m;
  return m;
}
std::map<uint8_t, TConnectionClass>& ClassTable() {
  static std::map<uint8_t, TConnectionClass> table;
  return table;
}
}  // namespace

TConnectionManager::TConnectionManager() : FLink(std::make_shared<detail::TManagerLink>()) {
  FLink->Owner = this;
  if (!GCon) GCon = this;
}

TConnectionManager::~TConnectionManager() {
  {
    std::lock_guard<platform::TCriticalSection> g(FLink->Lock);
    for (auto& slot : FConnections) {
      StopQuietly(slot);
      slot = nullptr;
    }
    StopQuietly(FCallBackConnection);
    FCallBackConnection = nullptr;
    FLink->Owner = nullptr;
  }
  if (GCon == this) GCon = nullptr;
}

void TConnectionManager::RegisterConnectionClass(uint8_t medium, TConnectionClass create) {
  std::lock_guard<std::mutex> g(ClassTableLock());
  if (create)
    ClassTable()[medium] = std::move(create);
  else
    ClassTable().erase(medium);
}

bool TConnectionManager::HasConnectionClass(uint8_t medium) {
  std::lock_guard<std::mutex> g(ClassTableLock());
  return ClassTable().count(medium) != 0;
}

void TConnectionManager::StopQuietly(TConnection* connection) {
  if (!connection) return;
  try {
    connection->Stop();
  } catch (...) {
  }
}

TConnection* TConnectionManager::GetConnection() {
  std::lock_guard<platform::TCriticalSection> g(FLink->Lock);
  return FConnections[static_cast<size_t>(FActiveSlot)];
}

TConnectionRef TConnectionManager::Current() {
  // Under the lock: a connection still in a slot has not passed the end of
  // its worker, which leaves the slots before it waits for its holders.
  std::lock_guard<platform::TCriticalSection> g(FLink->Lock);
  return TConnectionRef(FConnections[static_cast<size_t>(FActiveSlot)]);
}

void TConnectionManager::SetConnection(TConnection* connection) {
  std::lock_guard<platform::TCriticalSection> g(FLink->Lock);
  FConnections[static_cast<size_t>(FActiveSlot)] = connection;
}

void TConnectionManager::SwitchSlot() {
  std::lock_guard<platform::TCriticalSection> g(FLink->Lock);
  FActiveSlot = (FActiveSlot + 1) & 1;
}

int32_t TConnectionManager::ActiveSlot() {
  std::lock_guard<platform::TCriticalSection> g(FLink->Lock);
  return FActiveSlot;
}

TConnection* TConnectionManager::CallBackConnection() {
  std::lock_guard<platform::TCriticalSection> g(FLink->Lock);
  return FCallBackConnection;
}

TConnection* TConnectionManager::NewConnection(uint8_t medium) {
  FMedium = medium;
  TConnectionClass create;
  {
    std::lock_guard<std::mutex> g(ClassTableLock());
    const auto it = ClassTable().find(medium);
    if (it != ClassTable().end()) create = it->second;
  }
  if (!create) return nullptr;
  TConnection* connection = create();
  if (connection) connection->AttachManager(this);
  return connection;
}

TConnection* TConnectionManager::CreateConnection(uint8_t medium) {
  std::lock_guard<platform::TCriticalSection> g(FLink->Lock);
  TConnection* connection = NewConnection(medium);
  if (connection) connection->Start();
  return connection;
}

uint8_t TConnectionManager::OpenConnection(const TComParameters& parameters) {
  std::lock_guard<platform::TCriticalSection> g(FLink->Lock);
  if (parameters.Medium == mdNetworkListener) {
    TConnection* current = GetConnection();
    if (current && current->FConnectionType == ctSerial) {
      StopQuietly(current);
      SetConnection(nullptr);
    }
    // A listener made earlier would otherwise run on unseen.
    StopQuietly(FCallBackConnection);
    FCallBackConnection = nullptr;
    TConnection* listener = NewConnection(parameters.Medium);
    if (!listener) return resFailure;
    listener->FParameters.Assign(parameters);
    listener->OnDone = [link = FLink](TConnection* sender) {
      std::lock_guard<platform::TCriticalSection> lg(link->Lock);
      if (link->Owner) link->Owner->OnCallBackConnectionDone(sender);
    };
    FCallBackConnection = listener;
    listener->Start();
    return resSuccess;
  }
  FParametersCopy.Assign(parameters);
  if (TConnection* current = GetConnection()) {
    StopQuietly(current);
    SetConnection(nullptr);
  }
  SwitchSlot();
  TConnection* connection = NewConnection(parameters.Medium);
  if (!connection) return resFailure;
  connection->FParameters.Assign(parameters);
  SetConnection(connection);
  connection->Start();
  return resSuccess;
}

uint8_t TConnectionManager::CloseConnection(bool wait, uint32_t ms) {
  std::shared_ptr<platform::TEvent> gone;
  {
    std::lock_guard<platform::TCriticalSection> g(FLink->Lock);
    TConnection* current = GetConnection();
    if (!current) return 0;
    gone = current->GoneEvent();
    StopQuietly(current);
    SetConnection(nullptr);
  }
  // Outside the lock: the ending connection takes it to leave its slot.
  if (wait && gone) platform::WaitForSingleObject(gone.get(), ms);
  return 0;
}

void TConnectionManager::DropConnection(const TConnectionRef& connection) {
  if (!connection) return;
  try {
    connection->Disconnect();
  } catch (...) {
  }
  StopQuietly(connection.get());
  std::lock_guard<platform::TCriticalSection> g(FLink->Lock);
  Forget(connection.get());
}

void TConnectionManager::SetStateEvent(int32_t index, bool set) {
  platform::TEvent* e = index == 0 ? &FStateEvent0 : index == 1 ? &FStateEvent1 : nullptr;
  if (!e) return;
  if (set)
    e->Set();
  else
    e->Reset();
}

uint32_t TConnectionManager::WaitStateEvents(bool all, uint32_t ms) {
  platform::TWaitable* const handles[2] = {&FStateEvent0, &FStateEvent1};
  return platform::WaitForMultipleObjects(2, handles, all, ms);
}

void TConnectionManager::OnCallBackConnectionDone(TConnection* sender) {
  std::lock_guard<platform::TCriticalSection> g(FLink->Lock);
  if (!FCallBackConnection || (sender && sender != FCallBackConnection)) return;
  StopQuietly(FCallBackConnection);
  FCallBackConnection = nullptr;
}

void TConnectionManager::Forget(TConnection* connection) {
  for (auto& slot : FConnections)
    if (slot == connection) slot = nullptr;
  if (FCallBackConnection == connection) FCallBackConnection = nullptr;
}

}  // namespace ostrel
