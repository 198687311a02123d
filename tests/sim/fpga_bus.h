// Bus modules that carry an FPGA behind one link, as their bootloader
// programs it. Frames: A5, length (2, low first), command, parameters, 8-bit
// sum. The enter frame (0x60) and the status query (0x69) carry a module
// block (serial value big-endian in bytes 4-7) and reach that module alone;
// it answers A5 len 64 status ... sum (18 bytes for the enter reply, 6 for
// the others). Every other frame reaches every module: the baud request
// (0x40), erase (0x63) and exit (0x68) get no reply; the boundary-scan
// pattern (0x61), data packets (0x65), verify packets (0x66) and lock array
// (0x67) get one status reply from the bus.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "sim/link.h"

namespace sim {

class TFpgaBusDevice {
 public:
  struct TModule {
    uint32_t Serial = 0;
    uint32_t IdCode = 0x029A11CF;
    uint8_t EnterStatus = 0;
    uint8_t QueryStatus = 0;   // the status its queries report
    int SilentEnters = 0;      // enter frames left unanswered
    int SilentQueries = 0;     // status queries left unanswered
    uint8_t BlockStatus = 0;   // its status for the block frames (the bus reports the first not 0)
    std::vector<Bytes> Enters;  // every enter frame heard
    int Queries = 0;
    Bytes Bsr, Data, Lock;
    int VerifyMismatches = 0;
    bool Erased = false;
    bool Exited = false;
  };

  TModule& Add(uint32_t serial);
  static int Match(const Bytes& input);
  Bytes Handle(const Bytes& request);

  std::vector<std::unique_ptr<TModule>> Modules;
  // The enter reply's timing and size bytes.
  uint8_t BaudIndex = 3;
  uint8_t PacketCode = 15;  // (code + 1) x 16 bytes a packet
  uint8_t ReplyByte = 0x5A;
  uint8_t BsrWait = 2, EraseTime = 1, WriteTime = 3, VerifyWait = 2, LockWait = 2;
  int BaudRequest = -1;
  std::vector<int> PacketIndexes;  // data packets in arrival order
  std::vector<size_t> PacketSizes;
  int BadFrames = 0;
  int Unrouted = 0;
  int Exits = 0;

 private:
  TModule* Addressed(const Bytes& r);
  Bytes Status(uint8_t status);
};

}  // namespace sim
