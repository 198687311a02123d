// Bus modules updated by the bus-module steps with small changes: access
// controllers and a proximity reader, zone and PGM expansion modules, a
// power supply module and the home-automation range.
#pragma once

#include "ostrel/products/module.h"

namespace ostrel {

#define OSTREL_LEAF_NAMES(Name, Parent)                             \
  const char* ClassName() const override { return #Name; }          \
  const char* ParentClassName() const override { return #Parent; }

// Starts from bootloader 2.00.010.
class THLVVEB94 : public TModule {
 public:
  THLVVEB94();
  OSTREL_LEAF_NAMES(THLVVEB94, TModule)
  uint8_t Connect() override;
  uint8_t CreatePartList() override { return resSuccess; }
};

class THLVJ684 : public TModule {
 public:
  THLVJ684();
  OSTREL_LEAF_NAMES(THLVJ684, TModule)
  uint8_t Connect() override;
  // A 4000 ms wait with reports after the module's finish.
  uint8_t FinishUpdate() override;
  uint8_t CreatePartList() override { return resSuccess; }
};

class TVEB63D : public TModule {
 public:
  TVEB63D();
  OSTREL_LEAF_NAMES(TVEB63D, TModule)
  // Waits 6000 ms (reported) before the module's format.
  uint8_t Format(int32_t part, int32_t area, int32_t pass) override;
  uint8_t ValidateProgramming(int32_t part, int32_t area, int32_t pass) override;
  uint8_t ExitProgramming(int32_t part, int32_t area, int32_t pass) override;
  uint8_t CreatePartList() override { return resSuccess; }
};

// Always programmed as bootloader 2.05.002.
class TJF2D : public TModule {
 public:
  TJF2D();
  OSTREL_LEAF_NAMES(TJF2D, TModule)
  uint8_t Connect() override;
  uint8_t StartUpdate() override;
  uint8_t ExitProgramming(int32_t part, int32_t area, int32_t pass) override;
  uint8_t CreatePartList() override { return resSuccess; }
};

class TJF37D : public TJF2D {
 public:
  TJF37D();
  OSTREL_LEAF_NAMES(TJF37D, TJF2D)
};

class TJF74D : public TJF2D {
 public:
  TJF74D();
  OSTREL_LEAF_NAMES(TJF74D, TJF2D)
};

// Bootloaders 1.00.000 to 2.01.000 are programmed as 2.05.002.
class TJovModule : public TModule {
 public:
  uint8_t Connect() override;
  uint8_t ExitProgramming(int32_t part, int32_t area, int32_t pass) override;
  uint8_t CreatePartList() override { return resSuccess; }
};

class TJOVJF2 : public TJovModule {
 public:
  TJOVJF2();
  OSTREL_LEAF_NAMES(TJOVJF2, TModule)
};

class TJOVYLD9 : public TJovModule {
 public:
  TJOVYLD9();
  OSTREL_LEAF_NAMES(TJOVYLD9, TModule)
};

class TUY46D : public TModule {
 public:
  TUY46D();
  OSTREL_LEAF_NAMES(TUY46D, TModule)
  uint8_t ExitProgramming(int32_t part, int32_t area, int32_t pass) override;
  uint8_t CreatePartList() override { return resSuccess; }
};

// The home-automation range: a 5000 ms wait (not reported) after a
// programming check that succeeded.
class THomeAutomationModule : public TModule {
 public:
  uint8_t ValidateProgramming(int32_t part, int32_t area, int32_t pass) override;
  uint8_t CreatePartList() override { return resSuccess; }
};

#define OSTREL_HOME_MODULE(Name, Parent) \
  class Name : public Parent {           \
   public:                               \
    Name();                              \
    OSTREL_LEAF_NAMES(Name, Parent)      \
  };
OSTREL_HOME_MODULE(TKYP9H_V, THomeAutomationModule)
OSTREL_HOME_MODULE(TKYP7H_V, THomeAutomationModule)
OSTREL_HOME_MODULE(TKYP2H_V, THomeAutomationModule)
OSTREL_HOME_MODULE(TTRZ6H_V, THomeAutomationModule)
OSTREL_HOME_MODULE(TGOTZ6, THomeAutomationModule)
OSTREL_HOME_MODULE(TGOTZ7, TGOTZ6)
OSTREL_HOME_MODULE(TSN2D, THomeAutomationModule)
OSTREL_HOME_MODULE(TFAW6D, THomeAutomationModule)
OSTREL_HOME_MODULE(TFAW9D, THomeAutomationModule)
OSTREL_HOME_MODULE(TMQ2D, THomeAutomationModule)
#undef OSTREL_HOME_MODULE

#undef OSTREL_LEAF_NAMES

}  // namespace ostrel
