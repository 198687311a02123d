// Serial ports by COM number: the port map, exclusive open, line settings,
// timed transfers and the comm events (character received, transmit empty).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/exception.h"
#include "platform/waitable.h"

namespace platform {

// ---- Port map -------------------------------------------------------------
// A COM number names a device path. The map comes from a port-map file, lines
// "COM3=/dev/ttyUSB0" ('#' or ';' start a comment, blank lines are skipped):
// the file named by the environment variable KESTREL_PORT_MAP when set, else
// "kestrel/ports.map" in the user's configuration folder when present. Without a file
// the system's ports are numbered COM1, COM2, … in a stable order
// (/dev/serial/by-id, then ttyS, ttyUSB, ttyACM not reached through by-id).
inline constexpr const char* kPortMapEnv = "KESTREL_PORT_MAP";
inline constexpr int kMaxComPort = 256;

// The port-map file in use ("" when none).
std::string PortMapFileName();
// Parses a port-map text; bad lines are skipped (numbers outside 1..256 too).
std::vector<std::pair<int, std::string>> ParsePortMap(const std::string& text);
// The current map, ascending by number.
std::vector<std::pair<int, std::string>> ComPortMap();
// Device path of COM n ("" when unmapped).
std::string ComPortDevice(int number);
// "COM7", "\\.\COM7" (any case) or a device path → device path; "" when unknown.
std::string ResolveSerialDevice(const std::string& name);
// The COM number in "COM7" / "\\.\COM7", or -1.
int ParseComName(const std::string& name);
// Real serial devices of the system in the stable order described above.
std::vector<std::string> SystemSerialDevices();

// Port probe: 0 absent, 1 present but in use, 2 present and free.
int ProbeComPort(int number);
int ProbeSerialDevice(const std::string& path);

// ---- Errors ---------------------------------------------------------------
// LastError values (Windows system error numbers).
inline constexpr int32_t ErrSerialOK = 0;
inline constexpr int32_t ErrFileNotFound = 2;      // no such port
inline constexpr int32_t ErrAccessDenied = 5;      // port in use
inline constexpr int32_t ErrInvalidHandle = 6;     // port not open
inline constexpr int32_t ErrGenFailure = 31;       // other system failure
inline constexpr int32_t ErrInvalidParameter = 87; // bad setting (rate, bits…)
inline constexpr int32_t ErrOperationAborted = 995;
inline constexpr int32_t ErrSerialTimeout = 1460;

class ESerialError : public EOSError {
 public:
  using EOSError::EOSError;
};

// ---- Port -----------------------------------------------------------------
enum class THookSerialReason { HR_SerialClose, HR_Connect, HR_CanRead, HR_CanWrite, HR_ReadCount, HR_WriteCount, HR_Wait };

class TBlockSerial;
using THookSerialStatus = std::function<void(TBlockSerial& sender, THookSerialReason reason, const std::string& value)>;

// A comm event of one port as a waitable. RxChar is signalled while input is
// waiting (TryAcquire does not consume it); TxEmpty is signalled once after a
// send when the output queue has drained (TryAcquire consumes it).
class TCommEvent : public TWaitable {
 public:
  enum class Kind { RxChar, TxEmpty };
  int WaitFd() const override { return FFd; }
  bool TryAcquire() override;
  void Unacquire() override;  // TxEmpty: gives the signal back
  Kind EventKind() const { return FKind; }
  ~TCommEvent() override;
  TCommEvent(const TCommEvent&) = delete;
  TCommEvent& operator=(const TCommEvent&) = delete;

 private:
  friend class TBlockSerial;
  TCommEvent(TBlockSerial& port, Kind kind);
  void Attach(int portFd);  // RxChar: follows the port's descriptor
  void Armed(int expectedMs);  // TxEmpty: a send happened
  void Disarm();
  TBlockSerial& FPort;
  Kind FKind;
  int FFd = -1;
  std::atomic<bool> FPending{false};
};

// Test hook for every port of the process: while on, Purge empties only the
// output queue, so that bytes a test has put on the line stay waiting however
// often the code under test purges (a line that never falls quiet).
void SetPurgeKeepsInput(bool on);

// Keeps the input through every Purge for the life of the object.
class TPurgeKeepsInputGuard {
 public:
  TPurgeKeepsInputGuard() { SetPurgeKeepsInput(true); }
  ~TPurgeKeepsInputGuard() { SetPurgeKeepsInput(false); }
  TPurgeKeepsInputGuard(const TPurgeKeepsInputGuard&) = delete;
  TPurgeKeepsInputGuard& operator=(const TPurgeKeepsInputGuard&) = delete;
};

class TBlockSerial {
 public:
  TBlockSerial();
  ~TBlockSerial();
  TBlockSerial(const TBlockSerial&) = delete;
  TBlockSerial& operator=(const TBlockSerial&) = delete;

  // Opens the port exclusively: "COM7" (through the port map) or a device path.
  // Success reports HR_Connect to OnStatus; failure sets LastError
  // (ErrFileNotFound absent, ErrAccessDenied busy). The line starts raw,
  // 9600 8N1 without flow control, DTR and RTS on.
  void Connect(const std::string& port);
  // Sets the line: baud 50..4000000 (the standard rates and any other through
  // a custom divisor), data bits 5..8, parity 'N','O','E','M','S', stop-bit
  // code 0 one, 1 one and a half (two on Linux), 2 two; XON/XOFF and RTS/CTS.
  // A rate or setting the driver does not take is ErrInvalidParameter and
  // leaves the line as it was.
  void Config(int baud, int bits, char parity, int stop, bool softflow, bool hardflow);
  // Changes only the rate of the open port.
  void SetBaud(int baud);
  int Baud() const { return FBaud; }
  int DataBits() const { return FBits; }
  char Parity() const { return FParity; }
  int StopBits() const { return FStop; }
  // Closes the port (HR_SerialClose); harmless when closed.
  void CloseSocket();
  bool InstanceActive() const { return FFd >= 0; }
  const std::string& Device() const { return FDevice; }
  int Handle() const { return FFd; }

  // Writes count bytes, waiting up to DeadlockTimeout; returns bytes written.
  int SendBuffer(const void* buffer, int count);
  void SendByte(uint8_t value);
  void SendString(const std::string& data);
  // Reads up to count bytes that are already waiting (no wait).
  int RecvBuffer(void* buffer, int count);
  // Reads exactly count bytes, waiting up to timeoutMs (-1 no limit) overall;
  // fewer bytes mean ErrSerialTimeout (or ErrOperationAborted).
  int RecvBufferEx(void* buffer, int count, int timeoutMs);
  // One byte, or -1 after the time-out.
  int RecvByte(int timeoutMs);
  // What arrives within timeoutMs (at least one byte is waited for).
  std::string RecvPacket(int timeoutMs);

  int WaitingData();  // bytes in the input queue
  int SendingData();  // bytes in the output queue
  bool CanRead(int timeoutMs);   // -1 = no limit
  bool CanWrite(int timeoutMs);
  void Purge();  // empties both queues (see SetPurgeKeepsInput)
  void Flush();  // waits until the output queue is sent
  bool SetDTR(bool on);  // false when the line cannot be set (e.g. a pty)
  bool SetRTS(bool on);

  // Breaks a blocked send or receive from another thread; the port stays
  // aborted (every wait ends at once) until CloseSocket or Connect.
  void Abort();
  bool Aborted() const { return FAborted.load(); }

  TCommEvent& RxCharEvent() { return FRxChar; }
  TCommEvent& TxEmptyEvent() { return FTxEmpty; }

  int32_t LastError() const { return FLastError.load(); }
  std::string LastErrorDesc() const;

  bool RaiseExcept = false;      // failures raise ESerialError
  int DeadlockTimeout = 30000;   // longest single send may block, ms
  int Tag = 0;
  THookSerialStatus OnStatus;

 private:
  friend class TCommEvent;
  bool Fail(int32_t code, const std::string& text);
  void ClearError();
  void Status(THookSerialReason reason, const std::string& value);
  bool Apply(int baud, int bits, char parity, int stop, bool softflow, bool hardflow);
  // Polls the port for events (POLLIN / POLLOUT) and the abort descriptor;
  // 1 ready, 0 time-out, -1 aborted or failed.
  int WaitPort(short events, int timeoutMs);
  bool CheckOpen();
  void ResetAbort();
  int CharTimeMicros(int count) const;

  // One thread may read while another writes or closes (the receiver and the
  // loading thread of a connection): the descriptor and the error are shared.
  std::atomic<int> FFd{-1};
  int FAbortFd = -1;
  std::atomic<bool> FAborted{false};
  std::string FDevice;
  int FBaud = 9600;
  int FBits = 8;
  char FParity = 'N';
  int FStop = 0;
  bool FSoftFlow = false;
  bool FHardFlow = false;
  std::atomic<int32_t> FLastError{0};
  mutable std::mutex FErrLock;
  std::string FLastErrorDesc;
  TCommEvent FRxChar;
  TCommEvent FTxEmpty;
};

}  // namespace platform
