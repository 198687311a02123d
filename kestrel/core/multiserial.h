// The multi-serial page's workflow without windows: the scans that find up to
// four products (automatic: the main manager tries the present ports one
// after the other; manual: every slot with a chosen port scans it at once),
// the rows of the found products, the slots' log-in answers (connect steps 4
// to 8), the transfer start of every checked row, the slots' progress and
// results, the summary once every started slot has ended, and the flashing of
// the failed ports. Every handler knows its slot from the manager that raised
// it (each slot's manager is wired with its own index). All on the GUI thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kestrel/core/multiupdatemng.h"
#include "kestrel/core/resultmulti.h"
#include "platform/messages.h"

namespace kestrel {

// The multi-serial list's columns.
enum TMultiColumn : int32_t {
  mcPort = 0,
  mcBaud = 1,
  mcProduct = 2,
  mcFirmware = 3,
  mcSerial = 4,
  mcBootloader = 5,
  mcStatus = 6,
  mcCount = 7
};

inline constexpr const char* kNotSameKindText = "Connected products are not all of the same kind.    ";
inline constexpr const char* kSelectUnitText = "You must select at least one unit in order to perform a transfer.    ";
inline constexpr const char* kSlotConnectingText = "Connecting...";
inline constexpr const char* kSlotNotProcessedText = "Not processed";
inline constexpr const char* kSlotCompletedText = "Completed successfully";

// What a slot's log-in dialog is given.
struct TSlotLogin {
  std::string Serial;
  std::string ID, Password;
  uint8_t LoginType = 0;
  int32_t Step = 0;  // 6: the panel binding asked, 8: the update library asked
};

// The window's side. Rows are the multi-serial list's, top to bottom.
class IMultiSerialView {
 public:
  virtual ~IMultiSerialView() = default;
  virtual int32_t RowCount() = 0;
  virtual std::string Cell(int32_t row, int32_t column) = 0;
  virtual bool RowChecked(int32_t row) = 0;
  // Inserts a checked row.
  virtual void InsertRow(int32_t index, const std::vector<std::string>& cells) = 0;
  virtual void SetCell(int32_t row, int32_t column, const std::string& text) = 0;
  virtual void ClearRows() = 0;
  // The progress window: opened on "Detecting" with the port-opening text,
  // its detail line (this many of the started slots have found a product),
  // and closed.
  virtual void ShowDetecting() {}
  virtual void ShowScanningPorts(int32_t, int32_t) {}
  // The automatic scan's latest progress (the detecting line).
  virtual void ShowScanProgress(const TScanProgress&) {}
  virtual void CloseProgress() {}
  virtual void ErrorBox(const std::string& text) = 0;
  virtual void InfoBox(const std::string& text) = 0;
  virtual void EnableConnectionPages(bool) {}
  virtual void SetConnected(bool) {}
  // Empties the product list and tree.
  virtual void ClearProducts() {}
  // The scan has ended with rows: the product tree gets its root node for
  // these products, and the update files of their kind are listed.
  virtual void ScanFinished(const TProductInfoList&) {}
  // The page goes to manual mode showing these ports in lists 1, 2, ...
  virtual void ShowManualPorts(const std::vector<int32_t>&) {}
  // "MS_PORT_%d" of the slot.
  virtual void SaveSlotPort(int32_t, int32_t) {}
  virtual void EnableStartTransfer(bool) {}
  // Shows the slot's log-in dialog without waiting.
  virtual void ShowSlotLogin(int32_t slot, const TSlotLogin& login) = 0;
  // What the slot's dialog holds after OK.
  virtual void SlotLoginAnswer(int32_t slot, std::string& id, std::string& password) = 0;
};

class TMultiSerial {
 public:
  // `main` is the main window's update manager (the automatic scan runs on
  // it); the slots' managers and the main one's multi-port events are wired
  // here. Creates the thread that flashes failed ports.
  TMultiSerial(TMultiUpdateMng& slots, TUpdateManager& main, IMultiSerialView& view);
  ~TMultiSerial();
  TMultiSerial(const TMultiSerial&) = delete;
  TMultiSerial& operator=(const TMultiSerial&) = delete;

  // ---- the connect on the page ----
  // Automatic mode: tries the present ports in order on the main manager.
  void StartAutomatic(const std::vector<int32_t>& presentPorts);
  // Manual mode: the port chosen for each slot (0: none; such a slot is not scanned).
  void StartManual(const std::vector<int32_t>& slotPorts);
  bool SameKindProducts();
  // ---- the transfer ----
  // Starts every checked row's slot with the update file at `path`, at the
  // page's transfer baud rate (0: automatic). False when nothing started.
  bool StartTransfer(const std::string& path, int32_t baud);
  // ---- rows ----
  int32_t SlotOfRow(int32_t row);
  int32_t RowOfPort(int32_t port);
  // The connect step 4 to 8 for a slot (what the window message 6225 carries).
  void Step(int32_t slot, int32_t step);
  // The window the slots' dialogs post their steps to.
  platform::HWND NotifyWindow() const { return FWindow; }

  TMultiSerialState State;
  TResultMulti& Signalling() { return *FSignal; }
  // The summary of the last transfer (empty text while none ended).
  const TMultiSummary& LastSummary() const { return FSummary; }

 private:
  void Wire(int32_t slot);
  void BeginScan(bool automatic);
  TUpdateManager& ManagerOf(int32_t slot);
  void StartMultiScan(bool newConnection, int32_t slot, const TCOMPortList& ports);
  void ContinueMultiScan(int32_t port, bool found);
  void ScanMultiSucceeded(int32_t slot, TUpdateManager& manager);
  void ScanMultiFailed(int32_t slot, TUpdateManager& manager);
  void ProductFound(int32_t slot);
  void FinishScan();
  void EndScanWithoutRows();
  void InsertSlotRow(int32_t slot, int32_t index);
  void SetSlotStatus(int32_t slot, const std::string& text);
  void SetSlotCell(int32_t slot, int32_t column, const std::string& text);
  void ShowSlotResult(int32_t slot, uint8_t result);
  void TransferEnded(int32_t slot);
  void SlotEnded();
  void ProgLogin(int32_t slot, TLoginType login);
  void WndProc(platform::TMessage& m);

  TMultiUpdateMng& FSlots;
  TUpdateManager& FMain;
  IMultiSerialView& FView;
  std::unique_ptr<TResultMulti> FSignal;
  platform::HWND FWindow = 0;
  int32_t FFound = 0, FTried = 0, FScanned = 0, FPresent = 0;
  TCOMPortList FScanPorts;
  std::vector<int32_t> FPortArray;
  bool FSummaryShown = true;
  TMultiSummary FSummary;
};

// The result text of a product's result byte: 0 empty, 2 "Success", 6
// "Stopped", else "Unable to update (code: %d)".
std::string ProductResultText(uint8_t result);
// A version as the list shows it: "none" for 0.0.0 and 255.255.255.
std::string RowVersionText(uint8_t major, uint8_t minor, uint8_t build);

}  // namespace kestrel
