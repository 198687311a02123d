// The BREVAN control panels (TBV28 and its leaves), their LUMORA variants
// and the audio preamplifier module.
#pragma once

#include "ostrel/products/panels.h"

namespace ostrel {

// The steps follow the bootloader the panel reports (1.0.0 to 1.4.0 are
// served as 2.5.0). The per-area steps but EnterProgramming and
// ValidateFormat return 2 at once while FSkipSteps is set.
class TBV28 : public TPanel {
 public:
  TBV28();
  const char* ClassName() const override { return "TBV28"; }
  const char* ParentClassName() const override { return "TPanel"; }

  uint8_t FillProductInfo(TCommand72&, TProductInfo&) override { return resSuccess; }
  uint8_t Connect() override;
  uint8_t PrepareUpdate() override { return resSuccess; }
  uint8_t StartUpdate() override;
  uint8_t EnterProgramming(int32_t part, int32_t area, int32_t pass) override;
  uint8_t ValidateEnterProgramming(int32_t part, int32_t area, int32_t pass) override;
  uint8_t Format(int32_t part, int32_t area, int32_t pass) override;
  uint8_t ValidateFormat(int32_t part, int32_t area, int32_t pass) override;
  uint8_t Initialize(int32_t part, int32_t area, int32_t pass) override;
  uint8_t Programming(int32_t part, int32_t area, int32_t pass) override;
  uint8_t ValidateProgramming(int32_t part, int32_t area, int32_t pass) override;
  uint8_t ExitProgramming(int32_t part, int32_t area, int32_t pass) override;
  uint8_t FinishUpdate() override;
  uint8_t Disconnect() override;
  uint8_t CreatePartList() override { return resSuccess; }

  uint8_t IdentifyBoot();
  // The boot wait of the erase requests on IP and GPRS media: twice the
  // product's constant, at most 255, the same in every task.
  uint8_t RemoteBootWait() const;

 protected:
  // Steps 2-6 of IdentifyBoot on the detection's record.
  uint8_t BootFromRecord();
  // The boot wait the constructor set.
  uint8_t FBootWaitConstant;
};

#define OSTREL_BV28_LEAF(Name, Parent)                                \
  class Name : public Parent {                                        \
   public:                                                            \
    Name();                                                           \
    const char* ClassName() const override { return #Name; }          \
    const char* ParentClassName() const override { return #Parent; }  \
  };
OSTREL_BV28_LEAF(TBV97, TBV28)
OSTREL_BV28_LEAF(TBV28new, TBV28)
OSTREL_BV28_LEAF(TBV97new, TBV28new)
OSTREL_BV28_LEAF(TAudioPreamp, TBV28)
#undef OSTREL_BV28_LEAF

// The LUMORA variants: a 1000 ms pause before programming.
class TLW8213 : public TBV28new {
 public:
  TLW8213();
  const char* ClassName() const override { return "TLW8213"; }
  const char* ParentClassName() const override { return "TBV28new"; }
  uint8_t Programming(int32_t part, int32_t area, int32_t pass) override;
};

// Also keeps the boot tag of its connect for the bootloader's check byte.
class TLW97 : public TBV97new {
 public:
  TLW97();
  const char* ClassName() const override { return "TLW97"; }
  const char* ParentClassName() const override { return "TBV97new"; }
  uint8_t Connect() override;
  uint8_t EnterProgramming(int32_t part, int32_t area, int32_t pass) override;
  uint8_t Programming(int32_t part, int32_t area, int32_t pass) override;
};

}  // namespace ostrel
