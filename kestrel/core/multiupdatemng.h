// Several products at once, one per serial port: every product slot has its
// own numbered copies of the update and panel libraries (each copy a library
// instance with its own globals), its own update manager and its own panel
// binding. The network library stays one for the process. Slots are known by
// their index; every event of a slot's manager carries that index, so a slot
// is never found by the order of its events or by a handle two slots share.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kestrel/core/libraryostrel.h"
#include "kestrel/core/quillonreference.h"
#include "kestrel/core/updatemanager.h"

namespace kestrel {

inline constexpr int32_t kMultiSlots = 4;
inline constexpr const char* kMultiGetProductRange = "TMultiUpdateMng.GetProduct index out of bounds";
inline constexpr const char* kMultiGetItemRange = "TMultiProduct.GetItem index out of bounds";

// The multi-serial state the main window keeps and the slots read.
struct TMultiSerialState {
  bool Mode = false;       // the multi-serial page was connected
  bool Transfer = false;   // a multi-serial transfer runs
  bool Automatic = false;  // the page was in automatic mode at connect time
  int32_t AutoSlot = 0;    // the slot the next product found automatically goes to (-1: none)
};

// One product slot.
class TMultiProduct {
 public:
  // Loads the panel binding from `quillonCopy` and the update manager from
  // `ostrelCopy` (full paths). A copy that cannot be loaded leaves its part
  // unloaded: the manager reports failure 14 at its first use, and
  // Handle() stays 0.
  TMultiProduct(int32_t slot, const std::string& quillonCopy, const std::string& ostrelCopy,
                const TUpdateManagerSettings& settings);
  ~TMultiProduct();
  TMultiProduct(const TMultiProduct&) = delete;
  TMultiProduct& operator=(const TMultiProduct&) = delete;

  int32_t Slot() const { return FSlot; }
  // The product at `index` of Products; raises kMultiGetItemRange.
  TProductInfo* GetItem(int32_t index);
  TProductInfo* FirstProduct() { return Products.Count() > 0 ? Products.GetProductInfo(0) : nullptr; }
  platform::HMODULE Handle() const { return FHandle; }

  bool Started = false;
  bool Finished = false;
  bool ScanPending = false;
  bool ManualScan = false;
  bool LoggedOn = false;
  bool LogOnDone = false;
  bool TransferEnded = false;
  // The outcome of the slot's last transfer: 2 success, 6 stopped, else the
  // failure code; 0 while none has ended.
  uint8_t Result = 0;
  std::string PanelID, PCPassword;
  TScanResult ScanResult;
  TProductInfoList Products;
  TCOMPortList Ports;
  // The last block total the slot's transfer reported (0: none yet).
  int32_t BlockTotal = 0;
  const std::string OstrelCopy, QuillonCopy;
  std::unique_ptr<TQuillonReference> Gen;
  std::unique_ptr<TUpdateManager> Manager;

 private:
  int32_t FSlot;
  platform::HMODULE FHandle = nullptr;
};

class TMultiUpdateMng {
 public:
  // `libraryFolder` holds "Ostrel.dll" and "Quillon.dll" (empty: the
  // program's folder); `copyFolder` receives the numbered copies and must be
  // a folder the program owns (it is created owner-only when missing). It is
  // never the current folder: an empty one is refused.
  TMultiUpdateMng(std::string libraryFolder, std::string copyFolder,
                  TUpdateManagerSettings settings = TUpdateManagerSettings());
  ~TMultiUpdateMng();

  // The per-user folder of the numbered copies: "Libraries/" beside the
  // settings folder; empty when it cannot be made.
  static std::string DefaultCopyFolder();

  int32_t AddSlot();
  int32_t Count() const;
  // Adds slots until there are n; removes the last slot (deleting its copies)
  // while there are more.
  void SetCount(int32_t n);
  TMultiProduct* GetProduct(int32_t index) const;
  int32_t IndexOfPort(int32_t port) const;
  int32_t IndexOfHandle(platform::HMODULE handle) const;
  // False while some slot is started and not finished.
  bool AllDone() const;
  void ResetStates();

  const std::string& LibraryFolder() const { return FLibraryFolder; }
  const std::string& CopyFolder() const { return FCopyFolder; }

  // Makes the numbered copy `number` of library `name`: the copy replaces an
  // older one in one step. Empty when it could not be made.
  std::string MakeCopy(const std::string& name, int32_t number) const;

 private:
  mutable std::recursive_mutex FLock;
  std::vector<std::unique_ptr<TMultiProduct>> FSlots;
  std::string FLibraryFolder, FCopyFolder;
  TUpdateManagerSettings FSettings;
};

// The summary of a multi-serial transfer once every started slot has ended.
struct TMultiSummary {
  int32_t Checked = 0;
  int32_t Succeeded = 0;
  std::vector<int32_t> FailedPorts;  // ports of the started slots that did not succeed
  std::string Text;
};
// Only result 2 is a success: a slot stopped or never processed did not
// complete and is signalled with the failed ones.
TMultiSummary MultiSummary(const TMultiUpdateMng& slots);

// Whether two products are of one kind: same family and the same product
// code, or one of the pairs a product and its variant share.
bool SameKind(uint8_t familyA, uint8_t productA, uint8_t familyB, uint8_t productB);

}  // namespace kestrel
