// Detectors: those of the Sovra bus that are listed and identified but not
// updated (TDetector: no parts, every step succeeds without a byte sent),
// and bus detectors updated as bus modules (TModuleDetector).
#pragma once

#include "ostrel/products/module.h"

namespace ostrel {

class TDetector : public TProduct {
 public:
  TDetector();
  const char* ClassName() const override { return "TDetector"; }
  const char* ParentClassName() const override { return "TProduct"; }

  uint8_t FillProductInfo(TCommand72&, TProductInfo&) override { return resSuccess; }
  uint8_t Connect() override { return resSuccess; }
  uint8_t PrepareUpdate() override { return resSuccess; }
  uint8_t StartUpdate() override { return resSuccess; }
  uint8_t EnterProgramming(int32_t, int32_t, int32_t) override { return resSuccess; }
  uint8_t ValidateEnterProgramming(int32_t, int32_t, int32_t) override { return resSuccess; }
  uint8_t Format(int32_t, int32_t, int32_t) override { return resSuccess; }
  uint8_t ValidateFormat(int32_t, int32_t, int32_t) override { return resSuccess; }
  uint8_t Initialize(int32_t, int32_t, int32_t) override { return resSuccess; }
  uint8_t Programming(int32_t, int32_t, int32_t) override { return resSuccess; }
  uint8_t ValidateProgramming(int32_t, int32_t, int32_t) override { return resSuccess; }
  uint8_t ExitProgramming(int32_t, int32_t, int32_t) override { return resSuccess; }
  uint8_t FinishUpdate() override { return resSuccess; }
  uint8_t Disconnect() override { return resSuccess; }
  uint8_t CreatePartList() override { return resSuccess; }
};

#define OSTREL_DETECTOR(Name)                                               \
  class Name : public TDetector {                                           \
   public:                                                                  \
    Name();                                                                 \
    const char* ClassName() const override { return #Name; }                \
    const char* ParentClassName() const override { return "TDetector"; }    \
  };
OSTREL_DETECTOR(TRAU31)
OSTREL_DETECTOR(TRAU13)
OSTREL_DETECTOR(TRAU43)
OSTREL_DETECTOR(THWI47)
OSTREL_DETECTOR(THWI823)
OSTREL_DETECTOR(THWI938)
#undef OSTREL_DETECTOR

class TModuleDetector : public TModule {
 public:
  TModuleDetector();
  const char* ClassName() const override { return "TModuleDetector"; }
  const char* ParentClassName() const override { return "TModule"; }

  // Nothing sent.
  uint8_t EnterProgramming(int32_t, int32_t, int32_t) override { return resSuccess; }
  // The module's exit, then an 8000 ms wait with progress reports.
  uint8_t ExitProgramming(int32_t part, int32_t area, int32_t pass) override;
  uint8_t CreatePartList() override { return resSuccess; }

 protected:
  // The host's programming rate capped at 19200 (none counts as 19200),
  // baud index 1, then the module's Initialize.
  uint8_t InitializeAt19200(int32_t part, int32_t area, int32_t pass);
};

#define OSTREL_MODULE_DETECTOR(Name, Capped)                                          \
  class Name : public TModuleDetector {                                               \
   public:                                                                            \
    Name();                                                                           \
    const char* ClassName() const override { return #Name; }                          \
    const char* ParentClassName() const override { return "TModuleDetector"; }        \
    uint8_t Initialize(int32_t part, int32_t area, int32_t pass) override {           \
      return Capped ? InitializeAt19200(part, area, pass) : TModule::Initialize(part, area, pass); \
    }                                                                                 \
  };
OSTREL_MODULE_DETECTOR(THW38, false)
OSTREL_MODULE_DETECTOR(TZEX26, false)
OSTREL_MODULE_DETECTOR(TZE52P, false)
OSTREL_MODULE_DETECTOR(TZER246, true)
OSTREL_MODULE_DETECTOR(TZE246, true)
#undef OSTREL_MODULE_DETECTOR

}  // namespace ostrel
