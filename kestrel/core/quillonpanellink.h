// The panel binding as the update manager sees it: TQuillonPanelLink is the
// IPanelLink of one TQuillonReference. It turns the manager's settings into
// the library's connection parameters, its calls into the reference's
// operations, and the reference's six log-on and channel callbacks into the
// listener's events. Runs on the reference's thread (the GUI thread).
//
// A log-on always ends in an answer for the listener: when the library
// refuses to start it (or lacks the function), or when the panel session
// ends without the panel having accepted or refused the codes, the listener
// hears OnInvalidUserCode with kLogOnWithoutAnswer; a records transfer the
// library does not queue is reported as failed at once. Otherwise the scan
// that waits for the answer would wait for ever.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kestrel/core/panellink.h"

namespace kestrel {

class TQuillonReference;

// The failure code of a log-on that never got the panel's answer
// ("Communication error: Unable to connect to product.").
inline constexpr int32_t kLogOnWithoutAnswer = 86;

class TQuillonPanelLink final : public IPanelLink {
 public:
  explicit TQuillonPanelLink(TQuillonReference& reference);
  ~TQuillonPanelLink() override;
  TQuillonPanelLink(const TQuillonPanelLink&) = delete;
  TQuillonPanelLink& operator=(const TQuillonPanelLink&) = delete;

  // Takes over the reference's OnValidUserCode, OnInvalidUserCode,
  // OnTransferRecordsCompleted, OnLookupIPCallBackCompleted, OnIPCDisconnect
  // and OnPanelHangUpCompleted while a listener is set; clears them for null.
  void SetListener(IPanelLinkListener* listener) override;
  IPanelLinkListener* Listener() const { return FListener; }

  TPanelConnectSettings GetConnectSettings() const override;
  void SetConnectSettings(const TPanelConnectSettings& settings) override;
  void SetExpectedPanelSerial(const std::string& serial) override;
  void ApplyLogSetting() override;

  void Dial(const std::string& id, const std::string& password) override;
  void EXPanelLogon(const std::string& id, const std::string& password, int32_t a, int32_t b) override;
  void EXPanelLogoff() override;
  void EXInetLogoff() override;
  void Disconnect() override;

  void ClosePassThrough() override;
  void SendPassThrough(const std::vector<uint8_t>& bytes, uint8_t argument) override;

  std::vector<uint8_t> SerialContainer() override;
  std::vector<uint8_t> TransferedRecords(int32_t kind) override;
  void TransferRecords(const TRecordTransferRequest& request) override;
  void GetRemoteIPAddress(std::string& address, int32_t& port) override;

  // A log-on was started and neither accepted nor refused yet.
  bool LogOnPending() const { return FLogOnPending; }

 private:
  void Hook();
  void Unhook();
  // The log-on ended without the panel's answer.
  void LogOnUnanswered(const std::string& why);

  TQuillonReference& FRef;
  IPanelLinkListener* FListener = nullptr;
  bool FLogOnPending = false;
};

}  // namespace kestrel
