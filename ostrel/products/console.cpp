#include "ostrel/products/console.h"

#include <memory>

#include "ostrel/firmware/chips.h"

namespace ostrel {

TConsoleBase::TConsoleBase(uint8_t productCode, const char* name) {
  SetIdentity(productCode, name, "Tarrant Console", 0xB1, "CONSOLE", 14, "Console");
  FProtocolId = 0xFF;
  FParts.Clear();
  FParts.Insert(0, std::make_unique<TR5F64116>());
  FParts.Insert(1, std::make_unique<TR5F211A4SP_RF>());
  FParts.Insert(2, std::make_unique<T24LC128>());
  auto flash = std::make_unique<TNAND128A>();
  flash->Clear();
  auto data = std::make_unique<TAreaAudioConsole>();
  data->Name = "Data";
  data->StartAddress = 0;
  data->EndAddress = 0x107FFFF;
  flash->Add(std::move(data));
  FParts.Insert(3, std::move(flash));
  FLoginKind = 1;
  FInfoFlag = 0;
  FSerialFormat = 1;
  FConnectKind = 1;
  FHostLogin = 0;
  FLoginOption = 0;
  FState.FPartNumberFromPart = false;
  FState.FBootTagDisabled = 0;
  MirrorIdentity();
}

TTQ8436::TTQ8436() : TConsoleBase(0x55, "TQ8436") {}
TTQ8436Chinese::TTQ8436Chinese() : TConsoleBase(0x65, "TQ8436 (CHINESE)") {}
TTQ8436Universal::TTQ8436Universal() : TConsoleBase(0x64, "TQ8436 UNIVERSAL") {}

}  // namespace ostrel
