// The scan thread: finds out what is connected on the current connection,
// creates the matching product and fills the product information the host
// reads back; and the pause gate that brackets the host's reading.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "ostrel/firmware/detect.h"
#include "ostrel/firmware/productinfo.h"
#include "ostrel/firmware/protocol.h"
#include "ostrel/firmware/records.h"
#include "ostrel/firmware/systemport.h"
#include "ostrel/products/product.h"
#include "platform/sync.h"

namespace ostrel {

// A gate a worker passes only while it is open: the host closes it while it
// reads what the worker may replace (instead of suspending the thread).
class TPauseGate {
 public:
  void Close() { FOpen.Reset(); }
  void Open() { FOpen.Set(); }
  bool IsOpen() const { return FOpen.IsSet(); }
  // Waits until the gate is open or `stop` is set; false when stopped.
  bool Pass(platform::TEvent& stop);

 private:
  platform::TEvent FOpen{true, true};
};

// Fills the product-information fields a scan takes from the identify frame
// and the product (the multi-port scan leaves out the version and the option
// flags 5 and 6).
void FillScanProductInfo(const TCommand72& frame, TProductInfo& info, const TProduct& product, bool full);

// A product made for an identification, ended again when the scan is done.
class TScanProduct {
 public:
  TScanProduct() = default;
  ~TScanProduct() { Release(); }
  TScanProduct(const TScanProduct&) = delete;
  TScanProduct& operator=(const TScanProduct&) = delete;

  // By family, product code and the version bytes (frame bytes 16 and 17,
  // or 18 and 19 for family 0xA3 product 12); nil when no class serves it.
  TProduct* Create(const TCommand72& frame);
  TProduct* Product() const { return FProduct; }
  // Ends the product's thread and waits until it is gone.
  void Release();

 private:
  TProduct* FProduct = nullptr;
  std::shared_ptr<platform::TEvent> FGone;
};

// The sub-medium (parameters' mode byte) of a network-library medium that
// is scanned as an IP module.
inline constexpr uint8_t kScanAsIP = 4;

class TScan : public TProtocol {
 public:
  TScan();
  ~TScan() override;

  const char* ClassName() const override { return "TScan"; }
  const char* ParentClassName() const override { return "TProtocol"; }

  // Sets the job event for the medium of the current connection; 2.
  uint8_t Scan();
  // A stop while a job runs: result 6, the detector and the connection aborted.
  void StopJob();
  // Ends the thread (through the stop event); does not wait.
  void Stop() override;

  // The product information handed to the host (the scan's own object).
  TProductInfo* Published() { return &FPublished; }
  TProductInfo* InterfaceInfo() { return &FInterfaceInfo; }
  bool Busy() const { return FBusy.load(); }
  // The host's pause bracket around reading Published.
  TPauseGate& Gate() { return FGate; }

  // Fills Working from the frame and the product, then publishes it.
  void FillProductInfo(TProductInfo& info, const TProduct& product);

  // The ports of an automatic serial scan.
  TSystemPort FPorts{0, false};
  TScanResult FResult;
  // Where the results go (the singleton hooks them).
  TProductContext* FContext = nullptr;
  std::function<void(const TScanResult&)> OnSuccess;
  std::function<void()> OnStopped;
  std::function<void(const TResultParameters&)> OnFailure;
  std::function<void(const TScanProgress&)> OnProgress;
  // The call-back connection's road, passed on with its value: the public
  // address looked up, the log-in asked of the host, the log-in's outcome,
  // the module's call-back after the TCP-upgrade preparation.
  std::function<void(int32_t)> OnPublicAddress;
  std::function<void(int32_t)> OnLoginRequest;
  std::function<void(int32_t)> OnLoginDone;
  std::function<void(int32_t)> OnIncomingConnection;
  std::function<void()> OnLoopEnded;
  std::function<void()> OnDestroyed;
  // The medium of the last scan that found a product.
  std::atomic<int32_t> FLastScannedMedium{-1};

 protected:
  void Execute() override;

 private:
  uint8_t RunJob(int32_t job);
  uint8_t ScanSerial();
  // The detector's answer in FCommand: the product made for it (kept by
  // `owner`) fills Working; the frame goes to the product when asked.
  uint8_t ProductFromDetector(TScanProduct& owner, bool frameToProduct);
  // Through the network library: as an IP module (sub-medium 4), or up to
  // three rounds of open, identify, disconnect.
  uint8_t ScanCN();
  uint8_t ScanIP();
  // The module wants the newer log-in: the network-library connection logs
  // in with it and the identification it made gives the product.
  uint8_t LoginV2(TConnection& connection);
  // A wiped module: its own identification gives the family and product
  // code; the connection is closed afterwards.
  void WipedModule();
  // Replaces the current connection by one of the medium with the same
  // parameters; false when none can be made.
  bool SwitchConnection(uint8_t medium);
  uint8_t IdentifyOverIP();
  // A GPRS communicator through the host: its own identification, then the
  // panel behind it (the communicator itself when none answers).
  uint8_t ScanGPRS();
  // The call-back connection (medium 7): its events hooked, its kind set,
  // then opened; the product arrives later through ProductFromCallBack.
  uint8_t ScanCallBack();
  // The identification the call-back connection made: the product fills
  // Working and the scan reports success.
  void ProductFromCallBack(const TCommand72& frame, const platform::TMemoryStream* extra);
  // The scan result's connection fields, from the connection's parameters.
  void FillResult(const TConnection& connection);
  // The product of the identification in FCommand fills Working (25 when no
  // class serves it); it stays with `owner`.
  uint8_t ProductFromFrame(TScanProduct& owner);
  // The module's own identification (wrapped in its frame or plain); the
  // product made for it stays with `owner`.
  uint8_t GetInterface(bool wrapped, TScanProduct& owner);
  // The interface module reported as the product.
  void ReportInterface(const TProduct& product);
  uint8_t& Result();

  TProductInfo FWorking;
  TProductInfo FPublished;
  std::mutex FPublishLock;
  TProductInfo FInterfaceInfo;
  TDetect FDetector;
  bool FFirstSerialScan = true;
  std::atomic<bool> FBusy{false};
  TPauseGate FGate;
  platform::TEvent FJobSerial{false, false};
  platform::TEvent FJobMultiSerial{false, false};
  platform::TEvent FJobIP{false, false};
  platform::TEvent FJobGPRS{false, false};
  platform::TEvent FJobCallBack{false, false};
  platform::TEvent FJobCN{false, false};
  // What the call-back connection's hooks reach this scan through: cleared
  // (under its lock, so after a running hook) when the scan goes, as the
  // connection may outlive it.
  struct TAnchor {
    std::mutex Lock;
    TScan* Scan = nullptr;
  };
  std::shared_ptr<TAnchor> FAnchor = std::make_shared<TAnchor>();
  // A medium this scan has no job for: reported as a failure (3).
  platform::TEvent FJobUnsupported{false, false};
  TResultParameters FOwnResults;
};

}  // namespace ostrel
