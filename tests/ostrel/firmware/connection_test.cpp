#include "ostrel/firmware/connection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ostrel/firmware/test_util.h"
#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/thread.h"

namespace ostrel {
namespace {

using platform::WAIT_OBJECT_0;
using platform::WAIT_TIMEOUT;

constexpr uint32_t kLongEnough = 10000;  // ms; only reached when something is broken

// What a test connection reports; outlives the connection.
struct TProbe {
  std::atomic<uint32_t> Worker{0};
  std::atomic<int> Jobs{0};
  std::atomic<int> HostData{0};
  std::atomic<int> Timer{0};
  platform::TEvent JobStarted{true, false};
  platform::TEvent Woken{false, false};  // host data or timer handled
  platform::TEvent Gate{true, true};     // a gated job waits for it
  std::function<uint8_t(TConnection&)> Job;
  bool OnCaller = false;  // jobs run on the caller's thread
};

// A medium whose job is a function of the probe; TxRx copies the send
// buffer in and the worker's receive buffer out, as media do.
class TFakeConnection : public TConnection {
 public:
  explicit TFakeConnection(std::shared_ptr<TProbe> probe, uint8_t type = ctSerial) : FProbe(std::move(probe)) {
    FConnectionType = type;
  }
  const char* ClassName() const override { return "TFakeConnection"; }
  const char* ParentClassName() const override { return "TConnection"; }

  uint8_t Connect() override {
    TJobCall call(*this);
    return call.Entered() ? call.Run() : call.Status();
  }
  uint8_t Reconnect() override { return resSuccess; }
  uint8_t Login() override { return resSuccess; }
  uint8_t SetBaudRate() override { return resSuccess; }
  uint8_t TxRx(TComBuffer* send, TComBuffer* receive, int32_t, int32_t, uint8_t type, uint8_t) override {
    TJobCall call(*this);
    if (!call.Entered()) return call.Status();
    FJob = type;
    if (send) FBufferOut.CopyFromStream(*send);
    const uint8_t r = call.Run();
    if (r == resSuccess && receive) receive->CopyFromStream(FBufferIn);
    return r;
  }
  uint8_t TxRxSwitchBaud(TComBuffer* s, TComBuffer* r, int32_t n, int32_t t, int32_t, int32_t, uint8_t type,
                         uint8_t c) override {
    return TxRx(s, r, n, t, type, c);
  }
  uint8_t TxRxRaw(TComBuffer*, TComBuffer*) override { return resSuccess; }
  uint8_t SendRaw(TComBuffer*) override { return resSuccess; }
  uint8_t PassThrough(TComBuffer*, uint8_t, bool) override { return resSuccess; }
  uint8_t SendKeepAliveRequest() override { return resSuccess; }
  uint8_t Abort() override { return AbortRunningJob(); }
  uint8_t Disconnect() override { return resSuccess; }
  uint8_t CloseMedium() override { return resSuccess; }
  uint8_t PassThroughFrame(bool, uint8_t) override { return resSuccess; }

 protected:
  bool JobsOnCallerThread() const override { return FProbe->OnCaller; }
  uint8_t RunJob() override {
    FProbe->Worker = platform::GetCurrentThreadId();
    ++FProbe->Jobs;
    FProbe->JobStarted.Set();
    if (FProbe->Job) return FProbe->Job(*this);
    FBufferIn.CopyFromStream(FBufferOut);  // echo
    return resSuccess;
  }
  void HostDataArrived() override {
    ++FProbe->HostData;
    FProbe->Woken.Set();
  }
  void KeepAliveTimerFired() override {
    ++FProbe->Timer;
    FProbe->Woken.Set();
  }

 private:
  std::shared_ptr<TProbe> FProbe;
};

TFakeConnection* Launch(std::shared_ptr<TProbe> probe, uint8_t type = ctSerial) {
  auto* c = new TFakeConnection(std::move(probe), type);
  c->Start();
  return c;
}

bool Gone(const std::shared_ptr<platform::TEvent>& gone, uint32_t ms = kLongEnough) {
  return platform::WaitForSingleObject(gone.get(), ms) == WAIT_OBJECT_0;
}

void StopAndWait(TConnection* c) {
  auto gone = c->GoneEvent();
  c->Stop();
  ASSERT_TRUE(Gone(gone));
}

void Fill(TComBuffer& b, std::initializer_list<uint8_t> bytes) {
  b.Reset(static_cast<int64_t>(bytes.size()), 0);
  int i = 0;
  for (uint8_t v : bytes) b.SetByte(i++, v);
}

// Collects the debug lines of one test.
class TDebugLines {
 public:
  TDebugLines() {
    FOld = platform::SetDebugSink([this](std::string_view line) {
      std::lock_guard<std::mutex> g(FLock);
      FLines.emplace_back(line);
    });
  }
  ~TDebugLines() { platform::SetDebugSink(FOld); }
  bool Has(const std::string& line) {
    std::lock_guard<std::mutex> g(FLock);
    for (const auto& l : FLines)
      if (l == line) return true;
    return false;
  }

 private:
  platform::TDebugSink FOld;
  std::mutex FLock;
  std::vector<std::string> FLines;
};

// ---- the job handshake ------------------------------------------------------------

TEST(ConnectionJob, RunsOnTheWorkerAndHandsTheAnswerBack) {
  auto probe = std::make_shared<TProbe>();
  auto* c = Launch(probe);
  TComBuffer send;
  Fill(send, {1, 2, 3});
  TComBuffer receive;
  EXPECT_EQ(c->TxRx(&send, &receive, 1, 100, 4, 0x72), resSuccess);
  EXPECT_EQ(test::BytesOf(receive), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_NE(probe->Worker.load(), platform::GetCurrentThreadId());
  EXPECT_EQ(probe->Worker.load(), c->ThreadID());
  EXPECT_EQ(c->FJob.load(), kJobIdle);
  EXPECT_FALSE(c->JobRunning());
  StopAndWait(c);
}

TEST(ConnectionJob, JobThatRaisesEndsWithThreeAndTheWorkerGoesOn) {
  TDebugLines lines;
  auto probe = std::make_shared<TProbe>();
  probe->Job = [](TConnection&) -> uint8_t { throw std::runtime_error("boom"); };
  auto* c = Launch(probe);
  EXPECT_EQ(c->Connect(), resFailure);
  EXPECT_TRUE(lines.Has("TFakeConnection.Execute: Exception: boom"));
  probe->Job = [](TConnection&) -> uint8_t { return 22; };
  EXPECT_EQ(c->Connect(), 22);
  StopAndWait(c);
  EXPECT_TRUE(lines.Has("TFakeConnection : TConnection"));
  EXPECT_TRUE(lines.Has("TFakeConnection.Execute: End"));
}

TEST(ConnectionJob, AbortWithoutARunningExchangeReturnsAtOnce) {
  auto probe = std::make_shared<TProbe>();
  auto* c = Launch(probe);
  EXPECT_EQ(c->Abort(), resSuccess);
  EXPECT_EQ(c->FStopping, 0);  // nothing was running, nothing to stop
  EXPECT_EQ(c->Connect(), resSuccess);
  StopAndWait(c);
}

struct AbortCase {
  uint8_t jobResultWhenStopped;
};

TEST(ConnectionJob, AbortEndsTheRunningExchangeWhateverItsResult) {
  for (const bool onCaller : {false, true})
  for (const AbortCase c : {AbortCase{resStopped}, AbortCase{resTimeout}}) {
    SCOPED_TRACE(onCaller ? "on the caller" : "on the worker");
    auto probe = std::make_shared<TProbe>();
    probe->OnCaller = onCaller;
    probe->Job = [r = c.jobResultWhenStopped](TConnection& self) -> uint8_t {
      while (!self.FStopping) platform::Sleep(1);
      return r;
    };
    auto* conn = Launch(probe);
    std::atomic<int> result{-1};
    std::thread caller([&] { result = conn->Connect(); });
    ASSERT_EQ(platform::WaitForSingleObject(probe->JobStarted, kLongEnough), WAIT_OBJECT_0);
    EXPECT_EQ(conn->Abort(), resSuccess);
    caller.join();
    EXPECT_EQ(result.load(), c.jobResultWhenStopped);
    EXPECT_EQ(conn->FStopping, 1);
    StopAndWait(conn);
  }
}

TEST(ConnectionJob, ASecondJobWhileOneRunsIsRefusedWithTen) {
  for (const bool onCaller : {false, true}) {
  SCOPED_TRACE(onCaller ? "on the caller" : "on the worker");
  auto probe = std::make_shared<TProbe>();
  probe->OnCaller = onCaller;
  probe->Gate.Reset();
  probe->Job = [&probe](TConnection&) -> uint8_t {
    platform::WaitForSingleObject(probe->Gate, kLongEnough);
    return resSuccess;
  };
  auto* c = Launch(probe);
  std::atomic<int> first{-1};
  std::thread caller([&] { first = c->Connect(); });
  ASSERT_EQ(platform::WaitForSingleObject(probe->JobStarted, kLongEnough), WAIT_OBJECT_0);
  EXPECT_TRUE(c->JobRunning());
  EXPECT_EQ(c->TxRx(nullptr, nullptr, 1, 10, 2, 0), resJobBusy);
  probe->Gate.Set();
  caller.join();
  EXPECT_EQ(first.load(), resSuccess);
  EXPECT_EQ(probe->Jobs.load(), 1);
  StopAndWait(c);
  }
}

TEST(ConnectionJob, AStopBeforeTheJobRunsReleasesTheCallerWithSix) {
  auto probe = std::make_shared<TProbe>();
  // Held: the worker may end and would free the object before the call.
  TConnectionRef c(Launch(probe));
  auto gone = c->GoneEvent();
  c->SetJobEvent(TConnection::jeStop, true);  // the stop request is seen first
  EXPECT_EQ(c->Connect(), resStopped);
  c.reset();
  EXPECT_TRUE(Gone(gone));
  EXPECT_EQ(probe->Jobs.load(), 0);
}

// A holder keeps a connection whose worker has ended; its calls give their
// result codes, and the object goes when the last holder lets go.
TEST(ConnectionJob, AHolderKeepsAnEndedConnectionAndItsCallsGiveSix) {
  TConnectionManager manager;
  auto probe = std::make_shared<TProbe>();
  auto* raw = new TFakeConnection(probe);
  raw->AttachManager(&manager);
  manager.SetConnection(raw);
  raw->Start();
  TConnectionRef held = manager.Current();
  ASSERT_EQ(held.get(), raw);
  TConnectionRef copy = held;
  auto gone = held->GoneEvent();
  manager.WaitStateEvents(false, 0);
  held->SetJobEvent(TConnection::jeStop, true);
  // The worker ends and leaves its slot, but the object stays.
  ASSERT_EQ(manager.WaitStateEvents(false, kLongEnough), WAIT_OBJECT_0 + 1);
  EXPECT_FALSE(manager.Current());
  EXPECT_EQ(manager.GetConnection(), nullptr);
  EXPECT_FALSE(Gone(gone, 50));
  EXPECT_EQ(held->Connect(), resStopped);
  EXPECT_EQ(held->TxRx(nullptr, nullptr, 1, 10, 4, 0x72), resStopped);
  EXPECT_EQ(held->Abort(), resSuccess);
  held.reset();
  EXPECT_FALSE(Gone(gone, 50));  // the copy still holds it
  EXPECT_EQ(copy->Connect(), resStopped);
  copy = TConnectionRef();
  EXPECT_TRUE(Gone(gone));
  EXPECT_EQ(probe->Jobs.load(), 0);
}

// Many threads take the current connection and call it while it is stopped
// and replaced: every call ends with a result code, none touches freed memory
// (run under AddressSanitizer).
TEST(ConnectionJob, CallersOfTheCurrentConnectionSurviveItsEnd) {
  for (const bool onCaller : {false, true}) {
  SCOPED_TRACE(onCaller ? "on the caller" : "on the worker");
  TConnectionManager manager;
  auto probe = std::make_shared<TProbe>();
  probe->OnCaller = onCaller;
  std::atomic<bool> done{false};
  std::atomic<int> calls{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < 4; ++t)
    callers.emplace_back([&] {
      while (!done) {
        if (TConnectionRef c = manager.Current()) {
          const uint8_t r = c->Connect();
          EXPECT_TRUE(r == resSuccess || r == resStopped || r == resJobBusy) << int(r);
          ++calls;
        }
      }
    });
  for (int round = 0; round < 50; ++round) {
    auto* c = new TFakeConnection(probe);
    c->AttachManager(&manager);
    {
      std::lock_guard<platform::TCriticalSection> g(manager.Lock());
      manager.SetConnection(c);
      c->Start();
    }
    platform::Sleep(1);
    std::lock_guard<platform::TCriticalSection> g(manager.Lock());
    c->Stop();  // it frees itself once its holders have let go
  }
  done = true;
  for (auto& t : callers) t.join();
  EXPECT_GT(calls.load(), 0);
  }
}

TEST(ConnectionJob, StopDuringAJobLetsItFinishThenTheWorkerEnds) {
  auto probe = std::make_shared<TProbe>();
  probe->Gate.Reset();
  probe->Job = [&probe](TConnection&) -> uint8_t {
    platform::WaitForSingleObject(probe->Gate, kLongEnough);
    return resSuccess;
  };
  auto* c = Launch(probe);
  auto gone = c->GoneEvent();
  std::atomic<int> result{-1};
  std::thread caller([&] { result = c->Connect(); });
  ASSERT_EQ(platform::WaitForSingleObject(probe->JobStarted, kLongEnough), WAIT_OBJECT_0);
  c->Stop();
  probe->Gate.Set();
  caller.join();
  EXPECT_EQ(result.load(), resSuccess);
  EXPECT_TRUE(Gone(gone));
}

// ---- jobs on the caller's thread --------------------------------------------------

TEST(ConnectionJobOnCaller, RunsOnTheCallerAndHandsTheAnswerBack) {
  auto probe = std::make_shared<TProbe>();
  probe->OnCaller = true;
  auto* c = Launch(probe);
  for (int round = 0; round < 3; ++round) {
    TComBuffer send;
    Fill(send, {1, 2, static_cast<uint8_t>(round)});
    TComBuffer receive;
    EXPECT_EQ(c->TxRx(&send, &receive, 1, 100, 4, 0x72), resSuccess);
    EXPECT_EQ(test::BytesOf(receive), (std::vector<uint8_t>{1, 2, static_cast<uint8_t>(round)}));
  }
  EXPECT_EQ(probe->Worker.load(), platform::GetCurrentThreadId());
  EXPECT_EQ(probe->Jobs.load(), 3);
  EXPECT_EQ(c->FJob.load(), kJobIdle);
  EXPECT_FALSE(c->JobRunning());
  EXPECT_FALSE(c->OnJobThread());  // only while its job runs
  EXPECT_EQ(c->WaitForJob(0), WAIT_TIMEOUT);  // no job-done signal left for a later worker job
  StopAndWait(c);
}

TEST(ConnectionJobOnCaller, TheJobsThreadIsTheJobThreadWhileItRuns) {
  auto probe = std::make_shared<TProbe>();
  probe->OnCaller = true;
  std::atomic<bool> onJobThread{false};
  probe->Job = [&onJobThread](TConnection& self) -> uint8_t {
    onJobThread = self.OnJobThread();
    // An abort from the job's own thread cannot wait for the job: it returns.
    self.AbortRunningJob();
    return self.FStopping ? resStopped : resSuccess;
  };
  auto* c = Launch(probe);
  EXPECT_EQ(c->Connect(), resStopped);
  EXPECT_TRUE(onJobThread.load());
  StopAndWait(c);
}

TEST(ConnectionJobOnCaller, JobThatRaisesEndsWithThreeAndTheNextOneRuns) {
  TDebugLines lines;
  auto probe = std::make_shared<TProbe>();
  probe->OnCaller = true;
  probe->Job = [](TConnection&) -> uint8_t { throw std::runtime_error("boom"); };
  auto* c = Launch(probe);
  EXPECT_EQ(c->Connect(), resFailure);
  EXPECT_TRUE(lines.Has("TFakeConnection.Execute: Exception: boom"));
  probe->Job = [](TConnection&) -> uint8_t { return 22; };
  EXPECT_EQ(c->Connect(), 22);
  EXPECT_FALSE(c->JobRunning());
  StopAndWait(c);
}

TEST(ConnectionJobOnCaller, AStopBeforeTheJobGivesSixWithoutRunningIt) {
  auto probe = std::make_shared<TProbe>();
  probe->OnCaller = true;
  TConnectionRef c(Launch(probe));  // held: the stopped worker would free it
  auto gone = c->GoneEvent();
  c->Stop();
  EXPECT_EQ(c->Connect(), resStopped);
  EXPECT_EQ(c->TxRx(nullptr, nullptr, 1, 10, 4, 0x72), resStopped);
  c.reset();
  EXPECT_TRUE(Gone(gone));
  EXPECT_EQ(probe->Jobs.load(), 0);
}

// The worker does not end under a job that runs on its caller's thread, so
// an ended worker always means that no job runs.
TEST(ConnectionJobOnCaller, StopDuringAJobEndsTheWorkerOnlyAfterIt) {
  TConnectionManager manager;
  auto probe = std::make_shared<TProbe>();
  probe->OnCaller = true;
  probe->Gate.Reset();
  probe->Job = [&probe](TConnection&) -> uint8_t {
    platform::WaitForSingleObject(probe->Gate, kLongEnough);
    return resSuccess;
  };
  auto* raw = new TFakeConnection(probe);
  raw->AttachManager(&manager);
  raw->Start();
  auto gone = raw->GoneEvent();
  manager.WaitStateEvents(false, 0);
  std::atomic<int> result{-1};
  std::thread caller([&] { result = raw->Connect(); });
  ASSERT_EQ(platform::WaitForSingleObject(probe->JobStarted, kLongEnough), WAIT_OBJECT_0);
  raw->Stop();
  EXPECT_EQ(manager.WaitStateEvents(false, 100), WAIT_TIMEOUT);  // the worker has not ended
  EXPECT_FALSE(Gone(gone, 0));
  probe->Gate.Set();
  caller.join();
  EXPECT_EQ(result.load(), resSuccess);
  EXPECT_TRUE(Gone(gone));
}

TEST(ConnectionJob, AConnectionNeverStartedRefusesJobs) {
  auto probe = std::make_shared<TProbe>();
  auto* c = new TFakeConnection(probe);
  EXPECT_EQ(c->Connect(), resStopped);
  EXPECT_EQ(c->WaitForJob(0), WAIT_TIMEOUT);
  delete c;  // allowed: its thread never ran
  EXPECT_EQ(probe->Jobs.load(), 0);
}

TEST(ConnectionJob, HostDataAndTheKeepAliveTimerWakeTheWorker) {
  auto probe = std::make_shared<TProbe>();
  auto* c = Launch(probe);
  c->SetJobEvent(TConnection::jeHostData, true);
  ASSERT_EQ(platform::WaitForSingleObject(probe->Woken, kLongEnough), WAIT_OBJECT_0);
  EXPECT_EQ(probe->HostData.load(), 1);
  c->SetKeepAliveTimer(-10 * 10000);  // 10 ms from now
  ASSERT_EQ(platform::WaitForSingleObject(probe->Woken, kLongEnough), WAIT_OBJECT_0);
  EXPECT_EQ(probe->Timer.load(), 1);
  // The timer fires once and its signal is consumed.
  EXPECT_EQ(platform::WaitForSingleObject(probe->Woken, 100), WAIT_TIMEOUT);
  c->SetKeepAliveTimer(-50 * 10000);
  c->CancelKeepAliveTimer();
  EXPECT_EQ(platform::WaitForSingleObject(probe->Woken, 150), WAIT_TIMEOUT);
  EXPECT_EQ(probe->Timer.load(), 1);
  StopAndWait(c);
}

TEST(ConnectionJob, EachConnectionRunsItsOwnJobsAndStops) {
  auto probeA = std::make_shared<TProbe>();
  auto probeB = std::make_shared<TProbe>();
  auto* a = Launch(probeA);
  auto* b = Launch(probeB, ctNetwork);
  std::vector<std::thread> callers;
  std::atomic<int> failures{0};
  for (auto* conn : {static_cast<TConnection*>(a), static_cast<TConnection*>(b)})
    callers.emplace_back([conn, &failures] {
      for (int i = 0; i < 50; ++i)
        if (conn->Connect() != resSuccess) ++failures;
    });
  for (auto& t : callers) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(probeA->Jobs.load(), 50);
  EXPECT_EQ(probeB->Jobs.load(), 50);
  EXPECT_EQ(probeA->Worker.load(), a->ThreadID());
  EXPECT_EQ(probeB->Worker.load(), b->ThreadID());
  // A stop request reaches only the connection it is meant for.
  StopAndWait(a);
  EXPECT_EQ(b->Connect(), resSuccess);
  EXPECT_EQ(probeB->Jobs.load(), 51);
  StopAndWait(b);
}

TEST(InfoIP, Defaults) {
  TInfoIP info;
  EXPECT_EQ(info.Name.str(), std::string(16, '\0'));
  EXPECT_EQ(info.SerialNumber.Length(), 0);
  EXPECT_EQ(info.Version1.Major(), 0);
}

// ---- the connection manager ------------------------------------------------------------

// Registers a class for the life of the object.
class TClassGuard {
 public:
  TClassGuard(uint8_t medium, TConnectionClass create) : FMedium(medium) {
    TConnectionManager::RegisterConnectionClass(medium, std::move(create));
  }
  ~TClassGuard() { TConnectionManager::RegisterConnectionClass(FMedium, nullptr); }

 private:
  uint8_t FMedium;
};

class ConnectionManager : public ::testing::Test {
 protected:
  ConnectionManager()
      : FSerial(mdSerial, [this] { return Make(ctSerial); }),
        FIP(mdIPModule, [this] { return Make(ctIP); }),
        FListener(mdNetworkListener, [this] { return Make(ctSerial); }) {}

  ~ConnectionManager() override {
    // Every connection made must be gone before the next test.
    for (auto& gone : FMade) EXPECT_TRUE(Gone(gone)) << "a connection outlived its test";
  }

  void TearDown() override {
    for (int i = 0; i < 2; ++i) {
      if (TConnection* c = FManager.GetConnection()) c->Stop();
      FManager.SwitchSlot();
    }
    if (TConnection* l = FManager.CallBackConnection()) l->Stop();
  }

  TConnection* Make(uint8_t type) {
    auto* c = new TFakeConnection(FProbe, type);
    FMade.push_back(c->GoneEvent());
    return c;
  }

  TComParameters Params(uint8_t medium, int32_t port = 5) {
    TComParameters p;
    p.Medium = medium;
    p.Port = port;
    return p;
  }

  std::shared_ptr<TProbe> FProbe = std::make_shared<TProbe>();
  std::vector<std::shared_ptr<platform::TEvent>> FMade;
  TClassGuard FSerial, FIP, FListener;
  TConnectionManager FManager;
};

TEST_F(ConnectionManager, CreatedState) {
  EXPECT_EQ(GCon, &FManager);
  EXPECT_EQ(FManager.GetConnection(), nullptr);
  EXPECT_EQ(FManager.CallBackConnection(), nullptr);
  EXPECT_EQ(FManager.ActiveSlot(), 0);
  EXPECT_EQ(FManager.FFoundBaudIndex, -1);
  EXPECT_EQ(FManager.CallBackResult.load(), cbkNone);
  EXPECT_EQ(FManager.WaitStateEvents(false, 0), WAIT_TIMEOUT);
}

TEST_F(ConnectionManager, SwitchSlotTwiceReturnsToTheSameSlot) {
  FManager.SwitchSlot();
  EXPECT_EQ(FManager.ActiveSlot(), 1);
  FManager.SwitchSlot();
  EXPECT_EQ(FManager.ActiveSlot(), 0);
}

TEST_F(ConnectionManager, OpenConnectionMakesAStartedCurrentConnection) {
  EXPECT_EQ(FManager.OpenConnection(Params(mdSerial, 7)), resSuccess);
  TConnection* c = FManager.GetConnection();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(FManager.ActiveSlot(), 1);
  EXPECT_EQ(FManager.FMedium, mdSerial);
  EXPECT_EQ(c->FParameters.Port, 7);
  EXPECT_EQ(FManager.FParametersCopy.Port, 7);
  EXPECT_EQ(c->Connect(), resSuccess);  // its worker runs
  EXPECT_EQ(FProbe->Worker.load(), c->ThreadID());
}

TEST_F(ConnectionManager, OpenConnectionStopsThePreviousOne) {
  ASSERT_EQ(FManager.OpenConnection(Params(mdSerial)), resSuccess);
  TConnection* first = FManager.GetConnection();
  auto firstGone = first->GoneEvent();
  ASSERT_EQ(FManager.OpenConnection(Params(mdIPModule, 9)), resSuccess);
  TConnection* second = FManager.GetConnection();
  EXPECT_TRUE(Gone(firstGone));
  EXPECT_EQ(FManager.GetConnection(), second);
  EXPECT_EQ(second->FConnectionType, ctIP);
  EXPECT_EQ(FManager.ActiveSlot(), 0);
}

TEST_F(ConnectionManager, UnknownMediumGivesThreeAndNoConnection) {
  ASSERT_EQ(FManager.OpenConnection(Params(mdSerial)), resSuccess);
  auto oldGone = FManager.GetConnection()->GoneEvent();
  EXPECT_EQ(FManager.OpenConnection(Params(9)), resFailure);
  EXPECT_EQ(FManager.GetConnection(), nullptr);
  EXPECT_EQ(FManager.FMedium, 9);
  EXPECT_TRUE(Gone(oldGone));
  // A medium without a registered class is the same.
  EXPECT_EQ(FManager.OpenConnection(Params(mdNetworkCallback)), resFailure);
  EXPECT_EQ(FManager.GetConnection(), nullptr);
}

TEST_F(ConnectionManager, ListenerMediumFillsTheSpareSlotOnly) {
  ASSERT_EQ(FManager.OpenConnection(Params(mdIPModule)), resSuccess);
  TConnection* current = FManager.GetConnection();
  const int32_t slot = FManager.ActiveSlot();
  EXPECT_EQ(FManager.OpenConnection(Params(mdNetworkListener, 3)), resSuccess);
  TConnection* listener = FManager.CallBackConnection();
  ASSERT_NE(listener, nullptr);
  EXPECT_NE(listener, current);
  EXPECT_EQ(listener->FParameters.Port, 3);
  EXPECT_EQ(FManager.GetConnection(), current);  // an IP connection stays current
  EXPECT_EQ(FManager.ActiveSlot(), slot);
  EXPECT_NE(FManager.FParametersCopy.Port, 3);
  EXPECT_EQ(listener->Connect(), resSuccess);
  EXPECT_EQ(FProbe->Worker.load(), listener->ThreadID());
}

TEST_F(ConnectionManager, ListenerStopsASerialCurrentConnection) {
  ASSERT_EQ(FManager.OpenConnection(Params(mdSerial)), resSuccess);
  auto serialGone = FManager.GetConnection()->GoneEvent();
  EXPECT_EQ(FManager.OpenConnection(Params(mdNetworkListener)), resSuccess);
  EXPECT_TRUE(Gone(serialGone));
  EXPECT_EQ(FManager.GetConnection(), nullptr);
  EXPECT_NE(FManager.CallBackConnection(), nullptr);
}

TEST_F(ConnectionManager, ANewListenerReplacesTheOldOne) {
  ASSERT_EQ(FManager.OpenConnection(Params(mdNetworkListener)), resSuccess);
  auto oldGone = FManager.CallBackConnection()->GoneEvent();
  ASSERT_EQ(FManager.OpenConnection(Params(mdNetworkListener)), resSuccess);
  EXPECT_TRUE(Gone(oldGone));
  EXPECT_NE(FManager.CallBackConnection(), nullptr);
}

TEST_F(ConnectionManager, ListenerDoneHandlerStopsItAndClearsTheSpareSlot) {
  ASSERT_EQ(FManager.OpenConnection(Params(mdNetworkListener)), resSuccess);
  TConnection* listener = FManager.CallBackConnection();
  auto gone = listener->GoneEvent();
  ASSERT_TRUE(listener->OnDone);
  listener->OnDone(listener);
  EXPECT_EQ(FManager.CallBackConnection(), nullptr);
  EXPECT_TRUE(Gone(gone));
}

TEST_F(ConnectionManager, CloseConnectionWithNoneReturnsAtOnce) {
  const uint32_t start = platform::GetTickCount();
  EXPECT_EQ(FManager.CloseConnection(true, 5000), 0);
  EXPECT_LT(platform::TicksSince(start), 1000u);
}

TEST_F(ConnectionManager, CloseConnectionWaitsUntilTheConnectionIsGone) {
  ASSERT_EQ(FManager.OpenConnection(Params(mdSerial)), resSuccess);
  auto gone = FManager.GetConnection()->GoneEvent();
  EXPECT_EQ(FManager.CloseConnection(true, kLongEnough), 0);
  EXPECT_TRUE(gone->IsSet());
  EXPECT_EQ(FManager.GetConnection(), nullptr);
  EXPECT_EQ(FManager.WaitStateEvents(true, 0), WAIT_OBJECT_0);  // destroyed and worker ended
}

TEST_F(ConnectionManager, CreateConnectionDoesNotStoreIt) {
  TConnection* c = FManager.CreateConnection(mdIPModule);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(FManager.FMedium, mdIPModule);
  EXPECT_EQ(FManager.GetConnection(), nullptr);
  EXPECT_EQ(c->Connect(), resSuccess);
  EXPECT_EQ(FManager.CreateConnection(200), nullptr);
  // The update task's own way: switch, create, store.
  FManager.SwitchSlot();
  FManager.SetConnection(c);
  EXPECT_EQ(FManager.GetConnection(), c);
}

TEST_F(ConnectionManager, AConnectionThatEndsLeavesNoSlotBehind) {
  ASSERT_EQ(FManager.OpenConnection(Params(mdSerial)), resSuccess);
  TConnection* c = FManager.GetConnection();
  StopAndWait(c);  // stopped by someone else than the manager
  EXPECT_EQ(FManager.GetConnection(), nullptr);
}

TEST_F(ConnectionManager, AFailingConstructorReachesTheCaller) {
  TClassGuard failing(mdMultiSerial, []() -> TConnection* { throw platform::Exception("no port object"); });
  ASSERT_EQ(FManager.OpenConnection(Params(mdSerial)), resSuccess);
  auto oldGone = FManager.GetConnection()->GoneEvent();
  EXPECT_EQ(test::MessageOf([&] { FManager.OpenConnection(Params(mdMultiSerial)); }), "no port object");
  EXPECT_EQ(FManager.GetConnection(), nullptr);
  EXPECT_TRUE(Gone(oldGone));
}

TEST(ConnectionManagerLife, DestroyingTheManagerStopsItsConnections) {
  auto probe = std::make_shared<TProbe>();
  std::vector<std::shared_ptr<platform::TEvent>> made;
  TClassGuard serial(mdSerial, [&] {
    auto* c = new TFakeConnection(probe);
    made.push_back(c->GoneEvent());
    return c;
  });
  TClassGuard listener(mdNetworkListener, [&] {
    auto* c = new TFakeConnection(probe, ctNetwork);
    made.push_back(c->GoneEvent());
    return c;
  });
  TConnection* listenerConnection = nullptr;
  {
    TConnectionManager manager;
    EXPECT_EQ(GCon, &manager);
    TComParameters p;
    p.Medium = mdSerial;
    ASSERT_EQ(manager.OpenConnection(p), resSuccess);
    p.Medium = mdNetworkListener;
    ASSERT_EQ(manager.OpenConnection(p), resSuccess);
    listenerConnection = manager.CallBackConnection();
  }
  EXPECT_EQ(GCon, nullptr);
  ASSERT_EQ(made.size(), 2u);
  for (auto& gone : made) EXPECT_TRUE(Gone(gone));
  (void)listenerConnection;
}

TEST(ConnectionManagerLife, OnlyTheFirstManagerBecomesGCon) {
  TConnectionManager first;
  {
    TConnectionManager second;
    EXPECT_EQ(GCon, &first);
  }
  EXPECT_EQ(GCon, &first);
}

TEST(NetworkConnectionSeams, DefaultsThatProductsRelyOn) {
  struct TCN : TConnectionCNBase {
    uint8_t Connect() override { return 2; }
    uint8_t Reconnect() override { return 2; }
    uint8_t Login() override { return 2; }
    uint8_t Login(const std::string&, const std::string&, uint8_t flag) override { return flag; }
    uint8_t Logout() override { return 2; }
    uint8_t SetBaudRate() override { return 2; }
    uint8_t TxRx(TComBuffer*, TComBuffer*, int32_t, int32_t, uint8_t, uint8_t) override { return 2; }
    uint8_t TxRxSwitchBaud(TComBuffer*, TComBuffer*, int32_t, int32_t, int32_t, int32_t, uint8_t,
                           uint8_t) override {
      return 2;
    }
    uint8_t TxRxRaw(TComBuffer*, TComBuffer*) override { return 2; }
    uint8_t SendRaw(TComBuffer*) override { return 2; }
    uint8_t PassThrough(TComBuffer*, uint8_t, bool) override { return 2; }
    uint8_t SendKeepAliveRequest() override { return 2; }
    uint8_t Abort() override { return 2; }
    uint8_t Disconnect() override { return 2; }
    uint8_t CloseMedium() override { return 2; }
    uint8_t PassThroughFrame(bool, uint8_t) override { return 2; }

   protected:
    uint8_t RunJob() override { return 2; }
  };
  auto cn = std::make_unique<TCN>();  // never started
  TConnection* asConnection = cn.get();
  auto* seam = dynamic_cast<TConnectionCNBase*>(asConnection);
  ASSERT_NE(seam, nullptr);
  EXPECT_EQ(dynamic_cast<TConnectionCNExBase*>(asConnection), nullptr);
  EXPECT_EQ(seam->FExpectReply, 1);
  EXPECT_EQ(seam->FTarget, 0);
  EXPECT_EQ(seam->FConnectOption, 1);
  EXPECT_EQ(seam->FRawRoute, 1);
  EXPECT_EQ(seam->FModuleFrame, 0);
  EXPECT_EQ(seam->Login("user", "pass", 1), 1);
  EXPECT_EQ(asConnection->FJob.load(), kJobIdle);
  EXPECT_EQ(asConnection->FConnectionType, ctSerial);
}

}  // namespace
}  // namespace ostrel
