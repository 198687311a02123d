// Control panels: the panel bases, and the direct panels updated through
// their own bootloader (the TARRANT wireless panels, the LUMORA panels and
// the unified hybrid panels on the TTQ7310 steps).
#pragma once

#include <cstdint>
#include <vector>

#include "ostrel/products/product.h"

namespace ostrel {

// Pass-through frames of the panels (the last byte is the 8-bit sum).
namespace panelframes {
const std::vector<uint8_t>& MainProcessor();  // A5 07 00 12 00 00 BE
const std::vector<uint8_t>& RfProcessor();    // A5 07 00 F2 00 00 9E
const std::vector<uint8_t>& Short();          // A5 05 00 00 AA
const std::vector<uint8_t>& Frame50();        // 50 00 80, 33 x 00, D0
}  // namespace panelframes

// Appends the image of a processor part's area 1 to its area 0, deletes
// area 1 and sets the structure's end to start + new size - 1. False (the
// part unchanged) when the part has fewer than two firmware areas or the
// new end does not fit 32 bits.
bool JoinProcessorAreas(TPart& part);

// The base of every control panel.
class TPanel : public TProduct {
 public:
  TPanel();
  const char* ClassName() const override { return "TPanel"; }
  const char* ParentClassName() const override { return "TProduct"; }

 protected:
  // Stores a result in entry 0's result byte (when there is one).
  void SetFirstResult(uint8_t result);
  // The programming object; raises when there is none.
  TProgramming& Prog();
  // Hands this product's pass-through bytes to the connection's manager and
  // sends them with TConnection::PassThroughFrame.
  uint8_t SendPassThrough(const TConnectionRef& connection, bool useAddress, uint8_t address);
  // The same after FPassThroughBytes := bytes.
  uint8_t SendPassThrough(const TConnectionRef& connection, const std::vector<uint8_t>& bytes);
  // Identify byte 8 of the last detection: 1 when the application answered.
  uint8_t ApplicationFlag() { return FDetect->FCommand[8]; }
  void SetIdentity(uint8_t productCode, const char* name, const char* description, uint8_t familyCode,
                   const char* familyName, uint8_t category, const char* categoryName);
};

// The base of the panels whose update frames pass through a module to the panel's bus.
class TPanelPassThrough : public TPanel {
 public:
  TPanelPassThrough();
  const char* ClassName() const override { return "TPanelPassThrough"; }
  const char* ParentClassName() const override { return "TPanel"; }
};

// The direct panel: identifies itself and its bootloader and forwards every
// per-area step to the bootloader object, with the pass-through frames,
// waits and host notifications a panel needs. The per-area steps but
// EnterProgramming return 2 at once while FSkipSteps is set.
class TTQ7310 : public TPanel {
 public:
  TTQ7310();
  const char* ClassName() const override { return "TTQ7310"; }
  const char* ParentClassName() const override { return "TPanel"; }

  uint8_t FillProductInfo(TCommand72& record, TProductInfo& info) override;
  uint8_t Connect() override;
  uint8_t PrepareUpdate() override { return resSuccess; }
  uint8_t StartUpdate() override;
  void GetStageText(int32_t partIndex, int32_t stage, std::string& text) override;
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
  uint8_t CreatePartList() override;

  // Detection, then always the 2.6 bootloader class and the reported versions.
  uint8_t IdentifyBoot();
  // The RF processor's identify exchange (0x72 with byte 1 = 1).
  uint8_t IdentifyRf(TProductInfo& info);
  // The pass-through frame EnterProgramming sends for a part (empty: none).
  std::vector<uint8_t> EnterFrame(int32_t part) const;

 protected:
  // The part of the defaults table whose version StartUpdate writes.
  virtual int32_t DefaultVersionPart() const { return FProtocolId != 0 ? 3 : 2; }
  // Initialize marks the baud override for parts below this.
  virtual int32_t BaudOverrideParts() const { return 3; }
  // TTQ7310's Format with the part index handed to the bootloader object.
  uint8_t FormatAs(int32_t part, int32_t forwardPart, int32_t area, int32_t pass);
  // Adds a THD64F36109 part whose description ends in suffix.
  void AddProcessorPart(int32_t index, const char* suffix, bool asPartZero);
};

class TTQ7310_96K : public TTQ7310 {
 public:
  TTQ7310_96K();
  const char* ClassName() const override { return "TTQ7310_96K"; }
  const char* ParentClassName() const override { return "TTQ7310"; }
};

class TTQ7362 : public TTQ7310 {
 public:
  TTQ7362();
  const char* ClassName() const override { return "TTQ7362"; }
  const char* ParentClassName() const override { return "TTQ7310"; }
};

class TTQ7362B : public TTQ7362 {
 public:
  TTQ7362B();
  const char* ClassName() const override { return "TTQ7362B"; }
  const char* ParentClassName() const override { return "TTQ7362"; }
};

// The LUMORA panels on the TTQ7310 steps.
class TLW9142 : public TTQ7310 {
 public:
  TLW9142();
  const char* ClassName() const override { return "TLW9142"; }
  const char* ParentClassName() const override { return "TTQ7310"; }

  uint8_t FillProductInfo(TCommand72& record, TProductInfo& info) override;
  uint8_t Connect() override;
  uint8_t Format(int32_t part, int32_t area, int32_t pass) override;
  uint8_t CreatePartList() override;

 protected:
  int32_t DefaultVersionPart() const override { return FProtocolId != 0 ? 2 : 1; }
  int32_t BaudOverrideParts() const override { return 2; }
  // Protocol byte 0xFF, the part list of that byte, part 1 at 0x1C10.
  void MakeEncrypted();
};

class TLW3817 : public TLW9142 {
 public:
  TLW3817();
  const char* ClassName() const override { return "TLW3817"; }
  const char* ParentClassName() const override { return "TLW9142"; }
};

class TLW5239 : public TLW9142 {
 public:
  TLW5239();
  const char* ClassName() const override { return "TLW5239"; }
  const char* ParentClassName() const override { return "TLW9142"; }
};

#define OSTREL_LW_ENCRYPTED(Name, Parent)                                   \
  class Name : public Parent {                                             \
   public:                                                                 \
    Name();                                                                \
    const char* ClassName() const override { return #Name; }               \
    const char* ParentClassName() const override { return #Parent; }       \
  };
OSTREL_LW_ENCRYPTED(TLW9142Encrypt1C10, TLW9142)
OSTREL_LW_ENCRYPTED(TLW9142Encrypted, TLW9142Encrypt1C10)
OSTREL_LW_ENCRYPTED(TLW3817Encrypt1C10, TLW3817)
OSTREL_LW_ENCRYPTED(TLW3817Encrypted, TLW3817Encrypt1C10)
OSTREL_LW_ENCRYPTED(TLW5239Encrypt1C10, TLW5239)
OSTREL_LW_ENCRYPTED(TLW5239Encrypted, TLW5239Encrypt1C10)
#undef OSTREL_LW_ENCRYPTED

// The unified hybrid panels: the bootloader class follows the reported
// version (1.0.0 to 1.16.0 are served as 2.5.0).
class TUnifiedPanelLW : public TLW3817 {
 public:
  const char* ClassName() const override { return "TUnifiedPanelLW"; }
  const char* ParentClassName() const override { return "TLW3817"; }

  uint8_t FillProductInfo(TCommand72&, TProductInfo&) override { return resSuccess; }
  uint8_t Connect() override;
  uint8_t CreatePartList() override { return resSuccess; }

  static TVersion EffectiveBootVersion(uint8_t major, uint8_t minor, uint8_t build);

 protected:
  TUnifiedPanelLW();
  // Connect clears the network-library connection's connect option first.
  bool FClearConnectOption = false;
};

class TUP_LW_Basic : public TUnifiedPanelLW {
 public:
  TUP_LW_Basic();
  const char* ClassName() const override { return "TUP_LW_Basic"; }
  const char* ParentClassName() const override { return "TLW3817"; }
};

class TUP_LW_Advanced : public TUnifiedPanelLW {
 public:
  TUP_LW_Advanced();
  const char* ClassName() const override { return "TUP_LW_Advanced"; }
  const char* ParentClassName() const override { return "TLW3817"; }

  uint8_t ValidateFormat(int32_t part, int32_t area, int32_t pass) override;
};

}  // namespace ostrel
