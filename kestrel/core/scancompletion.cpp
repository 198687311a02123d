// What follows a scan: which products are listed, which log-on is asked for,
// the panel log-on through the panel binding and the modules it reports.
#include <cstdio>

#include "kestrel/core/modulerecords.h"
#include "kestrel/core/productfields.h"
#include "kestrel/core/updatemanager.h"
#include "platform/datetime.h"
#include "platform/debug.h"

namespace kestrel {

namespace {

using namespace ostrel;

bool Is(const TProductInfo& p, uint8_t family, std::initializer_list<uint8_t> ids) {
  if (p.FamilyCode != family) return false;
  for (uint8_t id : ids)
    if (p.ProductCode == id) return true;
  return false;
}

// Modules that are only the way in when reached over a network connection.
bool DroppedOverNetwork(TProductInfo& p) {
  return Is(p, 0xA9, {27, 28, 108}) || Is(p, 0xA3, {42, 72, 75, 107, 110}) ||
         (Is(p, 0xAD, {59}) && HasInterface(p) != 0);
}

void SetVersions(TProductInfo& p, const std::array<uint8_t, 6>& v) {
  TProcessorInfo& cpu = FirstProcessor(p);
  cpu.VersionMajor = v[0];
  cpu.VersionMinor = v[1];
  cpu.VersionBuild = v[2];
  cpu.Version2Major = v[3];
  cpu.Version2Minor = v[4];
  cpu.Version2Build = v[5];
}

bool ParseHex(const std::string& s, uint32_t& value) {
  if (s.empty() || s.size() > 8) return false;
  value = 0;
  for (char c : s) {
    uint32_t d;
    if (c >= '0' && c <= '9') d = uint32_t(c - '0');
    else if (c >= 'A' && c <= 'F') d = uint32_t(c - 'A' + 10);
    else if (c >= 'a' && c <= 'f') d = uint32_t(c - 'a' + 10);
    else return false;
    value = value * 16 + d;
  }
  return true;
}

}  // namespace

std::unique_ptr<TProductInfo> TUpdateManager::ProductInfo(TProductInfo* source) {
  auto info = std::make_unique<TProductInfo>();
  if (source) info->Assign(*source);
  return info;
}

void TUpdateManager::ScanSucceeded() {
  if (Host.ResetProgressDelay) Host.ResetProgressDelay();
  FOstrel->UpdateGetScanResult(&FScanResult);
  FComParameters.ModuleAddress.Assign(FScanResult.Address);
  FComParameters.Port = int32_t(FScanResult.Port);
  FProductList.Clear();
  FCellularInterface = false;

  FOstrel->UpdateSuspendScan();
  std::unique_ptr<TProductInfo> found = ProductInfo(FOstrel->UpdateScanGetResult());
  FOstrel->UpdateResumeScan();
  TProductInfo& p = *found;
  if (Is(p, 0xAD, {59}) && CompareVersion(p, 1, 32, 0) >= 0 && CompareVersion(p, 153, 153, 0) < 0)
    HasInterface(p) = 0;
  FHasInterface = HasInterface(p) != 0;
  const uint8_t medium = FComParameters.Medium;
  TProductInfo* last = &p;
  // Products not listed stay alive here for the rest of this call.
  std::unique_ptr<TProductInfo> dropped, face;
  if (medium != mdSerial && DroppedOverNetwork(p)) dropped = std::move(found);
  else FProductList.Add(std::move(found));

  if (medium != mdSerial && FHasInterface) {
    FOstrel->UpdateSuspendScan();
    face = ProductInfo(FOstrel->UpdateScanGetInterface());
    FOstrel->UpdateResumeScan();
    FCellularInterface = face->FamilyCode == 0xA3;
    last = face.get();
    FProductList.Add(face);  // a duplicate serial stays with `face`
  }

  if (medium == mdNetworkCallback) {
    platform::OutputDebugString("[" + platform::FormatDateTime("m/d/yyyy hh:nn:ss", platform::Now()) +
                                "] TUpdateManager.WndProc FComParameters.ConnectionType = conGPRSCallBackUDP");
    if (OnScanSuccess) OnScanSuccess(FScanResult);
    if (Host.CallBackScanDone && FGen) {
      std::string address;
      int32_t port = 0;
      FGen->GetRemoteIPAddress(address, port);
      Host.CallBackScanDone(address, port);
    }
    return;
  }
  if (FProductList.Count() == 0) {
    if (OnScanSuccess) OnScanSuccess(FScanResult);
    return;
  }
  TProductInfo& first = *FProductList.GetProductInfo(0);
  TProductInfo& l = *last;

  // a. No log-on.
  if (NeedsPanelLogOn(first) == 0 || Is(l, 0xB4, {119})) {
    LoginID.clear();
    LoginPS.clear();
    FComParameters.LoginName = "";
    FComParameters.LoginPassword = "";
    if (OnScanSuccess) OnScanSuccess(FScanResult);
    return;
  }
  // b. A network log-in.
  if (FProductList.Count() > 1 && NeedsNetworkLogIn(first) != 0 && LoginType(first) == 4) {
    NeedsNetworkLogIn(l) = NeedsNetworkLogIn(first);
    LoginType(l) = 4;
  }
  if (NeedsNetworkLogIn(l) != 0) {
    const bool eventDriven = LoginType(l) == 4;
    bool cancelled = false, remember = false;
    if (eventDriven) {
      LoginID = LoginPS = "    ";
    } else {
      LoginID = Settings.NetworkUser;
      LoginPS = Settings.NetworkDefaultPassword;
    }
    if (OnLogin)
      OnLogin(LoginID, LoginPS, eventDriven ? TLoginType::logEventDriven : TLoginType::logCN, remember, cancelled);
    if (cancelled) {
      if (OnScanStopped) OnScanStopped();
      return;
    }
    if (eventDriven) FOstrel->UpdateLoginUnified(LoginID, LoginPS, true);
    else FOstrel->UpdateLoginV2(LoginID, LoginPS);
    return;
  }
  // c. A site reached through the network protocol.
  if (Is(l, 0xAD, {59})) {
    if (medium != mdSerial) {
      FOstrel->UpdateLogin(LoginID, LoginPS);
      FOstrel->UpdateInitiateModuleListRetreival(0, 511, LoginID, LoginPS, HasInterface(l) == 0);
    } else if (OnFailure) {
      Fail(kFailNetworkOverSerial);
    }
    return;
  }
  // d. A panel, logged on to through the panel binding.
  const uint8_t type = LoginType(first);
  if (FNewConnection) {
    if (type == 1) LoginID = LoginPS = "    ";
    else if (type == 2) LoginID = LoginPS = Settings.PanelDefaultCode;
    bool cancelled = false, remember = false;
    if (OnLogin) OnLogin(LoginID, LoginPS, TLoginType(type), remember, cancelled);
    if (cancelled) {
      if (OnScanStopped) OnScanStopped();
      return;
    }
  }
  bool logOn = true;
  if (Is(first, 0xA1, {34, 35}) && ((CompareVersion(first, 1, 48, 0) >= 0 && CompareVersion(first, 1, 48, 255) <= 0) ||
                                    CompareVersion(first, 1, 32, 0) < 0))
    logOn = false;
  FComParameters.LoginName = BlanksToZero(LoginID);
  FComParameters.LoginPassword = BlanksToZero(LoginPS);
  if (!logOn || !FGen) {
    if (OnScanSuccess) OnScanSuccess(FScanResult);
    return;
  }
  FPanelFamily = l.FamilyCode;
  FPanelProductID = l.ProductCode;
  FPanelSerial = l.SerialNumber.str();
  TPanelConnectSettings s = FGen->GetConnectSettings();
  if (medium == mdSerial) {
    s.SerialConnect = true;
    s.SerialPort = int32_t(FScanResult.Port);
    s.BaudRate = int32_t(FScanResult.BaudRate);
    FComParameters.Port = s.SerialPort;
    FComParameters.BaudRate = s.BaudRate;
    s.PanelFailedCmdDelay = 8000;
    s.ModulesFailedCmdDelay = 2000;
  } else {
    s.SerialConnect = false;
    s.PanelFailedCmdDelay = 10000;
    s.ModulesFailedCmdDelay = 10000;
    s.UseIPAddress = medium == mdIP1;
    s.UseTurnServer = false;
    if (medium != mdIP1 && FScanResult.UsesTurn) {
      s.UseTurnServer = true;
      s.TurnServerAddr = FScanResult.TurnServer.str();
      s.TurnServerPort = FScanResult.TurnPort;
      s.TurnServerPollingInterval = int32_t(FScanResult.TurnPollingInterval);
      s.TurnXORAddress = FScanResult.TurnXorAddress.str();
    }
    s.IPEncrypted = true;
    s.IPPassword = FComParameters.Password.str();
    s.IPAddress = FComParameters.ModuleAddress.Text.str();
    s.IPPort = FComParameters.Port;
    s.CellularModule = FCellularInterface;
    // The host's own mark of a network connection (the library neither reads nor copies it).
    FComParameters.UseUDP = 1;
  }
  s.DirectConnectNbTries = 4;
  s.UseDirectConnectNbTries = true;
  s.ChangeBlockCounterDelay = 5000;
  s.PanelStatusDelay = 1000;
  s.KeepAliveDelay = -1;
  s.PanelNbRetries = 5;
  s.ModulesNbRetries = 3;
  s.EnableFastRefresh = true;
  s.EnableRecordCommands = true;
  FGen->SetConnectSettings(s);
  FGen->SetExpectedPanelSerial(first.SerialNumber.str());
  if (Host.SetProgressStep) Host.SetProgressStep(2);
  if (Host.EnableProgressCancel) Host.EnableProgressCancel(false);
  FGen->ApplyLogSetting();
  if (medium == mdGPRSHost) FGen->EXPanelLogon(LoginID, LoginPS, 0, 0);
  else FGen->Dial(LoginID, LoginPS);
}

void TUpdateManager::ModuleListRetrieved(bool success) {
  const bool eventDriven = FProductList.Count() > 0 &&
                           NeedsNetworkLogIn(*FProductList.GetProductInfo(0)) != 0 &&
                           LoginType(*FProductList.GetProductInfo(0)) == 4;
  if (!eventDriven) {
    FOstrel->UpdateLogout();
    CloseConnection(false);
  }
  if (success) AddNetworkModules();
  Stop();
  FScanResult.Spare = mdNetwork;
  if (OnScanSuccess) OnScanSuccess(FScanResult);
}

void TUpdateManager::AddNetworkModules() {
  TCNModuleList list;
  GetModuleList(&list);
  for (const TNetworkModule& m : DecodeNetworkModules(NetworkModuleEntries(list), kNetworkModuleEntrySize)) {
    if (!m.Present) continue;
    auto info = std::make_unique<TProductInfo>();
    info->SerialNumber = m.Serial;
    IdentByte1(*info) = m.Ident1;
    IdentByte2(*info) = m.Ident2;
    SetVersions(*info, m.Versions);
    auto second = std::make_unique<TProcessorInfo>();
    second->VersionMajor = m.SecondVersion[0];
    second->VersionMinor = m.SecondVersion[1];
    second->VersionBuild = m.SecondVersion[2];
    info->Processors.Add(std::move(second));
    Kind(*info) = 1;
    ModuleByte(*info, 2) = 1;
    OnAccessBus(*info) = m.OnAccessBus ? 1 : 0;
    ExtraByte1(*info) = m.SecondKind ? 2 : 0;
    ExtraByte2(*info) = 0;
    FOstrel->UpdateGetProductInfo(info.get(), 1);
    if (KeepSecondProcessor(*info) == 0 && info->Processors.Count() > 1) info->Processors.Delete(1);
    info->BusKind = m.OnAccessBus ? kBusAccess : kBusHalvard;
    info->BusName = BusName(info->BusKind);
    HasInterface(*info) = FHasInterface ? 1 : 0;
    FProductList.Add(std::move(info));
  }
}

// ---- the panel binding's events ----

void TUpdateManager::ScanDone() {
  if (OnScanSuccess) OnScanSuccess(FScanResult);
  Disconnect(true, false, false);
}

void TUpdateManager::RequestModuleRecords() {
  if (!FGen) return;
  TRecordTransferRequest r;
  r.Request = kModuleRecordsRequest;
  r.Kind = 3;
  r.Size = 8;
  r.First = 0;
  r.Step = 8;
  r.Last = 99988;
  FGen->TransferRecords(r);
}

void TUpdateManager::AddPanelModules(int32_t count) {
  if (!FGen || FProductList.Count() == 0) return;
  TProductInfo& panel = *FProductList.GetProductInfo(0);
  const bool plainPanel = Is(panel, 0xA1, {0});
  const std::vector<TContainerEntry> entries = DecodeSerialContainer(FGen->SerialContainer(), count);
  const std::vector<TVersionRecord> versions = DecodeVersionRecords(FGen->TransferedRecords(1));
  std::vector<std::string> blanked;  // serials that belong to the module before them
  for (const TContainerEntry& e : entries) {
    if (IsEmptySerial(e.Serial)) continue;
    bool skip = false;
    for (const std::string& b : blanked) skip = skip || b == e.Serial;
    if (skip || FProductList.IndexOfSerialNumber(e.Serial) >= 0) continue;
    auto info = std::make_unique<TProductInfo>();
    info->SerialNumber = e.Serial;
    Kind(*info) = 1;
    for (int n = 1; n <= 5; ++n) ModuleByte(*info, n) = e.ModuleBytes[size_t(n - 1)];
    info->ModuleWord = e.ModuleWord;
    info->ModuleText = e.ModuleText;
    info->ModuleLabel = e.ModuleLabel;
    if (!plainPanel) {
      IdentByte1(*info) = IdentByte2(*info) = 0;
      SetVersions(*info, {});
      FirstProcessor(*info).Extra = 0;
      ExtraByte1(*info) = ExtraByte2(*info) = 0;
      for (const TVersionRecord& v : versions) {
        if (v.Serial != e.Serial) continue;
        IdentByte1(*info) = v.Ident1;
        IdentByte2(*info) = v.Ident2;
        SetVersions(*info, v.Versions);
        ExtraByte1(*info) = v.Extra1;
        ExtraByte2(*info) = v.Extra2;
        break;
      }
    }
    FOstrel->UpdateGetProductInfo(info.get(), 0);
    if (Is(*info, 0xA1, {44})) {
      uint32_t serial = 0;
      if (ParseHex(e.Serial, serial) && serial != 0xFFFFFFFFu) {
        char next[9];
        std::snprintf(next, sizeof next, "%.8X", serial + 1);
        blanked.push_back(next);
      }
    }
    FProductList.Add(std::move(info));
  }
}

void TUpdateManager::OnValidUserCode() {
  platform::OutputDebugString("Valid User Code..." + std::to_string(reinterpret_cast<uintptr_t>(this)));
  struct KeepAlive {
    TUpdateManager* M;
    ~KeepAlive() {
      if (M->FOstrel) M->FOstrel->UpdateEnableKeepAlive(true);
    }
  } keepAlive{this};
  if (FProductList.Count() == 0) {
    ScanDone();
    return;
  }
  TProductInfo& p = *FProductList.GetProductInfo(0);
  const auto below = [&](uint8_t a, uint8_t b, uint8_t c) { return CompareVersion(p, a, b, c) < 0; };
  const auto checked = [&](uint8_t a, uint8_t b, uint8_t c) {
    if (below(a, b, c)) ScanDone();
    else RequestModuleRecords();
  };
  if (Is(p, 0xA1, {34, 35, 89, 90})) {
    AddPanelModules(255);
    checked(1, 48, 0);
  } else if (Is(p, 0xA1, {0})) {
    AddPanelModules(255);
    ScanDone();
  } else if (Is(p, 0xA1, {41})) {
    AddPanelModules(255);
    if (OnScanSuccess) OnScanSuccess(FScanResult);
    Disconnect(true, false, false);
  } else if (Is(p, 0xA1, {109, 120})) {
    AddPanelModules(255);
    RequestModuleRecords();
  } else if (Is(p, 0xA5, {18, 36, 38}) || Is(p, 0xA4, {30, 31, 32, 80, 81, 82, 118, 119})) {
    AddPanelModules(15);
    checked(3, 0, 0);
  } else if (Is(p, 0xAB, {49})) {
    checked(2, 0, 0);
  } else if (Is(p, 0xAB, {50})) {
    checked(1, 0, 0);
  } else if (Is(p, 0xAE, {83, 84})) {
    RequestModuleRecords();
  } else {
    ScanDone();
  }
}

void TUpdateManager::OnInvalidUserCode(int32_t code) {
  platform::OutputDebugString("Invalid User Code..." + std::to_string(reinterpret_cast<uintptr_t>(this)));
  uint8_t failure = uint8_t(code);
  switch (code) {
    case 1: failure = 44; break;
    case 2:
    case 4: failure = 45; break;
    case 5: failure = 154; break;
    default: break;
  }
  Fail(failure);
  if (FGen) FGen->Disconnect();
  if (Host.EnableProgressCancel) Host.EnableProgressCancel(true);
}

void TUpdateManager::OnTransferRecordsCompleted(int32_t request, bool failed) {
  char text[96];
  std::snprintf(text, sizeof text, "TUpdateManager.OnTransferRecordsCompleted: Self = $%zx",
                reinterpret_cast<size_t>(this));
  platform::OutputDebugString(text);
  if (request != kModuleRecordsRequest) return;
  if (failed) {
    if (OnScanFailure) OnScanFailure();
    Disconnect(true, false, false);
    return;
  }
  const std::vector<TModuleRecord> records =
      DecodeModuleRecords(FGen ? FGen->TransferedRecords(1) : std::vector<uint8_t>());
  for (const TModuleRecord& r : records) {
    if (IsEmptySerial(r.Serial)) continue;
    auto info = std::make_unique<TProductInfo>();
    Kind(*info) = 2;
    info->SerialNumber = r.Serial;
    BusRecordByte(*info) = r.First;
    IdentByte1(*info) = r.Ident1;
    IdentByte2(*info) = r.Ident2;
    SetVersions(*info, r.Versions);
    for (int n = 1; n <= 5; ++n) ModuleByte(*info, n) = 0;
    ModuleByte(*info, 2) = 1;
    info->ModuleWord = 0;
    info->ModuleText = "";
    info->ModuleLabel = "";
    FOstrel->UpdateGetProductInfo(info.get(), 0);
    FProductList.Add(std::move(info));
  }
  if (OnScanSuccess) OnScanSuccess(FScanResult);
  Disconnect(false, false, false);
}

void TUpdateManager::OnLookupIPCallBackCompleted() {
  if (Host.WaitingForCallBack && Host.WaitingForCallBack() && FOstrel) {
    FOstrel->UpdateProgOnCallBackResult(false);
    return;
  }
  std::string address;
  int32_t port = 0;
  if (FGen) FGen->GetRemoteIPAddress(address, port);
  if (Host.ModuleCalledBack) Host.ModuleCalledBack(address, port);
}

void TUpdateManager::OnIPCDisconnect() {
  if (FGen) FGen->ClosePassThrough();
}

void TUpdateManager::OnPanelHangUpCompleted() {}

}  // namespace kestrel
