#include "ostrel/products/inputmodules.h"

#include "ostrel/firmware/chips.h"
#include "ostrel/products/catalogue.h"

namespace ostrel {

namespace {

// The expansion modules: protocol version 0.00.000 and one STM32 part.
void Expansion(TProduct& p, const TProductIdentity& id) {
  SetModuleIdentity(p, id);
  p.FProtocolVersion.Clear();
  p.FParts.Clear();
  p.FParts.Insert(0, std::make_unique<TSTM32F030C8>());
}

template <class Steps>
void ExpansionRange(Steps& p) {
  p.FBootLow.SetValue(0, 0, 0);
  p.FBootHigh.SetValue(2, 5, 0);
  p.FSetLineBeforeCheck = true;
}

}  // namespace

TBEKT9::TBEKT9() {
  SetModuleIdentity(*this, {0xA7, "TOVA", 8, "Home Automation Modules", 0x55, "BEKT9",
                            "4 Input Switch Interface Module"});
  FState.FBootTagDisabled = 1;
  auto chip = std::make_unique<TM30281FC>();
  chip->FStructureAddress = 0xFDFE0;
  FParts.Insert(0, std::move(chip));
}

uint8_t TBEKT9::ExitProgramming(int32_t part, int32_t area, int32_t pass) {
  const uint8_t result = TModule::ExitProgramming(part, area, pass);
  if (result != resSuccess) return result;
  return WaitWithProgress(7000, true);
}

TEJ216D::TEJ216D() {
  SetModuleIdentity(*this, {0xAF, "SOVRA MODULE", 7, "Access Control Modules", 74, "EJ216D", "Weigand Converter"});
  FParts.Insert(0, std::make_unique<TR5F21248>());
}

uint8_t TEJ216D::Connect() { return ConnectWithBootRange(*this, TVersion(1, 0, 0), TVersion(2, 1, 0)); }

uint8_t TEJ216D::FinishUpdate() {
  const uint8_t result = TModule::FinishUpdate();
  if (result != resSuccess) return result;
  return WaitWithProgress(4000, true);
}

TYLDU2::TYLDU2() {
  Expansion(*this, {0xB7, "UNIFIED DETECTOR", 4, "Zone Expansion Modules", 138, "YLDU2", "8-PGM Expansion Module"});
  ExpansionRange(*this);
}

TJFU2::TJFU2() {
  Expansion(*this, {0xB7, "UNIFIED DETECTOR", 4, "Zone Expansion Modules", 135, "JFU2", "8-Zone Expansion Module"});
  ExpansionRange(*this);
}

TJFU2LW::TJFU2LW() {
  Expansion(*this, {0xA4, "LUMORA", 4, "Zone Expansion Modules", 135, "JFU2LW", "8-Zone Expansion Module (for LW)"});
  FState.FBootTagDisabled = 0;
}

}  // namespace ostrel
