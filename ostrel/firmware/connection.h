// The connection base of every medium and the connection manager that keeps
// the current connection. A caller never does input or output on a
// connection directly: it stores a job in the connection and blocks until the
// job has run, on the connection's own worker thread or, for a medium that
// allows it, on the caller's thread while it holds the connection's one job
// slot (which saves the two thread wake-ups of the hand-over).
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ostrel/firmware/protocol.h"
#include "ostrel/firmware/records.h"
#include "ostrel/firmware/replyrule.h"
#include "ostrel/firmware/serialnumber.h"
#include "ostrel/firmware/version.h"
#include "platform/clock.h"
#include "platform/sync.h"

namespace ostrel {

class TConnectionManager;
class TConnectionRef;

// Facts that an IP or GPRS module reports about itself.
class TInfoIP {
 public:
  TInfoIP();  // the name holds 16 zero characters

  platform::ShortString Name;
  TVersion Version1;
  TVersion Version2;
  TSerialNumber SerialNumber;
};

// FConnectionType values.
enum : uint8_t {
  ctSerial = 0,
  ctIP = 1,
  ctGPRS = 4,
  ctNetwork = 5,
  ctNetworkScan = 7,
};

// FJob when no job runs.
inline constexpr uint8_t kJobIdle = 1;

// Result of a job call that met a running job of the same connection.
inline constexpr uint8_t resJobBusy = 10;

namespace detail {
// What a connection keeps of its manager: the manager's lock and the manager
// itself while it exists.
struct TManagerLink {
  platform::TCriticalSection Lock;
  TConnectionManager* Owner = nullptr;
};
}  // namespace detail

// Base of the connections. Each connection has its own job events (0 stop,
// 1 run the stored job, 2 host data) and keep-alive timer, so jobs and stop
// requests reach exactly the worker they are meant for.
//
// Lifecycle: created suspended; whoever creates it calls Start() once the
// object is complete (TConnectionManager::CreateConnection and
// OpenConnection do). It is ended with Stop() and then frees itself when its
// worker leaves; it must not be deleted while its thread runs.
class TConnection : public TProtocol {
 public:
  TConnection();
  ~TConnection() override;

  const char* ClassName() const override { return "TConnection"; }
  const char* ParentClassName() const override { return "TProtocol"; }

  // The operations of a medium, in slot order; each returns a result code
  // (2 success). A medium for which one has no meaning returns 2.
  virtual uint8_t Connect() = 0;
  virtual uint8_t Reconnect() = 0;
  virtual uint8_t Login() = 0;
  virtual uint8_t SetBaudRate() = 0;
  virtual uint8_t TxRx(TComBuffer* send, TComBuffer* receive, int32_t retries, int32_t timeoutMs,
                       uint8_t exchangeType, uint8_t command) = 0;
  virtual uint8_t TxRxSwitchBaud(TComBuffer* send, TComBuffer* receive, int32_t retries, int32_t timeoutMs,
                                 int32_t sendBaud, int32_t receiveBaud, uint8_t exchangeType,
                                 uint8_t command) = 0;
  virtual uint8_t TxRxRaw(TComBuffer* send, TComBuffer* receive) = 0;
  virtual uint8_t SendRaw(TComBuffer* buffer) = 0;
  virtual uint8_t PassThrough(TComBuffer* data, uint8_t address, bool useAddress) = 0;
  virtual uint8_t SendKeepAliveRequest() = 0;
  // Stops the running exchange and waits until it has ended.
  virtual uint8_t Abort() = 0;
  virtual uint8_t Disconnect() = 0;
  virtual uint8_t CloseMedium() = 0;
  // TProtocol::Stop, then wakes the worker with job event 0. Does not wait.
  void Stop() override;
  virtual uint8_t PassThroughFrame(bool useAddress, uint8_t address) = 0;

  // The rule an answer to an exchange of this kind and reply code must meet
  // (replyrule.h), with the short answers of a console of product code 0x55
  // or 0x64 (the identify record in FCommand). fixedSize: kinds 4 and 5, the
  // caller's receive buffer's size (-1 without one).
  TReplyRule ReplyRule(uint8_t exchangeType, uint8_t command, int64_t fixedSize) const;
  // The check of a whole reply that a packet medium hands over, the same rule
  // the serial connection applies on the line: true when the reply is an
  // answer, which is then cut to the answer alone (bytes after it are no part
  // of it; a console's short answer after a 0xDE head is the 3 bytes after
  // it). A fixedSize of 0 (an empty receive buffer) asks for no size, as -1.
  // False: the reply is no answer to this exchange.
  bool TakeReply(TComBuffer& reply, uint8_t exchangeType, uint8_t command, int64_t fixedSize) const;

  // ---- the job handshake ------------------------------------------------
  enum : int32_t { jeStop = 0, jeJob = 1, jeHostData = 2 };
  // Index 0-2; other indexes do nothing.
  void SetJobEvent(int32_t index, bool set);
  // Any (all = false) or all of the three job events and the keep-alive
  // timer: WAIT_OBJECT_0 + 0 stop, 1 job, 2 host data, 3 timer; WAIT_TIMEOUT.
  uint32_t WaitJobEvents(bool all, uint32_t ms);
  // Arms the keep-alive timer once; due time in 100 ns units, negative =
  // relative to now. The worker consumes the signal when it wakes for it.
  void SetKeepAliveTimer(int64_t dueTime100ns);
  void CancelKeepAliveTimer();
  // Waits up to ms for the end of the posted job: WAIT_OBJECT_0 when it
  // ended, WAIT_OBJECT_0 + 1 when the worker ended first, WAIT_TIMEOUT.
  uint32_t WaitForJob(uint32_t ms);

  // One caller's job on this connection. While it lives the connection
  // object stays valid. Usage in a medium operation: check the medium's own
  // preconditions, create the call, return Status() unless Entered(), fill
  // the job fields, Run(), copy the answer out.
  class TJobCall {
   public:
    explicit TJobCall(TConnection& connection);
    ~TJobCall();
    TJobCall(const TJobCall&) = delete;
    TJobCall& operator=(const TJobCall&) = delete;

    // 0 entered; 10 another job of this connection is running; 6 the worker
    // has ended (or was never started).
    uint8_t Status() const { return FStatus; }
    bool Entered() const { return FStatus == 0; }
    // Runs the stored job: the job's result (FResult), or 6 when the worker
    // ended (or was asked to end) first. Where JobsOnCallerThread() the job
    // runs here, else job event 1 is set and the call waits until the worker
    // has run it. Never waits on a worker that is gone.
    uint8_t Run();

   private:
    TConnection& FConnection;
    uint8_t FStatus;
  };

  // True while a caller holds a job call.
  bool JobRunning();
  // True on the thread that runs jobs now: the worker, or a caller while it
  // runs its own job.
  bool OnJobThread() const;
  // The common abort: when a job runs, sets FStopping and waits until that
  // job has ended, whatever its result, or the worker has ended. Returns at
  // once when no job runs. Returns 2.
  uint8_t AbortRunningJob();
  // After an abort the connection refuses every job with 6 (FStopping
  // stays set); a caller that goes on with the same connection, as a
  // reconnect after an abort does, clears that first. No job may run.
  void ClearAbort() { FStopping = 0; }

  // Set (manual reset) when the object is destroyed; outlives the object.
  std::shared_ptr<platform::TEvent> GoneEvent() const { return FGone; }
  // Runs f on the manager under the manager's lock; false when there is none.
  bool WithManager(const std::function<void(TConnectionManager&)>& f);
  // Attaches to a manager (before Start; the constructor attaches to GCon).
  void AttachManager(TConnectionManager* manager);

  // The done handler of the automatic call-back listener (set by the
  // manager; the listener calls it when it is done).
  std::function<void(TConnection*)> OnDone;

  platform::TEvent FAbortDoneEvent{true, false};  // set when an aborted job has ended
  platform::TEvent FJobDoneEvent{false, false};   // set by the worker after each job
  uint8_t FOpen = 0;
  std::atomic<uint8_t> FJob{kJobIdle};
  TComParameters FParameters;
  TComBuffer FBufferOut2;
  TComBuffer FBufferIn2;
  TInfoIP FInfoIP;
  uint32_t FBaudOverride = 0;
  int32_t FRoundTrip = 0;
  uint8_t FConnectionType = ctSerial;
  std::atomic<uint8_t> FDataReceived{0};
  uint8_t FSendFlag = 0;
  std::atomic<uint8_t> FWaitingCallBack{0};
  uint8_t FPanelMissing = 0;
  uint8_t FUseLoginV2 = 0;
  uint8_t FUnifiedMode = 0;
  uint8_t FScanDuringCallBack = 0;
  uint8_t FProgDuringCallBack = 0;
  uint8_t FLogoutOnAbort = 0;
  uint8_t FNetworkLogin = 0;

 protected:
  // The standard worker: names the thread, then until stopped waits on the
  // job events and the timer. Job event 1 runs RunJob (an exception gives
  // result 3) and always signals the caller. On leaving it releases every
  // waiting caller (their jobs end with 6), leaves the manager's slots, sets
  // state event 1, calls WorkerEnded and waits until every caller has left
  // the object; then the object frees itself.
  void Execute() override;

  // The stored job, on the worker thread or (see JobsOnCallerThread) on the
  // caller's.
  virtual uint8_t RunJob() = 0;
  // True when the stored job may run on the caller's thread: the medium's
  // jobs use nothing that only the worker may touch, and its worker does
  // nothing but jobs meanwhile (no keep-alive timer, no host data). The
  // worker then still ends with a stop, but only once such a job has ended.
  virtual bool JobsOnCallerThread() const { return false; }
  virtual void HostDataArrived() {}
  virtual void KeepAliveTimerFired() {}
  // After JobWaitLimit() ms without a wake-up.
  virtual void JobWaitTimedOut() {}
  virtual uint32_t JobWaitLimit() const { return platform::INFINITE; }
  // Debug lines: "<ClassName>.Execute: Exception: <message>" and
  // "<ClassName>.Execute: End".
  virtual void WorkerException(const std::string& message);
  virtual void WorkerEnded();

 private:
  friend class TConnectionRef;
  void RunStoredJob();
  // The job's body: RunJob with an exception as result 3; sets FResult and FJob.
  void RunJobBody();
  uint8_t RunJobOnCaller();
  void EndWorker();
  // A holder keeps the object alive: the worker's end waits for it.
  void Hold();
  void Release();

  platform::TEvent FStopJobEvent{false, false};
  platform::TEvent FRunJobEvent{false, false};
  platform::TEvent FHostDataEvent{false, false};
  platform::TWaitableTimer FKeepAliveTimer{false};
  platform::TEvent FWorkerEndedEvent{true, false};

  std::mutex FJobMutex;
  std::condition_variable FCallersLeft;
  bool FJobActive = false;
  bool FJobOnCaller = false;  // a caller runs its job now: the worker does not end meanwhile
  std::atomic<uint32_t> FJobThread{0};  // that caller's thread
  bool FWorkerEnded = false;
  int32_t FCallers = 0;
  int32_t FAborters = 0;

  std::shared_ptr<platform::TEvent> FGone;
  std::shared_ptr<detail::TManagerLink> FManagerLink;
};

// A caller's hold on a connection: while it lives the object stays valid.
// Its worker may still end meanwhile; calls then return their result code
// (6 for a job). Take it from the manager (TConnectionManager::Current, under
// the manager's lock) or from a connection the holder is known to keep alive.
class TConnectionRef {
 public:
  TConnectionRef() = default;
  explicit TConnectionRef(TConnection* connection);
  TConnectionRef(const TConnectionRef& other);
  TConnectionRef(TConnectionRef&& other) noexcept;
  TConnectionRef& operator=(TConnectionRef other) noexcept;
  ~TConnectionRef();

  TConnection* get() const { return FConnection; }
  TConnection* operator->() const { return FConnection; }
  TConnection& operator*() const { return *FConnection; }
  explicit operator bool() const { return FConnection != nullptr; }
  void reset();

 private:
  TConnection* FConnection = nullptr;
};

// What products and procedures use of the network-library connection of
// medium 5; the connection itself comes with the library front.
class TConnectionCNBase : public TConnection {
 public:
  const char* ClassName() const override { return "TConnectionCNBase"; }
  const char* ParentClassName() const override { return "TConnection"; }

  using TConnection::Login;
  // Logs on through the network library; 2 = logged on.
  virtual uint8_t Login(const std::string& userName, const std::string& password, uint8_t flag) = 0;
  // Logs out; nothing when not logged on.
  virtual uint8_t Logout() = 0;

  uint8_t FExpectReply = 1;    // 0: the following exchange pushes without waiting; 1 again after it
  int16_t FTarget = 0;         // module address of the following exchange; 0 after it
  uint8_t FConnectOption = 1;  // sent with the connection request
  uint8_t FRawRoute = 1;       // 0: the following raw exchange goes as a channel raw command; 1 after it
  uint8_t FModuleFrame = 0;    // framed exchanges go in the module form
  uint8_t FLogonOption = 0;
  uint8_t FLogonV2 = 0;        // version-2 log-on
};

// The newer network-library connection of media 7 and 8; products test for
// it and read the identify answer from its FCommand.
class TConnectionCNExBase : public TConnection {
 public:
  const char* ClassName() const override { return "TConnectionCNExBase"; }
  const char* ParentClassName() const override { return "TConnection"; }
};

// Creates a new, unstarted connection of one medium.
using TConnectionClass = std::function<TConnection*()>;

// CallBackResult values.
enum : uint8_t { cbkNone = 0, cbkCancelled = 1, cbkGoOn = 2 };

// The library-wide manager of the current connection: two slots (the
// active one is current) and a spare slot for the automatic call-back
// listener. Slots only refer to connections; a connection frees itself
// after Stop, and a connection that goes away leaves no slot behind.
class TConnectionManager {
 public:
  // The first manager made becomes GCon.
  TConnectionManager();
  // Stops the connections of all slots (without waiting for them).
  ~TConnectionManager();
  TConnectionManager(const TConnectionManager&) = delete;
  TConnectionManager& operator=(const TConnectionManager&) = delete;

  // The process-wide table medium -> connection class (an empty function
  // removes the entry). Media without a class create no connection.
  static void RegisterConnectionClass(uint8_t medium, TConnectionClass create);
  static bool HasConnectionClass(uint8_t medium);

  // The current connection (the active slot) or nil, under the lock. The
  // pointer is only good for comparisons: a caller that uses the connection
  // takes Current().
  TConnection* GetConnection();
  // A hold on the current connection (empty when there is none).
  TConnectionRef Current();
  void SetConnection(TConnection* connection);
  void SwitchSlot();
  int32_t ActiveSlot();
  // A new, started connection for the medium, or nil; FMedium := medium. Not
  // stored in a slot. A failing constructor's exception reaches the caller.
  TConnection* CreateConnection(uint8_t medium);
  // Medium 8: a serial current connection is stopped and its slot cleared;
  // an earlier listener is stopped; the new listener (with a copy of the
  // parameters and OnCallBackConnectionDone as its done handler) goes into
  // the spare slot. Other media: the parameters are kept in
  // FParametersCopy, the current connection is stopped and cleared, the slot
  // switched and the new connection (with a copy of the parameters) made
  // current. 2 made, 3 no class for the medium (no connection then).
  uint8_t OpenConnection(const TComParameters& parameters);
  // Stops and clears the current connection; with wait, waits up to ms
  // (outside the lock) until that connection object is gone. Returns 0, at
  // once when there is none.
  uint8_t CloseConnection(bool wait, uint32_t ms);
  // Disconnects and stops a connection the caller holds, then clears the
  // slot that still holds it. Not under the lock: the disconnect may wait
  // for a job that needs it (to post its state).
  void DropConnection(const TConnectionRef& connection);

  // State events: 0 a connection object was destroyed, 1 a connection
  // worker ended (set by the connections). Index 0-1.
  void SetStateEvent(int32_t index, bool set);
  uint32_t WaitStateEvents(bool all, uint32_t ms);

  // Done handler of the listener: stops it and clears the spare slot (when
  // it still holds that listener).
  void OnCallBackConnectionDone(TConnection* sender);
  TConnection* CallBackConnection();

  // The lock that guards the slots (re-entrant).
  platform::TCriticalSection& Lock() { return FLink->Lock; }

  uint8_t FMedium = 0;
  platform::TAnswerCell CallBackResult;  // cbkNone until the host answers
  uint8_t FProductInfoFlag = 0;
  TOpenComPort FOpenComPort;
  uint8_t FCurrentProtocolID = 0;
  int32_t FFoundBaudIndex = -1;
  int32_t FFoundPort = 0;
  std::atomic<uint8_t> FConnecting{0};
  std::atomic<uint8_t> FKeepAliveEnabled{0};
  TIPModuleInfoObject FIPModuleInfo;
  TComParameters FParametersCopy;
  uint8_t FCallBackFound = 0;
  // The library's pass-through bytes that panel products fill before they
  // call TConnection::PassThroughFrame.
  std::vector<uint8_t> FPassThroughBytes;

 private:
  friend class TConnection;
  TConnection* NewConnection(uint8_t medium);  // not started
  void Forget(TConnection* connection);        // under the lock
  static void StopQuietly(TConnection* connection);

  std::shared_ptr<detail::TManagerLink> FLink;
  std::array<TConnection*, 2> FConnections{};
  int32_t FActiveSlot = 0;
  TConnection* FCallBackConnection = nullptr;
  platform::TEvent FStateEvent0{false, false};
  platform::TEvent FStateEvent1{false, false};
};

// The library's connection manager (nil before it is made).
extern TConnectionManager* GCon;

}  // namespace ostrel
