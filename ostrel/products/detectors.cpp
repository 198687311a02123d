#include "ostrel/products/detectors.h"

#include "ostrel/firmware/chips.h"
#include "ostrel/products/catalogue.h"

namespace ostrel {

namespace {

template <class Chip>
void AddPart(TProduct& p, int32_t index) {
  p.FParts.Insert(index, std::make_unique<Chip>());
}

}  // namespace

TDetector::TDetector() {
  FFamilyCode = 0xAF;
  FFamilyName = "SOVRA MODULE";
  FCategory = 3;
  FCategoryName = "Motion Detectors";
  FUpgradable = 0;
  FState.FFamilyCode = FFamilyCode;
}

TRAU31::TRAU31() { SetLeafIdentity(*this, 32, "RAU31", "Dual Element Motion Detector Bus Module"); }
TRAU13::TRAU13() { SetLeafIdentity(*this, 33, "RAU13", "Quad Element Motion Detector Bus Module"); }
TRAU43::TRAU43() {
  SetLeafIdentity(*this, 35, "RAU43", "Digital Dual-Optic PIR Bus Module (40kg/90lb Pet Immunity)");
}
THWI47::THWI47() {
  SetLeafIdentity(*this, 40, "HWI47", "Outdoor Digital Dual-Optic PIR Bus Module (40kg/90lb Pet Immunity)");
}
THWI823::THWI823() { SetLeafIdentity(*this, 41, "HWI823", "Glassbreak Bus Detector"); }
// The degree sign is the code page 1252 byte 0xB0.
THWI938::THWI938() { SetLeafIdentity(*this, 40, "HWI938", "360\xB0 Ceiling Mounted Digital Motion Detector"); }

TModuleDetector::TModuleDetector() {
  FFamilyCode = 0xAA;
  FFamilyName = "DETECTOR";
  FCategory = 3;
  FCategoryName = "Motion Detectors";
  FState.FFamilyCode = FFamilyCode;
}

uint8_t TModuleDetector::ExitProgramming(int32_t part, int32_t area, int32_t pass) {
  const uint8_t result = TModule::ExitProgramming(part, area, pass);
  if (result != resSuccess) return result;
  return WaitWithProgress(8000, true);
}

uint8_t TModuleDetector::InitializeAt19200(int32_t part, int32_t area, int32_t pass) {
  if (const TConnectionRef c = Connection()) {
    uint32_t& rate = c->FParameters.ProgBaudRate;
    if (rate > 19200 || rate == 0) rate = 19200;
  }
  FState.FBaudIndex = 1;
  return TModule::Initialize(part, area, pass);
}

namespace {

// A bus detector's identity: the base's family and category unless given.
void Detector(TProduct& p, uint8_t code, const char* name, const char* description, uint8_t serialFormat,
              uint8_t family = 0xAA, const char* familyName = "DETECTOR") {
  p.FFamilyCode = family;
  p.FFamilyName = familyName;
  p.FState.FFamilyCode = family;
  SetLeafIdentity(p, code, name, description);
  p.FSerialFormat = serialFormat;
  p.FState.FBaudIndex = 0;
}

}  // namespace

THW38::THW38() {
  Detector(*this, 37, "HW38AM", "Anti-mask motion detector", 0);
  AddPart<TATmega328p>(*this, 0);
}

TZEX26::TZEX26() {
  Detector(*this, 102, "ZEX26", "Industrial detector", 1);
  AddPart<TSTM32F100R8>(*this, 0);
  AddPart<TS25FL032K>(*this, 1);
}

TZE52P::TZE52P() {
  Detector(*this, 111, "NF34", "PIR Camera", 1);
  AddPart<TSTM32F051>(*this, 0);
}

TZER246::TZER246() {
  Detector(*this, 104, "ZER246", "Two beam detector TQ", 0, 0xA5, "TARRANT");
  AddPart<TPIC16LF1936>(*this, 0);
}

TZE246::TZE246() {
  Detector(*this, 103, "ZE246", "Two beam detector", 1, 0xA3, "ACCESSORIES");
  FState.FBaudIndex = 1;
  AddPart<TPIC16F1936>(*this, 0);
}

}  // namespace ostrel
