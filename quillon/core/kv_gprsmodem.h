// The GSM/GPRS modem on a serial port of the PC that sends one text message:
// the port component with its event thread, and the modem's AT dialogue.
// The port's events are handed to the thread that created the port and run
// there; the modem's last event comes from that thread's message loop, so its
// owner may free the modem in the handler.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/exception.h"
#include "platform/messages.h"
#include "platform/serial.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "platform/wintimer.h"

namespace quillon {

class EComHandle : public platform::Exception {
 public:
  using platform::Exception::Exception;
};
class EComState : public platform::Exception {
 public:
  using platform::Exception::Exception;
};
class EComStatus : public platform::Exception {
 public:
  using platform::Exception::Exception;
};
class EComPurge : public platform::Exception {
 public:
  using platform::Exception::Exception;
};

enum class TParity : uint8_t { prNone, prOdd, prEven, prMark, prSpace };
enum class TStopBits : uint8_t { sbOneStopBit, sbOne5StopBits, sbTwoStopBits };
enum class TFlowControl : uint8_t { fcNone, fcRtsCts, fcXonXoff };
enum class TComEvent : uint8_t { evRxChar, evTxEmpty, evRxFlag, evRing, evBreak, evCTS, evDSR, evError, evRLSD };
using TEvents = uint16_t;  // bit (1 << TComEvent)
inline constexpr TEvents EventBit(TComEvent e) { return TEvents(1u << unsigned(e)); }
inline constexpr TEvents AllComEvents = 0x1FF;

class TComPort;

// Waits for the port's events and hands each set to the port's thread.
class TComThread : public platform::TThread {
 public:
  explicit TComThread(TComPort& port);
  ~TComThread() override;
  // Ends the wait; the thread then purges and closes the port.
  void Stop() { FStopEvent.Set(); }
  // The port's thread has run the dispatch of the last hand-over.
  void Dispatched() { FDispatched.Set(); }
  TEvents LastMask() const { return FMask.load(); }

 protected:
  void Execute() override;

 private:
  TComPort& FPort;
  platform::TEvent FStopEvent{true, false};
  platform::TEvent FDispatched{false, false};
  std::atomic<TEvents> FMask{0};
};

class TComPort {
 public:
  using TRxCharEvent = std::function<void(TComPort& sender, int32_t count)>;
  using TNotifyEvent = std::function<void(TComPort& sender)>;

  TComPort();
  ~TComPort();
  TComPort(const TComPort&) = delete;
  TComPort& operator=(const TComPort&) = delete;

  // "COM1" to "COM9", "\\.\COM10" to "\\.\COM255"; EComHandle "Exceeded maximum
  // available COM number" for any other number.
  static std::string PortName(int32_t port);

  // Opens exclusively, sets the line up, starts the event thread, raises OnOpen.
  void Open();
  // Stops the event thread (which purges and closes the port), raises OnClose.
  void Close();
  bool Connected() const;
  int32_t InputCount();
  // The whole text; the count written.
  int32_t WriteString(const std::string& text);
  // Up to count bytes that are waiting.
  int32_t ReadString(std::string& text, int32_t count);
  void PurgeInput();
  void PurgeOutput();

  int32_t BaudRate = 9600;
  int32_t Port = 1;
  TParity Parity = TParity::prNone;
  TStopBits StopBits = TStopBits::sbOneStopBit;
  TFlowControl FlowControl = TFlowControl::fcNone;
  uint8_t DataBits() const { return FDataBits; }
  void SetDataBits(int value);  // kept within 5 to 8
  TEvents Events = AllComEvents;
  bool EnableDTR = true;
  int32_t WriteBufSize = 2048;
  int32_t ReadBufSize = 2048;

  TRxCharEvent OnRxChar;
  TNotifyEvent OnTxEmpty, OnBreak, OnRing, OnCTS, OnDSR, OnRLSD, OnError, OnRxFlag, OnOpen, OnClose;

  // The rates the line takes.
  static bool StandardRate(int32_t baud);
  platform::TBlockSerial& Serial() { return FSerial; }

 private:
  friend class TComThread;
  void Setup();
  // On the port's thread: the events of one hand-over, in their order.
  void Dispatch(TEvents mask, uint32_t generation);

  platform::TBlockSerial FSerial;
  uint8_t FDataBits = 8;
  std::unique_ptr<TComThread> FThread;
  bool FConnected = false;
  std::atomic<uint32_t> FGeneration{0};
  platform::HWND FWindow = 0;
};

// The GSM modem that sends one text message, with its settings in the
// section "GPRSModem" of the connection settings file.
class TGPRS_Modem {
 public:
  using TNotifyEvent = std::function<void(TGPRS_Modem& sender)>;
  // The dialogue's steps.
  enum TStep : int32_t {
    stReset,        // AT&F
    stErrors,       // AT+CMEE=1
    stPinQuery,     // AT+CPIN?
    stPin,          // AT+CPIN="…" (only when the SIM asks for its PIN)
    stTextMode,     // AT+CMGF=1
    stDestination,  // AT+CMGS="…", answered by the prompt
    stText,         // the text and Ctrl-Z, answered by +CMGS and OK
    stDone,
  };
  static constexpr uint32_t AnswerTimeoutMs = 10000;
  static constexpr uint32_t SendTimeoutMs = 60000;

  explicit TGPRS_Modem(const std::string& settingsPath);
  ~TGPRS_Modem();
  TGPRS_Modem(const TGPRS_Modem&) = delete;
  TGPRS_Modem& operator=(const TGPRS_Modem&) = delete;

  // Keeps both, opens the port and starts the dialogue. A number with any
  // character but digits, '+', '*', '#', ',', 'W', 'P', 'T' raises
  // platform::Exception; control characters (Ctrl-Z among them) are taken out
  // of the text.
  void SendSMS(const std::string& number, const std::string& text);

  void LoadSettings(const std::string& path);
  void SaveSettings();

  TComPort& COMport() { return *FPort; }
  const std::string& SIMPin() const { return FSIMPin; }
  void SetSIMPin(const std::string& value);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool value) { FEnabled = value; }
  int32_t LastRSSI() const { return FLastRSSI; }
  void SetLastRSSI(int32_t value) { FLastRSSI = value; }
  int32_t LastChannelBER() const { return FLastChannelBER; }
  void SetLastChannelBER(int32_t value) { FLastChannelBER = value; }
  const std::string& SettingsPath() const { return FSettingsPath; }
  void SetSettingsPath(const std::string& value) { FSettingsPath = value; }
  TStep Step() const { return FStep; }
  const std::string& LastResponse() const { return FLastResponse; }
  // Why the dialogue failed ("" while it runs or after success).
  const std::string& FailReason() const { return FFailReason; }

  // The last events of a message; the handler may free the modem.
  TNotifyEvent OnSMSSent;
  TNotifyEvent OnError;

  // The number as it may go between the quotes of AT+CMGS (false: refused).
  static bool ValidNumber(std::string_view number);
  // The text without control characters.
  static std::string CleanText(std::string_view text);

 private:
  void PortOpened();
  void PortTxEmpty();
  void PortRxChar(int32_t count);
  // Judges the complete answer lines received for the current step.
  void Evaluate();
  void Advance(TStep next);
  void Write(const std::string& text, uint32_t timeoutMs);
  void Fail(const std::string& reason);
  void Finish(bool sent);

  std::unique_ptr<TComPort> FPort;
  std::string FSIMPin;
  bool FEnabled = false;
  int32_t FLastRSSI = 99;
  int32_t FLastChannelBER = 99;
  std::string FSettingsPath;
  std::string FNumber;
  std::string FText;
  TStep FStep = stReset;
  std::string FLastResponse;
  std::string FPending;  // received, not yet a whole line
  std::string FFailReason;
  bool FSentSeen = false;
  bool FPinReady = false;
  bool FPinNeeded = false;
  bool FFinished = false;
  platform::TTimer FAnswerTimer;
  platform::HWND FWindow = 0;
};

}  // namespace quillon
