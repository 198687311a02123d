#include "kestrel/core/multiserial.h"

#include <algorithm>

#include "kestrel/core/failuretext.h"
#include "kestrel/core/messages.h"
#include "kestrel/core/productfields.h"
#include "kestrel/core/progress.h"
#include "kestrel/core/transferresults.h"
#include "platform/debug.h"
#include "platform/sysutils.h"

namespace kestrel {

using platform::Format;

std::string ProductResultText(uint8_t result) { return ResultText(result); }

std::string RowVersionText(uint8_t major, uint8_t minor, uint8_t build) {
  if ((major == 0 && minor == 0 && build == 0) || (major == 255 && minor == 255 && build == 255)) return "none";
  return VersionText(TVersion(major, minor, build));
}

namespace {

// The first product of a list (null when empty).
TProductInfo* First(TProductInfoList& list) { return list.Count() > 0 ? list.GetProductInfo(0) : nullptr; }

}  // namespace

TMultiSerial::TMultiSerial(TMultiUpdateMng& slots, TUpdateManager& main, IMultiSerialView& view)
    : FSlots(slots), FMain(main), FView(view), FSignal(std::make_unique<TResultMulti>()) {
  FWindow = platform::AllocateHWnd([this](platform::TMessage& m) { WndProc(m); });
  for (int32_t i = 0; i < FSlots.Count(); ++i) Wire(i);
  // The automatic scan runs on the main manager: its product goes to the automatic slot.
  FMain.OnScanMultiSuccess = [this](const TScanResult&) {
    if (State.AutoSlot >= 0 && State.AutoSlot < FSlots.Count()) ScanMultiSucceeded(State.AutoSlot, FMain);
  };
  FMain.OnScanMultiFailure = [this](const TResultParameters&) {
    if (State.AutoSlot >= 0 && State.AutoSlot < FSlots.Count()) ScanMultiFailed(State.AutoSlot, FMain);
  };
  FMain.OnScanMultiProgress = [this] {
    if (!State.Automatic) return;
    TScanProgress progress;
    FMain.GetScanProgress(&progress);
    FView.ShowScanProgress(progress);
  };
  FMain.OnScanMultiStopped = [this] {
    FView.EnableConnectionPages(true);
    FView.CloseProgress();
  };
}

TMultiSerial::~TMultiSerial() {
  FSignal->Stop();
  FSignal.reset();
  FMain.OnScanMultiSuccess = nullptr;
  FMain.OnScanMultiFailure = nullptr;
  FMain.OnScanMultiStopped = nullptr;
  FMain.OnScanMultiProgress = nullptr;
  for (int32_t i = 0; i < FSlots.Count(); ++i) {
    TUpdateManager& m = *FSlots.GetProduct(i)->Manager;
    m.OnScanMultiSuccess = nullptr;
    m.OnScanMultiFailure = nullptr;
    m.OnScanMultiStopped = nullptr;
    m.OnProgLoginLater = nullptr;
    m.OnFailure = nullptr;
    m.OnProgSuccess = m.OnProgStopped = nullptr;
    m.OnProgFormat = m.OnProgValidateProgramming = nullptr;
    m.OnProgInitialize = m.OnProgInitializeTotal = m.OnProgProgramming = nullptr;
    m.OnProgVersion = nullptr;
  }
  platform::DeallocateHWnd(FWindow);
}

TUpdateManager& TMultiSerial::ManagerOf(int32_t slot) { return *FSlots.GetProduct(slot)->Manager; }

void TMultiSerial::Wire(int32_t slot) {
  TUpdateManager& m = ManagerOf(slot);
  m.OwnerHandle = FWindow;
  m.OnScanMultiSuccess = [this, slot](const TScanResult&) { ScanMultiSucceeded(slot, ManagerOf(slot)); };
  m.OnScanMultiFailure = [this, slot](const TResultParameters&) { ScanMultiFailed(slot, ManagerOf(slot)); };
  m.OnScanMultiStopped = [this] {
    FView.EnableConnectionPages(true);
    FView.CloseProgress();
  };
  m.OnProgLoginLater = [this, slot](TLoginType login) { ProgLogin(slot, login); };
  m.OnFailure = [this, slot](const TResultParameters& r, TProductInfoList* list) {
    TMultiProduct& s = *FSlots.GetProduct(slot);
    if (State.Transfer && s.Started && !s.Finished) {
      // The row shows the result the unit ended with, as the single-product
      // list does; the failure's own code only when the library left the
      // unit without one (it never got to it).
      if (list) s.Products.Assign(*list);
      else ManagerOf(slot).CopyProductList(s.Products);
      const TProductInfo* first = First(s.Products);
      const uint8_t ended = first ? first->Result : 0;
      ShowSlotResult(slot, ended != 0 ? ended : r.Result == 0 ? uint8_t(kFailNoLibrary) : r.Result);
      SlotEnded();
    } else if (s.ManualScan && !s.Finished) {
      ScanMultiFailed(slot, ManagerOf(slot));
    }
  };
  // In multi-serial mode every question of the version check goes on: each
  // listed product is updated.
  m.OnProgVersion = [](TProductInfoList& list, const TVersion&, const platform::TStringList&, bool& cancelled) {
    cancelled = false;
    for (int32_t i = 0; i < list.Count(); ++i) FirstProcessor(*list.GetProductInfo(i)).Update() = 1;
  };
  m.OnProgFormat = [this, slot](TProductInfoList*, int32_t) { SetSlotStatus(slot, "Formatting..."); };
  m.OnProgValidateProgramming = [this, slot](TProductInfoList*, int32_t) { SetSlotStatus(slot, "Validating..."); };
  m.OnProgInitialize = m.OnProgInitializeTotal = [this, slot](int32_t total) {
    FSlots.GetProduct(slot)->BlockTotal = total;
  };
  m.OnProgProgramming = [this, slot](int32_t step) {
    const int32_t total = FSlots.GetProduct(slot)->BlockTotal;
    SetSlotStatus(slot, total > 0 ? BlockText(step, total) : Format("Processing block %d", step));
  };
  m.OnProgSuccess = [this, slot](TProductInfoList& list) {
    TMultiProduct& s = *FSlots.GetProduct(slot);
    if (!State.Transfer || !s.Started || s.Finished) return;
    s.Products.Assign(list);
    const TProductInfo* first = First(s.Products);
    const uint8_t result = first ? first->Result : 2;
    if (result != 2) {
      ShowSlotResult(slot, result);
      SlotEnded();
      return;
    }
    s.Result = 2;
    // The product is scanned again to show its new versions; that scan ends the slot.
    s.LoggedOn = s.PanelID.empty() && s.PCPassword.empty();
    s.TransferEnded = true;
    s.Ports = TCOMPortList{int32_t(s.ScanResult.Port)};
    SetSlotStatus(slot, ProductResultText(2));
    platform::PostMessage(FWindow, WM_KESTREL_STEP, platform::WPARAM(slot), s.LoggedOn ? 5 : 4);
  };
  m.OnProgStopped = [this, slot](TProductInfoList& list) {
    TMultiProduct& s = *FSlots.GetProduct(slot);
    if (!State.Transfer || !s.Started || s.Finished) return;
    s.Products.Assign(list);
    ShowSlotResult(slot, 6);
    SlotEnded();
  };
}

// ---- rows -------------------------------------------------------------------------------

int32_t TMultiSerial::SlotOfRow(int32_t row) {
  int32_t port = 0;
  if (!platform::TryStrToInt(FView.Cell(row, mcPort), port)) return -1;
  return FSlots.IndexOfPort(port);
}

int32_t TMultiSerial::RowOfPort(int32_t port) {
  const std::string text = std::to_string(port);
  for (int32_t row = 0; row < FView.RowCount(); ++row)
    if (FView.Cell(row, mcPort) == text) return row;
  return -1;
}

void TMultiSerial::SetSlotCell(int32_t slot, int32_t column, const std::string& text) {
  const int32_t row = RowOfPort(int32_t(FSlots.GetProduct(slot)->ScanResult.Port));
  if (row >= 0) FView.SetCell(row, column, text);
}

void TMultiSerial::SetSlotStatus(int32_t slot, const std::string& text) { SetSlotCell(slot, mcStatus, text); }

void TMultiSerial::InsertSlotRow(int32_t slot, int32_t index) {
  TMultiProduct& s = *FSlots.GetProduct(slot);
  std::vector<std::string> cells(mcCount);
  cells[mcPort] = std::to_string(s.ScanResult.Port);
  cells[mcBaud] = std::to_string(s.ScanResult.BaudRate);
  if (TProductInfo* p = First(s.Products)) {
    const ostrel::TProcessorInfo& cpu = FirstProcessor(*p);
    cells[mcProduct] = Format("%s   (%s)", p->ProductName.str(), p->FamilyName.str());
    cells[mcFirmware] = RowVersionText(cpu.VersionMajor, cpu.VersionMinor, cpu.VersionBuild);
    cells[mcSerial] = p->SerialNumber.str();
    cells[mcBootloader] = RowVersionText(cpu.Version2Major, cpu.Version2Minor, cpu.Version2Build);
  }
  cells[mcStatus] = "OK";
  FView.InsertRow(std::clamp(index, 0, FView.RowCount()), cells);
}

// ---- scans ------------------------------------------------------------------------------

void TMultiSerial::BeginScan(bool automatic) {
  // A new scan ends the flashing of the last transfer's failed ports.
  FSignal->MarkStopped();
  State.Mode = true;
  State.Transfer = false;
  State.Automatic = automatic;
  State.AutoSlot = 0;
  FFound = FTried = 0;
  FSlots.ResetStates();
  for (int32_t i = 0; i < FSlots.Count(); ++i) {
    TMultiProduct& s = *FSlots.GetProduct(i);
    s.PanelID.clear();
    s.PCPassword.clear();
  }
  FView.ClearRows();
}

void TMultiSerial::StartAutomatic(const std::vector<int32_t>& presentPorts) {
  BeginScan(true);
  FPortArray = presentPorts;
  FPresent = int32_t(presentPorts.size());
  if (FPortArray.empty()) {
    EndScanWithoutRows();
    return;
  }
  FScanPorts = TCOMPortList{FPortArray.front()};
  StartMultiScan(true, 0, FScanPorts);
}

void TMultiSerial::StartManual(const std::vector<int32_t>& slotPorts) {
  BeginScan(false);
  for (int32_t i = 0; i < FSlots.Count(); ++i) {
    TMultiProduct& s = *FSlots.GetProduct(i);
    const int32_t port = i < int32_t(slotPorts.size()) ? slotPorts[size_t(i)] : 0;
    s.Ports = port > 0 ? TCOMPortList{port} : TCOMPortList{};
    s.TransferEnded = false;
  }
  StartMultiScan(true, 0, {});
}

void TMultiSerial::StartMultiScan(bool newConnection, int32_t slot, const TCOMPortList& ports) {
  if (State.Automatic) {
    TMultiProduct& s = *FSlots.GetProduct(State.AutoSlot);
    s.ScanPending = true;
    const uint8_t started = FMain.ScanMulti(newConnection, ports);
    if (started == 2) {
      FView.ClearProducts();
      FView.ShowDetecting();
    } else {
      // Nothing scans this port: go on with the next one.
      ContinueMultiScan(ports.empty() ? 0 : ports.front(), false);
    }
    return;
  }
  FView.ClearProducts();
  if (State.Transfer) {
    TMultiProduct& s = *FSlots.GetProduct(slot);
    if (ManagerOf(slot).ScanMulti(newConnection, s.Ports) != 2) {
      // The rescan after a successful transfer could not start: the slot ends with its result.
      s.TransferEnded = false;
      s.Finished = true;
      SetSlotStatus(slot, kSlotCompletedText);
      SlotEnded();
    }
    return;
  }
  FView.ShowDetecting();
  FScanned = 0;
  for (int32_t i = 0; i < FSlots.Count(); ++i) {
    TMultiProduct& s = *FSlots.GetProduct(i);
    s.Started = !s.Ports.empty();
    s.Finished = s.Ports.empty();
    if (s.Started) ++FScanned;
  }
  for (int32_t i = 0; i < FSlots.Count(); ++i) {
    TMultiProduct& s = *FSlots.GetProduct(i);
    if (!s.Started) continue;
    s.ScanPending = true;
    s.ManualScan = true;
    const uint8_t started = ManagerOf(i).ScanMulti(newConnection, s.Ports);
    if (started != 2 && !s.Finished) {
      if (started == kFailNoLibrary) FView.ErrorBox(GetFailureText(kFailLoad));
      s.Finished = true;
    }
  }
  if (FSlots.AllDone()) {
    if (FView.RowCount() == 0) EndScanWithoutRows();
    else if (SameKindProducts()) FinishScan();
  }
}

void TMultiSerial::ScanMultiSucceeded(int32_t slot, TUpdateManager& manager) {
  TMultiProduct& s = *FSlots.GetProduct(slot);
  s.ScanResult.Assign(manager.ScanResult());
  s.Products.Clear();
  auto product = std::make_unique<TProductInfo>();
  if (manager.ScanMultiProduct(*product)) s.Products.Add(std::move(product));
  if (s.TransferEnded) {
    TransferEnded(slot);
    return;
  }
  if (TProductInfo* first = First(s.Products)) first->HostLogin = 0;
  // A slot first tries the panel's default code (a named setting); its
  // log-in dialog asks when the panel refuses it, and what was entered there
  // stays for the slot's later scans.
  if (s.PanelID.empty() && s.PCPassword.empty()) s.PanelID = s.PCPassword = manager.Settings.PanelDefaultCode;
  TUpdateManager& own = ManagerOf(slot);
  own.LoginID = s.PanelID;
  own.LoginPS = s.PCPassword;
  own.ComParameters().LoginName = s.PanelID;
  own.ComParameters().LoginPassword = s.PCPassword;
  ProductFound(slot);
}

void TMultiSerial::ProductFound(int32_t slot) {
  TMultiProduct& s = *FSlots.GetProduct(slot);
  if (State.Automatic) FView.CloseProgress();
  s.Finished = true;
  s.ScanPending = false;
  // Rows stand in slot order whatever order the slots report in.
  int32_t index = 0;
  while (index < FView.RowCount() && SlotOfRow(index) >= 0 && SlotOfRow(index) < slot) ++index;
  InsertSlotRow(slot, index);
  FView.SaveSlotPort(slot, int32_t(s.ScanResult.Port));
  if (State.Automatic) {
    ContinueMultiScan(int32_t(s.ScanResult.Port), true);
  } else if (FSlots.AllDone()) {
    if (SameKindProducts()) FinishScan();
  } else {
    ++FFound;
    FView.ShowScanningPorts(FFound, FScanned);
  }
}

void TMultiSerial::ScanMultiFailed(int32_t slot, TUpdateManager& manager) {
  TMultiProduct& s = *FSlots.GetProduct(slot);
  const bool transferEnded = s.TransferEnded;
  s.ScanResult.Assign(manager.ScanResult());
  if (transferEnded) {
    // The transfer succeeded; only its new versions could not be read.
    TransferEnded(slot);
    return;
  }
  if (State.Automatic) {
    FView.CloseProgress();
    ContinueMultiScan(FScanPorts.empty() ? int32_t(s.ScanResult.Port) : FScanPorts.front(), false);
    return;
  }
  // Manual mode: the slot gets no row; the scan ends when the last slot has.
  s.Finished = true;
  s.ScanPending = false;
  if (!FSlots.AllDone()) return;
  FView.CloseProgress();
  ++FTried;
  if (FView.RowCount() == 0) {
    EndScanWithoutRows();
    return;
  }
  if (SameKindProducts()) FinishScan();
}

void TMultiSerial::ContinueMultiScan(int32_t port, bool found) {
  ++FTried;
  if (found) ++State.AutoSlot;
  if (State.Automatic && FTried < FPresent && FView.RowCount() < kMultiSlots &&
      State.AutoSlot < FSlots.Count()) {
    auto it = std::find(FPortArray.begin(), FPortArray.end(), port);
    if (it != FPortArray.end()) FPortArray.erase(it);
    else if (!FPortArray.empty()) FPortArray.erase(FPortArray.begin());
    if (!FPortArray.empty()) {
      FScanPorts = TCOMPortList{FPortArray.front()};
      StartMultiScan(true, 0, FScanPorts);
      return;
    }
  }
  if (FView.RowCount() == 0) {
    EndScanWithoutRows();
    return;
  }
  if (!SameKindProducts()) return;
  FinishScan();
  if (State.Automatic) {
    State.Automatic = false;
    std::vector<int32_t> ports;
    for (int32_t row = 0; row < FView.RowCount(); ++row) {
      int32_t p = 0;
      if (platform::TryStrToInt(FView.Cell(row, mcPort), p)) ports.push_back(p);
    }
    FView.ShowManualPorts(ports);
  }
}

bool TMultiSerial::SameKindProducts() {
  const int32_t rows = FView.RowCount();
  bool same = true;
  if (rows > 1) {
    const int32_t firstSlot = SlotOfRow(0);
    TProductInfo* first = firstSlot >= 0 ? First(FSlots.GetProduct(firstSlot)->Products) : nullptr;
    for (int32_t row = 1; row < rows && same; ++row) {
      const int32_t slot = SlotOfRow(row);
      TProductInfo* other = slot >= 0 ? First(FSlots.GetProduct(slot)->Products) : nullptr;
      same = first && other && SameKind(first->FamilyCode, first->ProductCode, other->FamilyCode, other->ProductCode);
    }
  }
  if (!same) {
    FView.CloseProgress();
    FView.EnableConnectionPages(true);
    FView.ErrorBox(kNotSameKindText);
    FView.ClearProducts();
    FView.ClearRows();
    FView.SetConnected(false);
  }
  return same;
}

void TMultiSerial::FinishScan() {
  FView.EnableConnectionPages(true);
  FView.CloseProgress();
  const int32_t slot = SlotOfRow(0);
  if (slot < 0) return;
  FView.ScanFinished(FSlots.GetProduct(slot)->Products);
  FView.EnableStartTransfer(true);
}

void TMultiSerial::EndScanWithoutRows() {
  FView.EnableConnectionPages(true);
  FView.CloseProgress();
}

// ---- log-in ------------------------------------------------------------------------------

void TMultiSerial::ProgLogin(int32_t slot, TLoginType login) {
  TMultiProduct& s = *FSlots.GetProduct(slot);
  if (login == TLoginType::logTQLW) s.PanelID = s.PCPassword = "    ";
  else if (login == TLoginType::logHLV) s.PanelID = s.PCPassword = ManagerOf(slot).Settings.PanelDefaultCode;
  s.ScanPending = false;
  TSlotLogin ask;
  if (TProductInfo* first = First(s.Products)) ask.Serial = first->SerialNumber.str();
  ask.ID = s.PanelID;
  ask.Password = s.PCPassword;
  ask.LoginType = uint8_t(login);
  ask.Step = 8;
  FView.ShowSlotLogin(slot, ask);
}

void TMultiSerial::Step(int32_t slot, int32_t step) {
  if (slot < 0 || slot >= FSlots.Count()) return;
  TMultiProduct& s = *FSlots.GetProduct(slot);
  TUpdateManager& m = ManagerOf(slot);
  switch (step) {
    case 4:
    case 5:
      // After a successful transfer: the slot's own product is scanned again
      // on its port (4 keeps the log-in it used).
      s.Ports = TCOMPortList{int32_t(s.ScanResult.Port)};
      s.ScanPending = false;
      if (State.Transfer) StartMultiScan(step == 5, slot, s.Ports);
      return;
    case 6:
      FView.SlotLoginAnswer(slot, s.PanelID, s.PCPassword);
      s.ScanPending = false;
      if (m.ScanMulti(true, s.Ports) != 2) ScanMultiFailed(slot, m);
      return;
    case 7:
      m.ProgOnLoginResult("", "", true);
      return;
    case 8:
      FView.SlotLoginAnswer(slot, s.PanelID, s.PCPassword);
      m.ProgOnLoginResult(BlanksToZero(s.PanelID), BlanksToZero(s.PCPassword), false);
      return;
    default:
      return;
  }
}

void TMultiSerial::WndProc(platform::TMessage& m) {
  if (m.Msg == WM_KESTREL_STEP) {
    Step(int32_t(m.WParam), int32_t(m.LParam));
    m.Result = 0;
    return;
  }
  m.Result = platform::DefWindowProc(FWindow, m.Msg, m.WParam, m.LParam);
}

// ---- the transfer -----------------------------------------------------------------------

bool TMultiSerial::StartTransfer(const std::string& path, int32_t baud) {
  bool anyChecked = false;
  FSlots.ResetStates();
  for (int32_t row = 0; row < FView.RowCount(); ++row) {
    const int32_t slot = SlotOfRow(row);
    if (slot < 0) continue;
    TMultiProduct& s = *FSlots.GetProduct(slot);
    TProductInfo* first = First(s.Products);
    const bool checked = FView.RowChecked(row) && first;
    if (first) first->Selected = checked ? 1 : 0;
    s.Finished = false;
    s.Started = checked;
    s.Result = 0;
    s.BlockTotal = 0;
    s.TransferEnded = false;
    anyChecked = anyChecked || checked;
  }
  if (!anyChecked) {
    FView.InfoBox(kSelectUnitText);
    return false;
  }
  FSignal->MarkStopped();
  FView.EnableStartTransfer(false);
  State.AutoSlot = -1;
  FSummaryShown = false;
  FSummary = TMultiSummary();
  for (int32_t row = 0; row < FView.RowCount(); ++row) {
    const int32_t slot = SlotOfRow(row);
    TMultiProduct* s = slot >= 0 ? FSlots.GetProduct(slot) : nullptr;
    if (!s || !s->Started) {
      FView.SetCell(row, mcStatus, kSlotNotProcessedText);
      continue;
    }
    FView.SetCell(row, mcStatus, kSlotConnectingText);
    State.Transfer = true;
    TUpdateManager& m = ManagerOf(slot);
    TComParameters& p = m.ComParameters();
    p.Medium = ostrel::mdSerial;
    p.ProgBaudRate = uint32_t(std::max(baud, 0));
    p.Port = int32_t(s->ScanResult.Port);
    p.UseFoundPort = 0;
    p.BaudRate = int32_t(s->ScanResult.BaudRate);
    p.DataBits = 8;
    p.StopBits = 0;
    p.Parity = 'N';
    p.SoftwareFlow = p.HardwareFlow = 0;
    p.UseDefaultCodes = 1;
    m.LoginID = s->PanelID;
    m.LoginPS = s->PCPassword;
    const uint8_t started = m.Prog(path, &s->Products);
    if (started != 2 && !s->Finished) ShowSlotResult(slot, started);
  }
  State.Automatic = false;
  SlotEnded();  // every start may have failed
  return true;
}

void TMultiSerial::ShowSlotResult(int32_t slot, uint8_t result) {
  TMultiProduct& s = *FSlots.GetProduct(slot);
  s.Finished = true;
  s.Result = result;
  s.TransferEnded = false;
  SetSlotStatus(slot, ProductResultText(result));
}

void TMultiSerial::TransferEnded(int32_t slot) {
  TMultiProduct& s = *FSlots.GetProduct(slot);
  s.TransferEnded = false;
  if (TProductInfo* p = First(s.Products)) {
    const ostrel::TProcessorInfo& cpu = FirstProcessor(*p);
    SetSlotCell(slot, mcFirmware, RowVersionText(cpu.VersionMajor, cpu.VersionMinor, cpu.VersionBuild));
    SetSlotCell(slot, mcBootloader, RowVersionText(cpu.Version2Major, cpu.Version2Minor, cpu.Version2Build));
  }
  SetSlotStatus(slot, kSlotCompletedText);
  s.Finished = true;
  SlotEnded();
}

void TMultiSerial::SlotEnded() {
  if (FSummaryShown || !State.Transfer || !FSlots.AllDone()) return;
  FSummaryShown = true;
  State.Transfer = false;
  FView.EnableConnectionPages(true);
  FSummary = MultiSummary(FSlots);
  if (!FSummary.FailedPorts.empty()) FSignal->SetPorts(FSummary.FailedPorts);
  FView.EnableStartTransfer(true);
  FView.InfoBox(FSummary.Text);
}

}  // namespace kestrel
