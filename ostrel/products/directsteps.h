// The update steps of products that talk to their own bootloader without
// the bus-module frames: each step hands its arguments (entry 0) to the
// programming object. The wireless accessories build on TProduct, the
// expansion modules on TModule; a class fixes the bootloader range it maps
// to 2.05.000 and whether the format check first sets the line again.
#pragma once

#include <exception>

#include "ostrel/products/catalogue.h"
#include "platform/exception.h"

namespace ostrel {

template <class Base>
class TDirectSteps : public Base {
 public:
  uint8_t FillProductInfo(TCommand72&, TProductInfo&) override { return resSuccess; }
  uint8_t Connect() override { return ConnectWithBootRange(*this, FBootLow, FBootHigh); }
  uint8_t PrepareUpdate() override { return resSuccess; }
  uint8_t StartUpdate() override { return Prog()->Prepare(); }
  uint8_t EnterProgramming(int32_t part, int32_t area, int32_t pass) override {
    return Prog()->EnterProgramming(0, part, area, pass);
  }
  uint8_t ValidateEnterProgramming(int32_t, int32_t, int32_t) override { return resSuccess; }
  uint8_t Format(int32_t part, int32_t area, int32_t pass) override {
    if (this->OnFormat) this->OnFormat(this->FProductInfos, 0);
    TProgramming* prog = Prog();
    prog->FCheckByte = this->FDetect->FCommand[26];
    return prog->Format(0, part, area, pass);
  }
  uint8_t ValidateFormat(int32_t part, int32_t area, int32_t pass) override {
    if (!FSetLineBeforeCheck) return Prog()->ValidateFormat(0, part, area, pass);
    // A failure here is a failure of the step, never a silent success.
    try {
      const TConnectionRef c = this->Connection();
      const uint8_t result = c ? c->SetBaudRate() : uint8_t(16);
      if (result != resSuccess) return result;
      return Prog()->ValidateFormat(0, part, area, pass);
    } catch (const std::exception&) {
      return resFailure;
    }
  }
  uint8_t Initialize(int32_t part, int32_t area, int32_t pass) override {
    const uint8_t result = Prog()->Initialize(0, part, area, pass);
    if (this->OnInitialize) this->OnInitialize(this->FState.FTotal);
    return result;
  }
  uint8_t Programming(int32_t part, int32_t area, int32_t pass) override {
    return Prog()->Programming(0, part, area, pass);
  }
  uint8_t ValidateProgramming(int32_t part, int32_t area, int32_t pass) override {
    return Prog()->ValidateProgramming(0, part, area, pass);
  }
  uint8_t ExitProgramming(int32_t part, int32_t area, int32_t pass) override {
    const uint8_t result = Prog()->ExitProgramming(0, part, area, pass);
    if (result != resSuccess) return result;
    return this->WaitWithProgress(2000, true);
  }
  uint8_t FinishUpdate() override { return Prog()->Finish(); }
  uint8_t Disconnect() override {
    if (const TConnectionRef c = this->Connection()) c->Disconnect();
    return resSuccess;
  }
  uint8_t CreatePartList() override { return resSuccess; }

  // The bootloader versions taken as 2.05.000 (both ends included).
  TVersion FBootLow{1, 0, 0};
  TVersion FBootHigh{1, 2, 0};
  bool FSetLineBeforeCheck = false;

 protected:
  TProgramming* Prog() {
    if (!this->FProgramming) throw platform::Exception("No programming object");
    return this->FProgramming.get();
  }
};

}  // namespace ostrel
