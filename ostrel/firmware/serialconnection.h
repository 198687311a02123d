// The connection for a product on a COM port (media 0 and 6): the port
// opening with its attempts and progress messages, line settings, and the
// framed serial exchanges with their time-outs and retries. Port input and
// output runs only inside a job, one at a time: on the caller's thread while
// it holds the job slot (the worker has no other work, so the hand-over to it
// would only add two thread wake-ups to every exchange).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "ostrel/firmware/connection.h"
#include "platform/serial.h"

namespace ostrel {

// Exchange types of TConnection::TxRx on the serial medium.
enum : uint8_t {
  xtNone = 1,          // nothing is done; the previous result is returned
  xtSend = 2,          // send only
  xtA5Receive = 3,     // drain, then receive a 0xA5 frame (no send)
  xtFixed = 4,         // answer of the receive buffer's size, byte 0 = command
  xtFixedNoCheck = 5,  // the same without the command check
  xtLengthByte = 6,    // byte 0 command, byte 1 total length, 8-bit sum last
  xtIdentify = 7,      // 2-byte head, length by the head, 8-bit sum last
  xtA5Variable1 = 8,   // 0xA5 frame with the short-answer rule
  xtA5Crc = 9,         // 0xA5 frame, length in bytes 3-4, command byte 7, CRC-16
  xtC9Variable1 = 10,  // as 8 with start byte 0xC9
  xtNone2 = 11,        // as 1
};

// Result codes of the serial connection.
enum : uint8_t {
  resNoPort = 16,         // no port (not connected)
  resNotConfigured = 17,  // the port has no line settings yet
  resNotOpened = 18,      // the port could not be opened (or is open already)
  resNoSuchPort = 20,     // the port does not exist (an unplugged adapter): no valid port
  resBadExchange = 53,    // exchange type out of range
};

// Attempts and pause of the port opening.
inline constexpr int32_t kOpenAttempts = 200;
inline constexpr int32_t kOpenPauseMs = 100;
// Opening progress from this attempt on.
inline constexpr int32_t kOpenFirstReportedAttempt = 10;

// Opening states posted with WM_OPEN_SERIAL_PORT.
enum : int32_t { osStarted = 0, osAttempt = 1, osFinished = 2 };

class TConnectionSerial : public TConnection {
 public:
  // Closed and not configured; the creator starts the worker (Start()).
  TConnectionSerial();
  ~TConnectionSerial() override;

  const char* ClassName() const override { return "TConnectionSerial"; }
  const char* ParentClassName() const override { return "TConnection"; }

  // Opens "COM<FParameters.Port>" on the worker: up to 200 attempts 100 ms
  // apart with progress posts to the host window. 2 open, 18 not opened
  // (also when a port object exists already), 6 stopped, 10 busy.
  uint8_t Connect() override;
  uint8_t Reconnect() override { return resSuccess; }
  uint8_t Login() override { return resSuccess; }
  // Applies rate, data bits, parity, stop bits and flow control of
  // FParameters; 16 without a port, 10 while another thread's exchange runs.
  uint8_t SetBaudRate() override;
  // One exchange of the types above: 16 no port, 17 not configured, 10 an
  // exchange runs, 53 bad type; else the exchange's result (2, 3, 4, 6). A
  // null send buffer sends FBufferOut as it is; a null receive buffer leaves
  // the answer in FBufferIn.
  uint8_t TxRx(TComBuffer* send, TComBuffer* receive, int32_t retries, int32_t timeoutMs, uint8_t exchangeType,
               uint8_t command) override;
  // As TxRx, sending at sendBaud and receiving at receiveBaud; the
  // parameters keep the last rate set.
  uint8_t TxRxSwitchBaud(TComBuffer* send, TComBuffer* receive, int32_t retries, int32_t timeoutMs, int32_t sendBaud,
                         int32_t receiveBaud, uint8_t exchangeType, uint8_t command) override;
  uint8_t TxRxRaw(TComBuffer*, TComBuffer*) override { return resSuccess; }
  uint8_t SendRaw(TComBuffer*) override { return resSuccess; }
  uint8_t PassThrough(TComBuffer*, uint8_t, bool) override { return resSuccess; }
  uint8_t SendKeepAliveRequest() override { return resSuccess; }
  // With a port and a running exchange: FStopping := 1 and waits until the
  // exchange has ended, whatever its result. Returns 2.
  uint8_t Abort() override;
  // Frees the port (a running exchange is aborted first); not configured,
  // not open. Returns 2.
  uint8_t Disconnect() override;
  uint8_t CloseMedium() override { return Disconnect(); }
  uint8_t PassThroughFrame(bool, uint8_t) override { return resSuccess; }

  // Ends a port opening in progress with 6 (and every later exchange).
  void StopComPortOpening();

  bool HasPort() const { return FPort.load() != nullptr; }

  std::atomic<uint32_t> FConnectRequest{0};
  float FCharTime = 0;  // seconds per character (start, data and stop bits)
  std::atomic<uint8_t> FConfigured{0};
  uint8_t FWaitSent = 0;
  int32_t FRetries = 0;
  int32_t FTimeOut = 0;
  int32_t FElapsed = 0;
  uint8_t FCommandByte = 0;
  uint8_t FMarker = 0;
  int32_t FSendBaud = 0;
  int32_t FReceiveBaud = 0;
  uint8_t FSwitchBaud = 0;
  uint8_t FCheckCommand = 0;

 protected:
  uint8_t RunJob() override;
  bool JobsOnCallerThread() const override { return true; }

 private:
  uint8_t Exchange(TComBuffer* send, TComBuffer* receive, int32_t retries, int32_t timeoutMs, uint8_t type,
                   uint8_t command, bool switchBaud, int32_t sendBaud, int32_t receiveBaud);
  void ApplySettings();
  void FreePort();
  uint8_t OpenPort();
  void PostOpening(int32_t state, int32_t value);

  // Worker steps.
  uint8_t Drain();
  uint8_t SendStep();
  uint8_t Receive();
  uint8_t RetryCycles(uint8_t type);
  uint8_t Cycle(uint8_t type, bool& headTimeout);
  uint8_t IdentifyExchange();
  // Kinds 8 and 10 for a console: notes a 0xDE head for the exchange's later cycles.
  void NoteShortHead();

  std::atomic<platform::TBlockSerial*> FPort{nullptr};
  std::mutex FPortLock;  // creating and freeing the port object
  int64_t FAnswerSize = 0;  // size of the head (or whole fixed answer)
  TReplyRule FRule;         // the running exchange's reply rule
  bool FShortHead = false;  // a console's 0xDE head came in an earlier cycle of this exchange
};

// Registers TConnectionSerial for media 0 and 6 (also done when this unit is linked in).
void RegisterSerialConnection();

}  // namespace ostrel
