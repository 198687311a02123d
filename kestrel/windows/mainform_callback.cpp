// The main window's GPRS call-back, module-list, COM-port, audio-version
// and sound-recorder parts.
#include <cstring>

#include "kestrel/core/callback.h"
#include "kestrel/core/failuretext.h"
#include "kestrel/core/messages.h"
#include "kestrel/windows/addproductform.h"
#include "kestrel/windows/audioversionform.h"
#include "kestrel/windows/callbackforms.h"
#include "kestrel/core/multiupdatemng.h"
#include "kestrel/windows/mainform.h"
#include "kestrel/windows/multiserialpage.h"
#include "kestrel/windows/place.h"
#include "platform/datetime.h"
#include "platform/debug.h"
#include "platform/files.h"
#include "platform/gui/dialogs.h"
#include "platform/inifiles.h"
#include "platform/process.h"
#include "platform/sysutils.h"
#include "platform/text.h"

namespace kestrel {

using namespace platform::gui;
using quillon::TKvKeepAliveType;
using quillon::TKvModuleType;

namespace {

// The window the pass-through channel's bytes go to (the library's callback
// carries no context).
TKestrelForm* GPassThroughForm = nullptr;

void GPRSDataCallback(uint8_t, platform::TStream* packet) {
  if (GPassThroughForm) GPassThroughForm->PassThroughDataReceived(packet);
}

void Trace(const std::string& text) {
  platform::OutputDebugString("[" + platform::FormatDateTime("yyyy-mm-dd hh:nn:ss", platform::Now()) + "] " + text);
}

constexpr uint32_t kBoxOnTop = MB_TOPMOST | MB_SYSTEMMODAL;

// The recorder's program on this system (no ".exe").
constexpr const char* kRecorderProgram = "CorvaneSoundRecorder";

}  // namespace

TKestrelForm::TPassThroughRoute::~TPassThroughRoute() {
  if (Form && GPassThroughForm == Form) GPassThroughForm = nullptr;
}

void TKestrelForm::WireCallBack() {
  FPassThroughRoute.Form = this;
  JoinCallBackHooks();
  if (!FConfig->FileName().empty() && platform::FileExists(FConfig->FileName())) {
    try {
      platform::TMemIniFile ini(FConfig->FileName());
      PublicAddressSettings = ReadPublicAddressSettings(ini);
    } catch (const std::exception&) {
    }
  }
  FAddressQuery = std::make_unique<TPublicAddressQuery>(
      [this](bool found, const std::string& address) { LookupIPAddressCompleted(found, address); });

  btnSearchIP = PlaceButton(this, TabInternet, "Locate", 580, 74, 70, 22);
  btnSearchIP->OnClick = [this](TObject*) { btnSearchIPClick(); };
  // Left of "Exit", before it in the tab order.
  btnVoiceID = PlaceButton(this, pnlTransfer, "Voice ID", FButtonExit->Left() - 6 - 90, FButtonExit->Top(), 90, 27);
  btnVoiceID->SetAnchors(akTop | akRight);
  btnVoiceID->SetTabOrder(FButtonExit->TabOrder());
  btnVoiceID->OnClick = [this](TObject*) { btnVoiceIDClick(); };

  if (FQuillon) {
    FQuillon->OnLookupIPAddressCompleted = [this](TQuillonReference*, platform::TMessage& msg) {
      if (msg.WParam == 1) {
        int32_t port = 0;
        LookupIPAddressCompleted(true, FQuillon->GetPrivateIPAddress(255, port));
      } else if (msg.WParam == 0) {
        LookupIPAddressCompleted(false, std::string());
      } else {
        Screen()->SetCursor(FSavedCursor);
      }
    };
    FQuillon->OnLookupIPCallBackWaiting = [this](TQuillonReference*, platform::TMessage&) {
      OnLookupIPCallBackWaiting();
    };
    FQuillon->OnSerialConnectorProblem = [this](TQuillonReference* sender, platform::TMessage& msg) {
      OnSerialConnectorProblem(sender ? sender->Handle() : 0, int32_t(msg.WParam));
    };
    FQuillon->OnConnectionStatus = [this](TQuillonReference*, TConnectionStateValues status) {
      OnConnectionStatus(status);
    };
  }
  if (FUM) {
    FUM->OnPublicIPAddressRetrieved = [this](const std::string& address) { OnPublicIPAddressRetrieved(address); };
    FUM->OnProgWaitForCallBack = [this] { OnProgWaitForCallBack(); };
    FUM->OnModuleListRetreivalStopped = [this] { OnModuleListRetreivalStopped(); };
    FUM->OnModuleListRetreivalContinue = [this](bool& cancelled) { OnModuleListRetreivalContinue(cancelled); };
    FUM->OnSocketClosed = [this] { OnSocketClosed(); };
    FUM->OnOpenSerialPort = [this](const ostrel::TOpenComPort& port) { OnOpenSerialPort(port); };
    FUM->OnAudioVersion = [this](ostrel::TAudioLayoutList& list, bool& cancelled) { OnAudioVersion(list, cancelled); };
    FUM->OnIPModuleLocateCompleted = [this](const platform::TMessage&) {
      if (FLocateDialog && FUM) FLocateDialog->IPModuleLocateCompleted(platform::Utf16ToCp1252(FUM->LocateIPModuleList));
    };
  }
}

TModalResult TKestrelForm::ShowModalDialog(TForm& form) {
  return ShowDialogModal ? ShowDialogModal(form) : form.ShowModal();
}

TLocalIPForm* TKestrelForm::LocalIPForm() {
  if (!FLocalIPForm) FLocalIPForm = new TLocalIPForm(this);
  return FLocalIPForm;
}

TOpenComPortForm* TKestrelForm::OpenComPortForm() {
  if (!FOpenComPortForm) FOpenComPortForm = new TOpenComPortForm(this);
  return FOpenComPortForm;
}

// ---- the public address and the call-back ----

void TKestrelForm::btnSearchGPRSClick() {
  FSavedCursor = Screen()->Cursor();
  Screen()->SetCursor(crHourGlass);
  if (!FQuillon || !FQuillon->Loaded()) {
    LookupIPAddressCompleted(false, std::string());
    return;
  }
  TKvConnectParams& p = FQuillon->KvConnectParams();
  p.IPCallBack = true;
  p.ConnectType = TKvConnectType::ctSocket;
  p.ModuleType = TKvModuleType::mtVRG730;
  p.KeepAliveType = TKvKeepAliveType::kaNK730;
  p.IPCmdTimeout = 45000;
  bool secure = false;
  std::string host, page;
  int32_t port = 0;
  try {
    FQuillon->SetConnectionParams(edGPRSSoftPwd->Text());
  } catch (const std::exception&) {
    LookupIPAddressCompleted(false, std::string());
    return;
  }
  // https is asked with the certificate checked; plain http with the look-up
  // service's plain request, whose answer names the public address alone.
  if (!PublicAddressSettings.Split(secure, host, page, port) || !FAddressQuery->Start(PublicAddressSettings))
    LookupIPAddressCompleted(false, std::string());
}

void TKestrelForm::LookupIPAddressCompleted(bool found, const std::string& address) {
  Screen()->SetCursor(FSavedCursor);
  if (!found || !IsDottedAddress(address)) {
    MessageBox(Handle(), kNoPublicAddressText, "Error", MB_ICONERROR | MB_OK | kBoxOnTop);
    return;
  }
  // Where the module calls back is decided by this address: the user sees
  // it before the module is told.
  if (MessageBox(Handle(), platform::Format(kConfirmPublicAddressText, address.c_str()), "Confirm",
                 MB_ICONQUESTION | MB_YESNO | kBoxOnTop) != IDYES) {
    if (FQuillon) FQuillon->KvConnectParams().IPCallBack = false;
    return;
  }
  PublicAddress = address;
  const int32_t callBackPort = platform::StrToIntDef(edGPRSCallBack->Text(), 0);
  TLocalIPForm* dialog = LocalIPForm();
  dialog->SetAddress(PublicAddress);
  dialog->SetPort(callBackPort);
  dialog->SetSMSText(edGPRSSoftPwd->Text());
  dialog->WaitingMode = !rbGPRSIPAdress->Checked();
  TKvConnectParams& p = FQuillon->KvConnectParams();
  if (rbGPRSIPAdress->Checked()) {
    if (dialog->Visible()) dialog->Hide();  // a wait still shown from before
    ShowModalDialog(*dialog);
    p.IPCallBack = false;
    FQuillon->SetConnectionParams(edGPRSSoftPwd->Text());
    return;
  }
  TIPEntry* module = IPControl ? IPControl->CurrentEntry() : nullptr;
  const bool moduleKnown = module && module->Address() != 0 && IPControl->IsValid(module->FullText());
  if (!moduleKnown) {
    // No listener would take the call: say so rather than wait for nothing.
    p.IPCallBack = false;
    MessageBox(Handle(), kModuleAddressNeededText, "Error", MB_ICONERROR | MB_OK | kBoxOnTop);
    return;
  }
  dialog->NotifyWindow = Handle();
  dialog->SetHideSMS(CallBackDirect);
  dialog->Show();
  p.IPCallBackPort = uint16_t(callBackPort);
  p.ManualConnectionSequence = true;
  FQuillon->EndUserVersion = false;
  p.IPEncrypted = true;
  p.IPPassword = edGPRSSoftPwd->Text();
  p.PollPanel = 2;
  // The binding takes a call-back only from the module it expects.
  p.IPAddress = module->AddressText();
  FQuillon->SetConnectionParams(edGPRSSoftPwd->Text());
  FQuillon->EXChannelSetReadProc(&GPRSDataCallback);
  GPassThroughForm = this;
  FQuillon->EnableIPCallBack();
  if (CallBackDirect && FUM) {
    TComParameters& c = FUM->ComParameters();
    c.CallbackAddress.SetText(PublicAddress);
    c.CallbackPort = callBackPort;
    c.SocketAddress.SetAddress(module->Address());
    c.SocketPort = uint32_t(module->Value(4));
    c.Medium = ostrel::mdNetworkListener;
    FUM->InitAutomaticGPRSCallback(&c);
    c.Medium = ostrel::mdGPRSHost;
    FConnectionKind = ostrel::mdGPRSHost;
  }
}

void TKestrelForm::OnLookupIPCallBackWaiting() {
  if (!WaitingForModuleCallBack) LocalIPForm()->SetMessage(kWaitingForCallBackText);
}

void TKestrelForm::OnPublicIPAddressRetrieved(const std::string& address) {
  if (address.empty() || !IsDottedAddress(address)) return;
  const int32_t callBackPort = platform::StrToIntDef(edGPRSCallBack->Text(), 0);
  TLocalIPForm* dialog = LocalIPForm();
  dialog->SetAddress(address);
  dialog->SetPort(callBackPort);
  dialog->SetSMSText(edGPRSSoftPwd->Text());
  dialog->WaitingMode = true;
  dialog->ClearMessageOnShow = false;
  dialog->NotifyWindow = Handle();
  if (FUM) {
    TComParameters& c = FUM->ComParameters();
    c.CallbackAddress.SetText(address);
    c.CallbackPort = callBackPort;
  }
  dialog->SetMessage(kWaitingForCallBackText);
  dialog->Show();
}

void TKestrelForm::OnProgWaitForCallBack() {
  Trace("TKestrelForm.OnProgWaitForCallBack begin, before FUM.CloseSocket");
  WaitingForModuleCallBack = true;
  if (FUM) FUM->CloseSocket();
  Trace("TKestrelForm.OnProgWaitForCallBack begin, after FUM.CloseSocket, before FGen.EnableIPCallBack");
  if (FQuillon) FQuillon->EnableIPCallBack();
  Trace("TKestrelForm.OnProgWaitForCallBack begin, after FGen.EnableIPCallBack");
}

void TKestrelForm::PassThroughDataReceived(platform::TStream* data) {
  if (!FUM || !data) return;
  ++PassThroughPackets;
  FUM->QuillonPassingDataReceived(data);
}

void TKestrelForm::OnSerialConnectorProblem(platform::HWND sender, int32_t problem) {
  const std::optional<uint8_t> failure = ConnectorProblemFailure(problem);
  if (!failure) return;
  TUpdateManager* manager = SlotManagerOf ? SlotManagerOf(sender) : nullptr;
  if (!manager) manager = FUM.get();
  if (manager) manager->Fail(*failure, nullptr);
}

void TKestrelForm::OnConnectionStatus(TConnectionStateValues status) {
  if (status != TConnectionStateValues::csCONNECT_NK730_OK || !FQuillon || !FUM) return;
  uint8_t info[TIPModuleInfoObject::InfoSize] = {};
  FQuillon->GetIPModuleInfo(info);
  TIPModuleInfoObject object;
  object.SetInfo(info);
  FUM->SetIPModuleInfo(&object);
}

// ---- module lists and the socket ----

void TKestrelForm::OnModuleListRetreivalSuccess() {
  if (OnCloseProgress) OnCloseProgress();
}

void TKestrelForm::OnModuleListRetreivalFailure() {
  if (OnCloseProgress) OnCloseProgress();
}

void TKestrelForm::OnModuleListRetreivalStopped() {
  if (OnCloseProgress) OnCloseProgress();
  if (OnResetConnection) OnResetConnection();
}

void TKestrelForm::OnModuleListRetreivalContinue(bool& cancelled) {
  cancelled = false;
  if (MessageBox(Handle(), kModuleBusyText, "Confirm", MB_ICONQUESTION | MB_YESNO | kBoxOnTop) != IDYES)
    cancelled = true;
}

void TKestrelForm::OnSocketClosed() { MessageBox(Handle(), kSocketClosedText, "Message", MB_ICONINFORMATION | MB_OK); }

// ---- the COM port and the audio versions ----

void TKestrelForm::OnOpenSerialPort(const ostrel::TOpenComPort& port) {
  if (FConnectionKind == ostrel::mdMultiSerial) return;
  TOpenComPortForm* dialog = OpenComPortForm();
  switch (port.Value1) {
    case 0: FComStartValue = port.Value2; break;
    case 1:
      if (!dialog->Visible()) {
        FComBaseValue = port.Value2;
        dialog->NotifyWindow = Handle();
        // The dialog's own loop delivers the further reports; the first
        // position is set before it starts.
        dialog->SetProgress(0, FComStartValue - FComBaseValue);
        ShowModalDialog(*dialog);
        return;
      }
      dialog->SetProgress(port.Value2 - FComBaseValue, FComStartValue - FComBaseValue);
      break;
    case 2:
      if (dialog->Visible()) {
        if (dialog->Modal())
          dialog->SetModalResult(mrOk);
        else
          dialog->Close();
      }
      break;
    default: break;
  }
}

void TKestrelForm::OnAudioVersion(ostrel::TAudioLayoutList& list, bool& cancelled) {
  cancelled = false;
  auto* form = new TAudioVersionForm(this);
  form->SetAudioLayouts(&list);
  const TModalResult result = ShowModalDialog(*form);
  form->Free();
  if (result == mrCancel) cancelled = true;
}

// ---- the sound recorder ----

void TKestrelForm::btnVoiceIDClick() {
  const std::string path = FDataFolder + kRecorderProgram;
  if (!platform::FileExists(path)) return;
  auto* wait = new TRecorderWaitForm(this);
  const platform::HWND waitWindow = wait->Handle();
  // Started from the program's folder, with no shell between.
  const bool started = platform::StartProgramWithEnd({path}, FDataFolder, [waitWindow](int code) {
    platform::PostMessage(waitWindow, TRecorderWaitForm::WM_RECORDER_ENDED, platform::WPARAM(code), 0);
  });
  if (!started) {
    MessageBox(Handle(), kRecorderStartFailedText, "IP Communication", MB_ICONERROR | MB_OK | kBoxOnTop);
  } else {
    // The window keeps painting and the libraries' messages keep coming
    // while the recorder runs.
    wait->ShowModal();
  }
  wait->Free();
  if (SelectedIsVoiceModule && SelectedIsVoiceModule() && OnSelectNodeFirmware) OnSelectNodeFirmware();
}

// ---- location of IP modules ----

void TKestrelForm::btnSearchIPClick() {
  if (DisconnectEnabled && DisconnectEnabled()) {
    if (OnDisconnect) OnDisconnect();
    return;
  }
  auto* dialog = new TfrmLocateIPModules(this);
  FLocateDialog = dialog;
  dialog->OnModuleChosen = [this](const std::string&) {
    if (OnDisconnect) OnDisconnect();
  };
  dialog->OnRefresh = [this](const std::string&) {
    if (FUM) FUM->LocateIPModules();
  };
  struct TForget {
    TKestrelForm* Form;
    TfrmLocateIPModules* Dialog;
    ~TForget() {
      Form->FLocateDialog = nullptr;
      Dialog->Free();
    }
  } forget{this, dialog};
  ShowModalDialog(*dialog);
}

// ---- small operations ----

std::string TKestrelForm::ConnectionKindText() const { return kestrel::ConnectionKindText(FConnectionKind); }

void TKestrelForm::EnableMultiSerialPortGroup(bool enabled) {
  if (!MSPortGroup) return;
  for (int32_t i = 0; i < MSPortGroup->ControlCount(); ++i) MSPortGroup->Controls(i)->SetEnabled(enabled);
}

void TKestrelForm::JoinCallBackHooks() {
  DisconnectEnabled = [this] { return btnDisconnect && btnDisconnect->Enabled(); };
  SelectedIsVoiceModule = [this] {
    TProductTree::TItem* item = SelectedItem();
    TProductInfo* first = item ? item->FirstProduct() : nullptr;
    return first && IsVoiceModule(*first);
  };
  OnResetConnection = [this] { ResetConnection(); };
  OnSelectNodeFirmware = [this] { SelectNodeFirmware(); };
  // Ctrl+Alt+A: products added by hand join the tree.
  OnAddProducts = [this] {
    auto* dialog = new TAddProductForm(this, FUM.get());
    if (ShowModalDialog(*dialog) == mrOk) {
      TProductInfoList list;
      dialog->GetProducts(list);
      if (list.Count() > 0) FillProductTree(list);
    }
    dialog->Free();
  };
  if (!OnCloseProgress) OnCloseProgress = [this] { CloseProgressForm(); };
  SlotManagerOf = [this](platform::HWND sender) -> TUpdateManager* {
    TMultiUpdateMng* slots = MultiSerial ? MultiSerial->Slots() : nullptr;
    if (!slots || !sender) return nullptr;
    for (int32_t i = 0; i < slots->Count(); ++i) {
      TMultiProduct* slot = slots->GetProduct(i);
      if (slot && slot->Gen && slot->Gen->Handle() == sender) return slot->Manager.get();
    }
    return nullptr;
  };
}

}  // namespace kestrel
