// The framed bootloader protocol of versions 1.1.5 to 2.18.255 and its two
// variants with their own erase (1.1.8) or block loop (2.5.2).
#pragma once

#include <cstdint>

#include "ostrel/firmware/programming.h"
#include "ostrel/programming/bootproduct.h"

namespace ostrel {

// Result codes of the bootloader protocols.
enum : uint8_t {
  resNoConnection = 16,   // no current connection
  resModuleLink = 34,     // erase status not listed; failures of a module entry on a network link
  resEncryption = 55,     // the bootloader's encryption code differs from the part's
  resImageTail = 120,     // the image ends in a part block that holds data
};

// Erase status -> result: 133 46, 136 47, 137 48, 138 49, 140 50, 255 51,
// 154 52, any other 34.
uint8_t EraseStatusResult(uint8_t status);
// The rate of a baud-rate code of an erase reply; keeps current for a code
// outside the table.
int32_t BaudFromCode(uint8_t code, int32_t current);
// 2 when every image byte of area from index `from` (inclusive) to `to`
// (exclusive) is 0xFF (bytes beyond the image count as erased), else
// resImageTail.
uint8_t CheckImageTail(TArea* area, int64_t from, int64_t to);

class TBoot_2_02_000 : public TProgramming {
 public:
  explicit TBoot_2_02_000(TProgrammingProduct& product);
  const char* ClassName() const override { return "TBoot_2_02_000"; }

  uint8_t Prepare() override { return resSuccess; }
  uint8_t EnterProgramming(int32_t, int32_t, int32_t, int32_t) override { return resSuccess; }
  uint8_t ValidateEnterProgramming(int32_t info, int32_t part, int32_t area, int32_t pass) override;
  uint8_t Format(int32_t info, int32_t part, int32_t area, int32_t pass) override;
  uint8_t ValidateFormat(int32_t info, int32_t part, int32_t area, int32_t pass) override;
  uint8_t Initialize(int32_t info, int32_t part, int32_t area, int32_t pass) override;
  uint8_t Programming(int32_t info, int32_t part, int32_t area, int32_t pass) override;
  uint8_t ValidateProgramming(int32_t info, int32_t part, int32_t area, int32_t pass) override;
  uint8_t ExitProgramming(int32_t info, int32_t part, int32_t area, int32_t pass) override;
  uint8_t Finish() override { return resSuccess; }

  TProgrammingProduct* FProduct;

 protected:
  // Processor bytes of every entry := part type of part 0.
  void SetProcessorBytes();
  // Copies module block `info` to BufferOut bytes 4..11, byte 11 per the product's FBootTagDisabled.
  void PutModuleBlock(int32_t info, bool bootTagForm);
  // Entry 0 comes from a panel's module list and the link is a network-library link.
  bool ModuleOnNetwork(TConnection* connection);
  uint8_t SourceOfEntry0();
  // Builds the data block of index FPacketIndex with command `command` and
  // feeds its sum into the CRC register.
  void BuildBlock(int32_t part, int32_t area, uint8_t command);
  // The send-only exchange of a module block entry, then a wait of 2 x write time.
  uint8_t SendBlockWithoutReply(TConnection* connection);
  // Sum of BufferOut bytes 0..n-2 into byte n-1.
  void PutSum();
  // A block of FPacketSize bytes fits the 16-bit frame length (false while
  // no erase reply has set it).
  bool PacketSizeFramable();
  // FTotal from the part's range and the packet size, with the tail check.
  uint8_t SetTotal(int32_t part, int32_t area, int64_t size);
};

// Older erase exchange (15-byte request, no status test).
class TBoot_1_01_008 : public TBoot_2_02_000 {
 public:
  explicit TBoot_1_01_008(TProgrammingProduct& product);
  const char* ClassName() const override { return "TBoot_1_01_008"; }
  uint8_t Format(int32_t info, int32_t part, int32_t area, int32_t pass) override;
};

class TBoot_2_05_000 : public TBoot_2_02_000 {
 public:
  explicit TBoot_2_05_000(TProgrammingProduct& product);
  const char* ClassName() const override { return "TBoot_2_05_000"; }
};

// Its own block loop: no sleep, no block retries.
class TBoot_2_05_002 : public TBoot_2_05_000 {
 public:
  explicit TBoot_2_05_002(TProgrammingProduct& product);
  const char* ClassName() const override { return "TBoot_2_05_002"; }
  uint8_t Programming(int32_t info, int32_t part, int32_t area, int32_t pass) override;
};

}  // namespace ostrel
