// The multi-port scan: TScanMulti walks a list of COM ports, TDetectMulti
// tries the baud rates on the open port while TScanMulti waits for it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "ostrel/api/scan.h"
#include "ostrel/firmware/productinfo.h"
#include "ostrel/firmware/protocol.h"
#include "ostrel/firmware/records.h"
#include "platform/sync.h"

namespace ostrel {

class TProtocolMulti : public TProtocol {
 public:
  const char* ClassName() const override { return "TProtocolMulti"; }
  const char* ParentClassName() const override { return "TProtocol"; }

  platform::TEvent FDone{false, false};
  std::atomic<bool> FStopFlag{false};
  std::atomic<uint8_t> FLastResult{0};
  platform::TEvent FStopRun{false, false};
  platform::TEvent FStartRun{false, false};
};

class TDetectMulti : public TProtocolMulti {
 public:
  ~TDetectMulti() override {
    if (FGone) FGone->Set();
  }
  const char* ClassName() const override { return "TDetectMulti"; }

  // Set when the object is gone.
  std::shared_ptr<platform::TEvent> FGone = std::make_shared<platform::TEvent>(true, false);

  // How often an exception may repeat on one rate before the rate counts as
  // failed.
  static constexpr int32_t kExceptionRetries = 3;

  // Runs one detection on the thread and waits for it; its result.
  uint8_t Detect();
  // Ends the current run and the thread.
  void StopThread();

  // Before each attempt: COM port, baud rate, -1, attempt number.
  std::function<void(int32_t port, int32_t rate, int32_t value, int32_t attempt)> OnProgress;
  std::mutex FCallbackLock;
  std::atomic<int32_t> FBaudIndex{0};

 protected:
  void Execute() override;

 private:
  uint8_t DetectBauds();
};

class TScanMulti : public TProtocolMulti {
 public:
  TScanMulti();
  ~TScanMulti() override;
  const char* ClassName() const override { return "TScanMulti"; }

  // Copies the list and starts a run; 2.
  uint8_t StartScan(const std::vector<int32_t>& ports);
  // Ends the thread; the callbacks are emptied first, so a run it stops
  // reports nothing.
  void StopThread();
  TProductInfo* Info() { return &FInfo; }
  TPauseGate& Gate() { return FGate; }
  TDetectMulti* Detector() { return FDetect; }

  TProductContext* FContext = nullptr;
  std::function<void(const TScanResult&)> OnSuccess;
  std::function<void(const TResultParameters&, const TScanResult&)> OnFailure;
  std::function<void()> OnStopped;
  std::function<void(int32_t port, int32_t rate, int32_t value, int32_t attempt)> OnProgress;
  std::function<void()> OnDestroyed;

 protected:
  void Execute() override;

 private:
  uint8_t ScanPorts();
  void FillResult();

  std::mutex FLock2;
  std::vector<int32_t> FPortList;
  TDetectMulti* FDetect = nullptr;
  std::shared_ptr<platform::TEvent> FDetectGone;  // the detector's FGone
  TProductInfo FInfo;
  TScanResult FResult;
  TPauseGate FGate;
  TResultParameters FOwnResults;
};

}  // namespace ostrel
