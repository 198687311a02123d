// The wireless accessories of the Tarrant family: sirens, a smoke detector,
// a wireless two-beam detector, the panel's RF plug-in module and the
// wireless expansion module, updated through their own bootloader.
#pragma once

#include "ostrel/products/buskeypads.h"
#include "ostrel/products/directsteps.h"

namespace ostrel {

// Bootloaders 1.00.000 to 1.02.000 speak 2.05.000; the format check is the
// programming object's.
class TWirelessAccessory : public TDirectSteps<TProduct> {
 public:
  const char* ParentClassName() const override { return "TProduct"; }
};

#define OSTREL_WIRELESS(Name)                                  \
  class Name : public TWirelessAccessory {                     \
   public:                                                     \
    Name();                                                    \
    const char* ClassName() const override { return #Name; }   \
  };
OSTREL_WIRELESS(TOW374)
OSTREL_WIRELESS(TOW962)
OSTREL_WIRELESS(TOW845)
OSTREL_WIRELESS(TFUL7)
// Bootloaders up to 1.04.000 speak 2.05.000; the format check sets the line first.
OSTREL_WIRELESS(TZE246MR)
OSTREL_WIRELESS(TRFPlugIn)
#undef OSTREL_WIRELESS

class TGK6 : public TOW374 {
 public:
  TGK6();
  const char* ClassName() const override { return "TGK6"; }
  const char* ParentClassName() const override { return "TOW374"; }
};

// The bus monitor: the W489 keypad's steps under the accessories family.
class TBusMonitorLCD : public TW489 {
 public:
  TBusMonitorLCD();
  const char* ClassName() const override { return "TBusMonitorLCD"; }
  const char* ParentClassName() const override { return "TW489"; }
};

}  // namespace ostrel
