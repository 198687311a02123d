#include "kestrel/windows/progressform.h"

#include "kestrel/windows/place.h"

#include <array>

#include "kestrel/core/messages.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/graphics.h"
#include "platform/gui/winapi.h"
#include "platform/messages.h"

namespace kestrel {

using namespace platform::gui;

// ---- the step list ---------------------------------------------------------------------

TStepList::TStepList(TComponent* owner) : TCustomControl(owner) {
  SetParentColor(false);
  SetColor(clWindow);
}

namespace {

// The first picture: an arrow pointing at the current step.
void DrawCurrentPicture(TCanvas& canvas, int32_t x, int32_t y) {
  canvas.Brush().SetColor(clNavy);
  canvas.Pen().SetColor(clNavy);
  const std::array<TPoint, 3> arrow{TPoint(x, y), TPoint(x + 7, y + 5), TPoint(x, y + 10)};
  canvas.Polygon(arrow);
}

// The second picture: a tick for a finished step.
void DrawDonePicture(TCanvas& canvas, int32_t x, int32_t y) {
  canvas.Pen().SetColor(clGreen);
  for (int32_t d = 0; d < 2; ++d) {
    canvas.MoveTo(x, y + 5 + d);
    canvas.LineTo(x + 3, y + 8 + d);
    canvas.LineTo(x + 10, y + 1 + d);
  }
}

}  // namespace

void TStepList::Paint() {
  TCanvas& canvas = Canvas();
  const TRect r = ClientRect();
  FillRect(canvas, r, Color());
  const int32_t header = kRowHeight;
  TRect status(0, 0, kStatusWidth, header), description(kStatusWidth, 0, r.Right, header);
  canvas.Font().Assign(Font());
  for (TRect* cell : {&status, &description}) {
    FillRect(canvas, *cell, clBtnFace);
    TRect edge = *cell;
    DrawEdge(canvas, edge, EDGE_RAISED, BF_RECT | BF_SOFT);
  }
  canvas.Brush().SetStyle(TBrushStyle::bsClear);
  TRect text(status.Left + 4, 0, status.Right, header);
  DrawText(canvas, "Status", text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  text = TRect(description.Left + 4, 0, description.Right, header);
  DrawText(canvas, "Description", text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  if (!FSteps) return;
  int32_t top = header + 2;
  for (const TProgressStepRow& row : FSteps->Rows()) {
    const int32_t pictureTop = top + (kRowHeight - 11) / 2;
    canvas.Brush().SetStyle(TBrushStyle::bsSolid);
    if (row.State == TStepState::Current) DrawCurrentPicture(canvas, 20, pictureTop);
    if (row.State == TStepState::Done) DrawDonePicture(canvas, 19, pictureTop);
    canvas.Brush().SetStyle(TBrushStyle::bsClear);
    canvas.Font().Assign(Font());
    if (row.State == TStepState::Current) canvas.Font().SetStyle(fsBold);
    TRect cell(kStatusWidth + 4, top, r.Right, top + kRowHeight);
    DrawText(canvas, row.Text, cell, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    top += kRowHeight;
  }
  canvas.Brush().SetStyle(TBrushStyle::bsSolid);
}

// ---- the window ------------------------------------------------------------------------

TfrmProgress::TfrmProgress(TComponent* owner) : TForm(owner) {
  FDescriptionMessage = platform::RegisterWindowMessage("ProcessDescription");
  SetCaption("Progress");
  SetBorderStyle(TBorderStyle::bsDialog);
  SetBorderIcons(0);
  SetPosition(TPosition::poScreenCenter);
  SetBounds(0, 0, 340, 290);
  FStepList = Place<TStepList>(this, this, 8, 8, 324, 150);
  FStepList->SetSteps(&FSteps);
  FDescription = Place<TLabel>(this, this, 8, 166, 324, 15);
  FDescription->SetAutoSize(false);
  FDetail = Place<TLabel>(this, this, 8, 186, 324, 15);
  FDetail->SetAutoSize(false);
  FBar = Place<TProgressBar>(this, this, 8, 206, 324, 18);
  FBar->SetVisible(false);
  FGauge = Place<TGauge>(this, this, 8, 206, 324, 18);
  FGauge->SetShowText(false);
  FGauge->SetForeColor(clNavy);
  FGauge->SetBackColor(clBtnFace);
  FCancel = Place<TButton>(this, this, 128, 234, 84, 27);
  FCancel->SetCaption("&Cancel");
  FCancel->SetCancel(true);
  FCancel->OnClick = [this](TObject*) { CancelClick(); };
  FTimer = new TTimer(this);
  FTimer->SetEnabled(false);
  FTimer->SetInterval(1000);
  FTimer->OnTimer = [this](TObject*) { TimerTick(); };
  FGaugeTimer = new TTimer(this);
  FGaugeTimer->SetEnabled(false);
  FGaugeTimer->SetInterval(100);
  FGaugeTimer->OnTimer = [this](TObject*) { GaugeTick(); };
}

void TfrmProgress::SetSteps(uint32_t flags) {
  FSteps.SetSteps(flags);
  FBar->SetPosition(0);
  FStepList->Invalidate();
}

void TfrmProgress::SetStep(uint8_t step) {
  if (!FSteps.SetStep(step)) return;
  FStepList->Invalidate();
  if (OnStepChanged && FSteps.Row(step)) OnStepChanged(step);
}

void TfrmProgress::SetPercent(int32_t percent) {
  FBar->SetPosition(percent);
  FBar->SetVisible(true);
  FGauge->SetVisible(false);
}

void TfrmProgress::ShowProgressBar(bool show) {
  if (FBar->Visible() == show) return;
  if (show) {
    FBar->SetPosition(0);
    FDetail->SetCaption("Processing block");
  }
  FBar->SetVisible(show);
  FGauge->SetVisible(!show);
  FGaugeTimer->SetEnabled(!show && Visible());
  FDetail->SetVisible(show);
}

void TfrmProgress::ShowOpeningPort(bool show) {
  FDetail->SetVisible(show);
  FDetail->SetCaption("Opening port");
}

void TfrmProgress::ShowBlock(int32_t block, int32_t count) { FDetail->SetCaption(BlockText(block, count)); }

void TfrmProgress::ShowDetecting(int32_t port, int32_t baud, bool throughTurn, int32_t delaySeconds,
                                 int32_t attempt) {
  FDetail->SetCaption(DetectingText(port, baud, throughTurn, attempt));
  StartTimer(delaySeconds, true);
}

void TfrmProgress::ShowScanningPorts(int32_t done, int32_t total) {
  FDetail->SetCaption(ScanningPortsText(done, total));
}

void TfrmProgress::ShowModuleAttempt(const TModuleAttempt& attempt) { SetCaption(ModuleAttemptCaption(attempt)); }

void TfrmProgress::StartTimer(int32_t seconds, bool showText) {
  FTimer->SetEnabled(false);
  if (!FCountdown.Start(seconds, showText)) return;
  if (showText) FDescription->SetCaption(DelayTimeText(seconds));
  FTimer->SetEnabled(true);
}

void TfrmProgress::StartDelay(int32_t seconds) {
  FDescription->SetCaption(DelayRemainingText(seconds));
  StartTimer(seconds, false);
}

void TfrmProgress::ShowDelay(int32_t seconds) { FDescription->SetCaption(DelayRemainingText(seconds)); }

void TfrmProgress::ResetDelay() {
  FCountdown.Reset();
  TimerTick();
  FDescription->SetCaption("Please wait...");
}

void TfrmProgress::EnableCancel(bool enabled) { FCancel->SetEnabled(enabled); }

void TfrmProgress::CloseProgress() {
  FRunning = false;
  Close();
}

bool TfrmProgress::CancelProcess() {
  platform::PostMessage(FOwnerWindow, WM_KESTREL_CANCEL, 0, 0);
  return true;
}

void TfrmProgress::TimerTick() {
  const TProgressCountdown::TTick tick = FCountdown.Tick();
  if (tick.ShowText) FDescription->SetCaption(DelayTimeText(FCountdown.SecondsLeft()));
  if (tick.Ended) {
    FTimer->SetEnabled(false);
    FDescription->SetCaption(FRestingText);
  }
  if (tick.Close) CloseProgress();
  if (tick.Cancel) CancelProcess();
}

void TfrmProgress::GaugeTick() {
  FGauge->SetProgress(FGauge->Progress() >= FGauge->MaxValue() ? 0 : FGauge->Progress() + 5);
}

bool TfrmProgress::CloseQuery() {
  if (!TForm::CloseQuery()) return false;
  if (!FRunning) return true;
  if (FCountdown.Running()) {
    switch (MessageBox(Handle(), "Remaining delay, do you wish to wait?\r\n(Press CANCEL to continue ongoing update)",
                       "Warning", MB_YESNOCANCEL | MB_ICONWARNING | MB_TOPMOST | MB_SYSTEMMODAL)) {
      case IDYES:
        FCountdown.SetCancelAtEnd(true);
        return false;
      case IDNO:
        CancelProcess();
        return true;
      default:
        return false;
    }
  }
  if (MessageBox(Handle(), "Cancel current process ?", "Confirm",
                 MB_YESNO | MB_ICONQUESTION | MB_TOPMOST | MB_SYSTEMMODAL) == IDYES) {
    CancelProcess();
    return true;
  }
  return false;
}

void TfrmProgress::CancelClick() {
  if (CloseQuery()) {
    FRunning = false;
    Close();
  }
}

void TfrmProgress::DoShow() {
  FRestingText = "Please wait...";
  FDescription->SetCaption(FRestingText);
  FRunning = true;
  FCancel->SetEnabled(true);
  FGaugeTimer->SetEnabled(!FBar->Visible());
  TForm::DoShow();
}

void TfrmProgress::DoHide() {
  FDetail->SetVisible(false);
  FGaugeTimer->SetEnabled(false);
  TForm::DoHide();
}

void TfrmProgress::DoClose(TCloseAction& action) {
  SetCaption("Upgrade Progress");
  FDetail->SetCaption("");
  FTimer->SetEnabled(false);
  TForm::DoClose(action);
}

}  // namespace kestrel
