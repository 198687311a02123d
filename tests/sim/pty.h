// A pseudo-terminal pair standing in for a serial device: the code under test
// opens "COMn" (the slave through the port map), the simulator works the
// master end and reads the line settings the code asked for.
#pragma once

#include <atomic>
#include <string>

#include "sim/link.h"

namespace sim {

// On a pty the kernel keeps the rate, stop bits, flow control and the odd and
// mark/space flags, but forces 8 data bits and clears parity enable: even
// parity reads as 'N' and DataBits is always 8.
struct TLineSettings {
  int Baud = 0;
  int DataBits = 8;
  char Parity = 'N';  // 'N' (or 'E'), 'O', 'M', 'S'
  int StopBits = 1;   // 1 or 2
  bool RtsCts = false;
  bool XonXoff = false;
};

class TPtyPort : public TLink {
 public:
  // Opens a raw pty pair and maps COM comNumber to its slave.
  explicit TPtyPort(int comNumber);
  ~TPtyPort() override;
  TPtyPort(const TPtyPort&) = delete;
  TPtyPort& operator=(const TPtyPort&) = delete;

  int ComNumber() const { return FNumber; }
  std::string ComName() const { return "COM" + std::to_string(FNumber); }
  const std::string& SlavePath() const { return FSlavePath; }
  int MasterFd() const { return FMaster; }

  // The settings on the slave side now.
  TLineSettings Line() const;
  int LineBaud() const override { return Line().Baud; }

  // Blocks until input waits on the slave side for the code under test
  // (true) or timeoutMs has passed (false).
  bool WaitSlaveInput(int timeoutMs) const;

  int Read(uint8_t* buffer, int max, int timeoutMs) override;
  bool Write(const uint8_t* data, size_t count) override;
  using TLink::Write;
  // Closes the master end: the code under test sees the device vanish.
  void Close() override;

 private:
  int FNumber;
  std::atomic<int> FMaster{-1};
  int FSlave = -1;  // kept open so the settings stay readable
  int FStopFd = -1;
  std::string FSlavePath;
};

}  // namespace sim
