// Small bus modules on TModule's steps: the four-input switch interface of
// the home-automation range.
#pragma once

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

}  // namespace ostrel
