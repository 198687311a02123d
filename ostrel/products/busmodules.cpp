#include "ostrel/products/busmodules.h"

#include "ostrel/firmware/chips.h"
#include "ostrel/products/catalogue.h"

namespace ostrel {

namespace {

template <class Chip>
TPart* AddPart(TProduct& p, int32_t index) {
  p.FParts.Insert(index, std::make_unique<Chip>());
  return p.FParts.GetPart(index);
}

// A processor at structure address 0xFDFE0 and its EEPROM.
template <class Eeprom>
void M16CWith(TProduct& p) {
  AddPart<TM30281FC>(p, 0)->FStructureAddress = 0xFDFE0;
  AddPart<Eeprom>(p, 1);
}

void SetFirstBoot(TProduct& p, uint8_t major, uint8_t minor, uint8_t build) {
  if (p.FProductInfos.Count() == 0) return;
  TProductInfo* first = p.FProductInfos.Items(0);
  if (first->Processors.Count() == 0) first->Processors.Add(std::make_unique<TProcessorInfo>());
  TProcessorInfo* cpu = first->Processors.GetProcessorInfo(0);
  cpu->Version2Major = major;
  cpu->Version2Minor = minor;
  cpu->Version2Build = build;
}

uint8_t WaitAfter(TProduct& p, uint8_t result, int32_t ms, bool report) {
  return result == resSuccess ? p.WaitWithProgress(ms, report) : result;
}

constexpr const char* kAccess = "Access Control Modules";
constexpr const char* kZones = "Zone Expansion Modules";
constexpr const char* kHome = "Home Automation Modules";

}  // namespace

// ---- Access control -------------------------------------------------------------

THLVVEB94::THLVVEB94() {
  SetModuleIdentity(*this, {0xA1, "HALVARD", 7, kAccess, 43, "HLV-VEB94", "Access Controller"});
  AddPart<TM30281FA>(*this, 0);
  AddPart<T24LC512>(*this, 1);
}

uint8_t THLVVEB94::Connect() {
  SetFirstBoot(*this, 2, 0, 10);
  return TModule::Connect();
}

THLVJ684::THLVJ684() {
  SetModuleIdentity(*this, {0xA3, "ACCESSORIES", 7, kAccess, 13, "J684",
                            "4-Wire Sealed Indoor/Outdoor Proximity Reader and Keypad"});
  AddPart<TR5F21114>(*this, 0);
}

uint8_t THLVJ684::Connect() {
  SetFirstBoot(*this, 2, 0, 10);
  return TModule::Connect();
}

uint8_t THLVJ684::FinishUpdate() { return WaitAfter(*this, TModule::FinishUpdate(), 4000, true); }

TVEB63D::TVEB63D() {
  SetModuleIdentity(*this, {0xA1, "HALVARD", 7, kAccess, 44, "VEB63D", "2-Door 4-Reader Access Control Module"});
  FState.FBootTagDisabled = 1;
  AddPart<TM30281FC>(*this, 0)->FStructureAddress = 0xFDFE0;
  AddPart<T24LC512>(*this, 1);
  AddPart<T24LC512>(*this, 2);
}

uint8_t TVEB63D::Format(int32_t part, int32_t area, int32_t pass) {
  const uint8_t result = WaitWithProgress(6000, true);
  if (result != resSuccess) return result;
  return TModule::Format(part, area, pass);
}

uint8_t TVEB63D::ValidateProgramming(int32_t part, int32_t area, int32_t pass) {
  return WaitAfter(*this, TModule::ValidateProgramming(part, area, pass), 2000, true);
}

uint8_t TVEB63D::ExitProgramming(int32_t part, int32_t area, int32_t pass) {
  return WaitAfter(*this, TModule::ExitProgramming(part, area, pass), 6000, true);
}

// ---- Zone and PGM expansion ---------------------------------------------------------

TJF2D::TJF2D() {
  SetModuleIdentity(*this, {0xAF, "SOVRA MODULE", 4, kZones, 52, "JF2D", "8 Zone Expansion Module"});
  FState.FBootTagDisabled = 0;
  AddPart<TR5F21248>(*this, 0);
  AddPart<T24LC16>(*this, 1);
}

uint8_t TJF2D::Connect() {
  const uint8_t result = TModule::Connect();
  if (result == resSuccess) FBootVersion.SetValue(2, 5, 2);
  return result;
}

uint8_t TJF2D::StartUpdate() {
  const uint8_t result = TModule::StartUpdate();
  if (result == resSuccess) FState.FBootTagDisabled = 1;
  return result;
}

uint8_t TJF2D::ExitProgramming(int32_t part, int32_t area, int32_t pass) {
  return WaitAfter(*this, TModule::ExitProgramming(part, area, pass), 8000, true);
}

TJF37D::TJF37D() { SetLeafIdentity(*this, 70, "JF37D", "16 Zone Expansion Module"); }
TJF74D::TJF74D() { SetLeafIdentity(*this, 71, "JF74D", "32 Zone Expansion Module"); }

uint8_t TJovModule::Connect() {
  const uint8_t result = TModule::Connect();
  if (result == resSuccess && FBootVersion.IsInRangeValue(1, 0, 0, 2, 1, 0)) FBootVersion.SetValue(2, 5, 2);
  return result;
}

uint8_t TJovModule::ExitProgramming(int32_t part, int32_t area, int32_t pass) {
  return WaitAfter(*this, TModule::ExitProgramming(part, area, pass), 2000, true);
}

TJOVJF2::TJOVJF2() {
  SetModuleIdentity(*this, {0xA8, "JOV4", 4, kZones, 52, "JF2", "8-Zone Expansion Module"});
  FLoginKind = 1;
  AddPart<TR5F21248>(*this, 0);
  AddPart<T24LC16>(*this, 1);
}

TJOVYLD9::TJOVYLD9() {
  SetModuleIdentity(*this, {0xA8, "JOV4", 5, "PGM Expansion Modules", 53, "YLD9", "4-PGM Expansion Module"});
  FLoginKind = 1;
  AddPart<TR5F21248>(*this, 0);
  AddPart<T24LC16>(*this, 1);
}

// ---- Power ----------------------------------------------------------------------

TUY46D::TUY46D() {
  SetModuleIdentity(*this, {0xA1, "HALVARD", 11, "Accessory Modules", 21, "UY46D",
                            "4-Output 2.85A Power Supply Module"});
  FState.FBootTagDisabled = 1;
  M16CWith<T24LC16>(*this);
}

uint8_t TUY46D::ExitProgramming(int32_t part, int32_t area, int32_t pass) {
  return WaitAfter(*this, TModule::ExitProgramming(part, area, pass), 8000, true);
}

// ---- Home automation ------------------------------------------------------------

uint8_t THomeAutomationModule::ValidateProgramming(int32_t part, int32_t area, int32_t pass) {
  return WaitAfter(*this, TModule::ValidateProgramming(part, area, pass), 5000, false);
}

TKYP9H_V::TKYP9H_V() {
  SetModuleIdentity(*this, {0xA1, "HALVARD", 8, kHome, 45, "KYP9H/V", "4 Button Wall Switch"});
  M16CWith<T24LC32>(*this);
}

TKYP7H_V::TKYP7H_V() {
  SetModuleIdentity(*this, {0xA1, "HALVARD", 8, kHome, 46, "KYP7H/V", "2 Button Wall Switch"});
  M16CWith<T24LC32>(*this);
}

TKYP2H_V::TKYP2H_V() {
  SetModuleIdentity(*this, {0xA1, "HALVARD", 8, kHome, 14, "KYP2H/V", "8 Button Wall Switch"});
  M16CWith<T24LC32>(*this);
}

TTRZ6H_V::TTRZ6H_V() {
  SetModuleIdentity(*this, {0xA1, "HALVARD", 8, kHome, 17, "TRZ6H/V", "1 Dial/4 Button Combo Wall Switch"});
  M16CWith<T24LC32>(*this);
}

TGOTZ6::TGOTZ6() {
  SetModuleIdentity(*this, {0xA1, "HALVARD", 8, kHome, 15, "GOTZ6", "1 Dial Dimmer Wall Switch"});
  FState.FBootTagDisabled = 1;
  M16CWith<T24LC32>(*this);
}

TGOTZ7::TGOTZ7() { SetLeafIdentity(*this, 16, "GOTZ7", "2 Dial Dimmer Wall Switch"); }

TSN2D::TSN2D() {
  SetModuleIdentity(*this, {0xA1, "HALVARD", 8, kHome, 3, "SN2D", "8 Output Low-Voltage Relay Module"});
  M16CWith<T24LC512>(*this);
}

TFAW6D::TFAW6D() {
  SetModuleIdentity(*this, {0xA1, "HALVARD", 8, kHome, 9, "FAW6D", "1 Channel Dimmer Module"});
  M16CWith<T24LC512>(*this);
}

TFAW9D::TFAW9D() {
  SetModuleIdentity(*this, {0xA7, "TOVA", 8, kHome, 60, "FAW9D", "4 Channel Dimmer Module"});
  M16CWith<T24LC512>(*this);
}

TMQ2D::TMQ2D() {
  SetModuleIdentity(*this, {0xA1, "HALVARD", 8, kHome, 40, "MQ2D", "8 Channel Motor Control Module"});
  M16CWith<T24LC512>(*this);
}

}  // namespace ostrel
