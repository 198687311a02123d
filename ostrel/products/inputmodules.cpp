#include "ostrel/products/inputmodules.h"

#include "ostrel/firmware/chips.h"

namespace ostrel {

TBEKT9::TBEKT9() {
  FProductCode = 0x55;
  FName = "BEKT9";
  FDescription = "4 Input Switch Interface Module";
  FFamilyCode = 0xA7;
  FFamilyName = "TOVA";
  FCategory = 8;
  FCategoryName = "Home Automation Modules";
  FProtocolId = 0;
  FProtocolVersion.SetValue(1, 0, 0);
  FRecordVersion.SetValue(1, 0, 0);
  FHostLogin = 0;
  FInfoFlag = 0;
  FSerialFormat = 1;
  FState.FFamilyCode = FFamilyCode;
  FState.FProductCode = FProductCode;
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

}  // namespace ostrel
