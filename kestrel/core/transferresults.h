// What the main window shows of a transfer, without the window: the result
// text of a product, the texts of a product row (boot loader, firmware,
// module state), the block progress, and how a single-product transfer that
// the update library reports as succeeded ends.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kestrel/core/progress.h"
#include "ostrel/firmware/productinfo.h"
#include "ostrel/firmware/records.h"
#include "platform/messages.h"

namespace kestrel {

// "" (not processed), "Success", "Stopped", else "Unable to update (code: <c>)".
std::string ResultText(uint8_t code);

inline constexpr const char* kNotUpgradableText = "Not upgradable";
// The product row's columns.
std::string BootloaderText(const ostrel::TProductInfo& product);
std::string FirmwareText(const ostrel::TProductInfo& product);
std::string ModuleStateText(const ostrel::TProductInfo& product);

// The block count of one transfer: the total the library reported last, and
// the percent and text of a block. A total of 0 (none reported yet, or a
// part with no blocks) shows no percent and no "of".
class TBlockProgress {
 public:
  void SetTotal(int32_t total) { FTotal = total; }
  int32_t Total() const { return FTotal; }
  // 0 to 100.
  int32_t Percent(int32_t step) const;
  std::string Text(int32_t step) const;

 private:
  int32_t FTotal = 0;
};

// The caption numbers of a module-by-module access: the module and its count,
// the attempt and its count.
TModuleAttempt ModuleAttemptOf(const ostrel::TModuleAccess& access);

// ---- the end of a single-product transfer ----

inline constexpr const char* kTransferSucceededText = "Transfer completed successfully !    ";
inline constexpr const char* kTransferSucceededSMSText =
    "Transfer completed successfully !\n\rIn order to display the newly transferred version, you must perform a "
    "refresh.    \n\rTo do so, you will need to send another SMS.\n\rNOTE: You may have to wait until the module "
    "has reacquire its GPRS network.";
inline constexpr const char* kTransferPartialText =
    "Transfer complete !\n\rSome of the selected modules were not successfully updated.    \n\rSee the \"Result\" "
    "column for the error code.";
inline constexpr const char* kTransferFailedText = "Transfer failed.    ";

// What the window knows when the library reports success.
struct TSuccessContext {
  struct TRow {
    bool Checked = false;
    uint8_t Result = 0;
  };
  std::vector<TRow> Rows;       // the product list's rows with their units' results
  uint8_t NodeFamily = 0;       // the selected tree node's product type
  uint8_t NodeProduct = 0;
  bool GPRSPage = false;        // the GPRS page is shown
  bool NoLogin = false;         // the update manager's log-in ID and password are both empty
  bool PanelFamilyAD = false;   // the panel of the last scan is of family 0xAD
};

enum class TEndingKind : uint8_t { Success, Partial, Failed };
// What follows the success box.
enum class TAfterSuccess : uint8_t {
  None,       // partial or failed
  Rescan,     // step 0: scan the connection again
  RescanNew,  // step 1: scan it as a new connection
  Reset,      // step 3: back to the disconnected state
  Reconnect,  // step 9: the Disconnect action, then the Connect action
};

struct TSuccessEnding {
  TEndingKind Kind = TEndingKind::Failed;
  std::string Text;
  TAfterSuccess After = TAfterSuccess::None;
};

// Every unit is judged by its own result, also on the cellular modules.
TSuccessEnding DecideSuccessEnding(const TSuccessContext& context);
// The follow-up step's number for message 6225, -1 for None.
int32_t AfterSuccessStep(TAfterSuccess after);
// Posts the follow-up step to the window (message 6225, wParam 0, the step in
// lParam); false when there is no step or it could not be posted. Posted, not
// sent: the step runs once the success notification has been answered, so a
// rescan (or the Disconnect of a reconnection) does not wait on the window
// thread for the update library's thread that is still waiting for that answer.
bool RequestAfterSuccess(platform::HWND window, TAfterSuccess after);

}  // namespace kestrel
