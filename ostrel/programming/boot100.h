// The oldest bootloader protocol (versions 1.0.0 to 1.1.0): erase at 9600
// baud, fixed 128- or 256-byte blocks, CRC check.
#pragma once

#include "ostrel/firmware/programming.h"
#include "ostrel/programming/bootproduct.h"

namespace ostrel {

class TBoot_1_00_000 : public TProgramming {
 public:
  explicit TBoot_1_00_000(TProgrammingProduct& product);
  const char* ClassName() const override { return "TBoot_1_00_000"; }

  uint8_t Prepare() override { return resSuccess; }
  uint8_t EnterProgramming(int32_t, int32_t, int32_t, int32_t) override { return resSuccess; }
  uint8_t ValidateEnterProgramming(int32_t, int32_t, int32_t, int32_t) override { return resSuccess; }
  uint8_t Format(int32_t info, int32_t part, int32_t area, int32_t pass) override;
  uint8_t ValidateFormat(int32_t, int32_t, int32_t, int32_t) override { return resSuccess; }
  uint8_t Initialize(int32_t info, int32_t part, int32_t area, int32_t pass) override;
  uint8_t Programming(int32_t info, int32_t part, int32_t area, int32_t pass) override;
  uint8_t ValidateProgramming(int32_t info, int32_t part, int32_t area, int32_t pass) override;
  uint8_t ExitProgramming(int32_t info, int32_t part, int32_t area, int32_t pass) override;
  uint8_t Finish() override { return resSuccess; }

  // The high variant (256-byte blocks, commands 0xF0-0xF3) for this part.
  bool HighVariant(int32_t part);

  TProgrammingProduct* FProduct;

 private:
  bool IsTQ74LED();
};

}  // namespace ostrel
