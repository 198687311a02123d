// The SOVRA integrated panel, updated over the network-library connection.
#pragma once

#include "ostrel/products/panels.h"

namespace ostrel {

class TSovra : public TPanel {
 public:
  TSovra();
  const char* ClassName() const override { return "TSovra"; }
  const char* ParentClassName() const override { return "TPanel"; }

  // Set when Connect logged on through the network service.
  uint8_t FLoggedIn = 0;
};

}  // namespace ostrel
