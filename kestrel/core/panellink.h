// What the update manager needs of the panel communication binding: the
// panel's connection settings, the log-on and log-off calls, the pass-through
// channel, the module data a logged-on panel hands over and the events that
// report the outcome. The binding implements IPanelLink and calls the
// listener the manager gives it, on the GUI thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrel {

// The settings of the binding's next panel connection.
struct TPanelConnectSettings {
  bool SerialConnect = true;  // false: through a socket
  int32_t SerialPort = 0;
  int32_t BaudRate = 0;
  int32_t PanelFailedCmdDelay = 8000;
  int32_t ModulesFailedCmdDelay = 2000;
  bool UseIPAddress = false;
  bool UseTurnServer = false;
  std::string TurnServerAddr;
  uint32_t TurnServerPort = 0;
  int32_t TurnServerPollingInterval = 0;
  std::string TurnXORAddress;
  bool IPEncrypted = false;
  std::string IPPassword;
  std::string IPAddress;
  int32_t IPPort = 0;
  bool CellularModule = false;  // the module type: the cellular module, else the IP module
  int32_t DirectConnectNbTries = 4;
  bool UseDirectConnectNbTries = true;
  int32_t ChangeBlockCounterDelay = 5000;
  int32_t PanelStatusDelay = 1000;
  int32_t KeepAliveDelay = -1;
  int32_t PanelNbRetries = 5;
  int32_t ModulesNbRetries = 3;
  bool EnableFastRefresh = true;
  bool EnableRecordCommands = true;
};

// A records transfer request, its fields in order.
struct TRecordTransferRequest {
  int32_t Request = 0;
  int32_t Kind = 0;
  int32_t Size = 0;
  int32_t First = 0;
  int32_t Step = 0;
  int32_t Last = 0;
};

inline constexpr int32_t kModuleRecordsRequest = 1000;

class IPanelLinkListener {
 public:
  virtual ~IPanelLinkListener() = default;
  virtual void OnValidUserCode() = 0;
  // The panel refused the log-on with this code.
  virtual void OnInvalidUserCode(int32_t code) = 0;
  virtual void OnTransferRecordsCompleted(int32_t request, bool failed) = 0;
  virtual void OnLookupIPCallBackCompleted() = 0;
  virtual void OnIPCDisconnect() = 0;
  virtual void OnPanelHangUpCompleted() = 0;
};

class IPanelLink {
 public:
  virtual ~IPanelLink() = default;
  // The listener that receives the events (null: none).
  virtual void SetListener(IPanelLinkListener* listener) = 0;

  virtual TPanelConnectSettings GetConnectSettings() const = 0;
  virtual void SetConnectSettings(const TPanelConnectSettings& settings) = 0;
  // The serial number the panel must report when it answers.
  virtual void SetExpectedPanelSerial(const std::string& serial) = 0;
  // Switches the communication log on or off as the settings say.
  virtual void ApplyLogSetting() = 0;

  // Log-on over the serial or socket connection; the outcome arrives as
  // OnValidUserCode or OnInvalidUserCode.
  virtual void Dial(const std::string& id, const std::string& password) = 0;
  // Log-on through the pass-through channel of a call-back connection.
  virtual void EXPanelLogon(const std::string& id, const std::string& password, int32_t a, int32_t b) = 0;
  virtual void EXPanelLogoff() = 0;
  virtual void EXInetLogoff() = 0;
  virtual void Disconnect() = 0;

  virtual void ClosePassThrough() = 0;
  virtual void SendPassThrough(const std::vector<uint8_t>& bytes, uint8_t argument) = 0;

  // The serial-number container of the logged-on panel (255 entries of 68 bytes).
  virtual std::vector<uint8_t> SerialContainer() = 0;
  // The records the last transfer brought (`kind` 1: the record bytes).
  virtual std::vector<uint8_t> TransferedRecords(int32_t kind) = 0;
  // Starts a records transfer; OnTransferRecordsCompleted reports its end.
  virtual void TransferRecords(const TRecordTransferRequest& request) = 0;
  // The address and port of the module that called back.
  virtual void GetRemoteIPAddress(std::string& address, int32_t& port) = 0;
};

}  // namespace kestrel
