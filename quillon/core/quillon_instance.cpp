#include "quillon/core/quillon_instance.h"

#include <exception>
#include <mutex>

#include "platform/messages.h"
#include "platform/sysutils.h"
#include "quillon/core/kv_debug.h"
#include "quillon/core/kv_messages.h"
#include "quillon/core/kv_utils.h"

namespace quillon {

namespace {

constexpr int PostPlain = 0;
constexpr int PostHandle = 1;
constexpr int PostProcess = 2;

void LogException(const std::string& where, const std::exception& e) {
  DebugWrite(where + ": ** EXCEPTION: " + e.what());
}

// A parameter line fit for the log: secrets and the TURN address masked.
std::string MaskedLine(const std::string& line) {
  const size_t eq = line.find('=');
  if (eq == std::string::npos) return line;
  const std::string name = line.substr(0, eq);
  const bool secret = IsSecretName(name) || platform::SameText(name, "TurnServerAddr") ||
                      platform::SameText(name, "TurnXORAddress");
  return secret && eq + 1 < line.size() ? name + "=****" : line;
}

}  // namespace

TQuillon::TQuillon(int32_t number) : FNumber(number), FQuillonPort(std::make_unique<TKvManagerThread>(this)) {
  TKvManagerThread& port = *FQuillonPort;
  port.OnTriggerAvail = [this](TKvManagerThread&, TKvPacket* p) { OnQuillonPortTriggerAvail(p); };
  port.OnDisconnect = [this](TKvManagerThread&) {
    ConnectDisconnectWatchDogTimer.SetEnabled(false);
    HangUpPhase3();
  };
  port.OnCancelled = [this](TKvManagerThread&) { HangUpPhase3(); };
  port.OnErrorOccured = [this](TKvManagerThread&, int32_t code) { SerialCommunicationProblem(48, code); };
  port.OnPortClosed = [this](TKvManagerThread&) { PostOwnerMessage(WM_HangUp, 0, 0); };
  port.OnPostMessage = [this](platform::UINT m, platform::WPARAM w, platform::LPARAM l) { PostOwnerMessage(m, w, l); };
  DirectConnectTimer.SetEnabled(false);
  DirectConnectTimer.OnTimer = [this](platform::TTimer*) { OnDirectConnectTimeout(); };
  ConnectDisconnectWatchDogTimer.SetEnabled(false);
  ConnectDisconnectWatchDogTimer.SetInterval(HangUpWatchdogMs);
  ConnectDisconnectWatchDogTimer.OnTimer = [this](platform::TTimer*) {
    HangUpPhase3();
    ConnectDisconnectWatchDogTimer.SetEnabled(false);
  };
  SetCommunicationStep(TCommunicationSteps::OffLine_1);
}

TQuillon::~TQuillon() {
  DirectConnectTimer.SetEnabled(false);
  ConnectDisconnectWatchDogTimer.SetEnabled(false);
  FCommunicator.reset();
  if (FQuillonPort) {
    try {
      FQuillonPort->SetActive(false);
    } catch (const std::exception& e) {
      LogException("TQuillon.Destroy", e);
    }
  }
  FQuillonPort.reset();
  PostOwnerMessage(WM_QuillonDestroyed, 0, 0);
}

// ---- step ----

void TQuillon::PutCommunicationStep(TCommunicationSteps step) {
  FStep = step;
  DebugWrite("TQuillon.PutCommunicationStep: " + std::string(CommunicationStepToText(step).str()));
}

void TQuillon::SetCommunicationStep(TCommunicationSteps step) {
  using S = TCommunicationSteps;
  switch (step) {
    case S::WaitingForCallBack_1: WaitForCallBack = true; return;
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
    DebugWrite("TQuillon.PostOwnerMessage: WARNING: no owner window, dropped " + MessageName(message));
    return;
  }
  platform::PostMessage(OwnerHandle, message, wParam, lParam);
  if (mode == PostHandle) platform::HandleMessage();
  if (mode == PostProcess) platform::ProcessMessages();
}

void TQuillon::PostOwnerMessage(platform::UINT m, platform::WPARAM w, platform::LPARAM l) { Post(m, w, l, PostPlain); }
void TQuillon::PostOwnerMessageHandle(platform::UINT m, platform::WPARAM w, platform::LPARAM l) {
  Post(m, w, l, PostHandle);
}
void TQuillon::PostOwnerMessageProcess(platform::UINT m, platform::WPARAM w, platform::LPARAM l) {
  Post(m, w, l, PostProcess);
}

// ---- parameters ----

void TQuillon::SetConnectionParams(const platform::TStringList& lines) {
  std::lock_guard<platform::TCriticalSection> guard(FLock);
  if (!FQuillonPort) {
    DebugWrite("TQuillon.SetConnectionParams: FQuillonPort not assigned: ** EXCEPTION: no manager thread");
    return;
  }
  OwnerHandle = 0;
  try {
    FQuillonPort->Parameters().SetParamStrings(lines);
    OwnerHandle = platform::HWND(FQuillonPort->Parameters().ReferenceHandle);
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

void TQuillon::SetAutomaticMode(bool value) {
  DebugWrite(std::string("TQuillon.SetAutomaticMode (") + (value ? "True" : "False") + ")");
  if (FQuillonPort && FStep == TCommunicationSteps::OffLine_1) FQuillonPort->Parameters().AutomaticMode = value;
}

// ---- session road ----

bool TQuillon::PrepareAndOpenComPort() {
  if (!FQuillonPort) return false;
  if (!FQuillonPort->Active()) FQuillonPort->SetActive(true);
  WaitWithMessages(10);
  return FQuillonPort->Active();
}

bool TQuillon::ConfigureModemAndDial(bool endUserVersion, const std::string& userPassword, bool automaticMode) {
  if (FStep != TCommunicationSteps::OffLine_1) {
    DebugWrite("TQuillon.ConfigureModemAndDial: CommunicationStep Is Not Offline, Canceled");
    return false;
  }
  try {
    FCommunicator.reset();
  } catch (const std::exception& e) {
    LogException("TQuillon.ConfigureModemAndDial: FreeAndNilEx(FQuillonCommunicator)", e);
  }
  EndUserVersion = endUserVersion;
  if (FQuillonPort) {
    FQuillonPort->Parameters().EndUserVersion = endUserVersion;
    FQuillonPort->Parameters().UserPassword = userPassword;
  }
  RegisterLogSecret(userPassword);
  FDirectConnectNbTriesCounter = 0;
  if (!PrepareAndOpenComPort()) {
    SerialCommunicationProblem(FQuillonPort && FQuillonPort->IsSocket() ? 48 : 0, 0);
    return false;
  }
  SetAutomaticMode(automaticMode);
  return Dial();
}

bool TQuillon::Connect() {
  std::lock_guard<platform::TCriticalSection> guard(FLock);
  if (!FQuillonPort) {
    DebugWrite("TQuillon.Connect: FQuillonPort is not initialized");
    return false;
  }
  if (FQuillonPort->Active()) {
    DebugWrite("TQuillon.Connect: Port is already connected, canceled");
    return false;
  }
  const TKvConnectParams& p = FQuillonPort->Parameters();
  return ConfigureModemAndDial(p.EndUserVersion, p.UserPassword.substr(0, 255), p.AutomaticMode);
}

bool TQuillon::Dial() {
  try {
    const bool hasPassword = FQuillonPort && !FQuillonPort->Parameters().UserPassword.empty();
    DebugWrite(std::string("TQuillon.Dial, EndUserVersion = ") + (EndUserVersion ? "True" : "False") +
               ", UserPassword = " + (hasPassword ? "****" : ""));
    WaitingForPanelBytes = false;
    FInitBuffer.clear();
    switch (FQuillonPort->Parameters().ConnectType) {
      case TKvConnectType::ctSerial: EXPanelLogon(true); return true;
      default:
        DebugWrite("TQuillon.Dial: this connect type is not handled by the instance yet");
        return false;
    }
  } catch (const std::exception& e) {
    LogException("TQuillon.Dial", e);
    return false;
  }
}

void TQuillon::EXPanelLogon(bool wakeUp) {
  if (!FQuillonPort) return;
  if (wakeUp) {
    auto packet = std::make_unique<TKvPacket>();
    const std::vector<uint8_t> ff(37, 0xFF);
    packet->WriteBuffer(ff.data(), 37);
    packet->SetPosition(0);
    packet->DelayAfter = 1000;
    FQuillonPort->SendCommand(std::move(packet));
  }
  std::vector<uint8_t> frame(37, 0);
  frame[0] = 0x5F;
  frame[1] = 0x20;
  frame[36] = ComputeCheckSum(frame.data(), true, 37);
  FInitBuffer.clear();
  CanReadInputBuffer = true;
  ReadyToProcessInputBuffer = true;
  WaitingForPanelBytes = true;
  FQuillonPort->SendBytes(frame.data(), 37, 2000);
  SetCommunicationStep(TCommunicationSteps::Connected_1);
  SetDirectConnectTimeoutTimer(true);
}

void TQuillon::SetDirectConnectTimeoutTimer(bool enable) {
  const int32_t delay = FQuillonPort ? FQuillonPort->Parameters().PanelFailedCmdDelay : 10000;
  DebugWrite(platform::Format("TQuillon.SetDirectConnectTimeoutTimer(%s, %d ms)",
                              platform::BoolToStr(enable, true), delay));
  DirectConnectTimer.SetEnabled(false);
  DirectConnectTimer.SetInterval(uint32_t(delay > 0 ? delay : 1));
  if (enable) DirectConnectTimer.SetEnabled(true);
}

void TQuillon::OnDirectConnectTimeout() {
  DirectConnectTimer.SetEnabled(false);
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
    SerialCommunicationProblem(0, 0);
    return;
  }
  if (p.ConnectType == TKvConnectType::ctSocket || p.ConnectType == TKvConnectType::ctUDPSocket) {
    DebugWrite("TQuillon.OnDirectConnectTimeout: SOCKET FAILED, HANGING-UP");
    SerialCommunicationProblem(0, 0);
    return;
  }
  if (FDirectConnectNbTriesCounter >= p.DirectConnectNbTries) {
    DebugWrite("TQuillon.OnDirectConnectTimeout: Posting error messages to main");
    SerialCommunicationProblem(0, 0);
    return;
  }
  ChangeDirectConnectSetings();
  EXPanelLogon(true);
}

void TQuillon::ChangeDirectConnectSetings() {
  if (FQuillonPort) {
    const int32_t old = FQuillonPort->Parameters().BaudRate;
    int32_t next;
    switch (old) {
      case 9600: next = 19200; break;
      case 19200: next = 38400; break;
      case 38400: next = 57600; break;
      default: next = 9600; break;  // 57600 and any rate outside the cycle
    }
    FQuillonPort->SetBaudRate(next);
    DebugWrite(platform::Format("TQuillon.ChangeDirectConnectSetings: BaudRate changed from %d To %d", old, next));
  }
  CanReadInputBuffer = true;
  ReadyToProcessInputBuffer = true;
  SetCommunicationStep(TCommunicationSteps::OffLine_1);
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
  if (!FQuillonPort) {
    DebugWrite("TQuillon.HangUp: WARNING: FQuillonPort Not Assigned");
    return true;
  }
  if (FHangupRequested) {
    DebugWrite("TQuillon.HangUp: Already processing hangup");
    return true;
  }
  FHangupRequested = true;
  try {
    DirectConnectTimer.SetEnabled(false);
    if (FCommunicator && FQuillonPort->Active()) {
      ConnectDisconnectWatchDogTimer.SetEnabled(false);
      ConnectDisconnectWatchDogTimer.SetEnabled(true);
      SetCommunicationStep(TCommunicationSteps::OffLine_1);
      PostOwnerMessage(WM_PanelHangUpReceived, 0, 0);
      FCommunicator->HangUp(true);
    } else {
      DebugWrite("TQuillon.HangUp: Panel not identified yet, such as when dialing");
      PostOwnerMessageHandle(WM_PanelHangUpReceived, 0, 0);
    }
  } catch (const std::exception& e) {
    LogException("TQuillon.HangUp", e);
  }
  FHangupRequested = false;
  return true;
}

void TQuillon::HangUpPhase3() {
  ConnectDisconnectWatchDogTimer.SetEnabled(false);
  DirectConnectTimer.SetEnabled(false);
  WaitForCallBack = false;
  FHangupRequested = false;
  PutCommunicationStep(TCommunicationSteps::OffLine_1);
  if (FQuillonPort) FQuillonPort->SetDisconnecting(true);
  WaitingForPanelBytes = false;
  if (PanelInfoValid) FCommunicator.reset();
}

void TQuillon::OnTerminateConnection() {
  // Serial connections end here; the modem and IP-module connectors are
  // not part of this instance yet, so every type ends the same way.
  HangUpPhase3();
}

TKvCustomCommunicator* TQuillon::CreateCommunicator(std::unique_ptr<TKvCustomCommunicator> communicator) {
  std::lock_guard<platform::TCriticalSection> guard(FLock);
  try {
    FCommunicator.reset();
    FCommunicator = std::move(communicator);
    if (FCommunicator) {
      DirectConnectTimer.SetEnabled(false);
      FCommunicator->OnConnectedToPanel = [this](TKvCustomCommunicator&) { PostOwnerMessage(WM_ConnectionStatus, 5, 0); };
      FCommunicator->OnTerminateConnection = [this](TKvCustomCommunicator&) { OnTerminateConnection(); };
    }
  } catch (const std::exception& e) {
    LogException("TQuillon.CreateCommunicator", e);
  }
  return FCommunicator.get();
}

void TQuillon::OnQuillonPortTriggerAvail(TKvPacket* packet) {
  if (!packet || packet->Size() <= 0) return;
  const uint8_t* bytes = static_cast<const uint8_t*>(packet->Memory());
  const int64_t n = packet->Size();
  if (FCommunicator) {
    for (int64_t i = 0; i < n; ++i) FCommunicator->ProcessPanelByte(bytes[i]);
    return;
  }
  if (!CanReadInputBuffer) return;
  for (int64_t i = 0; i < n && int32_t(FInitBuffer.size()) < InitStringSize; ++i) FInitBuffer.push_back(bytes[i]);
  if (int32_t(FInitBuffer.size()) < InitStringSize) return;
  DirectConnectTimer.SetEnabled(false);
  WaitingForPanelBytes = false;
  const std::vector<uint8_t> init = FInitBuffer;
  FInitBuffer.clear();
  if (OnInitString) OnInitString(*this, init);
}

}  // namespace quillon
