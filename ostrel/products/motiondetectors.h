// Motion detectors updated through a bootloader in their one processor:
// direct products with forwarding steps. Every bootloader up to 5.02.000 is
// spoken to with the 2.05.000 protocol; the format carries identify byte 26
// as the check byte; the format check applies the line rate again first
// (after setting 9600 in variant A).
#pragma once

#include <cstdint>

#include "ostrel/products/lcdkeypads.h"

namespace ostrel {

class TMotionDetector : public TDirectProduct {
 public:
  enum class TProcessorLayout { Chip, Wide };
  TMotionDetector(uint8_t productCode, const char* name, const char* description, uint8_t familyCode,
                  const char* familyName, std::unique_ptr<TPart> processor, TProcessorLayout layout,
                  uint8_t serialFormat, bool variantA);
  const char* ClassName() const override { return "TMotionDetector"; }
  const char* ParentClassName() const override { return "TProduct"; }

  uint8_t FillProductInfo(TCommand72&, TProductInfo&) override { return resSuccess; }
  uint8_t Connect() override;
  uint8_t PrepareUpdate() override { return resSuccess; }
  uint8_t StartUpdate() override { return Prog().Prepare(); }
  uint8_t EnterProgramming(int32_t part, int32_t area, int32_t pass) override {
    return Prog().EnterProgramming(0, part, area, pass);
  }
  uint8_t ValidateEnterProgramming(int32_t, int32_t, int32_t) override { return resSuccess; }
  uint8_t Format(int32_t part, int32_t area, int32_t pass) override;
  uint8_t ValidateFormat(int32_t part, int32_t area, int32_t pass) override;
  uint8_t Initialize(int32_t part, int32_t area, int32_t pass) override;
  uint8_t Programming(int32_t part, int32_t area, int32_t pass) override {
    return Prog().Programming(0, part, area, pass);
  }
  uint8_t ValidateProgramming(int32_t part, int32_t area, int32_t pass) override {
    return Prog().ValidateProgramming(0, part, area, pass);
  }
  uint8_t ExitProgramming(int32_t part, int32_t area, int32_t pass) override;
  uint8_t FinishUpdate() override { return Prog().Finish(); }
  uint8_t Disconnect() override;
  uint8_t CreatePartList() override { return resSuccess; }

  // Bootloaders 0.00.000 to 5.02.000 are taken as 2.05.000.
  static TVersion EffectiveBootVersion(const TVersion& reported);

  const bool FVariantA;
};

#define OSTREL_DETECTOR(Name)                                            \
  class Name : public TMotionDetector {                                  \
   public:                                                               \
    Name();                                                              \
    const char* ClassName() const override { return #Name; }             \
    const char* ParentClassName() const override { return "TProduct"; }  \
  };
OSTREL_DETECTOR(TZE29MW_Std)
OSTREL_DETECTOR(TZE29M_Std)
OSTREL_DETECTOR(TZE97M_Std)
OSTREL_DETECTOR(TZEX29M_Halvard)
OSTREL_DETECTOR(TZER29M_Tarrant)
OSTREL_DETECTOR(TBRAX_Std)
OSTREL_DETECTOR(TBRAX_Halvard)
OSTREL_DETECTOR(TBRAX_Tarrant)
OSTREL_DETECTOR(TZE246M)
#undef OSTREL_DETECTOR

}  // namespace ostrel
