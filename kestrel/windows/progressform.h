// The progress window of scans, connections, transfers and the firmware
// downloads: the steps of the running operation (TProgressSteps,
// kestrel/core/progress.h), a detail line, a progress bar or a moving wait
// gauge, the delay countdown on a one-second timer (the test clock), and
// Cancel, which asks the owner window to stop (message 6224).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "kestrel/core/progress.h"
#include "platform/gui/comctrls.h"
#include "platform/gui/extctrls.h"
#include "platform/gui/forms.h"
#include "platform/gui/stdctrls.h"

namespace kestrel {

// The two columns "Status" and "Description": a current step has the first
// picture and a bold text, a done step the second picture.
class TStepList : public platform::gui::TCustomControl {
 public:
  explicit TStepList(platform::gui::TComponent* owner);
  void SetSteps(const TProgressSteps* steps) { FSteps = steps; }
  static constexpr int32_t kRowHeight = 18;
  static constexpr int32_t kStatusWidth = 50;

 protected:
  void Paint() override;

 private:
  const TProgressSteps* FSteps = nullptr;
};

class TfrmProgress : public platform::gui::TForm {
 public:
  explicit TfrmProgress(platform::gui::TComponent* owner);

  void SetOwnerWindow(platform::HWND window) { FOwnerWindow = window; }
  platform::HWND OwnerWindow() const { return FOwnerWindow; }

  void SetSteps(uint32_t flags);
  void SetStep(uint8_t step);
  void SetPercent(int32_t percent);
  void ShowProgressBar(bool show);
  void ShowOpeningPort(bool show);
  void ShowBlock(int32_t block, int32_t count);
  void ShowDetecting(int32_t port, int32_t baud, bool throughTurn, int32_t delaySeconds, int32_t attempt);
  void ShowScanningPorts(int32_t done, int32_t total);
  void ShowModuleAttempt(const TModuleAttempt& attempt);
  void StartTimer(int32_t seconds, bool showText);
  void StartDelay(int32_t seconds);
  void ShowDelay(int32_t seconds);
  void ResetDelay();
  void EnableCancel(bool enabled);
  void CloseProgress();
  // Posts 6224 to the owner window.
  bool CancelProcess();
  bool CloseQuery() override;

  bool OperationRunning() const { return FRunning; }
  // Runs when a step becomes the current one (a step whose row is there).
  std::function<void(uint8_t step)> OnStepChanged;
  // Registered by name at creation; the window passes it on and shows nothing for it.
  platform::UINT DescriptionMessage() const { return FDescriptionMessage; }
  const TProgressSteps& Steps() const { return FSteps; }
  const TProgressCountdown& Countdown() const { return FCountdown; }
  platform::gui::TLabel* DetailLabel() const { return FDetail; }
  platform::gui::TLabel* DescriptionLabel() const { return FDescription; }
  platform::gui::TProgressBar* ProgressBar() const { return FBar; }
  platform::gui::TGauge* WaitGauge() const { return FGauge; }
  platform::gui::TButton* CancelButton() const { return FCancel; }
  platform::gui::TTimer* Timer() const { return FTimer; }
  TStepList* StepList() const { return FStepList; }

 protected:
  void DoShow() override;
  void DoHide() override;
  void DoClose(platform::gui::TCloseAction& action) override;

 private:
  void TimerTick();
  void GaugeTick();
  void CancelClick();

  TProgressSteps FSteps;
  TProgressCountdown FCountdown;
  platform::HWND FOwnerWindow = 0;
  platform::UINT FDescriptionMessage = 0;
  bool FRunning = false;
  std::string FRestingText;
  TStepList* FStepList;
  platform::gui::TLabel* FDetail;
  platform::gui::TLabel* FDescription;
  platform::gui::TProgressBar* FBar;
  platform::gui::TGauge* FGauge;
  platform::gui::TButton* FCancel;
  platform::gui::TTimer* FTimer;
  platform::gui::TTimer* FGaugeTimer;
};

}  // namespace kestrel
