// An FPGA image (area kind 6, read from a STAPL file) through the bootloader
// of the bus module that carries the FPGA: enter with the IDCODE, the
// boundary-scan pattern and the erase, the data stream in packets, the same
// again to verify, the lock array, and after each block the status of every
// selected module, one by one.
#pragma once

#include <cstdint>

#include "ostrel/firmware/stptype.h"
#include "ostrel/programming/loaderprog.h"

namespace ostrel {

// Results of the FPGA procedure besides the module statuses.
enum : uint8_t {
  resFPGAStatus = 11,  // a module status not listed
};

class TFPGAProg : public TLoaderProg {
 public:
  static constexpr uint8_t kReplyCode = 0x64;

  explicit TFPGAProg(TProgrammingProduct& product);
  const char* ClassName() const override { return "TFPGAProg"; }

  uint8_t EnterProgramming(int32_t, int32_t, int32_t, int32_t) override { return resSuccess; }
  // Every entry's result := 2 when selected, else 0.
  uint8_t ValidateEnterProgramming(int32_t info, int32_t part, int32_t area, int32_t pass) override;
  // The enter exchange with the entry's module: packet size, waits, packet count.
  uint8_t Format(int32_t info, int32_t part, int32_t area, int32_t pass) override;
  // The baud switch, the boundary-scan pattern and the erase.
  uint8_t Initialize(int32_t info, int32_t part, int32_t area, int32_t pass) override;
  uint8_t Programming(int32_t info, int32_t part, int32_t area, int32_t pass) override;
  // The data stream again (verify), then the lock array.
  uint8_t ValidateProgramming(int32_t info, int32_t part, int32_t area, int32_t pass) override;
  uint8_t ExitProgramming(int32_t info, int32_t part, int32_t area, int32_t pass) override;

  // Module status -> result: 0 2, 3 111, 10-15 108, 109, 110, 112, 113, 114, other 11.
  static uint8_t StatusToResult(uint8_t status);

  uint8_t SendBsrPattern(TConnection* connection, int32_t part, int32_t area);
  uint8_t Erase(TConnection* connection, int32_t part);
  uint8_t SendDataStream(TConnection* connection, uint8_t command, int32_t wait, int32_t part, int32_t area);
  uint8_t SendRLock(TConnection* connection, int32_t part, int32_t area);
  // Asks every selected entry that succeeded so far for its module's status
  // and stores it in the entry; 2 when one entry succeeded, else 1.
  uint8_t ValidateParts(int32_t part);
  uint8_t QueryStatus(int32_t info, int32_t part);

  int32_t FLastPacketSize = 0;
  int32_t FBsrWait = 0;
  int32_t FVerifyWait = 0;
  int32_t FLockWait = 0;

 private:
  TSTPType* Program(int32_t part, int32_t area);
  // The receive buffer holds a module reply of at least size bytes (start
  // byte and reply code in place).
  bool ReplyTaken(int64_t size);
  bool OnNetwork(TConnection* connection);
  // Entry 0 comes from a panel and the link is the network-library connection.
  bool PanelRoute(TConnection* connection);
  // The time-out frame on the network-library connection (it uses BufferOut,
  // so it goes before a frame is built).
  void TimeoutCommand(TConnection* connection, uint16_t value);
  // BufferOut without a reply: 2000 ms, 2 retries, addressed to the module
  // on the network-library connection.
  uint8_t SendNoReply(TConnection* connection);
  // The block in BufferOut by the block-sender rules: on the panel route
  // sent without a reply, the wait, then the status of every module;
  // otherwise the status reply of the exchange.
  uint8_t DeliverBlock(TConnection* connection, int32_t panelWait, int32_t part, bool validate);
  // A block of bytes in one frame: A5, length, command, bytes, sum.
  uint8_t SendWholeBlock(TConnection* connection, uint8_t command, TByteStream& block, int32_t wait,
                         int32_t part);
};

}  // namespace ostrel
