#include "kestrel/windows/downgradeflow.h"

#include "kestrel/core/upgradeserver.h"
#include "kestrel/core/webhttps.h"
#include "kestrel/windows/downgradeforms.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/stdctrls.h"
#include "platform/sysutils.h"

namespace kestrel {

using namespace platform::gui;

TDowngradeFlow::TDowngradeFlow(platform::HWND window, TWeb& web, TDowngradeSettings settings,
                               std::string dataFolder, TComboBox* updateFiles)
    : FWindow(window),
      FWeb(web),
      FSettings(std::move(settings)),
      FDataFolder(std::move(dataFolder)),
      FUpdateFiles(updateFiles),
      FProcess(std::make_unique<TDowngradeProcessForm>(nullptr, std::string(kMakerWebSiteName))) {
  ShowModal = [](TForm& form) { return static_cast<int32_t>(form.ShowModal()); };
}

TDowngradeFlow::~TDowngradeFlow() { FHttps.reset(); }

void TDowngradeFlow::Start(const std::string& serial, const std::string& model, const std::string& version) {
  if (FRunning) return;
  TDowngradeRequestForm request(nullptr, FSettings, FDataFolder);
  request.SetSerialNumber(serial);
  request.SetModel(model);
  if (ShowModal(request) != mrOk) return;
  FUser = request.UserName();
  FPassword = request.Password();
  FSerial = request.SerialNumber();
  FVersion = version;
  FStage = kStageLogin;
  FRunning = true;
  if (FSettings.Secure) {
    // Each https request makes its own checked connection: the connect step
    // stands as done.
    platform::PostMessage(FWindow, WM_WEB_CONNECT_START, 3, 5);
    platform::PostMessage(FWindow, WM_WEB_CONNECT_BEGIN, 0, 0);
    platform::PostMessage(FWindow, WM_WEB_CONNECT_RESULT, kWebSuccess, 0);
    platform::PostMessage(FWindow, WM_WEB_CONNECT_END, 0, 0);
    return;
  }
  FWeb.OpenSocket();
  FWeb.Connect(FSettings.Host, std::to_string(FSettings.Port), 3, 5);
}

bool TDowngradeFlow::Dispatch(platform::TMessage& m) {
  const auto status = static_cast<uint8_t>(m.WParam);
  switch (m.Msg) {
    case WM_WEB_KEEPALIVE:
      FProcess->NextFrame();
      break;
    case WM_DOWNGRADE_CANCEL:
      FWeb.Cancel();
      if (FHttps) FHttps->Cancel();
      break;
    case WM_WEB_CONNECT_START:
      FAttempts = static_cast<int32_t>(m.WParam);
      FProcess->SetOwnerWindow(FWindow);
      FProcess->FirstFrame();
      FProcess->Show();
      break;
    case WM_WEB_REQUEST_START:
    case WM_WEB_FTP_START:
      FAttempts = static_cast<int32_t>(m.WParam);
      break;
    case WM_WEB_CONNECT_BEGIN: FProcess->SetStep(1); break;
    case WM_WEB_REQUEST_BEGIN: FProcess->SetStep(2 + FStage); break;
    case WM_WEB_FTP_BEGIN: FProcess->SetStep(5); break;
    case WM_WEB_CONNECT_TICK:
    case WM_WEB_REQUEST_TICK:
    case WM_WEB_FTP_TICK:
      FProcess->SetCaptionDetail(platform::Format("Attempt %d of %d for %d seconds", static_cast<int>(m.WParam),
                                                  FAttempts, static_cast<int>(m.LParam)));
      break;
    case WM_WEB_CONNECT_RESULT:
    case WM_WEB_REQUEST_RESULT:
      if (!FRunning) break;
      if (status == kWebSuccess) {
        if (m.Msg == WM_WEB_CONNECT_RESULT)
          RequestLoginValidation();
        else if (FStage == kStageLogin)
          OnLoginValidated();
        else if (FStage == kStageSerial)
          OnSerialVerified();
        else if (FStage == kStageGenerate)
          OnFileGenerated();
      } else if (status == kWebCancelled) {
        CancelDowngradeRequest();
      } else {
        DowngradeTimedOut();
      }
      break;
    case WM_WEB_FTP_RESULT:
      if (!FRunning) break;
      EndDowngradeRequest();
      if (status == kWebSuccess)
        OnDowngradeFileDownloaded();
      else if (status == kWebStepFailed)
        Box("Unable to download CUF file from " + std::string(kMakerWebSiteName) + ".    ", "Error");
      else if (status == kWebTimedOut)
        Box(kTimedOutText, "Result");
      break;
    case WM_WEB_CONNECT_END:
    case WM_WEB_REQUEST_END:
    case WM_WEB_FTP_END:
      break;
    default:
      return false;
  }
  m.Result = 0;
  return true;
}

void TDowngradeFlow::RequestLoginValidation() {
  FStage = kStageLogin;
  SendStage(kStageLogin);
}

void TDowngradeFlow::SendStage(int32_t stage) {
  const std::string query = DowngradeQuery(stage, FUser, FPassword, FSerial, FVersion, FSettings.KeyText);
  FAnswer.SetText("");
  if (FSettings.Secure) {
    FHttps.reset();
    FHttps = std::make_unique<TWebHttpsGet>(FWindow, WM_WEB_REQUEST_START,
                                            FSettings.Address + std::string(DowngradePage(stage)) + "?" + query,
                                            FSettings.CaFile, &FAnswer, 2, 15);
    FHttps->Start();
    return;
  }
  FRequest.SetText(DowngradeRequestText(stage, query, FSettings.Host, FSettings.Port));
  FWeb.SendRequest(FRequest, &FAnswer, 2, 15);
}

bool TDowngradeFlow::ParseWebAnswer(const std::string& answer, std::string& body) {
  int32_t status = 0;
  switch (kestrel::ParseWebAnswer(answer, body, status)) {
    case TWebAnswer::Ok:
      return true;
    case TWebAnswer::BadStatus:
      EndDowngradeRequest();
      Box(platform::Format(kBadRequestText, status), "Error");
      return false;
    case TWebAnswer::Malformed:
      break;
  }
  EndDowngradeRequest();
  Box(kAnswerErrorText, "Error");
  return false;
}

void TDowngradeFlow::OnLoginValidated() {
  FLastAnswer = FAnswer.GetText();
  std::string body;
  if (!ParseWebAnswer(FLastAnswer, body)) return;
  if (body == "1") {
    FStage = kStageSerial;
    SendStage(kStageSerial);
    return;
  }
  EndDowngradeRequest();
  if (body == "0")
    ShowLoginFailed();
  else
    Box(kInvalidParametersText, "Error");
}

void TDowngradeFlow::OnSerialVerified() {
  FLastAnswer = FAnswer.GetText();
  std::string body;
  if (!ParseWebAnswer(FLastAnswer, body)) return;
  if (body == "2" || body == "5") {
    FStage = kStageGenerate;
    SendStage(kStageGenerate);
    return;
  }
  EndDowngradeRequest();
  if (body == "0")
    ShowLoginFailed();
  else if (body == "3")
    ShowAlreadyAuthorized();
  else
    Box(kInvalidParametersText, "Error");
}

void TDowngradeFlow::OnFileGenerated() {
  FLastAnswer = FAnswer.GetText();
  std::string body;
  if (!ParseWebAnswer(FLastAnswer, body)) return;
  std::string first, second;
  const bool valid = TakeAnswerPairs(body, first, second);
  FWeb.CloseSocket();
  const bool download = valid && (first == "2" || first == "5");
  if (!download) {
    EndDowngradeRequest();
    if (!valid)
      Box(kInvalidSiteParametersText, "Error");
    else if (first == "0")
      ShowLoginFailed();
    else if (first == "3")
      ShowAlreadyAuthorized();
    else if (first == "6")
      Box(kGenerateErrorText, "Error");
    else
      Box(kInvalidParametersText, "Error");
    return;
  }
  const std::string serverPath = DowngradeServerPath(second);
  FFileName = ServerFileName(serverPath);
  // The server names the local file: only a plain base name lands, in "CUF".
  if (!IsPlainFileName(FFileName)) {
    EndDowngradeRequest();
    Box(kInvalidSiteParametersText, "Error");
    return;
  }
  FStage = kStageDownload;
  FProcess->SetStep(5);
  FWeb.DownloadFile(serverPath, 2, 15);
}

void TDowngradeFlow::OnDowngradeFileDownloaded() {
  FDownloaded = FWeb.LocalPath();
  TDowngradeAuthorizedForm form(nullptr);
  form.SetSerialNumber(FSerial);
  form.SetFileName(FFileName);
  if (ShowModal(form) != mrOk || FUpdateFiles == nullptr) return;
  const std::string name = ServerFileName(FDownloaded.empty() ? FFileName : FDownloaded);
  int32_t index = FUpdateFiles->Items().IndexOf(name);
  if (index < 0) index = FUpdateFiles->AddItem(name, nullptr);
  FUpdateFiles->SetItemIndex(index);
  if (FUpdateFiles->CanFocus()) FUpdateFiles->SetFocus();
}

void TDowngradeFlow::EndDowngradeRequest() {
  FRunning = false;
  FHttps.reset();
  FWeb.CloseSocket();
  FProcess->Hide();
}

void TDowngradeFlow::DowngradeTimedOut() {
  EndDowngradeRequest();
  Box(kTimedOutText, "Result");
}

void TDowngradeFlow::Box(const std::string& text, const char* caption) {
  MessageBox(FWindow, text, caption, MB_OK | MB_ICONERROR | MB_TOPMOST);
}

void TDowngradeFlow::ShowLoginFailed() {
  TDowngradeError3Form form(nullptr);
  ShowModal(form);
}

void TDowngradeFlow::ShowAlreadyAuthorized() {
  TDowngradeError1Form form(nullptr);
  form.SetSerialNumber(FSerial);
  ShowModal(form);
}

}  // namespace kestrel
