// The base of the connectors that bring a medium up to where panel traffic
// can flow (modem dialling, IP-module log-on) and take it down again.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/streams.h"
#include "quillon/core/comm_steps.h"

namespace quillon {

class TKvManagerThread;
class TAccountRecord;

enum class TKvConnectorState : uint8_t {
  conConnected,
  conConnecting,
  conDisconnected,
  conDisconnecting,
  conWriting,
  conReading,
  conIdle,
};

// What a connector reaches of the communication instance that owns it.
class TKvConnectorOwner {
 public:
  virtual ~TKvConnectorOwner() = default;
  virtual TCommunicationSteps GetCommunicationStep() = 0;
  virtual void SetCommunicationStep(TCommunicationSteps step) = 0;
  virtual void SetWaitingForPanelBytes(bool value) = 0;
  // Whether the instance has a main application object whose messages a
  // waiting connector lets through.
  virtual bool HasMainApplication() { return false; }
  // Whether a block starting with this byte can be the answer the instance
  // waits for (to the pass-through send, or to the communicator's current
  // command), and so no event of the panel's own.
  virtual bool AnswerAwaited(uint8_t) { return false; }
};

class TKvCustomConnector {
 public:
  using TNotifyEvent = std::function<void(TKvCustomConnector& sender)>;
  using TErrorEvent = std::function<void(TKvCustomConnector& sender, int32_t errorCode)>;

  // owner may be null (no instance: the step reads NotInitialized).
  TKvCustomConnector(TKvConnectorOwner* owner, TKvManagerThread* comPort);
  virtual ~TKvCustomConnector();
  TKvCustomConnector(const TKvCustomConnector&) = delete;
  TKvCustomConnector& operator=(const TKvCustomConnector&) = delete;

  virtual bool Connect();
  virtual bool Disconnect();
  virtual void ResetState();
  // Lets the loading thread's pending window messages run when the owner has
  // a main application.
  virtual void ProcessMessages();

  TKvConnectorOwner* Owner() const { return FOwner; }
  TKvManagerThread* ComPort() const { return FComPort; }
  void SetComPort(TKvManagerThread* comPort) { FComPort = comPort; }
  bool Connected() const { return FConnected; }
  void SetConnected(bool value);
  void DoDisconnected();
  void DoError(int32_t code);
  void SetWaitingForPanelBytes(bool value);
  TCommunicationSteps CommunicationStep();
  void SetCommunicationStep(TCommunicationSteps step);

  int32_t LastResult = 0;
  TKvConnectorState ConnectorState = TKvConnectorState::conDisconnected;
  bool WaitingForData = false;
  TNotifyEvent OnConnected;
  TNotifyEvent OnDisconnected;
  TErrorEvent OnError;

 private:
  TKvConnectorOwner* FOwner;
  TKvManagerThread* FComPort;
  bool FConnected = false;
};

// What the communication instance asks of its modem connector beyond the base:
// configuration, the account whose number it dials, and the answer text that
// the instance's input handler fills while the modem is configured or dialled.
class TKvModemConnectorBase : public TKvCustomConnector {
 public:
  using TKvCustomConnector::TKvCustomConnector;
  // Configures the modem unless already configured; true on success.
  virtual bool ConfigureModem(bool alreadyConfigured) = 0;
  // The caller's record (not owned); may be null.
  virtual void SetAccountRecord(const TAccountRecord* record) = 0;
  // The text received from the modem (at most 255 characters kept).
  std::string ModemAnswerString;
  void AppendAnswer(const uint8_t* bytes, int32_t count);
  // Evaluates the answer text after a block of `size` bytes arrived.
  virtual void GetATCommandsResult(int32_t size) = 0;
  // The command being sent while configuring or dialling (empty otherwise).
  virtual std::string GetCurrentATCommandString() { return {}; }
};

// What the instance asks of its IP-module connector beyond the base.
class TKvIPModuleConnectorBase : public TKvCustomConnector {
 public:
  using TKvCustomConnector::TKvCustomConnector;
  using TAcknowledgeEvent = std::function<void(TKvCustomConnector& sender, int32_t command, int32_t result)>;
  using TCodeEvent = std::function<void(TKvCustomConnector& sender, int32_t code)>;
  virtual void SetIPPassword(const std::string& password) = 0;
  virtual void SetCommandTimeout(int32_t ms) = 0;
  virtual void SetKeepAliveDelay(int32_t ms) = 0;
  // The module services of the pass-through functions; a connector without
  // them refuses (false) or does nothing. True when the module answered well
  // (a request that is not answered: when it was sent).
  virtual void SendSetBaudRate(uint8_t) {}
  virtual bool SendEnableKeep(bool, uint8_t, platform::TStream&) { return false; }
  virtual bool SendReset(const std::string&) { return false; }
  virtual bool SendBootLoader(platform::TStream&) { return false; }
  virtual void SendDisconnect() {}
  virtual void SetMonitorWebPage(bool) {}
  virtual void SendWebConnect(int32_t) {}
  // Hardware and firmware versions (16-bit each) and serial (4 bytes) after
  // 16 key bytes, which stay zero: the session key never leaves the connector.
  virtual void FillIPModuleInfo(uint8_t* record24) { (void)record24; }
  // 0 once the module reported boot mode, 1 otherwise.
  virtual int32_t ModuleAnswering() const { return 1; }
  // Received frames go to the pass-through caller as they came.
  bool IgnoreIPHeader = false;
  int32_t BootLoaderResult = 0;
  std::string WebAccessCode;
  // The user label of the client that holds the module.
  std::string BusyLabel;
  TNotifyEvent OnModuleBusy;
  TAcknowledgeEvent OnAcknowledge;
  TCodeEvent OnWebConnect;
};

}  // namespace quillon
