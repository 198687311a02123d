// Small bus modules: the four-input switch interface of the home-automation
// range, the Wiegand converter, and the PGM and zone expansion modules that
// program entry 0 through their own bootloader.
#pragma once

#include "ostrel/products/directsteps.h"
#include "ostrel/products/module.h"

namespace ostrel {

class TBEKT9 : public TModule {
 public:
  TBEKT9();
  const char* ClassName() const override { return "TBEKT9"; }
  const char* ParentClassName() const override { return "TModule"; }

  // As the module; after success a 7000 ms wait with progress reports.
  uint8_t ExitProgramming(int32_t part, int32_t area, int32_t pass) override;
  uint8_t CreatePartList() override { return resSuccess; }
};

class TEJ216D : public TModule {
 public:
  TEJ216D();
  const char* ClassName() const override { return "TEJ216D"; }
  const char* ParentClassName() const override { return "TModule"; }

  // Bootloaders 1.00.000 to 2.01.000 speak 2.05.000.
  uint8_t Connect() override;
  // As the module; after success a 4000 ms wait with progress reports.
  uint8_t FinishUpdate() override;
  uint8_t CreatePartList() override { return resSuccess; }
};

// Bootloaders up to 2.05.000 speak 2.05.000; the format check sets the line first.
class TYLDU2 : public TDirectSteps<TModule> {
 public:
  TYLDU2();
  const char* ClassName() const override { return "TYLDU2"; }
  const char* ParentClassName() const override { return "TModule"; }
};

class TJFU2 : public TDirectSteps<TModule> {
 public:
  TJFU2();
  const char* ClassName() const override { return "TJFU2"; }
  const char* ParentClassName() const override { return "TModule"; }
};

class TJFU2LW : public TJFU2 {
 public:
  TJFU2LW();
  const char* ClassName() const override { return "TJFU2LW"; }
  const char* ParentClassName() const override { return "TJFU2"; }
};

}  // namespace ostrel
