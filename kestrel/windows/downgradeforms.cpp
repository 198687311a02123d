#include "kestrel/windows/downgradeforms.h"

#include <iterator>

#include "kestrel/core/upgradeserver.h"
#include "kestrel/core/webhttps.h"
#include "platform/files.h"
#include "platform/filestream.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/winapi.h"
#include "platform/process.h"

namespace kestrel {

using namespace platform::gui;

namespace {

TLabel* NewLabel(TWinControl* parent, const std::string& text, int32_t left, int32_t top, int32_t width = 300) {
  auto* label = new TLabel(parent);
  label->SetParent(parent);
  label->SetBounds(left, top, width, 17);
  label->SetCaption(text);
  return label;
}

TButton* NewButton(TWinControl* parent, const std::string& text, int32_t left, int32_t top, TModalResult result) {
  auto* button = new TButton(parent);
  button->SetParent(parent);
  button->SetCaption(text);
  button->SetBounds(left, top, 90, 27);
  button->SetModalResult(result);
  // Escape presses Cancel.
  if (result == mrCancel || text == "Cancel") button->SetCancel(true);
  return button;
}

TEdit* NewEdit(TWinControl* parent, int32_t left, int32_t top) {
  auto* edit = new TEdit(parent);
  edit->SetParent(parent);
  edit->SetBounds(left, top, 150, 21);
  return edit;
}

TGroupBox* NewGroup(TWinControl* parent, const std::string& text, int32_t left, int32_t top, int32_t w, int32_t h) {
  auto* group = new TGroupBox(parent);
  group->SetParent(parent);
  group->SetCaption(text);
  group->SetBounds(left, top, w, h);
  return group;
}

// A dialog's frame: caption, border, centred, size.
void DialogFrame(TForm& form, const std::string& caption, int32_t width, int32_t height) {
  form.SetCaption(caption);
  form.SetBorderStyle(TBorderStyle::bsDialog);
  form.SetPosition(TPosition::poScreenCenter);
  form.SetBounds(0, 0, width, height);
}

void ErrorBox(HWND owner, const std::string& text) {
  MessageBox(owner, text, "Error", MB_OK | MB_ICONERROR | MB_TOPMOST);
}

bool FileIsChart(const std::string& path) {
  char head[5] = {};
  try {
    platform::TFileStream f(path, platform::fmOpenRead | platform::fmShareDenyNone);
    if (f.Read(head, sizeof head) != sizeof head) return false;
  } catch (const std::exception&) {
    return false;  // missing, unreadable or no regular file
  }
  return IsChartDocument(std::string_view(head, sizeof head));
}

}  // namespace

// ---- request ----------------------------------------------------------------------

TDowngradeRequestForm::TDowngradeRequestForm(TComponent* owner, TDowngradeSettings settings, std::string dataFolder)
    : TForm(owner), FSettings(std::move(settings)), FDataFolder(platform::IncludeTrailingPathDelimiter(dataFolder)) {
  DialogFrame(*this, "Request Downgrade", 460, 400);
  NewLabel(this, "A firmware downgrade takes three steps:", 12, 8, 430);
  NewLabel(this, "1. Your login is validated on the maker's web site.", 12, 26, 430);
  NewLabel(this, "2. A CUF file is generated that works only with the panel's serial number,", 12, 44, 430);
  NewLabel(this, "   which appears in the file name.", 12, 62, 430);
  NewLabel(this, "3. The file is offered in the \"Select Firmware File\" list.", 12, 80, 430);
  NewLabel(this, "Requieres internet connection", 12, 104, 200);
  FChartLink = NewLabel(this, "view compatibility chart", 250, 104, 180);
  FChartLink->Font().SetStyle(fsUnderline);
  FChartLink->OnClick = [this](TObject*) { FetchChart(); };
  FChartLink->OnMouseEnter = [this](TObject*) {
    if (!FChartRunning && Active()) {
      FKeptCursor = Screen()->Cursor();
      Screen()->SetCursor(crHandPoint);
    }
  };
  FChartLink->OnMouseLeave = [this](TObject*) {
    if (!FChartRunning) Screen()->SetCursor(FKeptCursor);
  };
  TGroupBox* login = NewGroup(this, "Corvane web site login", 12, 130, 430, 90);
  NewLabel(login, "Username :", 12, 24, 90);
  NewLabel(login, "Password :", 12, 54, 90);
  // The edits in the group, beside their labels.
  FUserEdit = NewEdit(login, 110, 22);
  FPasswordEdit = NewEdit(login, 110, 52);
  FPasswordEdit->SetPasswordChar('*');
  TGroupBox* panel = NewGroup(this, "Control panel", 12, 228, 430, 80);
  NewLabel(panel, "Serial # :", 12, 24, 90);
  NewLabel(panel, "Model # :", 12, 50, 90);
  FSerialLabel = NewLabel(panel, "", 110, 24, 300);
  FModelLabel = NewLabel(panel, "", 110, 50, 300);
  FOK = NewButton(this, "OK", 250, 320, mrNone);
  FCancel = NewButton(this, "Cancel", 350, 320, mrCancel);
  FCancel->SetCancel(true);
  FOK->OnClick = [this](TObject*) { CheckEntry(); };
  FUserEdit->OnKeyDown = [this](TObject*, uint16_t& key, TShiftState) { FieldKeyDown(key); };
  FPasswordEdit->OnKeyDown = [this](TObject*, uint16_t& key, TShiftState) { FieldKeyDown(key); };
  FWindow = platform::AllocateHWnd([this](platform::TMessage& m) { OnWebMessage(m); });
  OpenChart = [](const std::vector<std::string>& argv) { return platform::StartProgram(argv); };
}

TDowngradeRequestForm::~TDowngradeRequestForm() {
  FHttps.reset();
  if (FWeb) FWeb->Stop();
  FWeb.reset();
  platform::DeallocateHWnd(FWindow);
}

void TDowngradeRequestForm::SetSerialNumber(const std::string& text) {
  FSerial = text;
  FSerialLabel->SetCaption(text);
}

void TDowngradeRequestForm::SetModel(const std::string& text) { FModelLabel->SetCaption(text); }

void TDowngradeRequestForm::SetPassword(const std::string& text) {
  FPassword = text;
  FPasswordEdit->SetText(text);
}

void TDowngradeRequestForm::DoShow() {
  TForm::DoShow();
  FPasswordEdit->SetText("");
  if (FUserEdit->CanFocus()) FUserEdit->SetFocus();
  FUserEdit->SelectAll();
}

void TDowngradeRequestForm::FieldKeyDown(uint16_t& key) {
  if (key == VK_RETURN) {
    key = 0;
    CheckEntry();
  } else if (key == VK_ESCAPE) {
    key = 0;
    SetModalResult(mrCancel);
  }
}

void TDowngradeRequestForm::CheckEntry() {
  for (TEdit* edit : {FUserEdit, FPasswordEdit}) {
    if (!edit->Text().empty()) continue;
    ErrorBox(0, edit == FUserEdit ? kNoUserNameText : kNoPasswordText);
    if (edit->CanFocus()) edit->SetFocus();
    edit->SelectAll();
    return;
  }
  FUser = FUserEdit->Text();
  FPassword = FPasswordEdit->Text();
  SetModalResult(mrOk);
}

void TDowngradeRequestForm::FetchChart() {
  if (FChartRunning) return;
  FChartRunning = true;
  FKeptCursor = Screen()->Cursor();
  Screen()->SetCursor(crHourGlass);
  FAnswer.SetText("");
  if (FSettings.Secure) {
    FHttps = std::make_unique<TWebHttpsGet>(FWindow, WM_WEB_STREAM_START, FSettings.Address + FSettings.ChartPath,
                                            FSettings.CaFile, &FAnswer, 2, 15);
    FHttps->Start();
    return;
  }
  if (!FWeb) FWeb = std::make_unique<TWeb>(FWindow, DefaultUpgradeAccount(), FDataFolder);
  FWeb->OpenSocket();
  FWeb->Connect(FSettings.Host, std::to_string(FSettings.Port), 1, 15);
}

void TDowngradeRequestForm::OnWebMessage(platform::TMessage& m) {
  switch (m.Msg) {
    case WM_WEB_CONNECT_RESULT:
      if (m.WParam == kWebSuccess) {
        FRequest.SetText(ChartRequestText(FSettings.ChartPath, FSettings.Host, FSettings.Port));
        FWeb->SendRequestStream(FRequest, &FAnswer, 2, 15);
      } else {
        FWeb->CloseSocket();
        ChartAnswer(kWebSuccess);
      }
      break;
    case WM_WEB_STREAM_RESULT:
      ChartAnswer(static_cast<uint8_t>(m.WParam));
      break;
    default:
      break;
  }
}

void TDowngradeRequestForm::ChartAnswer(uint8_t status) {
  // The chart lands under its fixed name in the data folder only when it is a
  // whole document of its type; an older one stays otherwise.
  std::string document, path, error;
  if (status == kWebSuccess && ExtractChart(FAnswer.GetText(), document) && IsChartDocument(document))
    SaveDownload(FDataFolder, kChartFileName, document, path, error);
  if (FWeb) FWeb->CloseSocket();
  FChartRunning = false;
  Screen()->SetCursor(FKeptCursor);
  path = FDataFolder + std::string(kChartFileName);
  if (!platform::FileExists(path)) {
    ErrorBox(0, kChartMissingText);
    ChartFinished("");
    return;
  }
  if (!FileIsChart(path)) {
    ErrorBox(0, kChartOpenErrorText);
    ChartFinished("");
    return;
  }
  if (!OpenChart || !OpenChart({"xdg-open", path})) ErrorBox(0, kChartOpenErrorText);
  ChartFinished(path);
}

void TDowngradeRequestForm::ChartFinished(const std::string& path) {
  if (OnChartDone) OnChartDone(path);
}

// ---- task list --------------------------------------------------------------------

TDowngradeProcessForm::TDowngradeProcessForm(TComponent* owner, const std::string& siteName) : TForm(owner) {
  DialogFrame(*this, kProcessCaption, 420, 300);
  NewLabel(this, "Processing your request...", 12, 8);
  NewLabel(this, "Please wait until the following tasks are completed.", 12, 26, 400);
  NewLabel(this, "Status", 12, 52, 60);
  NewLabel(this, "Description", 80, 52, 200);
  const std::string texts[] = {"Connecting", "Validating login", "Verifying serial number", "Generating CUF file",
                               "Downloading CUF file from " + siteName};
  int32_t top = 74;
  for (const std::string& text : texts) {
    FRows.push_back({NewLabel(this, text, 80, top, 320), NewLabel(this, "", 12, top, 60), kRowPending});
    top += 22;
  }
  FCancel = NewButton(this, "Cancel", 310, 200, mrNone);
  FCancel->OnClick = [this](TObject*) { CancelClick(); };
  // A globe of dots turning: the frames of the request's animation.
  constexpr int32_t kSide = 32;
  TBitmap strip(kSide * FrameCount, kSide);
  TCanvas& c = strip.Canvas();
  c.Brush().SetColor(clBtnFace);
  c.FillRect(TRect(0, 0, kSide * FrameCount, kSide));
  static constexpr int32_t kDots[8][2] = {{13, 2}, {21, 5}, {24, 13}, {21, 21}, {13, 24}, {5, 21}, {2, 13}, {5, 5}};
  for (int32_t frame = 0; frame < FrameCount; ++frame)
    for (int32_t dot = 0; dot < 8; ++dot) {
      const bool lit = dot == frame;
      c.Brush().SetColor(lit ? clNavy : clBtnShadow);
      c.Pen().SetColor(lit ? clNavy : clBtnShadow);
      const int32_t x = frame * kSide + kDots[dot][0], y = kDots[dot][1];
      c.Ellipse(TRect(x, y, x + 6, y + 6));
    }
  FAnimate = new TAnimate(this);
  FAnimate->SetParent(this);
  FAnimate->SetFrames(strip, FrameCount);
  FAnimate->SetInterval(125);
  FAnimate->SetLeft(12);
  FAnimate->SetTop(198);
  FStatus = new TStatusBar(this);
  FStatus->SetParent(this);
  FStatus->AddPanel("", 220);
  FStatus->AddPanel("", 50);
  FGauge = new TGauge(this);
  FGauge->SetParent(FStatus);
  const TRect panel = FStatus->PanelRect(0);
  FGauge->SetBounds(panel.Left + 2, panel.Top + 3, panel.Width() - 4, panel.Height() - 5);
  FGauge->SetShowText(false);
  FGauge->SetForeColor(clNavy);
  FGauge->SetBackColor(clBtnFace);
  FGaugeTimer = new TTimer(this);
  FGaugeTimer->SetEnabled(false);
  FGaugeTimer->SetInterval(100);
  FGaugeTimer->OnTimer = [this](TObject*) { GaugeTick(); };
}

void TDowngradeProcessForm::DoShow() {
  FGaugeTimer->SetEnabled(true);
  FAnimate->SetActive(true);
  TForm::DoShow();
}

void TDowngradeProcessForm::DoHide() {
  FGaugeTimer->SetEnabled(false);
  FAnimate->SetActive(false);
  TForm::DoHide();
}

bool TDowngradeProcessForm::GaugeMoving() const { return FGaugeTimer->Enabled(); }

// No end is known: the bar fills and starts again.
void TDowngradeProcessForm::GaugeTick() {
  FGauge->SetProgress(FGauge->Progress() >= FGauge->MaxValue() ? 0 : FGauge->Progress() + 5);
}

void TDowngradeProcessForm::SetStep(int32_t step) {
  if (step == FStep) return;
  if (step >= 1 && step <= 5) {
    for (int32_t row = 1; row <= 5; ++row) {
      TRow& r = FRows[static_cast<size_t>(row - 1)];
      r.State = row < step ? kRowDone : row == step ? kRowCurrent : kRowPending;
      r.Label->Font().SetStyle(r.State == kRowCurrent ? fsBold : 0);
      // The status column's mark: the current row's and the done rows' own.
      r.Mark->SetCaption(r.State == kRowCurrent ? ">>" : r.State == kRowDone ? "Done" : "");
    }
  }
  FStep = step;
}

int32_t TDowngradeProcessForm::RowState(int32_t row) const {
  return row >= 1 && row <= 5 ? FRows[static_cast<size_t>(row - 1)].State : kRowPending;
}

std::string TDowngradeProcessForm::RowText(int32_t row) const {
  return row >= 1 && row <= 5 ? FRows[static_cast<size_t>(row - 1)].Label->Text() : "";
}

void TDowngradeProcessForm::SetCaptionDetail(const std::string& text) {
  SetCaption(text.empty() ? std::string(kProcessCaption) : std::string(kProcessCaption) + " - [" + text + "]");
}

void TDowngradeProcessForm::NextFrame() { FAnimate->NextFrame(); }
void TDowngradeProcessForm::FirstFrame() { FAnimate->Seek(0); }
int32_t TDowngradeProcessForm::Frame() const { return FAnimate->CurrentFrame(); }

void TDowngradeProcessForm::CancelClick() {
  if (MessageBox(0, kCancelOperationText, "Confirm", MB_YESNO | MB_ICONQUESTION | MB_TOPMOST) == IDYES &&
      FOwnerWindow != 0)
    platform::PostMessage(FOwnerWindow, WM_DOWNGRADE_CANCEL, 0, 0);
}

// ---- results ----------------------------------------------------------------------

TDowngradeAuthorizedForm::TDowngradeAuthorizedForm(TComponent* owner) : TForm(owner) {
  DialogFrame(*this, "Downgrade Authorized", 460, 230);
  TGroupBox* group = NewGroup(this, "Serial # and CUF File", 12, 8, 430, 80);
  NewLabel(group, "Serial # :", 12, 24, 90);
  NewLabel(group, "CUF File :", 12, 50, 90);
  FSerial = NewLabel(group, "", 110, 24, 300);
  FFile = NewLabel(group, "", 110, 50, 300);
  NewLabel(this, "The CUF file below will only function with the associated serial number.", 12, 96, 430);
  NewLabel(this, "The file will automatically appear in ", 12, 120, 210);
  NewLabel(this, "\"Select Firmware File\"", 222, 120, 130);
  NewLabel(this, "drop-down list.", 352, 120, 90);
  // Its only button: Enter and Escape both press it.
  TButton* ok = NewButton(this, "OK", 350, 160, mrOk);
  ok->SetDefault(true);
  ok->SetCancel(true);
}

void TDowngradeAuthorizedForm::SetSerialNumber(const std::string& text) { FSerial->SetCaption(text); }
void TDowngradeAuthorizedForm::SetFileName(const std::string& text) { FFile->SetCaption(text); }

TDowngradeError1Form::TDowngradeError1Form(TComponent* owner) : TForm(owner) {
  DialogFrame(*this, kProcessCaption, 460, 210);
  FMessage = NewLabel(this, "", 12, 8, 430);
  NewLabel(this, "A downgrade for this serial number has already been authorized to", 12, 32, 430);
  NewLabel(this, "another login. Please try the following:", 12, 50, 430);
  NewLabel(this, "- Contact your local distributor for more information.", 12, 74, 430);
  NewLabel(this, "- Try another control panel.", 12, 92, 430);
  NewButton(this, "Cancel", 350, 130, mrCancel);
}

void TDowngradeError1Form::SetSerialNumber(const std::string& text) {
  FMessage->SetCaption(text + "   Already Authorized");
}

TDowngradeError3Form::TDowngradeError3Form(TComponent* owner) : TForm(owner) {
  DialogFrame(*this, kProcessCaption, 360, 150);
  NewLabel(this, "Login Failed", 12, 8);
  NewLabel(this, "Your User name or Password is incorrect.", 12, 32);
  NewButton(this, "Cancel", 250, 80, mrCancel);
}

}  // namespace kestrel
