#include "kestrel/core/transferresults.h"

#include <algorithm>
#include <cstdio>

#include "kestrel/core/messages.h"
#include "kestrel/core/progress.h"
#include "kestrel/core/updatemanager.h"

namespace kestrel {

using ostrel::TProcessorInfo;
using ostrel::TProductInfo;

std::string ResultText(uint8_t code) {
  switch (code) {
    case 0: return "";
    case 2: return "Success";
    case 6: return "Stopped";
    default: return "Unable to update (code: " + std::to_string(code) + ")";
  }
}

namespace {

std::string FirstText(const TProcessorInfo& cpu) {
  return VersionText(TVersion(cpu.VersionMajor, cpu.VersionMinor, cpu.VersionBuild));
}

}  // namespace

std::string BootloaderText(const TProductInfo& p) {
  if (!p.Upgradable) return kNotUpgradableText;
  if (p.Processors.Count() == 0) return VersionText(TVersion());
  const TProcessorInfo& cpu = *p.Processors.Items(0);
  return VersionText(TVersion(cpu.Version2Major, cpu.Version2Minor, cpu.Version2Build));
}

std::string FirmwareText(const TProductInfo& p) {
  if (!p.Upgradable) return kNotUpgradableText;
  const int32_t n = p.Processors.Count();
  if (n == 0) return VersionText(TVersion());
  if (n == 1) return FirstText(*p.Processors.Items(0));
  std::string text;
  for (int32_t i = 0; i < n; ++i) {
    const TProcessorInfo& cpu = *p.Processors.Items(i);
    if (p.FamilyCode == 0xA4) {
      // Entries come in pairs; the text keeps the odd entry of the last pair.
      if (i % 2 == 1) text = FirstText(cpu);
      continue;
    }
    if (i > 0) text += " / ";
    text += cpu.Name.str() + ": " + FirstText(cpu);
  }
  return text;
}

std::string ModuleStateText(const TProductInfo& p) {
  if (p.ModuleByte2 == 0) return p.NotRegistered ? "Not registered" : "OK";
  if (p.StatusBits == 2) return "Missing";
  static const char* const kStates[] = {"OK",     "Missing",  "New",     "Comm failure", "Removed",
                                        "Locked", "LL2 locked", "Tampered", "AC loss",      "Low BATT"};
  return p.ModuleStatus < std::size(kStates) ? kStates[p.ModuleStatus] : "Unknown";
}

int32_t TBlockProgress::Percent(int32_t step) const {
  if (FTotal <= 0 || step <= 0) return 0;
  return int32_t(std::min<int64_t>(100, int64_t(step) * 100 / FTotal));
}

std::string TBlockProgress::Text(int32_t step) const { return BlockText(step, FTotal); }

TModuleAttempt ModuleAttemptOf(const ostrel::TModuleAccess& access) {
  TModuleAttempt a;
  a.Active = access.Active != 0;
  a.Module = access.Current;
  a.ModuleCount = access.Total;
  a.Attempt = access.Counter;
  a.AttemptCount = access.State;
  return a;
}

TSuccessEnding DecideSuccessEnding(const TSuccessContext& c) {
  int32_t checked = 0, succeeded = 0;
  for (const TSuccessContext::TRow& row : c.Rows) {
    // Only the units of the transfer count: a success of a unit that was
    // not checked does not make a failed one a success.
    if (!row.Checked) continue;
    ++checked;
    if (row.Result == 2) ++succeeded;
  }
  const bool cellularReset = c.NodeProduct == 123 || c.NodeProduct == 130;
  TSuccessEnding e;
  if (succeeded > 0 && succeeded == checked) {
    e.Kind = TEndingKind::Success;
    const bool cellular = c.NodeFamily == 0xA3 &&
                          (c.NodeProduct == 42 || c.NodeProduct == 72 || c.NodeProduct == 107 ||
                           c.NodeProduct == 110 || c.NodeProduct == 123 || c.NodeProduct == 130 || c.NodeProduct == 75);
    if (cellular && c.GPRSPage) {
      e.Text = kTransferSucceededSMSText;
      e.After = TAfterSuccess::Reset;
    } else {
      e.Text = kTransferSucceededText;
      if (cellularReset)
        e.After = TAfterSuccess::Reset;
      else if (c.NoLogin)
        e.After = TAfterSuccess::RescanNew;
      else if (c.PanelFamilyAD)
        e.After = TAfterSuccess::Reconnect;
      else
        e.After = TAfterSuccess::Rescan;
    }
  } else if (succeeded > 0 && checked > 1) {
    e.Kind = TEndingKind::Partial;
    e.Text = kTransferPartialText;
  } else {
    e.Kind = TEndingKind::Failed;
    e.Text = kTransferFailedText;
  }
  return e;
}

int32_t AfterSuccessStep(TAfterSuccess after) {
  switch (after) {
    case TAfterSuccess::Rescan: return 0;
    case TAfterSuccess::RescanNew: return 1;
    case TAfterSuccess::Reset: return 3;
    case TAfterSuccess::Reconnect: return int32_t(kStepReconnect);
    default: return -1;
  }
}

bool RequestAfterSuccess(platform::HWND window, TAfterSuccess after) {
  const int32_t step = AfterSuccessStep(after);
  if (step < 0) return false;
  return platform::PostMessage(window, WM_KESTREL_STEP, 0, platform::LPARAM(step));
}

}  // namespace kestrel
