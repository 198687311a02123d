#include "ostrel/api/scan.h"

#include <exception>

#include "ostrel/firmware/connection.h"
#include "ostrel/firmware/debuglog.h"
#include "ostrel/firmware/producttext.h"
#include "ostrel/products/factories.h"
#include "platform/clock.h"
#include "platform/sysutils.h"

namespace ostrel {

namespace {

TConnection* Current() { return GCon ? GCon->GetConnection() : nullptr; }

void Trace(const std::string& text) { DebugLog(0, text); }

}  // namespace

bool TPauseGate::Pass(platform::TEvent& stop) {
  if (FOpen.IsSet()) return true;
  platform::TWaitable* events[] = {&stop, &FOpen};
  const uint32_t r = platform::WaitForMultipleObjects(2, events, false, platform::INFINITE);
  if (r == platform::WAIT_OBJECT_0) {
    stop.Set();  // leave it for the loop
    return false;
  }
  return true;
}

void FillScanProductInfo(const TCommand72& frame, TProductInfo& info, const TProduct& product, bool full) {
  if (product.FSerialFormat == 0)
    info.SerialNumber = platform::Format("%.3d%.3d", frame[14], frame[15]);
  else if (product.FSerialFormat == 1)
    info.SerialNumber = platform::Format("%.2X%.2X%.2X%.2X", frame[12], frame[13], frame[14], frame[15]);
  info.SerialFormat = product.FSerialFormat;
  if (info.Processors.Count() == 0) info.Processors.Add(std::make_unique<TProcessorInfo>());
  TProcessorInfo* cpu = info.Processors.Items(0);
  cpu->VersionMajor = frame[9];
  cpu->VersionMinor = frame[10];
  cpu->VersionBuild = frame[11];
  cpu->Version2Major = frame[18];
  cpu->Version2Minor = frame[19];
  cpu->Version2Build = frame[20];
  cpu->Extra = frame[25];
  if (full) {
    info.VariantMajor = product.FVariantMajor;
    info.VariantMinor = product.FVariantMinor;
  }
  info.Category = product.FCategory;
  info.CategoryName = product.FCategoryName;
  info.FamilyCode = product.FFamilyCode;
  info.FamilyName = product.FFamilyName;
  info.ProductCode = product.FProductCode;
  info.ProductName = product.FName;
  info.HostLogin = product.FHostLogin;
  info.InfoFlag = product.FInfoFlag;
  info.LoginKind = product.FLoginKind;
  info.IsPanel = product.FIsPanel;
  info.IsPassThrough = product.FIsPassThrough;
  info.Upgradable = product.FUpgradable;
  if (full) {
    info.ProductFlag2 = product.FAskLogin;
    info.ProductFlag3 = product.FLoginOption;
  }
  if (frame[8] == 0) info.HostLogin = 0;
}

// ---- the scan's product ---------------------------------------------------------

TProduct* TScanProduct::Create(const TCommand72& frame) {
  Release();
  uint8_t major = frame[16], minor = frame[17];
  if (frame[6] == 0xA3 && frame[7] == 12) {
    major = frame[18];
    minor = frame[19];
  }
  FProduct = CreateNewProductByID(frame[6], frame[7], major, minor);
  if (!FProduct) return nullptr;
  FGone = std::make_shared<platform::TEvent>(true, false);
  auto gone = FGone;
  FProduct->OnDestroyed = [gone] { gone->Set(); };
  return FProduct;
}

void TScanProduct::Release() {
  if (!FProduct) return;
  FProduct->SignalTerminate();
  FGone->WaitFor(10000);
  FProduct = nullptr;
  FGone.reset();
}

// ---- the thread -------------------------------------------------------------------

TScan::TScan() {
  Trace(platform::Format("%s.TSCan.Create Begin", ClassName()));
  FDetector.OnProgress = [this](void*, int32_t v1, int32_t v2, uint8_t relay, int32_t v3, int32_t v4) {
    TScanProgress progress;
    progress.Value1 = v1;
    progress.Value2 = v2;
    progress.Value3 = v3;
    progress.Value4 = v4;
    progress.Flag = relay;
    if (OnProgress) OnProgress(progress);
  };
  Trace(platform::Format("%s.TSCan.Create Before Resume", ClassName()));
}

TScan::~TScan() {
  auto destroyed = std::move(OnDestroyed);
  if (destroyed) destroyed();
}

uint8_t& TScan::Result() { return FContext ? FContext->Results.Result : FOwnResults.Result; }

uint8_t TScan::Scan() {
  Trace(platform::Format("%s.Scan.Begin", ClassName()));
  {
    std::lock_guard<std::mutex> g(FPublishLock);
    FWorking.Clear();
  }
  TConnection* connection = Current();
  switch (connection ? connection->FParameters.Medium : 0xFF) {
    case mdSerial: FJobSerial.Set(); break;
    case mdMultiSerial: FJobMultiSerial.Set(); break;
    // The scans of the IP, GPRS and network-library media are not part of
    // this library yet: the host hears a failure rather than nothing.
    default: FJobUnsupported.Set(); break;
  }
  Trace(platform::Format("%s.Scan.End", ClassName()));
  return 2;
}

void TScan::StopJob() {
  Trace(platform::Format("%s.Stop.Begin", ClassName()));
  Result() = 6;
  FStopping = 1;
  FDetector.SetRunning(false);
  FGate.Open();  // a stop overrides the host's pause
  if (GCon) {
    std::lock_guard<platform::TCriticalSection> g(GCon->Lock());
    if (TConnection* connection = GCon->GetConnection()) connection->Abort();
  }
  Trace(platform::Format("%s.Stop.End", ClassName()));
}

void TScan::Stop() {
  FGate.Open();
  TProtocol::Stop();
}

void TScan::Execute() {
  Trace(platform::Format("%s.Execute.Begin", ClassName()));
  SetThreadName(platform::Format("%s : %s", ClassName(), ParentClassName()), 0);
  while (!Terminated()) {
    platform::TWaitable* events[] = {&FStopEvent, &FJobSerial, &FJobMultiSerial, &FJobUnsupported};
    const uint32_t r = platform::WaitForMultipleObjects(4, events, false, platform::INFINITE);
    if (r == platform::WAIT_OBJECT_0 || r >= platform::WAIT_OBJECT_0 + 4) break;
    FBusy = true;
    FStopping = 0;
    uint8_t result = 3;
    try {
      result = RunJob(int32_t(r - platform::WAIT_OBJECT_0));
      if (FStopping.load()) result = 6;
      Result() = result;
      FBusy = false;
      if (result == 2) {
        TConnection* connection = Current();
        if (OnSuccess && connection) {
          const TComParameters& p = connection->FParameters;
          FResult.Port = uint32_t(p.Port);
          FResult.BaudRate = uint32_t(p.BaudRate);
          FResult.Address.Assign(p.ModuleAddress);
          FResult.ConnectionByte = connection->FUseLoginV2;
          FResult.UsesTurn = platform::Trim(p.TurnXorAddress.str()).empty() ? 0 : 1;
          FResult.TurnServer = p.TurnServer;
          FResult.TurnPort = p.TurnPort;
          FResult.TurnPollingInterval = uint32_t(p.TurnPollingInterval);
          FResult.TurnXorAddress = p.TurnXorAddress;
          OnSuccess(FResult);
        }
      } else if (result == 6 || result == 141) {
        if (OnStopped) OnStopped();
      } else {
        TResultParameters copy;
        copy.Assign(FContext ? FContext->Results : FOwnResults);
        if (OnFailure) OnFailure(copy);
      }
    } catch (const std::exception& e) {
      FBusy = false;
      DebugOutput(std::string("Exception Trapped In Scan Thread: ") + e.what());
      TResultParameters copy;
      copy.Assign(FContext ? FContext->Results : FOwnResults);
      if (OnFailure) OnFailure(copy);
    }
    FBusy = false;
    platform::Sleep(0);
  }
  auto ended = std::move(OnLoopEnded);
  if (ended) ended();
  Trace(platform::Format("%s.Execute.End", ClassName()));
}

uint8_t TScan::RunJob(int32_t job) {
  switch (job) {
    case 1: return ScanSerial();
    case 2: return 2;  // multi-serial: the ports are scanned by the multi-port scan
    default: return 3;
  }
}

uint8_t TScan::ScanSerial() {
  TScanProduct owner;
  TConnection* connection = Current();
  if (!connection || !GCon) return 3;
  // Every scan starts at the port where a device answered last.
  FFirstSerialScan = false;
  std::vector<int32_t> candidates;
  const int32_t given = connection->FParameters.Port;
  if (given != 0) {
    candidates.push_back(given);
  } else {
    const int32_t count = FPorts.PresentCount();
    if (count == 0) {
      Result() = 20;
      return 20;
    }
    int32_t start = FPorts.IndexOfPort(GCon->FFoundPort);
    if (start < 0) start = 0;
    for (int32_t i = 0; i < count; ++i) candidates.push_back(FPorts.GetPresentPort((start + i) % count));
  }
  uint8_t result = 3;
  for (const int32_t port : candidates) {
    if (result != 3 && result != 4) break;
    if (FStopping.load()) {
      result = 6;
      break;
    }
    connection = Current();
    if (!connection) break;
    connection->FParameters.Port = port;
    result = connection->Connect();
    if (result == 2) {
      result = FDetector.Detect();
      if (FStopping.load()) result = 6;
      if (result == 2) {
        GCon->FFoundPort = port;
        FCommand.Assign(FDetector.FCommand);
        Result() = 2;
        if (FContext) {
          FContext->Results.ProductCode = FCommand[7];
          FContext->Results.FamilyCode = FCommand[6];
        }
        if (FCommand[6] == 0xA3 && FCommand[7] == 12) {
          FCommand[16] = FCommand[18];
          FCommand[17] = FCommand[19];
        }
        TProduct* product = owner.Create(FCommand);
        if (!product) {
          result = 25;
        } else {
          product->FCommand.Assign(FDetector.FCommand);
          {
            std::lock_guard<std::mutex> g(FPublishLock);
            FWorking.Clear();
          }
          result = product->FillProductInfo(FCommand, FWorking);
          if (result == 2) FillProductInfo(FWorking, *product);
        }
      }
      try {
        connection->Disconnect();
      } catch (...) {
      }
    }
  }
  if (result == 4) result = 28;
  if (result == 2) FLastScannedMedium = connection ? connection->FParameters.Medium : 0;
  owner.Release();
  return result;
}

void TScan::FillProductInfo(TProductInfo& info, const TProduct& product) {
  struct Publish {
    TScan* self;
    TProductInfo& info;
    ~Publish() {
      // Never while the host reads the published record.
      if (!self->FGate.Pass(self->FStopEvent)) return;
      std::lock_guard<std::mutex> g(self->FPublishLock);
      self->FPublished.Assign(info);
    }
  } publish{this, info};
  FillScanProductInfo(FCommand, info, product, true);
}

}  // namespace ostrel
