// The TARRANT console TTQ8436 and its two copies: panels of the TTQ7310
// kind with a main and an RF processor, a serial EEPROM and the flash that
// holds the console's audio and display data.
#pragma once

#include "ostrel/products/panels.h"

namespace ostrel {

// The steps the three consoles share; each leaf derives from it directly, so
// none is a descendant of another.
class TConsoleBase : public TTQ7310 {
 public:
  const char* ClassName() const override { return "TConsoleBase"; }
  const char* ParentClassName() const override { return "TTQ7310"; }

 protected:
  TConsoleBase(uint8_t productCode, const char* name);
};

class TTQ8436 : public TConsoleBase {
 public:
  TTQ8436();
  const char* ClassName() const override { return "TTQ8436"; }
  const char* ParentClassName() const override { return "TTQ7310"; }
};

class TTQ8436Chinese : public TConsoleBase {
 public:
  TTQ8436Chinese();
  const char* ClassName() const override { return "TTQ8436Chinese"; }
  const char* ParentClassName() const override { return "TTQ7310"; }
};

class TTQ8436Universal : public TConsoleBase {
 public:
  TTQ8436Universal();
  const char* ClassName() const override { return "TTQ8436Universal"; }
  const char* ParentClassName() const override { return "TTQ7310"; }
};

}  // namespace ostrel
