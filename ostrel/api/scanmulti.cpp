/*
 * Walks a list of COM ports and, on each one that opens, tries baud rates until a device answers
 * the identify frame. The port walker opens a port, passes the work to the detection thread and
 * blocks until that thread signals its result, so the two take turns on the connection. The answer
 * is copied from the detector's FCommand to the walker's, a short-lived product turns it into
 * product information, and a callback reports the run. Both threads idle on a stop and a start
 * event; result 2 is success, 6 a stop, 3 a failure and 4 a timeout.
 */
#include "ostrel/api/scanmulti.h"

#include <exception>

#include "ostrel/firmware/com.h"
#include "ostrel/firmware/connection.h"
#include "ostrel/firmware/producttext.h"
#include "platform/clock.h"
#include "platform/sysutils.h"

namespace ostrel {

namespace {
// A hold on the current connection: valid for the holder even when the host
// replaces it meanwhile.
TConnectionRef Current() { return GCon ? GCon->Current() : TConnectionRef(); }
}  // namespace

// ---- the detection thread ----------------------------------------------------------

uint8_t TDetectMulti::Detect() {
  // A completion left over from earlier would let the wait below return at once with an old
  // result, so it is cleared before the start is signalled.
  FDone.Reset();
  FStartRun.Set();
  FDone.WaitFor(platform::INFINITE);
  return FLastResult.load();
}

void TDetectMulti::StopThread() {
  FStopFlag = true;
  {
    std::lock_guard<std::mutex> g(FCallbackLock);
    // Later attempts find no callback; one that has already copied it may still call it once.
    OnProgress = nullptr;
  }
  Terminate();
  FStopRun.Set();  // the last touch: the thread may free itself from here on
}

void TDetectMulti::Execute() {
  SetThreadName(platform::Format("%s : %s", ClassName(), ParentClassName()), 0);
  // Left only through the stop event, which the wait takes under the event's
  // lock: the stopper's last touch is over before this thread frees itself.
  for (;;) {
    platform::TWaitable* events[] = {&FStopRun, &FStartRun};
    const uint32_t r = platform::WaitForMultipleObjects(2, events, false, platform::INFINITE);
    if (r != platform::WAIT_OBJECT_0 + 1) break;
    try {
      FLastResult = DetectBauds();
    } catch (const std::exception& e) {
      DebugOutput(std::string("TDetectMulti.Execute: Exception: ") + e.what());
      FLastResult = 3;
    }
    FDone.Set();
  }
  // Set on the way out as well, so that a caller waiting in Detect is not left blocked.
  FDone.Set();
  DebugOutput("**************** TDetectMulti.Execute: Leaving Thread");
}

// Tries the rates in list order, up to ten identify exchanges each. A valid answer ends the
// search; otherwise the last code set is the result.
uint8_t TDetectMulti::DetectBauds() {
  TBaudList rates;
  int32_t start = FBaudIndex.load();
  BuildBaudList(rates, start);
  FBufferOut.Reset(TCommand72::Size, 0);
  FBufferOut.Memory()[0] = TCommand72::Command;
  FBufferOut.Memory()[TCommand72::Size - 1] = TCommand72::Command;
  uint8_t result = 3;
  for (const int32_t rate : rates) {
    if (FStopFlag.load() || result == 2 || result == 6) break;
    if (!GCon || !Current()) break;
    if (rate == 230400 || rate == 460800) continue;
    // An exception repeats the rate, a bounded number of times.
    for (int32_t tries = 0; tries < kExceptionRetries; ++tries) {
      try {
        const TConnectionRef connection = Current();
        if (!connection) break;
        connection->FParameters.BaudRate = rate;
        // A rate the port refuses is passed over, and `result` keeps the code of the rate before
        // it.
        if (connection->SetBaudRate() != 2) break;
        int32_t timeouts = 0;
        for (int32_t attempt = 0; attempt < 10; ++attempt) {
          if (FStopFlag.load()) break;
          // Called without the lock: it reaches the host.
          std::function<void(int32_t, int32_t, int32_t, int32_t)> progress;
          {
            std::lock_guard<std::mutex> g(FCallbackLock);
            progress = OnProgress;
          }
          if (progress) progress(connection->FParameters.Port, rate, -1, attempt);
          FBufferIn.Reset(TCommand72::Size, 0);
          uint8_t r = connection->TxRx(&FBufferOut, &FBufferIn, 1, 1000, 4, TCommand72::Command);
          // An answer counts only with full length, a matching checksum over all but the last
          // byte, and a family code (byte 6) other than zero.
          if (r == 2 && (FBufferIn.Size() < TCommand72::Size ||
                         !VerifySum8(FBufferIn.Memory(), TCommand72::Size - 1) || FBufferIn.GetByte(6) == 0))
            r = 3;
          else if (r == 3 && FBufferIn.Size() >= TCommand72::Size &&
                   !VerifySum8(FBufferIn.Memory(), TCommand72::Size - 1)) {
            result = 3;
            break;  // the exchange itself saw a bad answer: next rate
          }
          result = r;
          if (r == 2 || r == 6) break;
          // The second timeout gives up the rate, so a silent line costs two waits per rate, not
          // ten.
          if (r == 4 && ++timeouts >= 2) break;
          if (r == 3) platform::Sleep(100);
        }
        if (FStopFlag.load()) result = 6;
        if (result == 2) {
          FCommand.LoadFromBuffer(&FBufferIn);
          // The next run passes this index to BuildBaudList as its start.
          FBaudIndex = GetBaudRateIndex(rate);
        }
        break;
      } catch (const std::exception& e) {
        DebugOutput(std::string("TDetectMulti.Execute trapped exception: ") + e.what());
        result = 3;
      }
    }
  }
  // Cleared at the end, not at the start, so that a stop set before the run begins still breaks it
  // off.
  FStopFlag = false;
  DebugOutput("**************** TDetectMulti.Execute: Leaving Thread");
  return result;
}

// ---- the port walker ---------------------------------------------------------------

TScanMulti::TScanMulti() {
  FDetect = new TDetectMulti();
  FDetectGone = FDetect->FGone;
  FDetect->Start();
}

TScanMulti::~TScanMulti() {
  auto destroyed = std::move(OnDestroyed);
  if (destroyed) destroyed();
}

uint8_t TScanMulti::StartScan(const std::vector<int32_t>& ports) {
  {
    std::lock_guard<std::mutex> g(FLock2);
    // ScanPorts copies the list when a run begins, so a call during a run leaves that walk
    // unchanged and starts another one after it.
    FPortList = ports;
  }
  FStartRun.Set();
  return 2;
}

void TScanMulti::StopThread() {
  {
    std::lock_guard<std::mutex> g(FLock2);
    OnSuccess = nullptr;
    OnFailure = nullptr;
    OnStopped = nullptr;
    OnProgress = nullptr;
  }
  FStopFlag = true;
  FDetect->FStopFlag = true;
  // A walker held by the host's pause could not reach its stop event, so the gate is opened too.
  FGate.Open();
  Terminate();
  FStopRun.Set();  // the last touch: the thread may free itself from here on
}

void TScanMulti::FillResult() {
  const TConnectionRef connection = Current();
  if (!connection) return;
  const TComParameters& p = connection->FParameters;
  FResult.Port = uint32_t(p.Port);
  // This is the last rate the detector tried, as it writes each one into these parameters.
  FResult.BaudRate = uint32_t(p.BaudRate);
  FResult.Address.Assign(p.ModuleAddress);
  FResult.UsesTurn = platform::Trim(p.TurnXorAddress.str()).empty() ? 0 : 1;
  FResult.TurnServer = p.TurnServer;
  FResult.TurnPort = p.TurnPort;
  FResult.TurnPollingInterval = uint32_t(p.TurnPollingInterval);
  FResult.TurnXorAddress = p.TurnXorAddress;
}

void TScanMulti::Execute() {
  SetThreadName(platform::Format("%s : %s", ClassName(), ParentClassName()), 0);
  // Left only through the stop event, which the wait takes under the event's
  // lock: the stopper's last touch is over before this thread frees itself.
  for (;;) {
    platform::TWaitable* events[] = {&FStopRun, &FStartRun};
    const uint32_t r = platform::WaitForMultipleObjects(2, events, false, platform::INFINITE);
    if (r != platform::WAIT_OBJECT_0 + 1) break;
    try {
      FLastResult = ScanPorts();
      const uint8_t result = FLastResult.load();
      std::unique_lock<std::mutex> g(FLock2);
      if (result == 2) {
        // The callback is copied under the lock and called without it, because it may call
        // StartScan or StopThread, which take the same lock.
        auto success = OnSuccess;
        g.unlock();
        if (success) {
          FillResult();
          success(FResult);
        }
      } else if (result == 6) {
        auto stopped = OnStopped;
        g.unlock();
        if (stopped) stopped();
      } else {
        auto failure = OnFailure;
        g.unlock();
        if (failure) {
          FillResult();
          // ScanPorts writes the family and product code to this same record, so a failure after
          // identification carries them too.
          TResultParameters& results = FContext ? FContext->Results : FOwnResults;
          results.Result = result;
          TResultParameters copy;
          copy.Assign(results);
          failure(copy, FResult);
        }
      }
    } catch (const std::exception& e) {
      DebugOutput(std::string("TScanMulti.Execute: Exception: ") + e.what());
    }
  }
  // The detection thread ends with it.
  FDetect->StopThread();
  // The shared event is waited on because the detector frees itself; FDetect must not be used
  // after this.
  FDetectGone->WaitFor(platform::INFINITE);
  DebugOutput("**************** TScanMulti.Execute: Leaving Thread");
}

uint8_t TScanMulti::ScanPorts() {
  TScanProduct owner;
  std::vector<int32_t> ports;
  {
    std::lock_guard<std::mutex> g(FLock2);
    ports = FPortList;
  }
  uint8_t result = 3;
  for (const int32_t port : ports) {
    // Only 3 and 4 move on to the next port: a Connect that returns 26, for instance, ends the
    // walk.
    if (FStopFlag.load() || (result != 3 && result != 4)) break;
    const TConnectionRef connection = Current();
    if (!connection) break;
    connection->FParameters.Port = port;
    result = connection->Connect();
    if (result != 2) continue;
    std::function<void(int32_t, int32_t, int32_t, int32_t)> progress;
    {
      std::lock_guard<std::mutex> g(FLock2);
      progress = OnProgress;
    }
    {
      std::lock_guard<std::mutex> g(FDetect->FCallbackLock);
      FDetect->OnProgress = progress;
    }
    result = FDetect->Detect();
    if (result == 2) {
      // TUpdate::Prog uses this port when its parameters ask for the found port.
      if (GCon) GCon->FFoundPort = port;
      FCommand.Assign(FDetect->FCommand);
      TResultParameters& results = FContext ? FContext->Results : FOwnResults;
      results.ProductCode = FCommand[7];
      results.FamilyCode = FCommand[6];
      if (FCommand[6] == 0xA3 && FCommand[7] == 12) {
        // Bytes 16 to 19 of 1, 2, 5, 3 become 5, 3, 5, 3, so the version is also found in the
        // usual place.
        FCommand[16] = FCommand[18];
        FCommand[17] = FCommand[19];
      }
      TProduct* product = owner.Create(FCommand);
      if (!product) {
        result = 25;
      } else if (FGate.Pass(FStopRun)) {
        // The gate was passed first because the host may be reading this record, which is now
        // emptied and refilled.
        FInfo.Clear();
        result = product->FillProductInfo(FCommand, FInfo);
        if (result == 2) FillScanProductInfo(FCommand, FInfo, *product, false);
      }
      owner.Release();
    }
    try {
      connection->Disconnect();
    } catch (...) {
    }
  }
  // The last port decides: codes 3 then 4 give 28, while 4 then 3 give 3. A stop overrides even a
  // success.
  if (FStopFlag.load())
    result = 6;
  else if (result == 4)
    result = 28;
  FStopFlag = false;
  return result;
}

}  // namespace ostrel
