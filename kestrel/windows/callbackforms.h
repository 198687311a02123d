// The small dialogs around a connection: "Locate IP Modules" (the IP modules
// found on the local network), "Waiting for call back..." (the SMS a GPRS
// module is sent and the wait for its call-back), "COM Port" (while a COM
// port is opened) and the wait for the sound recorder.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "kestrel/core/callback.h"
#include "kestrel/core/locate.h"
#include "platform/gui/comctrls.h"
#include "platform/gui/extctrls.h"
#include "platform/gui/forms.h"
#include "platform/gui/stdctrls.h"

namespace kestrel {

class TfrmLocateIPModules : public platform::gui::TForm {
 public:
  explicit TfrmLocateIPModules(platform::gui::TComponent* owner);

  // The chosen module's address + ":" + port.
  std::function<void(const std::string& text)> OnModuleChosen;
  // A search starts (always with an empty text).
  std::function<void(const std::string& text)> OnRefresh;

  // The located modules' text of the update library.
  void IPModuleLocateCompleted(const std::string& text);
  void Search();
  void OkClick();
  void ColumnClick(int32_t column);
  const TLocateSort& Sort() const { return FSort; }

  platform::gui::TListView* List() const { return FList; }
  platform::gui::TLabel* StatusLabel() const { return FStatus; }
  platform::gui::TLabel* CountLabel() const { return FCount; }
  platform::gui::TButton* OkButton() const { return FOk; }
  platform::gui::TButton* CancelButton() const { return FCancel; }
  platform::gui::TButton* RefreshButton() const { return FRefresh; }

 protected:
  void DoShow() override;

 private:
  platform::gui::TListView* FList;
  platform::gui::TLabel* FStatus;
  platform::gui::TLabel* FCount;
  platform::gui::TButton* FOk;
  platform::gui::TButton* FCancel;
  platform::gui::TButton* FRefresh;
  TLocateSort FSort;
};

class TLocalIPForm : public platform::gui::TForm {
 public:
  explicit TLocalIPForm(platform::gui::TComponent* owner);

  void SetAddress(const std::string& address) { FAddress = address.substr(0, 255); }
  void SetPort(int32_t port) { FPort = port; }
  // The SMS becomes "P<password>.A<address>.P<port>"; the read-only field
  // shows it whole.
  void SetSMSText(const std::string& password);
  void SetMessage(const std::string& text);
  void SetHideSMS(bool hide) { FHideSMS = hide; }
  bool WaitingMode = false;
  bool ClearMessageOnShow = true;
  // Gets the cancel-process message when the wait is cancelled.
  platform::HWND NotifyWindow = 0;

  // The SMS as the module expects it (what the field shows).
  const std::string& SMSText() const { return FSMSText; }
  const std::string& Address() const { return FAddress; }
  int32_t Port() const { return FPort; }
  const TElapsedTime& Elapsed() const { return FElapsed; }
  void TimerTick();
  void CancelClick();

  platform::gui::TEdit* SMSField() const { return FSMSField; }
  platform::gui::TLabel* MessageLabel() const { return FMessage; }
  platform::gui::TLabel* ElapsedLabel() const { return FElapsedLabel; }
  platform::gui::TLabel* SendLabel() const { return FSendLabel; }
  platform::gui::TLabel* CaseLabel() const { return FCaseLabel; }
  platform::gui::TButton* OkButton() const { return FOk; }
  platform::gui::TButton* CancelButton() const { return FCancel; }
  platform::gui::TTimer* Timer() const { return FTimer; }

 protected:
  void DoShow() override;
  void DoClose(platform::gui::TCloseAction& action) override;

 private:
  void ShowElapsed();

  std::string FAddress;
  int32_t FPort = 0;
  std::string FSMSText;
  bool FHideSMS = false;
  TElapsedTime FElapsed;
  platform::gui::TLabel* FSendLabel;
  platform::gui::TEdit* FSMSField;
  platform::gui::TLabel* FCaseLabel;
  platform::gui::TLabel* FMessage;
  platform::gui::TLabel* FElapsedLabel;
  platform::gui::TButton* FOk;
  platform::gui::TButton* FCancel;
  platform::gui::TTimer* FTimer;
};

class TOpenComPortForm : public platform::gui::TForm {
 public:
  explicit TOpenComPortForm(platform::gui::TComponent* owner);
  void SetProgress(int32_t position, int32_t maximum);
  platform::HWND NotifyWindow = 0;
  void CancelClick();

  platform::gui::TProgressBar* Progress() const { return FProgress; }
  platform::gui::TButton* CancelButton() const { return FCancel; }

 protected:
  void DoShow() override;

 private:
  platform::gui::TProgressBar* FProgress;
  platform::gui::TButton* FCancel;
};

// Shown modally while the sound recorder runs; it closes itself when the
// recorder ends (Ended), and cannot be closed before.
class TRecorderWaitForm : public platform::gui::TForm {
 public:
  explicit TRecorderWaitForm(platform::gui::TComponent* owner);
  // Posted to the form's window by the recorder's end (wParam: exit code).
  static constexpr platform::UINT WM_RECORDER_ENDED = platform::WM_USER + 1;
  bool Ended() const { return FEnded; }
  int32_t ExitCode() const { return FExitCode; }
  void Dispatch(platform::gui::TMessage& message) override;

 protected:
  bool CloseQuery() override;

 private:
  bool FEnded = false;
  int32_t FExitCode = -1;
};

}  // namespace kestrel
