// The bus module: the product kind of devices on a panel's bus and of
// modules found on their own. Its steps drive the module's bootloader with
// short frames and run the programming object once for every selected entry,
// so several modules of one kind behind one connection update in one task.
#pragma once

#include <cstdint>

#include "ostrel/products/product.h"

namespace ostrel {

// Results of the bus-module steps.
enum : uint8_t {
  resMixedBootVersions = 102,  // the selected entries report different bootloaders
  resPanelReporting = 106,     // the panel is busy reporting
};

class TModule : public TProduct {
 public:
  TModule();
  const char* ClassName() const override { return "TModule"; }
  const char* ParentClassName() const override { return "TProduct"; }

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

  // The result of the panel's answer byte 4 to the enter request.
  static uint8_t EnterRefusal(uint8_t code);
  // The write time of the network-protocol route for a packet at a baud index.
  static int32_t NetworkWriteTime(int32_t packetSize, int32_t baudIndex, int32_t writeTime);

 protected:
  uint8_t Source();
  bool OnNetwork(const TConnectionRef& connection) const;
  // Sends a frame with a trailing 8-bit sum and no reply.
  uint8_t SendWithoutReply(const TConnectionRef& connection, std::initializer_list<uint8_t> head);
  TProgramming* Prog();
};

}  // namespace ostrel
