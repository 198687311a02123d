// The windows of the authorized downgrade: the request ("Request Downgrade",
// the web-site login and the compatibility chart), the task list ("Request
// In Process"), and the three results (authorized, already authorized to
// another login, login failed).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kestrel/core/downgrade.h"
#include "kestrel/core/webthreads.h"
#include "platform/gui/comctrls.h"
#include "platform/gui/extctrls.h"
#include "platform/gui/forms.h"
#include "platform/gui/stdctrls.h"

namespace kestrel {

inline constexpr const char* kNoUserNameText = "You must specify a username.    ";
inline constexpr const char* kNoPasswordText = "You must specify a password.    ";
inline constexpr const char* kChartOpenErrorText = "Error opening compatibility chart.";
inline constexpr const char* kChartMissingText = "Could not find compatibility chart.";
inline constexpr const char* kCancelOperationText = "Cancel current operation?    ";
inline constexpr const char* kProcessCaption = "Request In Process";

// Posted by the task list's Cancel to its owner window.
inline constexpr platform::UINT WM_DOWNGRADE_CANCEL = 7125;

class TDowngradeRequestForm : public platform::gui::TForm {
 public:
  // The chart lands in dataFolder; the web site is the settings'.
  TDowngradeRequestForm(platform::gui::TComponent* owner, TDowngradeSettings settings, std::string dataFolder);
  ~TDowngradeRequestForm() override;

  void SetSerialNumber(const std::string& text);
  void SetModel(const std::string& text);
  void SetPassword(const std::string& text);
  std::string UserName() const { return FUser; }
  std::string Password() const { return FPassword; }
  std::string SerialNumber() const { return FSerial; }

  platform::gui::TEdit* UserEdit() const { return FUserEdit; }
  platform::gui::TEdit* PasswordEdit() const { return FPasswordEdit; }
  platform::gui::TButton* OKButton() const { return FOK; }
  platform::gui::TLabel* ChartLink() const { return FChartLink; }
  platform::gui::TLabel* SerialLabel() const { return FSerialLabel; }
  platform::gui::TLabel* ModelLabel() const { return FModelLabel; }

  // Opens the landed chart with its program; waits for it. Default: the
  // desktop's opener, started by its argument vector.
  std::function<bool(const std::vector<std::string>&)> OpenChart;
  // The chart fetch ran (whatever its outcome): the document's path or "".
  std::function<void(const std::string&)> OnChartDone;

  // The compatibility chart link's click.
  void FetchChart();
  bool ChartRunning() const { return FChartRunning; }

 protected:
  void DoShow() override;

 private:
  void CheckEntry();
  void FieldKeyDown(uint16_t& key);
  void OnWebMessage(platform::TMessage& m);
  void ChartAnswer(uint8_t status);
  void ChartFinished(const std::string& path);

  const TDowngradeSettings FSettings;
  const std::string FDataFolder;
  std::string FUser, FPassword, FSerial;
  platform::gui::TEdit* FUserEdit;
  platform::gui::TEdit* FPasswordEdit;
  platform::gui::TLabel* FSerialLabel;
  platform::gui::TLabel* FModelLabel;
  platform::gui::TLabel* FChartLink;
  platform::gui::TButton* FOK;
  platform::gui::TButton* FCancel;
  platform::HWND FWindow = 0;
  std::unique_ptr<TWeb> FWeb;
  TMemoryStreamWeb FRequest;
  TMemoryStreamWeb FAnswer;
  std::unique_ptr<platform::TThread> FHttps;
  bool FChartRunning = false;
  platform::gui::TCursor FKeptCursor = 0;
};

// Row states of the task list.
inline constexpr int32_t kRowPending = 0, kRowCurrent = 1, kRowDone = 2;

class TDowngradeProcessForm : public platform::gui::TForm {
 public:
  TDowngradeProcessForm(platform::gui::TComponent* owner, const std::string& siteName);
  void SetStep(int32_t step);
  int32_t Step() const { return FStep; }
  void SetCaptionDetail(const std::string& text);
  void SetOwnerWindow(platform::HWND window) { FOwnerWindow = window; }
  // The animation's frame: it turns while the list is shown, and each
  // keep-alive of the request moves it one frame on (the last goes back to
  // the first).
  void NextFrame();
  void FirstFrame();
  int32_t Frame() const;
  static constexpr int32_t FrameCount = 8;
  // The moving wait gauge in the status bar (it moves while the list is
  // shown, and stands while hidden) and the animation.
  platform::gui::TStatusBar* StatusBar() const { return FStatus; }
  platform::gui::TGauge* WaitGauge() const { return FGauge; }
  platform::gui::TAnimate* Animation() const { return FAnimate; }
  bool GaugeMoving() const;
  void GaugeTick();

  int32_t RowState(int32_t row) const;  // rows 1 to 5
  std::string RowText(int32_t row) const;
  platform::gui::TButton* CancelButton() const { return FCancel; }

 private:
  void CancelClick();
  struct TRow {
    platform::gui::TLabel* Label;
    platform::gui::TLabel* Mark;
    int32_t State;
  };
  void DoShow() override;
  void DoHide() override;
  std::vector<TRow> FRows;
  int32_t FStep = 0;
  platform::HWND FOwnerWindow = 0;
  platform::gui::TButton* FCancel;
  platform::gui::TStatusBar* FStatus;
  platform::gui::TGauge* FGauge;
  platform::gui::TTimer* FGaugeTimer;
  platform::gui::TAnimate* FAnimate;
};

class TDowngradeAuthorizedForm : public platform::gui::TForm {
 public:
  explicit TDowngradeAuthorizedForm(platform::gui::TComponent* owner);
  void SetSerialNumber(const std::string& text);
  void SetFileName(const std::string& text);
  std::string SerialText() const { return FSerial->Text(); }
  std::string FileText() const { return FFile->Text(); }

 private:
  platform::gui::TLabel* FSerial;
  platform::gui::TLabel* FFile;
};

// Already authorized to another login.
class TDowngradeError1Form : public platform::gui::TForm {
 public:
  explicit TDowngradeError1Form(platform::gui::TComponent* owner);
  void SetSerialNumber(const std::string& text);
  std::string MessageText() const { return FMessage->Text(); }

 private:
  platform::gui::TLabel* FMessage;
};

// Login failed.
class TDowngradeError3Form : public platform::gui::TForm {
 public:
  explicit TDowngradeError3Form(platform::gui::TComponent* owner);
};

}  // namespace kestrel
