// The 32-character LCD keypads with a TR5F36506 processor and a T24LC256
// serial EEPROM: direct products whose steps forward to the programming
// object that speaks their bootloader protocol.
#pragma once

#include <cstdint>

#include "ostrel/products/product.h"

namespace ostrel {

// The forwarding-step vocabulary of direct products: each step calls the
// programming object's step of the same name for product-information entry 0.
class TDirectProduct : public TProduct {
 public:
  TDirectProduct();
  const char* ClassName() const override { return "TDirectProduct"; }
  const char* ParentClassName() const override { return "TProduct"; }

  // Stores a result in the first entry's result byte (when there is one).
  void SetFirstResult(uint8_t result);
  // The programming object, or a raised failure when there is none.
  TProgramming& Prog();
};

// The steps the seven keypads share.
class TLCDKeypad : public TDirectProduct {
 public:
  TLCDKeypad();
  const char* ClassName() const override { return "TLCDKeypad"; }
  const char* ParentClassName() const override { return "TDirectProduct"; }

  uint8_t FillProductInfo(TCommand72& record, TProductInfo& info) override;
  uint8_t Connect() override;
  uint8_t PrepareUpdate() override;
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
  uint8_t CreatePartList() override;

  // Step 4 of Connect: bootloaders 1.00.000 to 1.01.000 are taken as 2.05.000.
  static TVersion EffectiveBootVersion(uint8_t major, uint8_t minor, uint8_t build);
  // Step 1 of Format: part 0's area 1 appended to its area 0 and removed.
  void JoinProcessorImage();

 protected:
  void SetIdentity(uint8_t productCode, const char* name, const char* description, uint8_t familyCode,
                   const char* familyName);
};

#define OSTREL_LCD_KEYPAD(Name)                                            \
  class Name : public TLCDKeypad {                                         \
   public:                                                                 \
    Name();                                                                \
    const char* ClassName() const override { return #Name; }               \
    const char* ParentClassName() const override { return "TProduct"; }    \
  };
OSTREL_LCD_KEYPAD(TW74LCD_NEWLCD)
OSTREL_LCD_KEYPAD(TW358_NEWLCD)
OSTREL_LCD_KEYPAD(TW358LX_NEWLCD)
OSTREL_LCD_KEYPAD(TW358M16C65)
OSTREL_LCD_KEYPAD(TW358LX)
OSTREL_LCD_KEYPAD(TW74LCD_M16C65)
OSTREL_LCD_KEYPAD(TW74LX)
#undef OSTREL_LCD_KEYPAD

}  // namespace ostrel
