#include "ostrel/products/wireless.h"

#include "ostrel/firmware/chips.h"

namespace ostrel {

namespace {

void Wireless(TProduct& p, uint8_t code, const char* name, const char* description, uint8_t serialFormat,
              int32_t baudIndex) {
  SetModuleIdentity(p, {0xA5, "TARRANT", 11, "Accessory Modules", code, name, description});
  p.FSerialFormat = serialFormat;
  p.FState.FBaudIndex = baudIndex;
}

template <class Chip>
void AddPart(TProduct& p, int32_t index) {
  p.FParts.Insert(index, std::make_unique<Chip>());
}

// The 230400-baud products on the newer radio chip.
void NewRadio(TWirelessAccessory& p) {
  p.FBootHigh.SetValue(1, 4, 0);
  p.FSetLineBeforeCheck = true;
  AddPart<TTiCC13xx_128K>(p, 0);
}

}  // namespace

TOW374::TOW374() {
  Wireless(*this, 73, "OW374", "Wireless Siren with Built-in Strobe", 0, 0);
  AddPart<TR5F21248>(*this, 0);
  AddPart<T24LC16>(*this, 1);
}

TOW962::TOW962() {
  Wireless(*this, 121, "OW962", "Wireless Outdoor Siren", 0, 0);
  AddPart<TR5F100FCAFP>(*this, 0);
}

TOW845::TOW845() {
  Wireless(*this, 106, "OW845", "Indoor Wireless Siren", 0, 0);
  AddPart<TR5F100FCAFP>(*this, 0);
}

TFUL7::TFUL7() {
  Wireless(*this, 88, "CY917", "Smoke detector", 0, 0);
  AddPart<TR5F100FCAFP>(*this, 0);
}

TZE246MR::TZE246MR() {
  Wireless(*this, 133, "ZE246MR", "ZE246MR Detector", 0, 5);
  NewRadio(*this);
}

TRFPlugIn::TRFPlugIn() {
  Wireless(*this, 122, "RF PlugIn", "RF Plug-In module for Unified Panel", 1, 5);
  NewRadio(*this);
}

TGK6::TGK6() {
  SetLeafIdentity(*this, 77, "GK6", "Wireless Expansion Module");
  FFamilyCode = 0xA5;
  FFamilyName = "TARRANT";
  FState.FFamilyCode = FFamilyCode;
  FCategory = 6;
  FCategoryName = "Wireless Expansion Modules";
  FSerialFormat = 1;
  FState.FBaudIndex = 0;
  FParts.Clear();
  AddPart<TR5F21248>(*this, 0);
}

TBusMonitorLCD::TBusMonitorLCD() {
  SetLeafIdentity(*this, 87, "BusMonLCD", "Bus Monitor LCD");
  FFamilyCode = 0xA3;
  FFamilyName = "ACCESSORIES";
  FState.FFamilyCode = FFamilyCode;
  FCategory = 11;
  FCategoryName = "Accessory Modules";
}

}  // namespace ostrel
