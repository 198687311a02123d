// The addressed, CRC-16 protected bootloader protocol of versions 1.2.0 and
// 1.3.0: 30-byte write frames of 16 bytes, two of which describe the image.
#pragma once

#include "ostrel/firmware/programming.h"
#include "ostrel/programming/bootproduct.h"

namespace ostrel {

class TBoot_1_02_000 : public TProgramming {
 public:
  explicit TBoot_1_02_000(TProgrammingProduct& product);
  const char* ClassName() const override { return "TBoot_1_02_000"; }

  uint8_t Prepare() override { return resSuccess; }
  uint8_t EnterProgramming(int32_t, int32_t, int32_t, int32_t) override { return resSuccess; }
  uint8_t ValidateEnterProgramming(int32_t, int32_t, int32_t, int32_t) override { return resSuccess; }
  uint8_t Format(int32_t info, int32_t part, int32_t area, int32_t pass) override;
  uint8_t ValidateFormat(int32_t, int32_t, int32_t, int32_t) override { return resSuccess; }
  uint8_t Initialize(int32_t info, int32_t part, int32_t area, int32_t pass) override;
  uint8_t Programming(int32_t info, int32_t part, int32_t area, int32_t pass) override;
  uint8_t ValidateProgramming(int32_t info, int32_t part, int32_t area, int32_t pass) override;
  uint8_t ExitProgramming(int32_t, int32_t, int32_t, int32_t) override { return resSuccess; }
  uint8_t Finish() override { return resSuccess; }

  // Fills BufferOut (already sized) as an addressed frame: A5 FF FF, length,
  // 0 0 0, command, the body, CRC-16 low byte first.
  static void BuildFrame(TComBuffer& out, uint8_t command, const uint8_t* body, int32_t bodySize);

  TProgrammingProduct* FProduct;
};

}  // namespace ostrel
