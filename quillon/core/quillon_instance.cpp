#include "quillon/core/quillon_instance.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>

#include "platform/clock.h"
#include "platform/hresult.h"
#include "platform/messages.h"
#include "platform/sysutils.h"
#include "platform/files.h"
#include "quillon/core/kv_connect.h"
#include "quillon/core/kv_debug.h"
#include "quillon/core/kv_ipmodule.h"
#include "quillon/core/kv_settings.h"
#include "quillon/core/kv_gprsmodem.h"
#include "quillon/core/kv_library.h"
#include "quillon/core/kv_messages.h"
#include "quillon/core/kv_modem.h"
#include "quillon/core/kv_utils.h"

namespace quillon {

namespace {

constexpr int PostPlain = 0;
constexpr int PostHandle = 1;
constexpr int PostProcess = 2;

using S = TCommunicationSteps;

void LogException(const std::string& where, const std::exception& e) {
  DebugWrite(where + ": ** EXCEPTION: " + e.what());
}

// A parameter line fit for the log: secrets and the TURN addresses masked.
std::string MaskedLine(const std::string& line) {
  const size_t eq = line.find('=');
  if (eq == std::string::npos) return line;
  const std::string name = line.substr(0, eq);
  const bool secret = IsSecretName(name) || platform::SameText(name, "TurnServerAddr") ||
                      platform::SameText(name, "TurnXORAddress");
  return secret && eq + 1 < line.size() ? name + "=****" : line;
}

std::mutex& RegistryLock() {
  static std::mutex m;
  return m;
}

std::map<TCommunicatorFamily, TCommunicatorFactory>& Registry() {
  static std::map<TCommunicatorFamily, TCommunicatorFactory> r;
  return r;
}

const char* FamilyName(TCommunicatorFamily f) {
  switch (f) {
    case TCommunicatorFamily::Halvard: return "THalvardCommunicator";
    case TCommunicatorFamily::KLX: return "TKLXCommunicator";
    case TCommunicatorFamily::TQ7K: return "TTQ7KCommunicator";
    case TCommunicatorFamily::Lumora: return "TLumoraCommunicator";
    case TCommunicatorFamily::Brevan: return "TKvBrevanCommunicator";
    case TCommunicatorFamily::Glyphon: return "TKvGlyphonCommunicator";
  }
  return "?";
}

bool IsFourCharCodeFamily(TProductType t) {
  return t == TProductType::Lumora_1 || t == TProductType::Tarrant_AllInOne || t == TProductType::TQ_7310 ||
         (uint8_t(t) >= uint8_t(TProductType::TQ_7362) && uint8_t(t) <= uint8_t(TProductType::LW97));
}

}  // namespace

void RegisterCommunicatorFamily(TCommunicatorFamily family, TCommunicatorFactory factory) {
  std::lock_guard<std::mutex> g(RegistryLock());
  if (factory)
    Registry()[family] = std::move(factory);
  else
    Registry().erase(family);
}

bool CommunicatorFamilyOf(TProductType type, TCommunicatorFamily& family) {
  using P = TProductType;
  switch (type) {
    case P::Halvard_1:
    case P::Halvard_Ts:
    case P::Contact_1: family = TCommunicatorFamily::Halvard; return true;
    case P::Halvard_KLX_72:
    case P::Halvard_KLX_57:
    case P::Halvard_KLX_538: family = TCommunicatorFamily::KLX; return true;
    case P::Lumora_1:
    case P::Tarrant_AllInOne: family = TCommunicatorFamily::Lumora; return true;
    case P::Brevan_1: family = TCommunicatorFamily::Brevan; return true;
    case P::Glyphon_Module: family = TCommunicatorFamily::Glyphon; return true;
    default:
      if (type == P::TQ_7310 || (uint8_t(type) >= uint8_t(P::TQ_7362) && uint8_t(type) <= uint8_t(P::LW97))) {
        family = TCommunicatorFamily::TQ7K;
        return true;
      }
      return false;
  }
}

TQuillon::TQuillon(int32_t number, uint8_t* modemSetup)
    : FNumber(number), FModemSetup(modemSetup), FInputBlock(size_t(InputBlockSize), 0) {
  std::lock_guard<platform::TCriticalSection> guard(FLock);
  try {
    FQuillonPort = std::make_unique<TKvManagerThread>(this);
    TKvManagerThread& port = *FQuillonPort;
    port.OnTriggerAvail = [this](TKvManagerThread&, TKvPacket* p) { OnQuillonPortTriggerAvail(p); };
    port.OnTriggerExtractEvents = [this](TKvManagerThread&, TKvPacket* p, TKvPacketQueue& q) {
      OnQuillonPortTriggerExtractEvents(p, q);
    };
    port.OnDisconnect = [this](TKvManagerThread&) {
      ConnectDisconnectWatchDogTimer.SetEnabled(false);
      HangUpPhase3();
    };
    port.OnCancelled = [this](TKvManagerThread&) { HangUpPhase3(); };
    port.OnErrorOccured = [this](TKvManagerThread&, int32_t code) { SerialCommunicationProblem(48, code); };
    port.OnPortClosed = [this](TKvManagerThread&) { PostOwnerMessage(WM_HangUp, 0, 0); };
    port.OnPostMessage = [this](platform::UINT m, platform::WPARAM w, platform::LPARAM l) {
      PostOwnerMessage(m, w, l);
    };
    SetIPModuleConnector(std::make_unique<TIPModuleConnector>(this, FQuillonPort.get()));
    FModemConnector = std::make_unique<TModemConnector>(this, FQuillonPort.get(), FModemSetup);
    SetCommunicationStep(S::OffLine_1);
    DirectConnectTimer.SetEnabled(false);
    DirectConnectTimer.SetInterval(2000);
    DirectConnectTimer.OnTimer = [this](platform::TTimer*) { OnDirectConnectTimeout(); };
    PassThroughAnswerTimer.SetEnabled(false);
    TerminateTimer.SetEnabled(false);
    TerminateTimer.OnTimer = [this](platform::TTimer*) {
      TerminateTimer.SetEnabled(false);
      OnTerminateConnection();
    };
    PassThroughAnswerTimer.OnTimer = [this](platform::TTimer*) { DeliverPassThroughAnswer(); };
    ConnectDisconnectWatchDogTimer.SetEnabled(false);
    ConnectDisconnectWatchDogTimer.SetInterval(2000);
    ConnectDisconnectWatchDogTimer.OnTimer = [this](platform::TTimer*) {
      HangUpPhase3();
      ConnectDisconnectWatchDogTimer.SetEnabled(false);
    };
    Initialize();
    EXChannelClose();
  } catch (const std::exception& e) {
    LogException("TQuillon.CreateQuillon", e);
  }
}

TQuillon::~TQuillon() {
  std::lock_guard<platform::TCriticalSection> guard(FLock);
  try {
    StopCallBackListener();
    FRetiredListeners.clear();
    if (FBroadcast) FBroadcast->OnTerminate = nullptr;
    FBroadcast.reset();
    if (FPrivateLookup) FPrivateLookup->OnTerminate = nullptr;
    FPrivateLookup.reset();
    DirectConnectTimer.SetEnabled(false);
    ConnectDisconnectWatchDogTimer.SetEnabled(false);
    PassThroughAnswerTimer.SetEnabled(false);
    TerminateTimer.SetEnabled(false);
    // A connected session logs off: the panel's terminate command, then the
    // module's release and close, all written before the port goes. A hang-up
    // under way has sent its terminate command already.
    if (!FHangupRequested) EXPanelLogoff();
    FCommunicator.reset();
    FRetiredCommunicators.clear();
    // The IP-module connector goes while the port it logs off through exists.
    FIPModuleConnector.reset();
    if (FQuillonPort) FQuillonPort->FlushWrites(DestroyFlushMs);
    if (FQuillonPort) FQuillonPort->SetActive(false);
    FQuillonPort.reset();
    FModemConnector.reset();
    FIPModuleConnector.reset();
    FGPRSModem.reset();
    FReadProc = nullptr;
  } catch (const std::exception& e) {
    LogException("TQuillon.Destroy", e);
  }
  PostOwnerMessageHandle(WM_QuillonDestroyed, 0, 0);
}

void TQuillon::SetModemConnector(std::unique_ptr<TKvModemConnectorBase> connector) {
  FModemConnector = std::move(connector);
  if (FModemConnector) FModemConnector->SetAccountRecord(FAccountRecord);
}

void TQuillon::SetIPModuleConnector(std::unique_ptr<TKvIPModuleConnectorBase> connector) {
  // The old connector takes its manager hooks down as it goes.
  FIPModuleConnector.reset();
  FIPModuleConnector = std::move(connector);
  if (auto* real = dynamic_cast<TIPModuleConnector*>(FIPModuleConnector.get())) real->InstallHooks();
  HookIPModuleConnector();
}

void TQuillon::HookIPModuleConnector() {
  if (!FIPModuleConnector) return;
  FIPModuleConnector->OnConnected = [this](TKvCustomConnector&) { OnIPModuleConnected(); };
  FIPModuleConnector->OnDisconnected = [this](TKvCustomConnector&) { OnIPModuleDisconnected(); };
  FIPModuleConnector->OnError = [this](TKvCustomConnector&, int32_t code) { OnIPModuleError(code); };
  FIPModuleConnector->OnModuleBusy = [this](TKvCustomConnector&) {
    // The label stays valid while the connector lives.
    PostOwnerMessageHandle(WM_IPModuleAlreadyConnected,
                           platform::WPARAM(reinterpret_cast<uintptr_t>(FIPModuleConnector->BusyLabel.c_str())), 0);
  };
  FIPModuleConnector->OnAcknowledge = [this](TKvCustomConnector&, int32_t command, int32_t) {
    OnIPModuleAcknowledge(command);
  };
  FIPModuleConnector->OnWebConnect = [this](TKvCustomConnector&, int32_t code) {
    PostOwnerMessage(WM_IPModuleWebPageRequest, platform::WPARAM(code), 0);
  };
}

void TQuillon::OnIPModuleError(int32_t code) {
  if (code == 22) {
    DebugWrite("TQuillon.OnIPModuleError: Module In Boot - continue rerouting package");
    return;
  }
  if (FCommunicator && FCommunicator->CommunicationIsPaused()) {
    DebugWrite("TQuillon.OnIPModuleError: We are waiting for web page, ignore error");
    return;
  }
  DebugWriteFmt("TQuillon.OnIPModuleError: %d", code);
  PostOwnerMessageProcess(WM_SerialConnectorProblem, platform::WPARAM(code), 0);
}

void TQuillon::OnIPModuleAcknowledge(int32_t command) {
  switch (command) {
    case 244:
      DebugWrite("OnIPModuleAcknowledge: IPC_Release");
      if (FIPModuleConnector) FIPModuleConnector->SendDisconnect();
      break;
    case 246: DebugWrite("OnIPModuleAcknowledge: IPC_WebPageConnect"); break;
    case 254: DebugWrite(LogDateTimeNow() + "] OnIPModuleAcknowledge: IPC_InBootMode"); break;
    case 255:
      DebugWrite("OnIPModuleAcknowledge: IPC_Disconnect");
      PostOwnerMessage(WM_IPModuleDisconnected, 0, 0);
      break;
    default: break;
  }
}

// ---- properties ----

bool TQuillon::EndUserVersion() { return FQuillonPort && FQuillonPort->Parameters().EndUserVersion; }

void TQuillon::SetEndUserVersion(bool value) {
  if (FQuillonPort) FQuillonPort->Parameters().EndUserVersion = value;
}

bool TQuillon::AutomaticMode() { return FQuillonPort && FQuillonPort->Parameters().AutomaticMode; }

bool TQuillon::IsDirectPortCommunication() {
  if (!FQuillonPort) return false;
  const TKvConnectType t = FQuillonPort->Parameters().ConnectType;
  return t == TKvConnectType::ctSerial || t == TKvConnectType::ctSocket || t == TKvConnectType::ctUDPSocket;
}

// ---- step ----

void TQuillon::PutCommunicationStep(TCommunicationSteps step) {
  FStep = step;
  DebugWrite("TQuillon.PutCommunicationStep: " + std::string(CommunicationStepToText(step).str()));
}

void TQuillon::SetCommunicationStep(TCommunicationSteps step) {
  switch (step) {
    case S::WaitingForCallBack_1:
      WaitForCallBack = true;
      FInitParseStop = false;
      return;
    case S::CapturingEventTransmission_1:
      if (FStep == step) return;
      if (FStep != FSavedStep) {
        FSavedStep = FStep;
        FKeepSafeWaitingForPanelBytes = WaitingForPanelBytes;
      }
      PutCommunicationStep(step);
      return;
    case S::StepBeforeEventTransmission_1:
      DebugWrite(
          "SetCommunicationStep: Resetting To Old Communication Step, Before Event Transmission, "
          "FKeepSafeWaitingForPanelBytes = " +
          platform::BoolToStr(FKeepSafeWaitingForPanelBytes, true));
      PutCommunicationStep(FSavedStep);
      WaitingForPanelBytes = true;
      return;
    case S::TransferRecordsUploading_1:
    case S::TransferRecordsDownloading_1:
      DebugWrite("SetCommunicationStep: SETTING STEP FOR NEW TRANSFER COMMAND");
      PutCommunicationStep(step);
      WaitingForPanelBytes = true;
      return;
    case S::OffLine_1:
      if (FStep == S::WaitingForCallBack_1) return;
      [[fallthrough]];
    default: PutCommunicationStep(step); return;
  }
}

// ---- posting ----

void TQuillon::Post(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam, int mode) {
  if (OwnerHandle == 0) {
    DebugWrite("TQuillon.PostMessage: Warning: No Valid Handle (" + MessageName(message) + ")");
    return;
  }
  DebugWriteFmt("TQuillon.PostMessage: Posting To OwnerHandle = %0.8x", uint32_t(OwnerHandle));
  platform::PostMessage(OwnerHandle, message, wParam, lParam);
  if (mode == PostHandle) {
    DebugWrite("TQuillon.PostMessage: HandleMessage");
    platform::HandleMessage();
  }
  if (mode == PostProcess) {
    DebugWrite("TQuillon.PostMessage: ProcessMessages");
    platform::ProcessMessages();
  }
}

void TQuillon::PostOwnerMessage(platform::UINT m, platform::WPARAM w, platform::LPARAM l) { Post(m, w, l, PostPlain); }
void TQuillon::PostOwnerMessageHandle(platform::UINT m, platform::WPARAM w, platform::LPARAM l) {
  Post(m, w, l, PostHandle);
}
void TQuillon::PostOwnerMessageProcess(platform::UINT m, platform::WPARAM w, platform::LPARAM l) {
  Post(m, w, l, PostProcess);
}

// ---- parameters and records ----

void TQuillon::SetConnectionParams(const platform::TStringList& lines) {
  std::lock_guard<platform::TCriticalSection> guard(FLock);
  if (!FQuillonPort) {
    DebugWrite("** EXCEPTION: TQuillon.SetConnectionParams: FQuillonPort not assigned");
    return;
  }
  OwnerHandle = 0;
  try {
    TKvConnectParams& p = FQuillonPort->Parameters();
    p.SetParamStrings(lines);
    OwnerHandle = platform::HWND(p.ReferenceHandle);
    if (FIPModuleConnector) FIPModuleConnector->SetCommandTimeout(p.IPCmdTimeout);
  } catch (const std::exception& e) {
    DebugWrite(std::string("** EXCEPTION: ") + e.what() + " TQuillon.SetConnectionParams: Could not set ParamStrings");
  }
  for (int i = 0; i < lines.Count(); ++i) DebugWrite(MaskedLine(lines[i]));
}

void TQuillon::GetConnectionParams(platform::TStringList& lines) {
  std::lock_guard<platform::TCriticalSection> guard(FLock);
  if (!FQuillonPort) return;
  FQuillonPort->Parameters().SaveToParamStrings();
  lines.Clear();
  lines.AddStrings(FQuillonPort->Parameters().ParamStrings());
}

void TQuillon::SetAccountRecord(const TAccountRecord* record, uint8_t* serialNoContainer) {
  FAccountRecord = record;
  if (FModemConnector) FModemConnector->SetAccountRecord(record);
  FSerialNoContainer = serialNoContainer;
}

void TQuillon::SetLocalChangeBlockCounters(uint8_t* counters) {
  std::lock_guard<platform::TCriticalSection> guard(FLock);
  FBlockChangeCounters = counters;
}

void TQuillon::SetAutomaticMode(bool value) {
  DebugWrite(std::string("TQuillon.SetAutomaticMode (") + (value ? "True" : "False") + ")");
  if (FQuillonPort && FStep == S::OffLine_1) FQuillonPort->Parameters().AutomaticMode = value;
}

void TQuillon::SetModemSetupBaudRate(int32_t baud) {
  if (!FModemSetup) return;
  const uint32_t v = uint32_t(baud);
  for (int i = 0; i < 4; ++i) FModemSetup[ModemSetupBaudRateOffset + size_t(i)] = uint8_t(v >> (8 * i));
}

// ---- flags ----

void TQuillon::Initialize() {
  if (FIPModuleConnector && FQuillonPort) {
    FIPModuleConnector->ResetState();
    FIPModuleConnector->SetIPPassword(FQuillonPort->Parameters().IPPassword);
  }
  InitializeFlags();
}

void TQuillon::InitializeFlags() {
  Reset_FF_Flags();
  IncomingCall = false;
  FDirectConnectNbTriesCounter = 1;
  FKeepSafeWaitingForPanelBytes = false;
  ProcessBusEvents = false;
  ReadyToProcessBusEvents = false;
  ReadCardsFromDoorNo = -1;
  WaitForCallBack = false;
  ChecksumErrorCount = 0;
  FInitParseStop = false;
  Detected_Prd_No_Int = 0;
  FHangupRequested = false;
  GlyphonDirectConnect = false;
  F7xAnswer = false;
  FRerouteToReadProc = false;
  CanReadInputBuffer = false;
  ReadyToProcessInputBuffer = false;
}

// ---- session road ----

bool TQuillon::PrepareAndOpenComPort(bool open) {
  if (!open) return true;
  try {
    if (EXChannelOpen() == platform::S_OK) {
      TKvConnectParams& p = FQuillonPort->Parameters();
      if (GlyphonDirectConnect && FModemSetup) {
        p.SerialPort = int32_t(FModemSetup[ModemSetupSerialPortOffset] | FModemSetup[ModemSetupSerialPortOffset + 1] << 8);
        uint32_t baud = 0;
        for (int i = 0; i < 4; ++i) baud |= uint32_t(FModemSetup[ModemSetupBaudRateOffset + size_t(i)]) << (8 * i);
        p.BaudRate = int32_t(baud);
      } else {
        SetModemSetupBaudRate(p.BaudRate);
      }
      WaitWithMessages(10);
      return true;
    }
    if (FQuillonPort && !FQuillonPort->Cancelled()) {
      const TKvConnectType t = FQuillonPort->Parameters().ConnectType;
      SerialCommunicationProblem(t == TKvConnectType::ctSocket || t == TKvConnectType::ctUDPSocket ? 48 : 0, 0);
    }
    return false;
  } catch (const std::exception& e) {
    LogException("TQuillon.PrepareAndOpenComPort", e);
    EXChannelClose();
    return false;
  }
}

bool TQuillon::ConfigureModem(bool alreadyConfigured) {
  bool result = false;
  if (PrepareAndOpenComPort(true)) {
    if (IsDirectPortCommunication()) {
      result = true;
    } else if (FModemConnector) {
      result = FModemConnector->ConfigureModem(alreadyConfigured);
      if (!result) EXChannelClose();
    } else {
      DebugWrite("TQuillon.ConfigureModem: no modem connector");
    }
  }
  return FHangupRequested ? true : result;
}

bool TQuillon::ConfigureModemAndDial(const TAccountRecord* accountRecord, uint8_t* serialNoContainer,
                                     TKvDateTimeRecord* dateTime, bool endUserVersion,
                                     const std::string& userPassword, uint8_t* blockChangeCounters,
                                     bool automaticMode, bool modemAlreadyConfigured) {
  if (FStep != S::OffLine_1) {
    DebugWrite("TQuillon.ConfigureModemAndDial: CommunicationStep Is Not Offline, Canceled");
    return false;
  }
  try {
    DropCommunicator();
  } catch (const std::exception& e) {
    LogException("TQuillon.ConfigureModemAndDial: FreeAndNilEx(FQuillonCommunicator)", e);
  }
  try {
    Initialize();
    SetEndUserVersion(endUserVersion);
    UserPassword = userPassword.substr(0, 255);
    RegisterLogSecret(UserPassword);
    if (!ConfigureModem(modemAlreadyConfigured)) return false;
    if (accountRecord != FTestAccountRecord.get()) FTestAccountRecord.reset();
    FDateTime = dateTime;
    SetAccountRecord(accountRecord, serialNoContainer);
    FBlockChangeCounters = blockChangeCounters;
    SetAutomaticMode(automaticMode);
    return Dial();
  } catch (const std::exception& e) {
    LogException("TQuillon.ConfigureModemAndDial", e);
    return false;
  }
}

bool TQuillon::Connect() {
  std::lock_guard<platform::TCriticalSection> guard(FLock);
  if (!FQuillonPort) {
    DebugWrite("TQuillon.Connect: FQuillonPort is not initialized");
    return false;
  }
  if (FQuillonPort->Active()) {
    DebugWrite("** ERROR: TQuillon.Connect: Port is already connected, canceled");
    return false;
  }
  const TKvConnectParams& p = FQuillonPort->Parameters();
  const bool socket = p.ConnectType == TKvConnectType::ctSocket || p.ConnectType == TKvConnectType::ctUDPSocket;
  if (socket && p.IPCallBack) return EXEnableIPCallback(true) == platform::S_OK;
  if (socket && !p.UseIPAddress) {
    FQuillonPort->Parameters().SaveToParamStrings();
    platform::TStringList lines;
    lines.AddStrings(FQuillonPort->Parameters().ParamStrings());
    if (!LocateIPModuleFromDNS(lines)) return false;
  }
  // The records come from the typed setters: no address is taken from the
  // parameter lines.
  return ConfigureModemAndDial(FAccountRecord, FSerialNoContainer, FDateTime, p.EndUserVersion, p.UserPassword,
                               FBlockChangeCounters, p.AutomaticMode, p.ModemAlreadyConfigured);
}

void TQuillon::Disconnect() {
  std::lock_guard<platform::TCriticalSection> guard(FLock);
  HangUp();
}

bool TQuillon::Dial() {
  try {
    FNbBytesReceived = 0;
    DebugWrite(std::string("TQuillon.Dial, EndUserVersion = ") + (EndUserVersion() ? "True" : "False") +
               ", UserPassword = " + (UserPassword.empty() ? "" : "****"));
    WaitingForPanelBytes = false;
    FInitBuffer.fill(0);
    switch (FQuillonPort->Parameters().ConnectType) {
      case TKvConnectType::ctModem:
        Reset_FF_Flags();
        FDialStartTick = platform::GetTickCount();
        if (!FModemConnector) {
          DebugWrite("TQuillon.Dial: no modem connector");
          return false;
        }
        return FModemConnector->Connect();
      case TKvConnectType::ctSerial: EXPanelLogon(true); return true;
      case TKvConnectType::ctSocket:
      case TKvConnectType::ctUDPSocket:
        PostOwnerMessage(WM_ConnectionStatus, 2, 0);
        if (!FIPModuleConnector) {
          DebugWrite("TQuillon.Dial: no IP-module connector");
          return false;
        }
        if (FIPModuleConnector->Connect()) return true;
        // A log-on that failed leaves no connection behind: the next Connect
        // opens a new one.
        if (!FIPModuleConnector->Connected()) {
          DebugWrite("TQuillon.Dial: module log-on failed, closing the port");
          EXChannelClose();
        }
        return false;
      default: return false;
    }
  } catch (const std::exception& e) {
    LogException("TQuillon.Dial", e);
    return false;
  }
}

bool TQuillon::SetInWaitForCallMode(const TAccountList* accounts, TKvDateTimeRecord* dateTime,
                                    const TAccountRecord* accountRecord, uint8_t* serialNoContainer,
                                    uint8_t* blockChangeCounters) {
  try {
    if (FHangupRequested) return false;
    if (!EndHangUpUnderWay()) return false;
    if (!ConfigureModem(false)) return false;
    FAccountList = accounts;
    FDateTime = dateTime;
    SetAccountRecord(accountRecord, serialNoContainer);
    FBlockChangeCounters = blockChangeCounters;
    IncomingCall = true;
    WaitForPanelToCall();
    SetCommunicationStep(S::WaitingForCall_1);
    if (FQuillonPort) FQuillonPort->Parameters().AutomaticMode = true;
    return true;
  } catch (const std::exception& e) {
    LogException("TQuillon.SetInWaitForCallMode", e);
    return false;
  }
}

void TQuillon::WaitForPanelToCall() {
  if (!PrepareAndOpenComPort(true)) return;
  FNbBytesReceived = 0;
  Reset_FF_Flags();
  if (FModemConnector) {
    FModemConnector->WaitingForData = true;
    FModemConnector->ModemAnswerString.clear();
  }
}

void TQuillon::ModemTest(const std::string& dialText) {
  try {
    if (!ConfigureModem(false)) return;
    FTestAccountRecord = std::make_unique<TAccountRecord>();
    FTestAccountRecord->SetShortString(TAccountRecord::PhoneNumberOffset, 32, dialText);
    FTestAccountRecord->SetInt(TAccountRecord::AnsweringMachineOffset, 0);
    SetAccountRecord(FTestAccountRecord.get(), nullptr);
    SetEndUserVersion(false);
    UserPassword.clear();
    SetAutomaticMode(false);
    Dial();
  } catch (const std::exception& e) {
    LogException("TQuillon.ModemTest", e);
  }
}

int32_t TQuillon::EXChannelOpen() {
  std::lock_guard<platform::TCriticalSection> guard(FLock);
  int32_t result = platform::E_FAIL;
  try {
    if (FQuillonPort && FQuillonPort->Active()) FQuillonPort->SetActive(false);
    if (!FQuillonPort || FQuillonPort->Active()) {
      DebugWrite("TQuillon.EXChannelOpen: fQuillonPort Not Assigned Or Connected");
      return platform::E_FAIL;
    }
    SetCommunicationStep(S::OffLine_1);
    CanReadInputBuffer = true;
    ReadyToProcessInputBuffer = true;
    FQuillonPort->SetActive(true);
    if (FQuillonPort->Active()) result = platform::S_OK;
    if (!FQuillonPort->Active()) DebugWrite("TQuillon.EXChannelOpen: WARNING: Port Not Active");
  } catch (const std::exception& e) {
    LogException("TQuillon.EXChannelOpen", e);
    result = platform::E_FAIL;
  }
  return result;
}

int32_t TQuillon::EXChannelClose() {
  int32_t result = platform::E_FAIL;
  try {
    CanReadInputBuffer = false;
    ReadyToProcessInputBuffer = false;
    if (FQuillonPort) {
      FQuillonPort->SetActive(false);
      if (!IsDirectPortCommunication()) WaitWithMessages(1000);
      if (!FQuillonPort->Active()) result = platform::S_OK;
    }
  } catch (const std::exception& e) {
    LogException("TQuillon.EXChannelClose", e);
    result = platform::E_FAIL;
  }
  SetCommunicationStep(S::OffLine_1);
  DirectConnectTimer.SetEnabled(false);
  return result;
}

void TQuillon::EXPanelLogon(bool wakeUp) {
  if (!FQuillonPort) return;
  InitializeFlags();
  CanReadInputBuffer = true;
  ReadyToProcessInputBuffer = true;
  SetAutomaticMode(FQuillonPort->Parameters().AutomaticMode);
  if (wakeUp && !FQuillonPort->IsSocket()) {
    try {
      auto packet = std::make_unique<TKvPacket>();
      const std::vector<uint8_t> ff(37, 0xFF);
      packet->WriteBuffer(ff.data(), 37);
      packet->SetPosition(0);
      packet->DelayAfter = 1000;
      FQuillonPort->SendCommand(std::move(packet));
    } catch (const std::exception& e) {
      LogException("TQuillon.EXPanelLogon: WakeUp Command", e);
    }
  }
  PostOwnerMessage(WM_ConnectionStatus, 4, 0);
  FPanelInitString.fill(0);
  FInitBuffer.fill(0);
  FNbBytesReceived = 0;
  try {
    std::vector<uint8_t> frame(37, 0);
    frame[0] = 0x5F;
    frame[1] = 0x20;
    frame[36] = ComputeCheckSum(frame.data(), IsDirectPortCommunication(), 37);
    FQuillonPort->SendBytes(frame.data(), 37, 2000);
    WaitingForPanelBytes = true;
  } catch (const std::exception& e) {
    LogException("TQuillon.EXPanelLogon: Init Command", e);
  }
  SetCommunicationStep(S::Connected_1);
  SetDirectConnectTimeoutTimer(true);
}

void TQuillon::SetDirectConnectTimeoutTimer(bool enable) {
  const int32_t delay = FQuillonPort ? FQuillonPort->Parameters().PanelFailedCmdDelay : 2000;
  DebugWrite(platform::Format("TQuillon.SetDirectConnectTimeoutTimer(%s, %d ms)", platform::BoolToStr(enable, true),
                              delay));
  DirectConnectTimer.SetEnabled(false);
  DirectConnectTimer.SetInterval(uint32_t(delay > 0 ? delay : 1));
  if (enable) DirectConnectTimer.SetEnabled(true);
}

// The direct log-on is given up: the owner hears of it, and the port is
// closed so that the next Connect opens it again.
void TQuillon::FailDirectConnect() {
  SerialCommunicationProblem(0, 0);
  if (FCommunicator) return;
  if (FQuillonPort && FQuillonPort->Parameters().ConnectType == TKvConnectType::ctModem) {
    OnTerminateConnection();  // the call is hung up through the modem
    HangUpPhase3();
  } else if (FQuillonPort && FQuillonPort->Active()) {
    EXChannelClose();
  }
}

void TQuillon::OnModemConnected() {
  // The panel identifies itself after CONNECT; the wait for it is bounded
  // like the direct log-on's.
  FDirectConnectNbTriesCounter = 1;
  SetDirectConnectTimeoutTimer(true);
}

void TQuillon::OnDirectConnectTimeout() {
  DirectConnectTimer.SetEnabled(false);
  if (GlyphonDirectConnect) {
    DebugWrite("TQuillon.OnDirectConnectTimeout: FGlyphonDirectConnect = True");
    return;
  }
  if (FHangupRequested) {
    DebugWrite("TQuillon.OnDirectConnectTimeout: FHangupRequested = True");
    return;
  }
  if (FCommunicator && FCommunicator->ShuttingDown()) {
    DebugWrite("TQuillon.OnDirectConnectTimeout: FQuillonCommunicator.ShuttingDown = True");
    return;
  }
  if (!FQuillonPort) return;
  DebugWrite(platform::Format("TQuillon.OnDirectConnectTimeout: FDirectConnectNbTriesCounter = %d",
                              FDirectConnectNbTriesCounter));
  ++FDirectConnectNbTriesCounter;
  const TKvConnectParams& p = FQuillonPort->Parameters();
  if (!p.UseDirectConnectNbTries) {
    DebugWrite("TQuillon.OnDirectConnectTimeout: FUseDirectConnectNbTries = False, HANGING-UP");
    FailDirectConnect();
    return;
  }
  if (p.ConnectType == TKvConnectType::ctModem) {
    if (FDirectConnectNbTriesCounter > p.DirectConnectNbTries) {
      DebugWrite("TQuillon.OnDirectConnectTimeout: no panel identification after CONNECT, HANGING-UP");
      FailDirectConnect();
    } else {
      SetDirectConnectTimeoutTimer(true);  // the panel's init string may still come
    }
    return;
  }
  if (p.ConnectType == TKvConnectType::ctSocket || p.ConnectType == TKvConnectType::ctUDPSocket) {
    DebugWrite("TQuillon.OnDirectConnectTimeout: SOCKET FAILED, HANGING-UP");
    FailDirectConnect();
    return;
  }
  if (FDirectConnectNbTriesCounter > p.DirectConnectNbTries) {
    DebugWrite("TQuillon.OnDirectConnectTimeout: Posting error messages to main");
    FailDirectConnect();
    return;
  }
  // EXPanelLogon starts the flags afresh; the count of tries goes on.
  const int32_t tries = FDirectConnectNbTriesCounter;
  ChangeDirectConnectSetings();
  EXPanelLogon(true);
  FDirectConnectNbTriesCounter = tries;
}

void TQuillon::ChangeDirectConnectSetings() {
  if (FQuillonPort) {
    const int32_t old = FQuillonPort->Parameters().BaudRate;
    int32_t next;
    switch (old) {
      case 9600: next = 19200; break;
      case 19200: next = 38400; break;
      case 38400: next = 57600; break;
      default: next = 9600; break;  // 57600, and any rate outside the cycle starts it again
    }
    FQuillonPort->SetBaudRate(next);
    SetModemSetupBaudRate(next);
    DebugWrite(platform::Format("TQuillon.ChangeDirectConnectSetings: BaudRate changed from %d To %d", old, next));
  }
  CanReadInputBuffer = true;
  ReadyToProcessInputBuffer = true;
  SetCommunicationStep(S::OffLine_1);
  DirectConnectTimer.SetEnabled(false);
  PostOwnerMessageHandle(WM_ConnectionParamsChanged, 1, 0);
}

bool TQuillon::SerialCommunicationProblem(int32_t code, int32_t detail) {
  HangUp();
  PostOwnerMessageProcess(WM_SerialConnectorProblem, platform::WPARAM(code), detail);
  PostOwnerMessageProcess(WM_Quillon_Msg, 113, code);
  return true;
}

bool TQuillon::HangUp() {
  StopCallBackListener();
  if (!FQuillonPort) {
    DebugWrite("TQuillon.HangUp: WARNING: FQuillonPort Not Assigned");
    return true;
  }
  if (FHangupRequested) {
    DebugWrite("TQuillon.HangUp: Already processing hangup");
    return true;
  }
  // A hang-up whose terminate frame is out runs on until its last phase:
  // this one joins it and sends nothing more (the communicator makes sure
  // that its end comes).
  const bool joining = FCommunicator && !FCommunicator->HangUpCompleted();
  if (joining) DebugWrite("TQuillon.HangUp: Already processing hangup, its terminate command is out");
  FHangupRequested = true;
  try {
    DirectConnectTimer.SetEnabled(false);
    if (joining) {
      if (!ConnectDisconnectWatchDogTimer.Enabled()) RestartHangUpWatchdog();
      FCommunicator->HangUp(true);
    } else if (FCommunicator && FQuillonPort->Active()) {
      RestartHangUpWatchdog();
      SetCommunicationStep(S::OffLine_1);
      PostOwnerMessage(WM_PanelHangUpReceived, 0, 0);
      FCommunicator->HangUp(true);
    } else {
      DebugWrite("TQuillon.HangUp: Panel not identified yet, such as when dialing");
      PostOwnerMessageHandle(WM_PanelHangUpReceived, 0, 0);
    }
  } catch (const std::exception& e) {
    LogException("TQuillon.HangUp", e);
  }
  // What goes on (the terminate frame's wait on a direct line, the watchdog)
  // holds nothing back: a wait for the next call may follow at once, and
  // lets that end come first (EndHangUpUnderWay).
  FHangupRequested = false;
  FreeRetiredCommunicators();
  return true;
}

void TQuillon::RestartHangUpWatchdog() {
  ConnectDisconnectWatchDogTimer.SetEnabled(false);
  ConnectDisconnectWatchDogTimer.SetInterval(HangUpWatchdogMs);
  ConnectDisconnectWatchDogTimer.SetEnabled(true);
}

bool TQuillon::EndHangUpUnderWay() {
  if (FCommunicator && !FCommunicator->HangUpCompleted()) {
    DebugWrite("TQuillon.EndHangUpUnderWay: waiting for the hang-up's last phase");
    // Joined, the hang-up's terminate timer brings its end (also after a
    // log-off, which starts none); the watchdog's time bounds the wait.
    FCommunicator->HangUp(true);
    const uint32_t start = platform::GetTickCount();
    const auto over = [this] { return !FCommunicator || FCommunicator->HangUpCompleted(); };
    for (;;) {
      platform::ProcessMessages();
      if (over()) break;
      const uint32_t spent = platform::TicksSince(start);
      if (spent >= HangUpWatchdogMs) {
        DebugWrite("TQuillon.EndHangUpUnderWay: the hang-up did not end");
        return false;
      }
      platform::MsgWaitForMultipleObjects(0, nullptr, false, HangUpWatchdogMs - spent, platform::QS_ALLINPUT);
    }
  }
  // Over (over a modem it was over at once): the port's reopening ends its
  // watchdog with the last phase.
  return true;
}

void TQuillon::HangUpPhase3() {
  ConnectDisconnectWatchDogTimer.SetEnabled(false);
  DirectConnectTimer.SetEnabled(false);
  WaitForCallBack = false;
  FHangupRequested = false;
  PutCommunicationStep(S::OffLine_1);
  if (FQuillonPort) FQuillonPort->SetDisconnecting(true);
  WaitingForPanelBytes = false;
  if (PanelInfoValid) DropCommunicator();
}

void TQuillon::DropCommunicator() {
  FreeRetiredCommunicators();
  if (!FCommunicator) return;
  if (!FCommunicator->InUse()) {
    FCommunicator.reset();
    return;
  }
  DebugWrite("TQuillon.DropCommunicator: a call still runs on the communicator, it goes once that call returns");
  FCommunicator->Retire();
  FRetiredCommunicators.push_back(std::move(FCommunicator));
}

void TQuillon::FreeRetiredCommunicators() {
  std::erase_if(FRetiredCommunicators,
                [](const std::unique_ptr<TKvCustomCommunicator>& c) { return !c->InUse(); });
}

void TQuillon::OnTerminateConnection() {
  const TKvConnectType t = FQuillonPort ? FQuillonPort->Parameters().ConnectType : TKvConnectType::ctInvalid;
  if (t == TKvConnectType::ctModem && FModemConnector) {
    FModemConnector->Disconnect();
  } else if ((t == TKvConnectType::ctSocket || t == TKvConnectType::ctUDPSocket) && FIPModuleConnector) {
    FIPModuleConnector->Disconnect();
  } else {
    HangUpPhase3();
  }
}

void TQuillon::OnIPModuleConnected() {
  PostOwnerMessage(WM_ConnectionStatus, 3, 0);
  if (FQuillonPort && FQuillonPort->Parameters().ManualConnectionSequence) return;
  EXPanelLogon(false);
  SetCommunicationStep(S::Connected_1);
}

void TQuillon::OnIPModuleDisconnected() {
  SetCommunicationStep(S::OffLine_1);
  if (FQuillonPort && FQuillonPort->Parameters().ManualConnectionSequence) return;
  HangUpPhase3();
}

// ---- small operations ----

bool TQuillon::SetCanReadBusEvents(bool value) {
  std::lock_guard<platform::TCriticalSection> guard(FLock);
  ProcessBusEvents = value;
  return true;
}

int32_t TQuillon::GetManualAnsweringMachineOverrideTime() {
  std::lock_guard<platform::TCriticalSection> guard(FLock);
  try {
    // The time of day of the difference: wraps after 24 hours.
    const uint32_t seconds = platform::TickDiff(platform::GetTickCount(), FDialStartTick) / 1000u;
    return int32_t(seconds % 86400u);
  } catch (const std::exception&) {
    return 0;
  }
}

void TQuillon::GetCommunicationInfo(uint8_t* record12) {
  std::lock_guard<platform::TCriticalSection> guard(FLock);
  if (!record12) return;
  const int32_t words[3] = {0, 0, ChecksumErrorCount};
  std::memcpy(record12, words, sizeof words);
}

void TQuillon::GetPanelSerialNo(std::string& serialNo, int32_t maxLength) {
  if (!FCommunicator) return;
  serialNo = FCommunicator->GetPanelSerialNo().substr(0, size_t(std::max(0, std::min(maxLength, 255))));
}

bool TQuillon::UploadDownloadLock() {
  std::lock_guard<platform::TCriticalSection> guard(FLock);
  return false;
}

bool TQuillon::UploadDownloadUnlock() {
  std::lock_guard<platform::TCriticalSection> guard(FLock);
  return false;
}

void TQuillon::SetFailedCommandsParams(int32_t, int32_t, int32_t, int32_t) {
  DebugWrite("TQuillon.SetFailedCommandsParams: WARNING: Not Used Anymore");
}

// ---- communicator ----

TKvCustomCommunicator* TQuillon::CreateCommunicator(std::unique_ptr<TKvCustomCommunicator> communicator) {
  std::lock_guard<platform::TCriticalSection> guard(FLock);
  try {
    DropCommunicator();
    FCommunicator = std::move(communicator);
    if (FCommunicator) {
      FCommunicator->OnConnectedToPanel = [this](TKvCustomCommunicator&) {
        PostOwnerMessage(WM_ConnectionStatus, 5, 0);
      };
      FCommunicator->OnTerminateConnection = [this](TKvCustomCommunicator&) { OnTerminateConnection(); };
      if (FIPModuleConnector && FQuillonPort)
        FIPModuleConnector->SetKeepAliveDelay(FQuillonPort->Parameters().KeepAliveDelay);
    }
  } catch (const std::exception& e) {
    LogException("TQuillon.CreateCommunicator", e);
  }
  return FCommunicator.get();
}

TKvCustomCommunicator* TQuillon::CreateCommunicator(TCommunicatorFamily family) {
  TCommunicatorFactory factory;
  {
    std::lock_guard<std::mutex> g(RegistryLock());
    auto it = Registry().find(family);
    if (it != Registry().end()) factory = it->second;
  }
  if (!factory) {
    DebugWrite(std::string("TQuillon.CreateCommunicator: no class registered for ") + FamilyName(family));
    return nullptr;
  }
  try {
    return CreateCommunicator(factory(this, FQuillonPort.get()));
  } catch (const std::exception& e) {
    LogException("TQuillon.CreateCommunicator", e);
    return nullptr;
  }
}

// ---- input routing ----

void TQuillon::OnQuillonPortTriggerExtractEvents(TKvPacket* stream, TKvPacketQueue& queue) {
  if (GlyphonDirectConnect) return;
  if (FCommunicator && stream) FCommunicator->ExtractEventsFromPacket(*stream, queue);
}

void TQuillon::OnQuillonPortTriggerAvail(TKvPacket* packet) {
  if (!packet) return;
  DebugWrite("TQuillon.OnQuillonPortTriggerAvail(fRerouteIncommingPacketsToMainFlag = " +
             platform::BoolToStr(FRerouteToReadProc, true));
  if (FReadProc) DebugWrite("TQuillon.OnQuillonPortTriggerAvail(Assigned(fPChannelReadProc) = True");
  if (packet->LiveEvent) {
    DebugWrite("TQuillon.OnQuillonPortTriggerAvail(Packet.LiveEvent = True");
    if (FCommunicator)
      FCommunicator->ProcessLiveEventPacket(*packet);
    else
      packet->Handled = true;
    return;
  }
  // Unframed media: the pieces that come within the answer time-out are
  // joined into the answer.
  if (FRerouteToReadProc && FReadProc && !(FQuillonPort && FQuillonPort->IsSocket()) && packet->Size() > 0) {
    if (packet->ReceivedTime < FRerouteSentAt) {
      DebugDumpBytes("TQuillon.OnQuillonPortTriggerAvail: read before the send, not an answer",
                     static_cast<const uint8_t*>(packet->Memory()), int32_t(packet->Size()));
      return;
    }
    if (!platform::TicksElapsed(FRerouteStart, FRerouteTimeout)) {
      const uint8_t* b = static_cast<const uint8_t*>(packet->Memory());
      FPassThroughAnswer.insert(FPassThroughAnswer.end(), b, b + packet->Size());
      PassThroughAnswerTimer.SetEnabled(false);
      PassThroughAnswerTimer.SetInterval(PassThroughQuietMs);
      PassThroughAnswerTimer.SetEnabled(true);
      return;
    }
    // The time-out is over: what was collected is the answer, this block is not.
    DeliverPassThroughAnswer();
    FRerouteToReadProc = false;
  }
  if (FRerouteToReadProc && !(FQuillonPort && FQuillonPort->IsSocket()) &&
      platform::TicksElapsed(FRerouteStart, FRerouteTimeout))
    FRerouteToReadProc = false;
  if (FRerouteToReadProc && FReadProc) {
    try {
      if (packet->Size() > 0) {
        DebugDumpBytes("[" + LogDateTimeNow() + "] FPCHANNELREADPROC", static_cast<const uint8_t*>(packet->Memory()),
                       int32_t(packet->Size()));
        FReadProc(FNumber, packet);
        // On a socket the connector hands over whole module frames: one is
        // the answer.
        FRerouteToReadProc = false;
      } else {
        DebugWriteDirect("TQuillon.OnQuillonPortTriggerAvail - Invalid packet, not calling fPChannelReadProc");
      }
    } catch (const std::exception&) {
      DebugWriteDirect("quillon - exception prior to call to ReadProc");
    }
    return;
  }
  if (!CanReadInputBuffer || !ReadyToProcessInputBuffer) return;
  try {
    DebugWrite("OnQuillonPortTriggerAvail: Ready to process input buffer");
    CanReadInputBuffer = false;
    const int32_t count = int32_t(std::min<int64_t>(packet->Size(), InputBlockSize));
    std::fill(FInputBlock.begin(), FInputBlock.end(), 0);
    if (count > 0) std::memcpy(FInputBlock.data(), packet->Memory(), size_t(count));
    uint8_t* block = FInputBlock.data();
    const bool socket = FQuillonPort && FQuillonPort->IsSocket();
    switch (FStep) {
      case S::Dialing_1:
        if (socket) {
          DebugWrite("OnQuillonPortTriggerAvail: CommunicationStep = Dialing_1 ON Socket Connection");
          break;
        }
        [[fallthrough]];
      case S::ModemConfiguration_1:
      case S::WaitingForCall_1:
      case S::WaitingForCallBack_1:
        if (FModemConnector) {
          FModemConnector->AppendAnswer(block, count);
          if (FStep == S::WaitingForCall_1 || FStep == S::WaitingForCallBack_1) FModemConnector->WaitingForData = true;
          FModemConnector->GetATCommandsResult(count);
        }
        break;
      case S::HangingUpLevel2_1:
        DebugWrite("OnQuillonPortTriggerAvail: CommunicationStep = HangingUpLevel2_1");
        if (FModemConnector) {
          FModemConnector->AppendAnswer(block, count);
          FModemConnector->GetATCommandsResult(count);
        }
        break;
      case S::HangingUpLevel1_1:
        DispatchIncomingBytes(block, count);
        if (FQuillonPort && FQuillonPort->CallbackSocket.load() < 0) FQuillonPort->SetDisconnecting(true);
        WaitingForPanelBytes = false;
        DropCommunicator();
        break;
      default:
        if (uint8_t(FStep) >= uint8_t(S::Connected_1)) DispatchIncomingBytes(block, count);
        break;
    }
  } catch (const std::exception& e) {
    LogException("TQuillon.OnQuillonPortTriggerAvail", e);
  } catch (...) {
    DebugWrite("TQuillon.OnQuillonPortTriggerAvail: ** EXCEPTION");
  }
  // Whatever happened, the next block is read: a failure must not leave the
  // session deaf.
  CanReadInputBuffer = true;
}

void TQuillon::DispatchIncomingBytes(uint8_t* buffer, int32_t count) {
  const bool direct = IsDirectPortCommunication();
  if (ProcessBusEvents && ReadyToProcessBusEvents && uint8_t(FStep) >= uint8_t(S::Idle_1)) {
    if (direct && FCommunicator) FCommunicator->DispatchIncomingLiveEvents(buffer, count);
  } else if (direct && WaitingForPanelBytes) {
    FilterBusEventsOut(buffer, count);
  }
  if (!WaitingForPanelBytes) {
    DebugWrite("TQuillon.DispatchIncomingBytes: WaitingForPanelBytes = False");
    return;
  }
  if (FStep == S::Connected_1)
    ProcessPanelInitString(buffer, count);
  else
    ProcessPanelIncomingBytes(buffer, count);
}

void TQuillon::FilterBusEventsOut(uint8_t* buffer, int32_t& count) {
  int32_t i = 0;
  while (i < count) {
    bool frame = HighNibble(buffer[i]) == 0xE && i + 36 < count && buffer[i + 1] == 0xFF;
    if (frame) {
      uint8_t sum = 0;
      for (int32_t k = 0; k < 36; ++k) sum = uint8_t(sum + buffer[i + k]);
      frame = buffer[i + 36] == sum;
    }
    if (!frame) {
      ++i;
      continue;
    }
    std::memmove(buffer + i, buffer + i + 37, size_t(count - i - 37));
    count -= 37;
  }
}

bool TQuillon::FirstFFDetection(uint8_t b) {
  // Before two 0xFF in a row on a modem line: true when the byte was used here.
  if (FFFStart || IsDirectPortCommunication()) return false;
  if (b == 0xFF && FFirstFF) {
    FFFStart = true;
    FNbBytesReceived = 0;
  } else if (b != 0xFF) {
    FFirstFF = false;
  } else {
    FFirstFF = true;
  }
  return true;
}

void TQuillon::ProcessPanelInitString(const uint8_t* buffer, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    if (FInitParseStop) return;
    ProcessPanelInitByte(buffer[i]);
  }
}

void TQuillon::ProcessPanelInitByte(uint8_t b) {
  const bool direct = IsDirectPortCommunication();
  FExpectedLength = 37;
  if (FirstFFDetection(b)) return;
  if (FNbBytesReceived == 0 && (b == 0xFF || HighNibble(b) == 0xE)) {
    DebugWrite("False Start, wait for byte <> FF");
    return;
  }
  if (FNbBytesReceived < int32_t(FInitBuffer.size())) FInitBuffer[size_t(FNbBytesReceived)] = b;
  ++FNbBytesReceived;
  if (FNbBytesReceived > 4 && (FInitBuffer[4] == 16 || FInitBuffer[4] == 48)) {
    FExpectedLength = (FInitBuffer[4] == 48 && direct) ? 37 : 21;
  } else if (GlyphonDirectConnect) {
    FExpectedLength = 1;
    if (FInitBuffer[0] == 21) {
      DebugWrite("TQuillon.ProcessPanelInitByte: Cannot Connect To Glyphon");
      PostOwnerMessageHandle(WM_GlyphonDirectConnectFailed, 0, 0);
    }
  }
  const int32_t n = FExpectedLength;
  if (FNbBytesReceived < n) return;
  const uint8_t check = ComputeCheckSum(FInitBuffer.data(), direct, n);
  const bool valid = FInitBuffer[size_t(n - 1)] == check && HighNibble(FInitBuffer[0]) == 0;
  if (!valid) {
    if (GlyphonDirectConnect) {
      DirectConnectTimer.SetEnabled(false);
      DebugWrite("Glyphon Module Detected. Init Command Rejected");
      ProductType = TProductType::Glyphon_Module;
      FExpectedLength = 1;
      // Each following byte is judged on its own: a count left running would
      // keep the first byte forever and never accept another answer.
      FNbBytesReceived = 0;
      return;
    }
    FNbBytesReceived = n - 1;
    std::memmove(FInitBuffer.data(), FInitBuffer.data() + 1, size_t(n - 1));
    return;
  }
  WaitingForPanelBytes = false;
  FNbBytesReceived = 0;
  FInitParseStop = true;
  const bool known = ProcessPanelProductID(FInitBuffer.data());
  DirectConnectTimer.SetEnabled(false);
  if (!known) {
    // The problem report hangs up (and tells the owner) once.
    ProductType = TProductType::Undefined_1;
    SerialCommunicationProblem(64, FInitBuffer[4]);
  }
  std::copy_n(FInitBuffer.begin(), n, FPanelInitString.begin());
  DebugDumpBytes("PanelInitString", FPanelInitString.data(), n);
  try {
    TCommunicatorFamily family;
    if (!CommunicatorFamilyOf(ProductType, family)) return;  // Undefined, TOVA, VZUSB: no communicator
    switch (family) {
      case TCommunicatorFamily::Brevan:
        DebugWrite("TQuillon.ProcessPanelInitByte, Brevan, FindAccountWithPanelID False, Should HangUp Right after");
        return;
      case TCommunicatorFamily::Glyphon:
        if (TKvCustomCommunicator* c = CreateCommunicator(family)) {
          c->Initialize(std::vector<uint8_t>(FPanelInitString.begin(), FPanelInitString.end()), FQuillonPort.get(),
                        nullptr, c->IsDirectPortCommunication(), IncomingCall, FDateTime);
          c->SetAccountInfo(FAccountRecord, nullptr);
        }
        FNbBytesReceived = 0;
        return;
      default: StartCommunicator(family); return;
    }
  } catch (const std::exception& e) {
    DebugWrite(std::string("TQuillon.ProcessPanelInitByte: ") + e.what());
  }
}

void TQuillon::StartCommunicator(TCommunicatorFamily family) {
  TKvCustomCommunicator* c = CreateCommunicator(family);
  if (!c) {
    // The owner hears why (the product byte), and the line is ended the
    // way its connector ends it: a modem call with the escape and ATH.
    DebugWrite("TQuillon.ProcessPanelInitByte: no communicator for the panel, will hang up");
    // The connector's hang-up talks to the line, whose bytes move only once
    // this received block has been dealt with: it runs next.
    SerialCommunicationProblem(64, FPanelInitString[4]);
    TerminateTimer.SetEnabled(false);
    TerminateTimer.SetInterval(1);
    TerminateTimer.SetEnabled(true);
    return;
  }
  const uint16_t panelID = uint16_t(FPanelInitString[8] << 8 | FPanelInitString[9]);
  const bool lumora = family == TCommunicatorFamily::Lumora;
  if (FindAccountWithPanelID(panelID, FFoundAccount)) {
    DebugWrite(".TQuillon.ProcessPanelInitByte, Account Found: " + FFoundAccount.AccountName());
    c->Initialize(std::vector<uint8_t>(FPanelInitString.begin(), FPanelInitString.end()), FQuillonPort.get(),
                  &FFoundAccount, IsDirectPortCommunication(), IncomingCall, FDateTime);
    c->SetAccountInfo(FAccountRecord, lumora ? nullptr : FSerialNoContainer);
  } else {
    DebugWrite(lumora ? "TQuillon.ProcessPanelInitByte, FindAccountWithPanelID False, Will HangUp Right after"
                      : "TQuillon.ProcessPanelInitByte, FindAccountWithPanelID False Will HangUp Right after");
    HangUp();
  }
}

bool TQuillon::ProcessPanelProductID(const uint8_t* init) {
  using P = TProductType;
  if (HighNibble(init[0]) != 0) return true;
  if (GlyphonDirectConnect && init[0] == 6) {
    DebugWrite("Glyphon Module Detected");
    ProductType = P::Glyphon_Module;
    FExpectedLength = 69;
    return true;
  }
  if (init[0] == 0x0F) {
    DebugWrite("Brevan Series Panel Detected. Use Brevload software instead");
    ProductType = P::Brevan_1;
    FExpectedLength = 21;
    if (TKvCustomCommunicator* c = CreateCommunicator(TCommunicatorFamily::Brevan)) c->SendFakeAnswerToBrevan();
    PostOwnerMessageHandle(WM_Quillon_Msg, 106, 0);
    return true;
  }
  const bool direct = IsDirectPortCommunication();
  struct TEntry {
    uint8_t Id;
    const char* Text;
    P Type;
    uint8_t Length;
  };
  static const TEntry table[] = {
      {0, "Halvard Panel Detected", P::Halvard_1, 37},
      {2, "Halvard Ts Panel Detected", P::Halvard_Ts, 37},
      {3, "Halvard KLX 72 Panel Detected", P::Halvard_KLX_72, 37},
      {4, "Halvard KLX 57 Panel Detected", P::Halvard_KLX_57, 37},
      {5, "Halvard KLX 538 Panel Detected", P::Halvard_KLX_538, 37},
      {7, "Halvard KLX 538 Panel Detected", P::Halvard_KLX_538, 37},
      {16, "Lumora Panel Detected", P::Lumora_1, 21},
      {21, "LW9142 Panel Detected", P::LW_9142, 37},
      {22, "LW3817 Panel Detected", P::LW_3817, 37},
      {23, "LW5239 Panel Detected", P::LW_5239, 37},
      {24, "BV28 Panel Detected", P::BV28, 37},
      {25, "BV97 Panel Detected", P::BV97, 37},
      {26, "LW8213 Panel Detected", P::LW8213, 37},
      {27, "LW97 Panel Detected", P::LW97, 37},
      {32, "Contact Module Detected", P::Contact_1, 37},
      {41, "Halvard KLX 538 (TOVA) Panel Detected", P::Halvard_KLX_538, 37},
      {42, "YE572 Panel Detected", P::Halvard_KLX_538, 37},
      {48, "Tarrant All-In-One Panel Detected", P::Tarrant_AllInOne, 21},
      {64, "TQ7310 Panel Detected", P::TQ_7310, 37},
      {65, "TQ7362 Panel Detected", P::TQ_7362, 37},
      {128, "VZUSB Key Detected", P::VZUSB_1, 21},
  };
  for (const TEntry& e : table) {
    if (e.Id != init[4]) continue;
    DebugWrite(e.Text);
    ProductType = e.Type;
    FExpectedLength = (e.Length == 21 && direct && e.Id != 16) ? 37 : e.Length;
    return true;
  }
  DebugWrite("** ERROR: Unknown Product ID, Will hangup");
  return false;
}

bool TQuillon::FindAccountWithPanelID(uint16_t panelID, TFoundAccountRecord& found) {
  try {
    if (WaitForCallBack) {
      WaitForCallBack = false;
      IncomingCall = false;
    }
    if (IncomingCall) {
      DebugWrite("TQuillon.FindAccountWithPanelID: IncomingCall Is True");
      const TFoundAccountRecord* match = nullptr;
      if (FAccountList) {
        for (const TFoundAccountRecord& entry : *FAccountList) {
          if (entry.PanelID() != panelID) continue;
          if (AutomaticMode()) {
            DebugWriteFmt("* AutomaticMode ON, FilePNI: %d, DetectedPNI: %d", entry.ProductNo(), Detected_Prd_No_Int);
            const TProductType entryType = ProductCodeToFamily(entry.ProductNo());
            if (entryType != ProductType) {
              DebugWriteFmt("* AutomaticMode ON, FilePNI: %d, DetectedPNI: %d, ProductType: %d <> %d",
                            entry.ProductNo(), Detected_Prd_No_Int, int(entryType), int(ProductType));
              continue;
            }
          }
          match = &entry;
          break;
        }
      }
      if (match) {
        DebugWriteFmt("FOUND: FindAccountWithPanelID, PID: %0.4x, Current: %0.4x, AccountNo: %s, accNoInt: %d, "
                      "PrdNoInt: %d",
                      int(panelID), int(match->PanelID()), match->AccountName(), match->AccountNo(),
                      match->ProductNo());
        found = *match;
        PostOwnerMessageProcess(WM_QuillonFoundAccount, platform::WPARAM(match->AccountNo()), Detected_Prd_No_Int);
        DebugWrite("* Account FOUND");
        DebugWriteFmt("* PID = %0.4x", int(panelID));
        DebugWriteFmt("* Current = %0.4x", int(match->PanelID()));
        return true;
      }
      PostOwnerMessageProcess(WM_QuillonFoundAccount, 0, 0);
      DebugWrite("*Account NOT FOUND");
      DebugWriteFmt("* PID = %0.4x", int(panelID));
      return false;
    }
    // The PC started the session: the record is built from the account record.
    static const TAccountRecord empty{};
    const TAccountRecord& account = FAccountRecord ? *FAccountRecord : empty;
    if (!FAccountRecord) DebugWrite("TQuillon.FindAccountWithPanelID: WARNING: no account record, using an empty one");
    TFoundAccountRecord r;
    std::string idText = account.PanelIDText();
    std::string pcText = account.PCPasswordText();
    r.SetPanelID(HexToWord(idText));
    r.SetPCPassword(HexToWord(pcText));
    if (IsFourCharCodeFamily(ProductType)) {
      if (account.ProductNo() == 0 && r.PanelID() == 0 && r.PCPassword() == 0) {
        idText = pcText = "    ";
        PostOwnerMessageProcess(WM_Quillon_Msg, 120, 0);
      }
      r.SetPanelID(HexCodeToWord(idText));
      r.SetPCPassword(HexCodeToWord(pcText));
    }
    r.SetAccountName(account.Name());
    r.SetModemSpeedCode(account.ModemSpeedCode());
    r.SetText32(account.Text717());
    r.SetProductNo(account.ProductNo());
    r.SetAccountNo(account.AccountNo());
    found = r;
    return true;
  } catch (const std::exception& e) {
    LogException("TQuillon.FindAccountWithPanelID", e);
    return false;
  }
}

void TQuillon::ProcessPanelIncomingBytes(const uint8_t* buffer, int32_t count) {
  const bool direct = IsDirectPortCommunication();
  int expectedNibble = -1;
  bool keepOn = true;
  for (int32_t i = 0; i < count && keepOn; ++i) {
    keepOn = WaitingForPanelBytes;
    if (!keepOn) break;
    const uint8_t b = buffer[i];
    if (expectedNibble >= 0 && HighNibble(b) != expectedNibble) continue;
    if (FQuillonPort && !FQuillonPort->Active()) continue;
    if (FirstFFDetection(b)) continue;
    if (FNbBytesReceived == 0 && b == 0xFF && !direct) continue;
    if (FNbBytesReceived == 0 && GlyphonDirectConnect && (b == 6 || b == 21))
      DebugWrite("ProcessPanelIncomingBytes: Possible Glyphon direct connect result");
    ++FNbBytesReceived;
    bool refused = false;
    if (FStep == S::WaitingForPanelConfirmation_1 && direct) {
      DebugWrite("TQuillon.ProcessPanelIncomingBytes: WaitConf, DirectPort, : " + BytesToHexText(&b, 1) +
                 ", Nb: " + std::to_string(FNbBytesReceived));
      if (FNbBytesReceived == 1) {
        if (HighNibble(b) == 1) {
          expectedNibble = -1;
        } else {
          DebugWrite("TQuillon.ProcessPanelIncomingBytes: FNbBytesReceived 1, Hinibble <> 1");
          if (b >= 0x70 && b <= 0x73) {
            DebugWrite("TQuillon.ProcessPanelIncomingBytes: FNbBytesReceived 1, TmpByte = $7x");
            F7xAnswer = true;
          } else {
            DebugWrite("TQuillon.ProcessPanelIncomingBytes: FNbBytesReceived 1, TmpByte <> $7x set DONOTPROCESS = True");
            F7xAnswer = false;
            expectedNibble = 1;
            refused = true;
          }
        }
      } else if (FNbBytesReceived == 2 && b != 0 && b != 6 && !F7xAnswer) {
        DebugWrite("TQuillon.ProcessPanelIncomingBytes: FNbBytesReceived 2, TmpByte <> $0 set DONOTPROCESS = True");
        refused = true;
      } else if (FNbBytesReceived == 37) {
        keepOn = false;
      }
    }
    if (refused) {
      FNbBytesReceived = 0;
      if (FCommunicator) FCommunicator->ResetInputBuffer();
      DebugWrite("TQuillon.ProcessPanelIncomingBytes: Do not process, " + BytesToHexText(&b, 1) +
                 ", FNbBytesReceived: " + std::to_string(FNbBytesReceived));
      continue;
    }
    try {
      if (FCommunicator) FCommunicator->ProcessPanelByte(b);
    } catch (const std::exception& e) {
      DebugWrite(std::string("TQuillon.ProcessPanelIncomingBytes: ") + e.what());
    }
    if (!keepOn && FStep == S::CapturingEventTransmission_1) keepOn = true;
    if (GlyphonDirectConnect) {
      if (FNbBytesReceived == 1 && b == 6) {
        FNbBytesReceived = 0;
        DebugWrite("ProcessPanelIncomingBytes, Glyphon, FNbBytesReceived 1->0, TmpByte = K_GLYPHON_OK");
      } else if (FNbBytesReceived == 69) {
        FNbBytesReceived = 0;
      }
    }
  }
}

}  // namespace quillon

namespace quillon {

// ---- pass-through channel ----

int32_t TQuillon::EXConfigureQuillon(const uint8_t* record) {
  if (!record) return 0;
  SetEndUserVersion(record[4] != 0);
  const size_t n = std::min<size_t>(record[5], 255);
  UserPassword.assign(reinterpret_cast<const char*>(record + 6), n);
  RegisterLogSecret(UserPassword);
  SetAutomaticMode(record[261] != 0);
  return 0;
}

bool TQuillon::AnswerAwaited(uint8_t firstByte) {
  if (FRerouteToReadProc) return true;
  TKvCommand* current = FCommunicator ? FCommunicator->CurrentCommand() : nullptr;
  if (!current) return false;
  uint8_t number = current->Command;
  if (HighNibble(number) != 0) number = HighNibble(number);
  return number == cmdEventUpload || number == HighNibble(firstByte);
}

void TQuillon::DeliverPassThroughAnswer() {
  PassThroughAnswerTimer.SetEnabled(false);
  if (FPassThroughAnswer.empty()) return;
  TKvPacket answer;
  answer.WriteBuffer(FPassThroughAnswer.data(), int32_t(FPassThroughAnswer.size()));
  answer.SetPosition(0);
  FPassThroughAnswer.clear();
  if (!FRerouteToReadProc || !FReadProc) return;
  try {
    DebugDumpBytes("[" + LogDateTimeNow() + "] FPCHANNELREADPROC", static_cast<const uint8_t*>(answer.Memory()),
                   int32_t(answer.Size()));
    FReadProc(FNumber, &answer);
    FRerouteToReadProc = false;
  } catch (const std::exception&) {
    DebugWriteDirect("quillon - exception prior to call to ReadProc");
  }
}

int32_t TQuillon::EXChannelSend(platform::TStream* stream, int32_t timeOut, uint8_t rawFrame) {
  if (!FQuillonPort || !FQuillonPort->Active()) return platform::E_FAIL;
  if (uint8_t(FStep) >= uint8_t(S::Connected_1)) {
    DebugWrite("TQuillon.EXChannelSend: Cannot execute command cause we are logged-on to panel");
    return platform::E_ACCESSDENIED;
  }
  if (!stream) return platform::E_FAIL;
  try {
    if (FIPModuleConnector) FIPModuleConnector->IgnoreIPHeader = rawFrame != 0;
    // An answer still being collected belongs to the send before.
    DeliverPassThroughAnswer();
    FRerouteToReadProc = true;
    FRerouteSentAt = platform::Now();
    FRerouteStart = platform::GetTickCount();
    FRerouteTimeout = uint32_t(timeOut > 0 ? timeOut : 1000);
    FQuillonPort->SendStream(*stream, rawFrame != 0, timeOut);
    const int64_t size = stream->Size();
    std::vector<uint8_t> zeros(size_t(std::max<int64_t>(size, 0)), 0);
    stream->SetPosition(0);
    if (!zeros.empty()) stream->WriteBuffer(zeros.data(), int64_t(zeros.size()));
    stream->SetPosition(0);
  } catch (const std::exception& e) {
    // Nothing was queued: the caller hears of it.
    LogException("TQuillon.EXChannelSend", e);
    FRerouteToReadProc = false;
    return platform::E_FAIL;
  }
  return platform::S_OK;
}

std::unique_ptr<TKvDNSLookupThread> TQuillon::NewLookup(int32_t mode, const std::string& host, int32_t port) {
  const TKvBuiltInSettings settings = KvSettings();
  auto t = std::make_unique<TKvDNSLookupThread>();
  t->Mode = mode;
  t->Host = host;
  t->Port = port;
  t->UseHttps = !settings.LookupAllowPlainHttp;
  t->CaFile = settings.LookupCaFile;
  return t;
}

void TQuillon::StopCallBackListener() {
  FRetiredListeners.erase(std::remove_if(FRetiredListeners.begin(), FRetiredListeners.end(),
                                         [](const std::unique_ptr<TKvListenConnectThread>& t) {
                                           return !t->Started() || t->Finished();
                                         }),
                          FRetiredListeners.end());
  if (!FListener) return;
  // Its thread may be the one that calls us (its handlers then find it no
  // longer current): it is freed once it has ended.
  FListener->Terminate();
  FRetiredListeners.push_back(std::move(FListener));
}

int32_t TQuillon::EXEnableIPCallback(bool enable) {
  std::lock_guard<platform::TCriticalSection> guard(FLock);
  DebugWrite(LogDateTimeNow() + "TQuillon.EXEnableIPCallback: Enable = " + (enable ? "True" : "False"));
  if (!FQuillonPort || FQuillonPort->Active()) {
    DebugWrite("TQuillon.EXEnableIPCallback: FQuillonPort Not Assigned Or Connected");
    return platform::E_FAIL;
  }
  const TKvConnectParams& p = FQuillonPort->Parameters();
  const TKvConnectType t = p.ConnectType;
  if (t != TKvConnectType::ctSocket && t != TKvConnectType::ctUDPSocket) {
    if (!enable) StopCallBackListener();
    return platform::E_FAIL;
  }
  if (!enable) {
    StopCallBackListener();
    return platform::S_OK;
  }
  if (FListener) return platform::S_OK;
  const TKvBuiltInSettings settings = KvSettings();
  TKvListenSettings ls;
  ls.BindAddress = settings.CallBackBindAddress;
  ls.Port = p.IPCallBackPort;
  ls.TimeoutMs = settings.CallBackListenMs;
  // Only the expected module gets the IP password: the address given, else
  // the one the look-up found.
  ls.ExpectedPeer = !p.IPAddress.empty() ? p.IPAddress : FLookedUpAddress;
  if (ls.ExpectedPeer.empty() && !settings.CallBackAcceptAnyPeer) {
    DebugError("TQuillon.EXEnableIPCallback: the module's address is not known, no call-back accepted", FNumber);
    return platform::E_FAIL;
  }
  try {
    FListener = std::make_unique<TKvListenConnectThread>(ls);
  } catch (const std::exception& e) {
    LogException("TQuillon.EXEnableIPCallback", e);
    return platform::E_FAIL;
  }
  if (!FListener->Listening()) {
    FListener.reset();
    return platform::E_FAIL;
  }
  FListener->OnWaiting = [this](TKvListenConnectThread& sender) {
    sender.Synchronize([this] { PostOwnerMessage(WM_IPCallBackWaiting, 1, 0); });
  };
  FListener->OnAccept = [this](TKvListenConnectThread& sender, int socket, int port, const std::string& address) {
    bool taken = false;
    sender.Synchronize([&] {
      if (FListener.get() != &sender) return;  // disabled meanwhile
      taken = true;
      OnIPCallBackAccept(socket, port, address);
    });
    if (!taken) {
      platform::TTCPBlockSocket drop;
      drop.Adopt(socket);
      drop.CloseSocket();
    }
  };
  FListener->OnTimeout = [this](TKvListenConnectThread& sender) {
    sender.Synchronize([&] {
      if (FListener.get() != &sender) return;
      DebugWrite("TQuillon.EXEnableIPCallback: no module called back in time");
      StopCallBackListener();
      PostOwnerMessage(WM_IPCallBackAccepted, 0, 0);
    });
  };
  platform::Sleep(0);
  FListener->Start();
  return platform::S_OK;
}

void TQuillon::OnIPCallBackAccept(int socket, int32_t remotePort, const std::string& remoteAddress) {
  RemoteIPAddress = remoteAddress;
  RemoteIPPort = remotePort;
  if (FQuillonPort) {
    const int old = FQuillonPort->CallbackSocket.exchange(socket);
    if (old >= 0) {
      platform::TTCPBlockSocket drop;
      drop.Adopt(old);
      drop.CloseSocket();
    }
  }
  DebugWriteFmt("FQuillonPort.CallbackSocket,%d", socket);
  StopCallBackListener();
  const TKvConnectParams* p = Params();
  const bool ok = p && ConfigureModemAndDial(FAccountRecord, FSerialNoContainer, FDateTime, p->EndUserVersion,
                                             UserPassword, FBlockChangeCounters, p->AutomaticMode,
                                             p->ModemAlreadyConfigured);
  PostOwnerMessage(WM_IPCallBackAccepted, ok ? 1 : 0, 0);
}

int32_t TQuillon::EXPanelLogoff() {
  if (FCommunicator && FCommunicator->Connected()) {
    DebugWrite("TQuillon.EXPanelLogoff: Sending Terminate Command...");
    FCommunicator->OnTerminateConnection = nullptr;
    FCommunicator->HangUp(false);
  }
  FreeRetiredCommunicators();
  return 0;
}

int32_t TQuillon::EXInetLogon() {
  if (!FIPModuleConnector) return 0;
  if (FQuillonPort) FIPModuleConnector->SetIPPassword(FQuillonPort->Parameters().IPPassword);
  FIPModuleConnector->Connect();
  return 0;
}

int32_t TQuillon::EXInetLogoff() {
  if (FIPModuleConnector) FIPModuleConnector->Disconnect();
  return 0;
}

int32_t TQuillon::EXInetSetBaudrate(uint8_t code) {
  if (FIPModuleConnector) FIPModuleConnector->SendSetBaudRate(code);
  return 0;
}

int32_t TQuillon::EXInetSetKeepAlive(uint8_t enable, uint8_t seconds, platform::TStream* stream) {
  if (!FIPModuleConnector || !stream) return platform::E_FAIL;
  try {
    return FIPModuleConnector->SendEnableKeep(enable != 0, seconds, *stream) ? platform::S_OK : platform::E_FAIL;
  } catch (const std::exception& e) {
    LogException("TQuillon.EXInetSetKeepAlive", e);
    return platform::E_FAIL;
  }
}

int32_t TQuillon::EXInetReset(const std::string& text) {
  if (!FIPModuleConnector || text.empty()) return platform::E_FAIL;
  try {
    return FIPModuleConnector->SendReset(text) ? platform::S_OK : platform::E_FAIL;
  } catch (const std::exception& e) {
    LogException("TQuillon.EXInetReset", e);
    return platform::E_FAIL;
  }
}

int32_t TQuillon::EXInetBootLoader(platform::TStream* stream) {
  if (!FIPModuleConnector || !stream) return platform::E_FAIL;
  try {
    if (!FIPModuleConnector->SendBootLoader(*stream)) return platform::E_FAIL;
    return FIPModuleConnector->BootLoaderResult;
  } catch (const std::exception& e) {
    LogException("TQuillon.EXInetBootLoader", e);
    return platform::E_FAIL;
  }
}

void TQuillon::GetIPModuleInfo(uint8_t* record24) {
  if (FIPModuleConnector && record24) FIPModuleConnector->FillIPModuleInfo(record24);
}

void TQuillon::GetIPModuleWebUserCode(std::string& code, int32_t maxLength) {
  code.clear();
  if (FIPModuleConnector)
    code = FIPModuleConnector->WebAccessCode.substr(0, size_t(std::clamp(maxLength, 0, 255)));
}

int32_t TQuillon::AnswerWebPageRequest(int32_t answer) {
  std::lock_guard<platform::TCriticalSection> guard(FLock);
  if (answer == 0) {
    if (FCommunicator) FCommunicator->SetCommunicationIsPaused(true);
    if (FIPModuleConnector) {
      FIPModuleConnector->SetMonitorWebPage(true);
      FIPModuleConnector->SendWebConnect(0);
    }
  } else if (answer == 1 || answer == 2) {
    if (FCommunicator) FCommunicator->SetCommunicationIsPaused(false);
    if (FIPModuleConnector) {
      FIPModuleConnector->SetMonitorWebPage(false);
      FIPModuleConnector->SendWebConnect(answer);
    }
  }
  return 0;
}

void TQuillon::LocateModule(void* application, int32_t busAddress, const std::string& serialNo, bool activate) {
  std::lock_guard<platform::TCriticalSection> guard(FLock);
  if (!FCommunicator) {
    DebugWrite("TQuillon.LocateModule: FQuillonCommunicator = Nil");
    return;
  }
  const TProductType t = ProductType;
  if (TKvCustomCommunicator::IsHalvardFamilyProduct(t) || TKvCustomCommunicator::IsKLXProduct(t))
    ModuleApplication = application;
  FCommunicator->LocateModule(application, busAddress, serialNo, activate);
}

void TQuillon::DirectConnectOnGlyphon(int32_t serialPort, int32_t baudRate) {
  if (!FQuillonPort) return;
  TKvConnectParams& p = FQuillonPort->Parameters();
  p.ConnectType = TKvConnectType::ctSerial;
  p.SerialPort = serialPort;
  p.BaudRate = baudRate;
  Initialize();
  FPanelInitString.fill(0);
  FInitBuffer.fill(0);
  FNbBytesReceived = 0;
  GlyphonDirectConnect = true;
  PrepareAndOpenComPort(true);
  std::vector<uint8_t> frame(37, 0);
  frame[0] = 0x72;
  frame[36] = ComputeCheckSum(frame.data(), true, 37);
  FQuillonPort->SendBytes(frame.data(), 37, 2000);
  GlyphonDirectConnectTimer.SetEnabled(false);
  GlyphonDirectConnectTimer.SetInterval(2000);
  GlyphonDirectConnectTimer.OnTimer = [this](platform::TTimer*) {
    GlyphonDirectConnectTimer.SetEnabled(false);
    HangUp();
    PostOwnerMessageProcess(WM_GlyphonDirectConnectFailed, 0, 0);
  };
  GlyphonDirectConnectTimer.SetEnabled(true);
  WaitingForPanelBytes = true;
  SetCommunicationStep(S::Connected_1);
}

// ---- look-ups and SMS ----

void TQuillon::LocateIPModules() {
  if (FBroadcastRunning || !FQuillonPort) return;
  const TKvConnectParams& p = FQuillonPort->Parameters();
  if (FBroadcast) FBroadcast.reset();  // the last one has ended
  FBroadcastRunning = true;
  try {
    FBroadcast = std::make_unique<TKvBroadcastThread>();
    FBroadcast->Address = p.IPBroadCastAddress;
    FBroadcast->Port = std::to_string(p.IPBroadCastPort);
    FBroadcast->Probe = p.IPBroadCastString;
    FBroadcast->OnTerminate = [this](platform::TThread*) { OnBroadcastThreadTerminate(); };
    FBroadcast->Start();
  } catch (const std::exception& e) {
    LogException("TQuillon.LocateIPModules", e);
    FBroadcast.reset();
    FBroadcastRunning = false;
    PostOwnerMessage(WM_IPModuleLocateCompleted, 0, 0);
  }
}

void TQuillon::OnBroadcastThreadTerminate() {
  if (!FBroadcast) return;
  {
    std::lock_guard<platform::TCriticalSection> guard(FLock);
    FLocatedModules.SetText(FBroadcast->ResultString());
    for (int i = FLocatedModules.Count() - 1; i >= 0; --i)
      if (platform::Trim(FLocatedModules[i]).empty()) FLocatedModules.Delete(i);
  }
  PostOwnerMessage(WM_IPModuleLocateCompleted, FLocatedModules.Count() > 0 ? 1 : 0, 0);
  FBroadcastRunning = false;
}

platform::TStringList* TQuillon::LocateIPModulesResults() {
  std::lock_guard<platform::TCriticalSection> guard(FLock);
  return &FLocatedModules;
}

bool TQuillon::LocateIPModuleFromDNS(platform::TStringList& lines) {
  std::lock_guard<platform::TCriticalSection> guard(FLock);
  if (!FQuillonPort) return false;
  SetConnectionParams(lines);
  TKvConnectParams& p = FQuillonPort->Parameters();
  OwnerHandle = platform::HWND(p.ReferenceHandle);
  std::unique_ptr<TKvDNSLookupThread> lookup = NewLookup(0, p.DNSServer, p.DNSPort);
  lookup->SiteName = p.DNSUserName;
  PostOwnerMessage(WM_ConnectionStatus, 0, 0);
  lookup->Start();
  while (!lookup->Finished()) {
    platform::ProcessMessages();
    platform::TWaitable* objects[] = {&lookup->Handle()};
    platform::MsgWaitForMultipleObjects(1, objects, false, 50, platform::QS_ALLINPUT);
  }
  lookup->WaitFor();
  if (lookup->Found && lookup->ErrorCode == 0) {
    p.IPAddress = lookup->Address;
    p.IPPort = lookup->ResultPort;
    FLookedUpAddress = lookup->Address;
    p.SaveToParamStrings();
    lines.Clear();
    lines.AddStrings(p.ParamStrings());
    PostOwnerMessage(WM_IPModuleLocateDNSCompleted, 0, 0);
    PostOwnerMessage(WM_ConnectionStatus, 1, 0);
    return true;
  }
  SerialCommunicationProblem(32, 0);
  return false;
}

bool TQuillon::LocatePrivateIPAddressFromDNS(const std::string& server, const std::string& path, int32_t port) {
  if (FPrivateLookupRunning) return false;
  FPrivateLookup.reset();  // the last one has ended
  FPrivateLookupRunning = true;
  try {
    FPrivateLookup = NewLookup(1, server, port);
    FPrivateLookup->Path = path;
    FPrivateLookup->OnTerminate = [this](platform::TThread*) { OnPrivateIPAddressLookupTerminate(); };
    FPrivateLookup->Start();
  } catch (const std::exception& e) {
    LogException("TQuillon.LocatePrivateIPAddressFromDNS", e);
    FPrivateLookup.reset();
    FPrivateLookupRunning = false;
    PostOwnerMessage(WM_PrivateIPAddressLookupCompleted, 0, 0);
    return false;
  }
  return true;
}

void TQuillon::OnPrivateIPAddressLookupTerminate() {
  if (!FPrivateLookup) return;
  if (FPrivateLookup->Found) {
    PrivateIPAddress = FPrivateLookup->Address;
    PrivateIPPort = FQuillonPort ? uint16_t(FQuillonPort->Parameters().IPPort) : 0;
    PostOwnerMessage(WM_PrivateIPAddressLookupCompleted, 1, 0);
  } else {
    PostOwnerMessage(WM_PrivateIPAddressLookupCompleted, 0, 0);
  }
  FPrivateLookupRunning = false;
}

int32_t TQuillon::SendSMS(const std::string& message, const std::string& phone) {
  if (!MainApplication) return 0;
  try {
    FGPRSModem.reset();
    std::string host = KvHostFolder();
    if (host.empty()) host = platform::ProgramFolder();
    const std::string settings = ConnectionSettingsFileName(host);
    FGPRSModem = std::make_unique<TGPRS_Modem>(settings);
    FGPRSModem->SetSettingsPath(settings);
    // The modem is freed once its last event has returned.
    const auto done = [this](TGPRS_Modem& modem, platform::WPARAM result) {
      PostOwnerMessage(WM_SMSSendResult, result, 0);
      if (FGPRSModem.get() == &modem) FGPRSModem.reset();
    };
    FGPRSModem->OnSMSSent = [done](TGPRS_Modem& m) { done(m, 0); };
    FGPRSModem->OnError = [done](TGPRS_Modem& m) { done(m, 1); };
    FGPRSModem->SendSMS(phone, message);
  } catch (const std::exception& e) {
    LogException("TQuillon.SendSMS", e);
    FGPRSModem.reset();
    // A message that cannot even start is reported as failed.
    PostOwnerMessage(WM_SMSSendResult, 1, 0);
  }
  return 0;
}

}  // namespace quillon
