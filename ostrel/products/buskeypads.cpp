#include "ostrel/products/buskeypads.h"

#include <memory>

#include "ostrel/firmware/chips.h"
#include "ostrel/firmware/connection.h"

namespace ostrel {

void TBusKeypad::SetKeypadIdentity(uint8_t code, const char* name, const char* description, uint8_t family,
                                   const char* familyName, uint8_t category, const char* categoryName) {
  FProductCode = code;
  FName = name;
  FDescription = description;
  FFamilyCode = family;
  FFamilyName = familyName;
  FCategory = category;
  FCategoryName = categoryName;
  MirrorIdentity();
}

void TBusKeypad::PresetBootVersion(uint8_t major, uint8_t minor, uint8_t build) {
  if (FProductInfos.Count() == 0) return;
  TProcessorInfoList& cpus = FProductInfos.Items(0)->Processors;
  if (cpus.Count() == 0) cpus.Add(std::make_unique<TProcessorInfo>());
  TProcessorInfo* cpu = cpus.GetProcessorInfo(0);
  cpu->Version2Major = major;
  cpu->Version2Minor = minor;
  cpu->Version2Build = build;
}

uint8_t TBusKeypad::ExitThenWait(int32_t part, int32_t area, int32_t pass, int32_t ms) {
  const uint8_t result = TModule::ExitProgramming(part, area, pass);
  if (result != resSuccess) return result;
  return WaitWithProgress(ms, true);
}

// Constants the first classes of each line set.
#define OSTREL_KEYPAD_BASICS()          \
  FProtocolId = 0;                      \
  FProtocolVersion.SetValue(1, 0, 0);   \
  FHostLogin = 0;                       \
  FInfoFlag = 0;                        \
  FSerialFormat = 1;                    \
  FRecordVersion.SetValue(1, 0, 0)

TW489::TW489() {
  SetKeypadIdentity(1, "W489", "32-Character Blue LCD Keypad Module", 0xAD, "SOVRA", 2, "Keypads");
  OSTREL_KEYPAD_BASICS();
  auto cpu = std::make_unique<TM30281FC>();
  cpu->FStructureAddress = 0xFDFE0;
  FParts.Insert(0, std::move(cpu));
  FParts.Insert(1, std::make_unique<T24LC512>());
  FParts.Insert(2, std::make_unique<T24LC512>());
}

TW413::TW413() { SetKeypadIdentity(61, "W413", "Touch Sence Keypad", 0xAD, "SOVRA", 2, "Keypads"); }

TW413KLX::TW413KLX() {
  SetKeypadIdentity(61, "W413KLX", "Touch Sence Keypad For KLX", 0xA1, "HALVARD", 2, "Keypads");
}

TGlyphon::TGlyphon() {
  SetKeypadIdentity(4, "W39", "Glyphon Graphic LCD Keypad Module with built-in indoor temperature sensor", 0xA1,
                    "HALVARD", 2, "Keypads");
  OSTREL_KEYPAD_BASICS();
  FParts.Insert(0, std::make_unique<TM3062LFGPGP>());
  FParts.Insert(1, std::make_unique<T24LC256>());
  FParts.Insert(2, std::make_unique<TM29F080>());
}

uint8_t TGlyphon::Connect() {
  // A keypad that reports no bootloader version of its own speaks 2.5.0.
  PresetBootVersion(2, 5, 0);
  return TModule::Connect();
}

uint8_t TGlyphon::ValidateEnterProgramming(int32_t part, int32_t area, int32_t pass) {
  Prog()->FCheckByte = 0x99;
  return TModule::ValidateEnterProgramming(part, area, pass);
}

uint8_t TGlyphon::Initialize(int32_t part, int32_t area, int32_t pass) {
  if (FParts.GetPart(part)->GetArea(area)->Kind == akLanguageSet) FState.FBaudIndex = 2;
  return TModule::Initialize(part, area, pass);
}

uint8_t TGlyphon::ExitProgramming(int32_t part, int32_t area, int32_t pass) {
  const uint8_t result = TModule::ExitProgramming(part, area, pass);
  if (result != resSuccess || Result() == resStopped) return result;
  return WaitWithProgress(15000, true);
}

TW39C::TW39C() {
  SetKeypadIdentity(76, "W39C", "32-Partition Glyphon Color LCD Keypad", 0xA1, "HALVARD", 2, "Keypads");
  FParts.Clear();
  FParts.Insert(0, std::make_unique<TM3062LFGPGP>());
  FParts.Insert(1, std::make_unique<T24LC128>());
  FParts.Insert(2, std::make_unique<TAT45DB321>());
  FState.FBootTagDisabled = 1;
}

TW39CDemo::TW39CDemo() {
  FFamilyCode = 0xB0;
  FFamilyName = "DEMO";
  FCategory = 13;
  FCategoryName = "Demo Products";
  MirrorIdentity();
}

TOBX5::TOBX5() {
  SetKeypadIdentity(5, "OBX5", "Integration Module", 0xA2, "JOV3", 11, "Accessory Modules");
  OSTREL_KEYPAD_BASICS();
  FParts.Insert(0, std::make_unique<TM30281FA>());
  FParts.Insert(1, std::make_unique<T24LC256>());
  FParts.Insert(2, std::make_unique<T24LC256>());
}

TKLX358::TKLX358() {
  SetKeypadIdentity(1, "W358/R", "32-Character Blue LCD Keypad Module/with Integrated Card Reader", 0xA1,
                    "HALVARD", 2, "Keypads");
  OSTREL_KEYPAD_BASICS();
  FParts.Insert(0, std::make_unique<THD64F36049>());
  FParts.Insert(1, std::make_unique<T24LC256>());
  FState.FBootTagDisabled = 0;
}

uint8_t TKLX358::Connect() {
  PresetBootVersion(1, 1, 5);
  return TModule::Connect();
}

uint8_t TKLX358::Initialize(int32_t part, int32_t area, int32_t pass) {
  if (const TConnectionRef connection = Connection()) {
    uint32_t& rate = connection->FParameters.ProgBaudRate;
    if (int64_t(rate) > 38400 || (rate == 0 && FState.FBaudIndex > 2)) rate = 38400;
  }
  return TModule::Initialize(part, area, pass);
}

#undef OSTREL_KEYPAD_BASICS

}  // namespace ostrel
