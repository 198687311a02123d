// The common ground of the language, language-set and audio-console
// procedures: the loader's 0xC9 frames (start, 16-bit length, command, body,
// 8-bit sum), module blocks, the erase reply and its status codes.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "ostrel/firmware/programming.h"
#include "ostrel/firmware/serialconnection.h"
#include "ostrel/programming/bootproduct.h"

namespace ostrel {

// Result codes of the loader procedures.
enum : uint8_t {
  resLoaderEncryption = 55,  // erase status 16
  resLcdId = 64,             // the device's LCD id differs from the file's
  resLanguageCount = 65,     // the device's number of languages differs from the file's
  resEraseStatus5 = 67,      // erase status 5 (6, 7, 8 give 68, 69, 70)
  resLayoutExchange = 134,   // the layout or language-code exchange failed or was refused
  resOtherLayout = 135,      // the device holds another layout
  resPageErase = 138,        // a page or block-run erase was refused
  resPacketWrite = 139,      // a packet write was refused
};

// The erase status of a loader's erase reply: 0 -> 2; 5-8 -> 67-70; 16 -> 55;
// any other -> 3.
uint8_t LoaderEraseStatusResult(uint8_t status);

class TLoaderProg : public TProgramming {
 public:
  explicit TLoaderProg(TProgrammingProduct& product);

  uint8_t Prepare() override { return resSuccess; }
  uint8_t ValidateFormat(int32_t, int32_t, int32_t, int32_t) override { return resSuccess; }
  uint8_t Finish() override { return resSuccess; }

  TProgrammingProduct* FProduct;

 protected:
  // BufferOut := size bytes: start, length, then the given bytes from
  // byte 3 on; the sum goes in by PutSum.
  void StartFrame(int32_t size, uint8_t start, std::initializer_list<uint8_t> head);
  void PutSum();
  // Module block `info` into BufferOut bytes 4..11; in the boot-tag form
  // byte 11 is FCheckByte while the product's FBootTagDisabled is 0.
  void PutModuleBlock(int32_t info, bool bootTagForm);
  // The byte of BufferIn at an index, 0 beyond it.
  uint8_t In(int64_t index);
  // True when the reply in BufferIn carries the byte at index before its
  // sum byte; a byte that did not come is never read as a status.
  bool Holds(int64_t index);
  // True when the reply's status byte (4) came and says done (0).
  bool StatusDone() { return Holds(4) && In(4) == 0; }
  // Hands the network target to a network-library connection.
  void HandOver(TConnection* connection, bool noReply);
  // Up to two attempts of the framed exchange in BufferOut, toggling the
  // product's FBootTagDisabled (and rebuilding byte 11) after a failed first
  // attempt that was not stopped.
  uint8_t IdentifyExchange(TConnection* connection, int32_t info, uint8_t replyCode, int32_t timeoutMs,
                           uint8_t exchangeType = xtC9Variable1);
  // Applies an accepted erase reply: the baud index raised to byte 5, packet
  // size (byte 6 + 1) x 16, erase time byte 11, write time byte 12. Returns
  // the status result; 3 for a reply without its status, or a done reply
  // without the bytes up to `last`.
  uint8_t TakeEraseReply(int64_t last = 12);
  // The product's baud index set from the host's programming rate when one
  // is chosen and in the table.
  void TakeProgBaudRate(TConnection* connection);
  // The line to the rate of the product's baud index; 3 for an index
  // outside the table.
  uint8_t SetLineToBaudIndex(TConnection* connection);
  // Entry 0 comes from a panel's module list.
  bool FromModuleList();
  // The send-only exchange of a data block, then the write-time wait (twice
  // the write time on a serial medium).
  uint8_t SendWithoutReply(TConnection* connection);
  // A block of n data bytes fits the 16-bit frame length.
  static bool Framable(int64_t n) { return n > 0 && n <= 0xFFFF - 9; }
};

}  // namespace ostrel
