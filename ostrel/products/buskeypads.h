// The keypads of the panel buses and the integration module: bus modules on
// TModule's frames, each with its identity and parts and a few own steps.
#pragma once

#include "ostrel/products/module.h"

namespace ostrel {

// FillProductInfo and CreatePartList of the classes below: 2, nothing changes.
class TBusKeypad : public TModule {
 public:
  const char* ClassName() const override { return "TBusKeypad"; }
  const char* ParentClassName() const override { return "TModule"; }
  uint8_t FillProductInfo(TCommand72&, TProductInfo&) override { return resSuccess; }
  uint8_t CreatePartList() override { return resSuccess; }

 protected:
  TBusKeypad() = default;
  void SetKeypadIdentity(uint8_t code, const char* name, const char* description, uint8_t family,
                         const char* familyName, uint8_t category, const char* categoryName);
  // TModule's exit; on 2 a reported wait.
  uint8_t ExitThenWait(int32_t part, int32_t area, int32_t pass, int32_t ms);
  // The bootloader version of entry 0's first processor entry.
  void PresetBootVersion(uint8_t major, uint8_t minor, uint8_t build);
};

class TW489 : public TBusKeypad {
 public:
  TW489();
  const char* ClassName() const override { return "TW489"; }
  const char* ParentClassName() const override { return "TModule"; }
  uint8_t ExitProgramming(int32_t part, int32_t area, int32_t pass) override {
    return ExitThenWait(part, area, pass, 8000);
  }
};

class TW413 : public TW489 {
 public:
  TW413();
  const char* ClassName() const override { return "TW413"; }
  const char* ParentClassName() const override { return "TW489"; }
};

class TW413KLX : public TW413 {
 public:
  TW413KLX();
  const char* ClassName() const override { return "TW413KLX"; }
  const char* ParentClassName() const override { return "TW413"; }
};

class TGlyphon : public TBusKeypad {
 public:
  TGlyphon();
  const char* ClassName() const override { return "TGlyphon"; }
  const char* ParentClassName() const override { return "TModule"; }
  uint8_t Connect() override;
  uint8_t ValidateEnterProgramming(int32_t part, int32_t area, int32_t pass) override;
  uint8_t Initialize(int32_t part, int32_t area, int32_t pass) override;
  uint8_t ExitProgramming(int32_t part, int32_t area, int32_t pass) override;
};

class TW39C : public TGlyphon {
 public:
  TW39C();
  const char* ClassName() const override { return "TW39C"; }
  const char* ParentClassName() const override { return "TGlyphon"; }
};

class TW39CDemo : public TW39C {
 public:
  TW39CDemo();
  const char* ClassName() const override { return "TW39CDemo"; }
  const char* ParentClassName() const override { return "TW39C"; }
};

class TOBX5 : public TBusKeypad {
 public:
  TOBX5();
  const char* ClassName() const override { return "TOBX5"; }
  const char* ParentClassName() const override { return "TModule"; }
  uint8_t ExitProgramming(int32_t part, int32_t area, int32_t pass) override {
    return ExitThenWait(part, area, pass, 2000);
  }
};

class TKLX358 : public TBusKeypad {
 public:
  TKLX358();
  const char* ClassName() const override { return "TKLX358"; }
  const char* ParentClassName() const override { return "TModule"; }
  uint8_t Connect() override;
  uint8_t Initialize(int32_t part, int32_t area, int32_t pass) override;
  uint8_t ExitProgramming(int32_t part, int32_t area, int32_t pass) override {
    return ExitThenWait(part, area, pass, 8000);
  }
};

}  // namespace ostrel
