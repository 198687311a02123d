#include "kestrel/core/progress.h"

#include <cstdio>

namespace kestrel {

namespace {

struct TStepDef {
  uint32_t Flag;
  uint8_t Id;
  const char* Text;
};

constexpr TStepDef kSteps[] = {
    {psDetecting, 1, "Detecting"},         {psLoggingIn, 2, "Logging in"},
    {psConnecting, 3, "Connecting"},       {psFormatting, 4, "Formatting"},
    {psTransferring, 5, "Transferring"},   {psValidating, 6, "Validating"},
    {psReinitializing, 7, "Re-Initializing"}, {psConnectingWeb, 8, nullptr},
    {psDownloading, 9, "Downloading selected firmware(s)"},
};

// Per step, the state of rows 1 to 9: '-' untouched, 'p' pending, 'c' current, 'd' done.
constexpr const char* kStepStates[] = {
    "",
    "cp-------",  // 1
    "dc-------",  // 2
    "--cpppp--",  // 3
    "--dcppp--",  // 4
    "--ddcpp--",  // 5
    "--dddcp--",  // 6
    "--ddddc--",  // 7
    "-------cp",  // 8
    "-------dc",  // 9
};

template <class... A>
std::string Format(const char* format, A... args) {
  char text[200];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

}  // namespace

void TProgressSteps::SetSteps(uint32_t flags) {
  FRows.clear();
  for (const TStepDef& def : kSteps)
    if (flags & def.Flag)
      FRows.push_back({def.Id, def.Text ? def.Text : std::string("Connecting with ") + kProgressWebSiteName,
                       TStepState::Pending});
  FCurrent = 0;
}

bool TProgressSteps::SetStep(uint8_t step) {
  if (step == FCurrent) return false;
  if (step >= 1 && step <= 9) {
    const char* states = kStepStates[step];
    for (TProgressStepRow& row : FRows) {
      switch (states[row.Id - 1]) {
        case 'p': row.State = TStepState::Pending; break;
        case 'c': row.State = TStepState::Current; break;
        case 'd': row.State = TStepState::Done; break;
        default: break;
      }
    }
  }
  FCurrent = step;
  return true;
}

const TProgressStepRow* TProgressSteps::Row(uint8_t id) const {
  for (const TProgressStepRow& row : FRows)
    if (row.Id == id) return &row;
  return nullptr;
}

std::string DetectingText(int32_t port, int32_t baud, bool throughTurn, int32_t attempt) {
  std::string text;
  if (throughTurn)
    text = Format("Detecting via TURN on port %d", port);
  else if (baud < 9600 || baud > 921600)
    text = Format("Detecting on port %d", port);
  else
    text = Format("Detecting on port %d at %d baud", port, baud);
  if (attempt != -1) text += Format(", attempt %d", attempt + 1);
  return text;
}

std::string BlockText(int32_t block, int32_t count) {
  // No total reported (or a part without blocks): no "of".
  if (count <= 0) return Format("Processing block %d", block);
  return Format("Processing block %d of %d", block, count);
}

std::string ScanningPortsText(int32_t done, int32_t total) {
  return Format("Scanning ports... (%d of %d completed)", done, total);
}

std::string DelayTimeText(int32_t seconds) { return Format("Delay time: %d second(s)", seconds); }

std::string DelayRemainingText(int32_t seconds) { return Format("Delay remaining time: %d second(s)", seconds); }

std::string ModuleAttemptCaption(const TModuleAttempt& a) {
  if (!a.Active) return "Upgrade Progress";
  return Format("Upgrade Progress - [module %d of %d,  attempt %d of %d]", a.Module, a.ModuleCount, a.Attempt,
                a.AttemptCount);
}

bool TProgressCountdown::Start(int32_t seconds, bool showText) {
  FRunning = false;
  FShowText = showText;
  FCancelAtEnd = false;
  if (seconds == -1) return false;
  FSecondsLeft = seconds;
  FRunning = true;
  return true;
}

TProgressCountdown::TTick TProgressCountdown::Tick() {
  TTick tick;
  --FSecondsLeft;
  tick.ShowText = FShowText;
  if (FSecondsLeft <= 0) {
    FRunning = false;
    tick.Ended = true;
    tick.Close = FCancelAtEnd;
  }
  if (FCancelAtEnd && FSecondsLeft <= 5) {
    FCancelAtEnd = false;
    tick.Cancel = true;
  }
  return tick;
}

}  // namespace kestrel
