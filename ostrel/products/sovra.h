// The SOVRA integrated panel, updated over the network-library connection:
// Connect logs on through the network service or moves the link onto a
// network-library connection; the erase reaches the application first and
// then the bootloader.
#pragma once

#include "ostrel/products/panels.h"

namespace ostrel {

class TSovra : public TPanel {
 public:
  TSovra();
  const char* ClassName() const override { return "TSovra"; }
  const char* ParentClassName() const override { return "TPanel"; }

  uint8_t FillProductInfo(TCommand72&, TProductInfo&) override { return resSuccess; }
  uint8_t Connect() override;
  uint8_t PrepareUpdate() override { return resSuccess; }
  uint8_t StartUpdate() override;
  uint8_t EnterProgramming(int32_t, int32_t, int32_t) override { return resSuccess; }
  uint8_t ValidateEnterProgramming(int32_t, int32_t, int32_t) override { return resSuccess; }
  uint8_t Format(int32_t part, int32_t area, int32_t pass) override;
  uint8_t ValidateFormat(int32_t part, int32_t area, int32_t pass) override;
  uint8_t Initialize(int32_t part, int32_t area, int32_t pass) override;
  uint8_t Programming(int32_t part, int32_t area, int32_t pass) override;
  uint8_t ValidateProgramming(int32_t part, int32_t area, int32_t pass) override;
  uint8_t ExitProgramming(int32_t part, int32_t area, int32_t pass) override;
  uint8_t FinishUpdate() override { return resSuccess; }
  uint8_t Disconnect() override;
  uint8_t CreatePartList() override { return resSuccess; }

  // Set when Connect logged on through the network service.
  uint8_t FLoggedIn = 0;

 protected:
  // The bootloader object for the record's version (2.5.100 to 2.5.255 are
  // served as 2.5.0; forced to 2.5.0 when asked); keeps result unless no
  // class serves the version.
  uint8_t BootVersionStep(uint8_t result, bool force250);
  uint8_t NetworkRoute(TConnectionRef connection, uint8_t result);
};

}  // namespace ostrel
