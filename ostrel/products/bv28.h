// The BREVAN control panels (TBV28 and its leaves), their LUMORA variants
// and the audio preamplifier module.
#pragma once

#include "ostrel/products/panels.h"

namespace ostrel {

class TBV28 : public TPanel {
 public:
  TBV28();
  const char* ClassName() const override { return "TBV28"; }
  const char* ParentClassName() const override { return "TPanel"; }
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
OSTREL_BV28_LEAF(TLW97, TBV97new)
OSTREL_BV28_LEAF(TLW8213, TBV28new)
OSTREL_BV28_LEAF(TAudioPreamp, TBV28)
#undef OSTREL_BV28_LEAF

}  // namespace ostrel
