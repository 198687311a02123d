// What the progress window shows, without the window: the steps of the
// running operation with their states, the detail texts and the delay
// countdown. The window (kestrel/windows/progressform.h) draws these.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrel {

// The flags of TProgressSteps::SetSteps, one a row.
enum : uint32_t {
  psDetecting = 0x002,
  psLoggingIn = 0x004,
  psConnecting = 0x008,
  psFormatting = 0x010,
  psTransferring = 0x020,
  psValidating = 0x040,
  psReinitializing = 0x080,
  psConnectingWeb = 0x100,
  psDownloading = 0x200,
};

// The maker's web site as the progress window names it.
inline constexpr const char* kProgressWebSiteName = "corvane.com";

enum class TStepState : uint8_t { Pending = 0, Current = 1, Done = 2 };

struct TProgressStepRow {
  uint8_t Id = 0;  // 1 to 9
  std::string Text;
  TStepState State = TStepState::Pending;
};

class TProgressSteps {
 public:
  // Rows of the flags set, in id order, all pending; current step 0.
  void SetSteps(uint32_t flags);
  // The states of step 1 to 9; rows that are not there are skipped. The same
  // step again changes nothing. False when nothing was done.
  bool SetStep(uint8_t step);
  uint8_t CurrentStep() const { return FCurrent; }
  const std::vector<TProgressStepRow>& Rows() const { return FRows; }
  // Null when the row is not there.
  const TProgressStepRow* Row(uint8_t id) const;

 private:
  std::vector<TProgressStepRow> FRows;
  uint8_t FCurrent = 0;
};

// "Detecting via TURN on port %d"; "Detecting on port %d" below 9600 or above
// 921600 baud; else "Detecting on port %d at %d baud"; an attempt other than
// -1 adds ", attempt %d" counting from 1.
std::string DetectingText(int32_t port, int32_t baud, bool throughTurn, int32_t attempt);
// "Processing block %d of %d"; without a total (0 or less) "Processing block %d".
std::string BlockText(int32_t block, int32_t count);
std::string ScanningPortsText(int32_t done, int32_t total);
std::string DelayTimeText(int32_t seconds);
std::string DelayRemainingText(int32_t seconds);

// The module and attempt numbers of a module-by-module operation.
struct TModuleAttempt {
  bool Active = false;
  int32_t Module = 0, ModuleCount = 0, Attempt = 0, AttemptCount = 0;
};
std::string ModuleAttemptCaption(const TModuleAttempt& attempt);

// The delay countdown, ticked once a second by the window's timer.
class TProgressCountdown {
 public:
  struct TTick {
    bool ShowText = false;    // the description shows DelayTimeText(SecondsLeft)
    bool Ended = false;       // stop the timer, the description gets its resting text back
    bool Close = false;       // close the window
    bool Cancel = false;      // ask the owner to cancel
  };

  // Keeps the show-text flag as given, clears cancel-at-end; -1 leaves the
  // countdown stopped. True when the timer is to run.
  bool Start(int32_t seconds, bool showText);
  void Stop() { FRunning = false; }
  // Seconds left 0; the window then runs one tick at once.
  void Reset() { FSecondsLeft = 0; }
  TTick Tick();

  bool Running() const { return FRunning; }
  int32_t SecondsLeft() const { return FSecondsLeft; }
  bool ShowText() const { return FShowText; }
  // Set by the answer Yes to "wait for the delay": the cancel request goes
  // out when 5 seconds are left.
  bool CancelAtEnd() const { return FCancelAtEnd; }
  void SetCancelAtEnd(bool value) { FCancelAtEnd = value; }

 private:
  bool FRunning = false;
  int32_t FSecondsLeft = 0;
  bool FShowText = false;
  bool FCancelAtEnd = false;
};

}  // namespace kestrel
