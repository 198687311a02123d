#include "ostrel/api/scan.h"

#include <algorithm>
#include <exception>

#include "ostrel/api/connectioncn.h"
#include "ostrel/api/connectioncnex.h"
#include "ostrel/firmware/connection.h"
#include "ostrel/firmware/debuglog.h"
#include "ostrel/firmware/moduleframe.h"
#include "ostrel/firmware/producttext.h"
#include "ostrel/firmware/serialconnection.h"
#include "ostrel/products/factories.h"
#include "platform/clock.h"
#include "platform/datetime.h"
#include "platform/sysutils.h"

namespace ostrel {

namespace {

// A hold on the current connection: it stays valid for the holder even when
// a stop or a terminate takes it out of its slot meanwhile.
TConnectionRef Current() { return GCon ? GCon->Current() : TConnectionRef(); }

void Trace(const std::string& text) { DebugLog(0, text); }

std::string Stamp() { return platform::FormatDateTime("m/d/yyyy hh:nn:ss", platform::Now()); }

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
  FAnchor->Scan = this;
  Trace(platform::Format("%s.TSCan.Create Before Resume", ClassName()));
}

TScan::~TScan() {
  {
    std::lock_guard<std::mutex> g(FAnchor->Lock);
    FAnchor->Scan = nullptr;
  }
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
  // Busy from here on: a stop that comes before the thread has woken for the
  // job still reaches it.
  FStopping = 0;
  FBusy = true;
  TConnectionRef connection = Current();
  // After a scan that ended on the network library, a scan that starts as
  // an IP scan starts again from an IP connection (it goes over to the
  // network library itself when the module asks for it). A network-library
  // scan proper keeps its connection: it talks through the network library.
  if (connection && FLastScannedMedium.load() == ctNetwork &&
      !(connection->FParameters.Medium == mdNetwork && connection->FParameters.ConnectMode != kScanAsIP)) {
    if (SwitchConnection(mdIP1)) connection = Current();
  }
  switch (connection ? connection->FParameters.Medium : 0xFF) {
    case mdSerial: FJobSerial.Set(); break;
    case mdMultiSerial: FJobMultiSerial.Set(); break;
    case mdIP1:
    case mdIPModule:
    case mdGPRSModule: FJobIP.Set(); break;
    case mdGPRSHost:
      DebugOutput("TSCan.Scan, before SetEvent FSignalScanGPRS " + Stamp());
      FJobGPRS.Set();
      DebugOutput("TSCan.Scan, after SetEvent FSignalScanGPRS " + Stamp());
      break;
    case mdNetwork: FJobCN.Set(); break;
    case mdNetworkCallback: FJobCallBack.Set(); break;
    // No job for this medium: the host hears a failure rather than nothing.
    default: FJobUnsupported.Set(); break;
  }
  Trace(platform::Format("%s.Scan.End", ClassName()));
  return 2;
}

void TScan::StopJob() {
  Trace(platform::Format("%s.Stop.Begin", ClassName()));
  // The scan thread alone writes the result record: it turns the stop into 6
  // once the job has ended.
  FStopping = 1;
  FDetector.SetRunning(false);
  FGate.Open();  // a stop overrides the host's pause
  // The abort waits for the running job, which may need the manager's lock
  // (to post its state): the connection is held, not the lock. Its refusal
  // stays set, so a job the scan starts after this returns at once as well.
  if (const TConnectionRef connection = Current()) {
    connection->FStopping = 1;
    connection->Abort();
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
  // Left only through the stop event, which the wait takes under the event's
  // lock: the stopper's last touch is over before this thread frees itself.
  for (;;) {
    platform::TWaitable* events[] = {&FStopEvent, &FJobSerial, &FJobMultiSerial, &FJobUnsupported,
                                     &FJobIP,     &FJobGPRS,   &FJobCallBack,    &FJobCN};
    const uint32_t r = platform::WaitForMultipleObjects(8, events, false, platform::INFINITE);
    if (r == platform::WAIT_OBJECT_0 || r >= platform::WAIT_OBJECT_0 + 8) break;
    FBusy = true;
    uint8_t result = 3;
    try {
      result = RunJob(int32_t(r - platform::WAIT_OBJECT_0));
      if (FStopping.load()) result = 6;
      Result() = result;
      FBusy = false;
      if (result == 2) {
        const TConnectionRef connection = Current();
        // The kind of connection the product was found over.
        if (connection) FLastScannedMedium = connection->FConnectionType;
        if (OnSuccess && connection) {
          FillResult(*connection);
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

void TScan::FillResult(const TConnection& connection) {
  const TComParameters& p = connection.FParameters;
  FResult.Port = uint32_t(p.Port);
  FResult.BaudRate = uint32_t(p.BaudRate);
  FResult.Address.Assign(p.ModuleAddress);
  FResult.ConnectionByte = connection.FUseLoginV2;
  FResult.UsesTurn = platform::Trim(p.TurnXorAddress.str()).empty() ? 0 : 1;
  FResult.TurnServer = p.TurnServer;
  FResult.TurnPort = p.TurnPort;
  FResult.TurnPollingInterval = uint32_t(p.TurnPollingInterval);
  FResult.TurnXorAddress = p.TurnXorAddress;
}

uint8_t TScan::RunJob(int32_t job) {
  switch (job) {
    case 1: return ScanSerial();
    case 2: return 2;  // multi-serial: the ports are scanned by the multi-port scan
    case 4: return ScanIP();
    case 5: {
      DebugOutput("TSCan.Execute, before ScanGPRS " + Stamp());
      const uint8_t result = ScanGPRS();
      DebugOutput(std::string(result == 2 ? "TSCan.Execute, after ScanGPRS, success "
                                          : "TSCan.Execute, after ScanGPRS, NoSuccess ") +
                  Stamp());
      return result;
    }
    case 6: return ScanCallBack();
    case 7: return ScanCN();
    default: return 3;
  }
}

uint8_t TScan::ScanCallBack() {
  const TConnectionRef connection = Current();
  if (!connection) return 3;
  if (auto* cn = dynamic_cast<TConnectionCNEx*>(connection.get())) {
    // Each hook runs on the connection's client thread, with the scan held.
    const auto anchor = FAnchor;
    auto reach = [anchor](const std::function<void(TScan&)>& f) {
      std::lock_guard<std::mutex> g(anchor->Lock);
      if (anchor->Scan) f(*anchor->Scan);
    };
    // A road event passed on to the scan's handler of it, with its value.
    auto passOn = [reach](std::function<void(int32_t)> TScan::*handler) {
      return [reach, handler](TConnectionCNEx*, int32_t v) {
        reach([&](TScan& s) {
          if (s.*handler) (s.*handler)(v);
        });
      };
    };
    cn->Hook([reach, passOn](TConnectionCNEx& c) {
      c.OnQueryDNSResult = passOn(&TScan::OnPublicAddress);
      c.OnNotConnected = passOn(&TScan::OnLoginRequest);
      c.OnCallerToConfirm = passOn(&TScan::OnLoginRequest);
      c.OnLoginResult = passOn(&TScan::OnLoginDone);
      c.OnCallBackAccepted = passOn(&TScan::OnIncomingConnection);
      c.OnIdentified = [reach](TConnectionCNEx*, const TCommand72& frame, const platform::TMemoryStream* extra) {
        reach([&](TScan& s) { s.ProductFromCallBack(frame, extra); });
      };
    });
    cn->FConnectionType = ctNetworkScan;
  }
  // Not linked to a module yet: the connection asks the host for the log-in
  // (for a call-back that names no module: once a caller has identified
  // itself) and answers 141, so the job ends as stopped while the road goes on.
  return connection->Connect();
}

void TScan::ProductFromCallBack(const TCommand72& frame, const platform::TMemoryStream* extra) {
  TScanProduct owner;
  {
    std::lock_guard<platform::TCriticalSection> g(FLock);
    FCommand.Assign(frame);
  }
  if (FContext) {
    FContext->Results.ProductCode = FCommand[7];
    FContext->Results.FamilyCode = FCommand[6];
  }
  TProduct* product = owner.Create(FCommand);
  if (!product) {
    Result() = 25;
    return;
  }
  product->FCommand.Assign(FCommand);
  {
    std::lock_guard<std::mutex> g(FPublishLock);
    FWorking.Clear();
  }
  platform::TMemoryStream copy;
  if (extra) copy.CopyFrom(*const_cast<platform::TMemoryStream*>(extra), 0);
  copy.SetPosition(0);
  const uint8_t result = product->FillProductInfoEx(FCommand, FWorking, extra ? &copy : nullptr);
  Result() = result;
  if (result != 2) return;
  FillProductInfo(FWorking, *product);
  const TConnectionRef connection = Current();
  if (OnSuccess && connection) {
    FillResult(*connection);
    OnSuccess(FResult);
  }
}

uint8_t TScan::ScanSerial() {
  TScanProduct owner;
  TConnectionRef connection = Current();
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
        result = ProductFromDetector(owner, true);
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

uint8_t TScan::ProductFromDetector(TScanProduct& owner, bool frameToProduct) {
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
  if (!product) return 25;
  if (frameToProduct) product->FCommand.Assign(FDetector.FCommand);
  {
    std::lock_guard<std::mutex> g(FPublishLock);
    FWorking.Clear();
  }
  const uint8_t result = product->FillProductInfo(FCommand, FWorking);
  if (result == 2) FillProductInfo(FWorking, *product);
  return result;
}

// ---- the network library -------------------------------------------------------------

uint8_t TScan::ScanCN() {
  TConnectionRef connection = Current();
  if (!connection) return 3;
  if (connection->FParameters.ConnectMode == kScanAsIP) return ScanIP();
  TScanProduct owner;
  uint8_t result = 3;
  for (int32_t round = 0; round < 3 && (result == 3 || result == 4); ++round) {
    if (FStopping.load()) {
      result = 6;
      break;
    }
    connection = Current();
    if (!connection) break;
    result = connection->Connect();
    if (result != 2) continue;
    result = FDetector.Detect();
    if (FStopping.load()) result = 6;
    if (result == 2) result = ProductFromDetector(owner, false);
    try {
      connection->Disconnect();
    } catch (...) {
    }
  }
  if (result == 4) result = 28;
  owner.Release();
  return result;
}

// ---- IP modules --------------------------------------------------------------------

bool TScan::SwitchConnection(uint8_t medium) {
  if (!GCon) return false;
  TComParameters parameters;
  if (const TConnectionRef current = Current()) {
    parameters.Assign(current->FParameters);
    GCon->DropConnection(current);
  }
  GCon->SwitchSlot();
  TConnection* connection = GCon->CreateConnection(medium);
  if (!connection) return false;
  GCon->SetConnection(connection);
  connection->FParameters.Assign(parameters);
  if (medium == mdNetwork) {
    connection->FParameters.Medium = mdNetwork;
    // The module is logged on over the network library with the user name
    // and password the host gives when asked.
    if (auto* cn = dynamic_cast<TConnectionCN*>(connection)) {
      cn->FConnectOption = 1;
      cn->FAskLogin = true;
    }
  }
  return true;
}

namespace {

// The module's identify in its answer to the interface request, or null: an
// identify is whole (37 bytes that came, starting 0x72, with their sum) or
// it is no answer. Wrapped, it is the payload of the module's frame, as long
// as the frame's own length says: what follows (the cipher's padding) is no
// part of it.
const uint8_t* WholeIdentify(TComBuffer& answer, bool wrapped) {
  const uint8_t* d = answer.Memory();
  int64_t n = answer.Size();
  if (wrapped) {
    if (n < kFrameHeaderSize || d[0] != kFrameStart) return nullptr;
    n = std::min<int64_t>(FramePayloadLength(d), n - kFrameHeaderSize);
    d += kFrameHeaderSize;
  }
  TReplyRule rule;
  rule.Kind = xtFixed;
  rule.Command = TCommand72::Command;
  rule.FixedSize = TCommand72::Size;
  const TReplyStep step = JudgeReply(d, n, rule);
  if (step.Verdict != TReplyVerdict::Whole || !VerifySum8(d, TCommand72::Size - 1)) return nullptr;
  return d;
}

}  // namespace

uint8_t TScan::GetInterface(bool wrapped, TScanProduct& owner) {
  DebugOutput("TScan.GetInterface " + platform::FormatDateTime("m/d/yyyy hh:nn:ss", platform::Now()));
  const TConnectionRef connection = Current();
  if (!connection) return 3;
  TComBuffer request;
  TComBuffer plain;
  TCommand72::BuildRequest(plain);
  if (wrapped) {
    const uint8_t head[16] = {0xAA, 0x25, 0x00, 0x03, 0x00, 0xF5, 0x00, 0xEE, 0xEE,
                              0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    request.Reset(16 + TCommand72::Size, 0);
    std::copy(head, head + 16, request.Memory());
    std::copy(plain.Memory(), plain.Memory() + TCommand72::Size, request.Memory() + 16);
  } else {
    request.CopyFromStream(plain);
  }
  connection->FSendFlag = wrapped ? 1 : 0;
  TComBuffer answer;
  uint8_t result = connection->TxRxRaw(&request, &answer);
  DebugOutput("TScan.GetInterface afterTxRx: " + platform::FormatDateTime("m/d/yyyy hh:nn:ss", platform::Now()));
  if (result != 2) return result;
  const uint8_t* frame = WholeIdentify(answer, wrapped);
  if (!frame) return 3;
  for (int32_t i = 0; i < TCommand72::Size - 1; ++i) FCommand[size_t(i)] = frame[i];
  TProduct* product = owner.Create(FCommand);
  if (!product) return 25;
  const uint8_t family = FCommand[6], code = FCommand[7];
  const bool itself = (family == 0xAD && code == 59) || (family == 0xA3 && code == 75) ||
                      (family == 0xA9 && (code == 27 || code == 108 || code == 28));
  if (itself) FillProductInfo(FWorking, *product);
  FInterfaceInfo.Clear();
  FillScanProductInfo(FCommand, FInterfaceInfo, *product, true);
  return 2;
}

void TScan::ReportInterface(const TProduct& product) {
  if (FContext) {
    FContext->Results.ProductCode = FCommand[7];
    FContext->Results.FamilyCode = FCommand[6];
  }
  FInterfaceInfo.Clear();
  FillScanProductInfo(FCommand, FInterfaceInfo, product, true);
  FillProductInfo(FWorking, product);
}

uint8_t TScan::IdentifyOverIP() {
  const TConnectionRef connection = Current();
  if (!connection) return 3;
  TScanProduct moduleProduct;
  // Plain through the network library; the module's own connection wraps
  // the request in its frame, also when it stands in for the network
  // library's (parameters of medium 5 after a switch back to it).
  const bool network =
      connection->FParameters.Medium == mdNetwork && connection->FConnectionType == ctNetwork;
  uint8_t result = GetInterface(!network, moduleProduct);
  if (network) {
    // Over the network library the device answers for itself. The
    // connection stays up: the host logs in and reads the module list over
    // it, then closes it.
    if (result != 2) return result;
    if (FContext) {
      FContext->Results.ProductCode = FCommand[7];
      FContext->Results.FamilyCode = FCommand[6];
    }
    TProduct* product = moduleProduct.Product();
    if (!product) return 25;
    {
      std::lock_guard<std::mutex> g(FPublishLock);
      FWorking.Clear();
    }
    result = product->FillProductInfo(FCommand, FWorking);
    if (result == 2) FillProductInfo(FWorking, *product);
    return result;
  }
  if (result == 2) {
    const std::vector<uint8_t>& serial = connection->FInfoIP.SerialNumber.Bytes();
    const uint8_t first = serial.empty() ? 0 : serial[0];
    const bool panelBehind =
        first == 0x70 || first == 0x71 || first == 0x78 || first == 0x79 || first == 0x7B || first == 0x7C;
    if (!panelBehind) {
      ReportInterface(*moduleProduct.Product());
    } else if (FDetector.Detect() == 2) {
      FCommand.Assign(FDetector.FCommand);
      TScanProduct panel;
      result = ProductFromFrame(panel);
    } else {
      // No panel answered behind the module: the module is what was found.
      if (FStopping.load()) return 6;
      ReportInterface(*moduleProduct.Product());
      result = 2;
    }
  }
  try {
    if (const TConnectionRef c = Current()) c->Disconnect();
  } catch (...) {
  }
  return result;
}

uint8_t TScan::ScanIP() {
  TConnectionRef connection = Current();
  if (!connection) return 3;
  connection->FParameters.Timeout = 30000;
  bool switched = false;
  uint8_t result = 3;
  try {
    // A switch of media happens at most twice (to the network library and back).
    for (int32_t round = 0; round < 3; ++round) {
      connection = Current();
      if (!connection || FStopping.load()) return FStopping.load() ? 6 : 3;
      result = connection->Connect();
      switch (result) {
        case 2: return IdentifyOverIP();
        case 4: return 22;
        case 6:
        case 59:
        case 99: return result;
        case 22:
        case 62:
          switched = true;
          if (!SwitchConnection(mdNetwork)) return result;
          continue;
        case resRefusalFrame:
          WipedModule();
          return result;
        case cnrLoginV2Wanted:
          return LoginV2(*connection);
        default:
          if (switched) return result == 86 ? 22 : result;
          switched = true;
          if (!SwitchConnection(mdIP1)) return result;
          continue;
      }
    }
  } catch (const std::exception& e) {
    DebugOutput(std::string("Exception Trapped In TScan.ScanIP: ") + e.what());
  }
  return result;
}

uint8_t TScan::LoginV2(TConnection& connection) {
  auto* cn = dynamic_cast<TConnectionCN*>(&connection);
  // Only the network-library connection asks for the newer log-in.
  if (!cn) return cnrLoginV2Wanted;
  uint8_t result = 3;
  try {
    cn->FUseLoginV2 = 1;
    std::string user = cn->FParameters.LoginName.str();
    std::string password = cn->FParameters.LoginPassword.str();
    result = cn->Login(user, password, 0);
    WipeSecret(user);
    WipeSecret(password);
  } catch (const std::exception& e) {
    DebugOutput(std::string("Exception Trapped In TScan.ScanIP (resCNSwitchToV2)") + e.what());
    return 3;
  }
  if (FStopping.load()) return 6;
  if (result != 2) return result;
  {
    std::lock_guard<platform::TCriticalSection> g(cn->FLock);
    FCommand.Assign(cn->FCommand);
  }
  TScanProduct owner;
  return ProductFromFrame(owner);
}

void TScan::WipedModule() {
  const TConnectionRef connection = Current();
  struct TClose {
    const TConnectionRef& connection;
    ~TClose() {
      try {
        if (connection) connection->Disconnect();
      } catch (...) {
      }
    }
  } close{connection};
  TScanProduct owner;
  if (GetInterface(false, owner) != 2) return;
  // The host reads what the wiped module is from the failure record and
  // the published information.
  if (FContext) {
    FContext->Results.ProductCode = FCommand[7];
    FContext->Results.FamilyCode = FCommand[6];
  }
  if (!FGate.Pass(FStopEvent)) return;
  std::lock_guard<std::mutex> g(FPublishLock);
  FWorking.FamilyCode = FCommand[6];
  FWorking.ProductCode = FCommand[7];
  FPublished.Assign(FWorking);
}

// ---- GPRS communicators through the host --------------------------------------------

uint8_t TScan::ProductFromFrame(TScanProduct& owner) {
  if (FContext) {
    FContext->Results.ProductCode = FCommand[7];
    FContext->Results.FamilyCode = FCommand[6];
  }
  TProduct* product = owner.Create(FCommand);
  if (!product) return 25;
  product->FCommand.Assign(FCommand);
  {
    std::lock_guard<std::mutex> g(FPublishLock);
    FWorking.Clear();
  }
  const uint8_t result = product->FillProductInfo(FCommand, FWorking);
  if (result == 2) FillProductInfo(FWorking, *product);
  return result;
}

uint8_t TScan::ScanGPRS() {
  DebugOutput("OutDS TScan.ScanGPRS " + Stamp());
  const TConnectionRef connection = Current();
  if (!connection) return 3;
  connection->FPanelMissing = 0;
  TScanProduct module;
  DebugOutput("OutDS TScan.ScanGPRS before GetInterface: " + Stamp());
  uint8_t result = GetInterface(true, module);
  DebugOutput("OutDS TScan.ScanGPRS after GetInterface: " + Stamp());
  if (FStopping.load()) return 6;
  TScanProduct panel;
  if (result == 2) {
    DebugOutput("TScan.ScanGPRS after GetInterface, success");
    if (FCommand[6] == 0xA3 && FCommand[7] == 75) return ProductFromFrame(panel);
    DebugOutput("TScan.ScanGPRS after GetInterface, success, before FDetect");
    if (FDetector.Detect() == 2) {
      DebugOutput("TScan.ScanGPRS after GetInterface, after FDetect success, before GetProductInfo");
      FCommand.Assign(FDetector.FCommand);
      result = ProductFromFrame(panel);
      DebugOutput("TScan.ScanGPRS after GetInterface, after FDetect success, after GetProductInfo");
      return result;
    }
    if (FStopping.load()) return 6;
    // No panel answered behind the communicator: it is what was found.
    DebugOutput("TScan.ScanGPRS after GetInterface, after FDetect NOsuccess");
    ReportInterface(*module.Product());
    connection->FPanelMissing = 1;
    return 2;
  }
  if (result == resRefusalFrame) {
    DebugOutput("OutDS TScan.ScanGPRS after GetInterface1, resWipedModuleIP " + Stamp());
    result = GetInterface(false, module);
    DebugOutput("OutDS TScan.ScanGPRS after GetInterface2, resWipedModuleIP " + Stamp());
    if (result == 2) {
      DebugOutput("OutDS TScan.ScanGPRS after GetInterface2, resWipedModuleIP success, before GetProductInfo " +
                  Stamp());
      result = ProductFromFrame(panel);
      DebugOutput("OutDS TScan.ScanGPRS after GetInterface2, resWipedModuleIP success, after GetProductInfo " +
                  Stamp());
    } else {
      DebugOutput("TScan.ScanGPRS after GetInterface2, No success");
    }
  }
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
