#include "kestrel/windows/callbackforms.h"

#include "kestrel/core/messages.h"
#include "kestrel/windows/place.h"
#include "platform/gui/dialogs.h"

namespace kestrel {

using namespace platform::gui;

namespace {

TLocatedModuleRow RowOf(const TListItem* item) {
  TLocatedModuleRow row;
  row.SiteName = item->Caption();
  const std::vector<std::string>& sub = item->SubItems();
  if (sub.size() > 0) row.Address = sub[0];
  if (sub.size() > 1) row.Port = sub[1];
  if (sub.size() > 2) row.MAC = sub[2];
  return row;
}

}  // namespace

// ---- Locate IP Modules ----

TfrmLocateIPModules::TfrmLocateIPModules(TComponent* owner) : TForm(owner) {
  SetCaption("Locate IP Modules");
  SetBorderStyle(TBorderStyle::bsDialog);
  SetPosition(TPosition::poOwnerFormCenter);
  SetBounds(0, 0, 520, 320);
  FList = Place<TListView>(this, this, 8, 8, 496, 220);
  FList->SetRowSelect(true);
  FList->SetReadOnly(true);
  FList->AddColumn("Site Name", 150);
  FList->AddColumn("IP Address", 120);
  FList->AddColumn("Port", 70);
  FList->AddColumn("MAC Address", 150);
  FList->OnColumnClick = [this](TObject*, TListColumn&, int32_t column) { ColumnClick(column); };
  FList->OnDblClick = [this](TObject*) { OkClick(); };
  FStatus = PlaceText(this, this, kDetectingText, 8, 236, 240);
  FCount = PlaceText(this, this, kDetectedNoneText, 260, 236, 240);
  FCount->SetVisible(false);
  FRefresh = PlaceButton(this, this, "&Refresh", 8, 260);
  FRefresh->OnClick = [this](TObject*) { Search(); };
  FOk = PlaceButton(this, this, "OK", 336, 260);
  FOk->SetDefault(true);
  FOk->OnClick = [this](TObject*) { OkClick(); };
  FCancel = PlaceButton(this, this, "Cancel", 424, 260);
  FCancel->SetCancel(true);
  FCancel->SetModalResult(mrCancel);
}

void TfrmLocateIPModules::DoShow() {
  TForm::DoShow();
  Search();
}

void TfrmLocateIPModules::Search() {
  Screen()->SetCursor(crHourGlass);
  FRefresh->SetEnabled(false);
  FList->Items().Clear();
  FStatus->SetCaption(kDetectingText);
  FCount->SetVisible(false);
  if (OnRefresh) OnRefresh(std::string());
}

void TfrmLocateIPModules::IPModuleLocateCompleted(const std::string& text) {
  std::vector<TLocatedModuleRow> rows;
  if (LocatedModuleRows(text, rows)) {
    FList->Items().Clear();
    for (const TLocatedModuleRow& row : rows) {
      TListItem* item = FList->Items().Add();
      item->SetCaption(row.SiteName);
      item->AddSubItem(row.Address);
      item->AddSubItem(row.Port);
      item->AddSubItem(row.MAC);
    }
  }
  const int32_t count = FList->Items().Count();
  if (count > 0) {
    FStatus->SetCaption(kLocateSelectText);
    if (FList->CanFocus()) FList->SetFocus();
    FList->SetSelected(FList->Items()[0]);
  } else {
    FStatus->SetCaption(kNotDetectedText);
  }
  FCount->SetCaption(DetectedCountText(count));
  FCount->SetVisible(true);
  FRefresh->SetEnabled(true);
  Screen()->SetCursor(crDefault);
}

void TfrmLocateIPModules::OkClick() {
  TListItem* selected = FList->Selected();
  if (FList->Items().Count() > 0 && !selected) {
    MessageBox(Handle(), kMustSelectModuleText, "Error", MB_ICONERROR | MB_OK);
    return;
  }
  if (selected && OnModuleChosen) {
    const TLocatedModuleRow row = RowOf(selected);
    OnModuleChosen(row.Address + ":" + row.Port);
  }
  if (Modal())
    SetModalResult(mrOk);
  else
    Close();
}

void TfrmLocateIPModules::ColumnClick(int32_t column) {
  FSort.Click(column);
  FList->CustomSort([this](TListItem* a, TListItem* b) { return FSort.Compare(RowOf(a), RowOf(b)); });
}

// ---- Waiting for call back ----

TLocalIPForm::TLocalIPForm(TComponent* owner) : TForm(owner) {
  SetCaption("Waiting for call back...");
  SetBorderStyle(TBorderStyle::bsDialog);
  SetPosition(TPosition::poOwnerFormCenter);
  SetBounds(0, 0, 432, 236);
  FSendLabel = PlaceText(this, this, kSendSMSText, 16, 12, 400);
  FSMSField = Place<TEdit>(this, this, 16, 34, 400, 22);
  FSMSField->SetReadOnly(true);
  FCaseLabel = PlaceText(this, this, kCaseSensitiveText, 16, 62, 400);
  FMessage = PlaceText(this, this, "", 16, 86, 400, 40);
  FMessage->SetWordWrap(true);
  FElapsedLabel = PlaceText(this, this, "Elapsed time : 00:00", 16, 136, 200);
  FOk = PlaceButton(this, this, "OK", 336, 168);
  FOk->OnClick = [this](TObject*) {
    if (Modal())
      SetModalResult(mrOk);
    else
      Close();
  };
  FOk->SetDefault(true);
  FCancel = PlaceButton(this, this, "Cancel", 176, 168);
  FCancel->SetCancel(true);
  FCancel->OnClick = [this](TObject*) { CancelClick(); };
  FTimer = new TTimer(this);
  FTimer->SetInterval(1000);
  FTimer->SetEnabled(false);
  FTimer->OnTimer = [this](TObject*) { TimerTick(); };
}

void TLocalIPForm::SetSMSText(const std::string& password) {
  FSMSText = CallBackSMSText(password, FAddress, FPort);
  // The user types what the field shows into a phone, so it shows the whole
  // text (the user's own password on the user's own screen); it goes into
  // no log and no file.
  FSMSField->SetText(FSMSText);
}

void TLocalIPForm::SetMessage(const std::string& text) { FMessage->SetCaption(text); }

void TLocalIPForm::ShowElapsed() { FElapsedLabel->SetCaption("Elapsed time : " + FElapsed.Text()); }

void TLocalIPForm::DoShow() {
  if (ClearMessageOnShow) FMessage->SetCaption("");
  if (!WaitingMode) {
    FOk->SetLeft(336);
    FOk->SetVisible(true);
    FCancel->SetLeft(176);
    FCancel->SetVisible(false);
    FMessage->SetCaption(kThenWaitText);
    FSMSField->SetVisible(true);
    FSendLabel->SetVisible(true);
    FCaseLabel->SetVisible(true);
  } else {
    FOk->SetLeft(176);
    FOk->SetVisible(false);
    FCancel->SetLeft(336);
    FCancel->SetVisible(true);
    FElapsed.Reset();
    ShowElapsed();
    FTimer->SetEnabled(true);
    FSMSField->SetVisible(!FHideSMS);
    FSendLabel->SetVisible(!FHideSMS);
    FCaseLabel->SetVisible(!FHideSMS);
  }
  TForm::DoShow();
  if (WaitingMode && FCancel->CanFocus()) FCancel->SetFocus();
}

void TLocalIPForm::DoClose(TCloseAction& action) {
  FTimer->SetEnabled(false);
  TForm::DoClose(action);
}

void TLocalIPForm::TimerTick() {
  FElapsed.Tick();
  ShowElapsed();
}

void TLocalIPForm::CancelClick() {
  Close();
  if (NotifyWindow) platform::PostMessage(NotifyWindow, WM_KESTREL_CANCEL, 0, 0);
}

// ---- COM Port ----

TOpenComPortForm::TOpenComPortForm(TComponent* owner) : TForm(owner) {
  SetCaption("COM Port");
  SetBorderStyle(TBorderStyle::bsDialog);
  SetPosition(TPosition::poOwnerFormCenter);
  SetBounds(0, 0, 360, 176);
  auto* group = Place<TGroupBox>(this, this, 8, 8, 336, 100);
  group->SetCaption("Opening");
  PlaceText(this, group, "Attempting to open selected COM port", 16, 22, 300);
  PlaceText(this, group, "Please wait...", 16, 44, 300);
  FProgress = Place<TProgressBar>(this, group, 16, 68, 304, 18);
  FCancel = PlaceButton(this, this, "Cancel", 264, 116);
  FCancel->SetCancel(true);
  FCancel->OnClick = [this](TObject*) { CancelClick(); };
}

void TOpenComPortForm::DoShow() {
  FProgress->SetRange(0, 0);
  FProgress->SetPosition(0);
  TForm::DoShow();
}

void TOpenComPortForm::SetProgress(int32_t position, int32_t maximum) {
  FProgress->SetRange(0, maximum);
  FProgress->SetPosition(position);
}

void TOpenComPortForm::CancelClick() {
  if (NotifyWindow) platform::PostMessage(NotifyWindow, WM_KESTREL_CANCEL, 1, 0);
  Close();
}

// ---- the sound recorder's wait ----

TRecorderWaitForm::TRecorderWaitForm(TComponent* owner) : TForm(owner) {
  SetCaption("Sound Recorder");
  SetBorderStyle(TBorderStyle::bsDialog);
  SetPosition(TPosition::poOwnerFormCenter);
  SetBounds(0, 0, 340, 90);
  PlaceText(this, this, kRecorderWaitingText, 16, 28, 308);
}

void TRecorderWaitForm::Dispatch(TMessage& message) {
  if (message.Msg == WM_RECORDER_ENDED) {
    FEnded = true;
    FExitCode = int32_t(message.WParam);
    if (Modal())
      SetModalResult(mrOk);
    else
      Close();
    return;
  }
  TForm::Dispatch(message);
}

// The program's end does not wait for the recorder.
bool TRecorderWaitForm::CloseQuery() { return (FEnded || Application()->Terminated()) && TForm::CloseQuery(); }

}  // namespace kestrel
