#include "ostrel/products/bv28.h"

#include <memory>

#include "ostrel/firmware/chips.h"

namespace ostrel {

TBV28::TBV28() {
  SetIdentity(0x31, "BV28", "4- to 32-Zone Control Panel", 0xAB, "BREVAN", 1, "Control Panels");
  FProtocolId = 0;
  FProtocolVersion.SetValue(1, 0, 0);
  FRecordVersion.SetValue(1, 0, 0);
  FParts.Insert(0, std::make_unique<TR5F21248>());
  FParts.Insert(1, std::make_unique<T24LC64>());
  FHostLogin = 1;
  FLoginKind = 1;
  FInfoFlag = 0;
  FSerialFormat = 1;
  FConnectKind = 1;
  MirrorIdentity();
}

TBV97::TBV97() {
  FProductCode = 0x32;
  FName = "BV97";
  MirrorIdentity();
}

TBV28new::TBV28new() {
  FProductCode = 0x44;
  FFamilyCode = 0xAE;  // the family name stays "BREVAN"
  FState.FBootTagDisabled = 1;
  MirrorIdentity();
}

TBV97new::TBV97new() {
  FProductCode = 0x45;
  FName = "BV97";
  FState.FBootTagDisabled = 1;
  MirrorIdentity();
}

TLW97::TLW97() {
  FProductCode = 0x54;
  FName = "LW97";
  FFamilyCode = 0xAE;
  FFamilyName = "LUMORA";
  FParts.Delete(0);
  FParts.Insert(0, std::make_unique<TR5F212AA>());
  MirrorIdentity();
}

TLW8213::TLW8213() {
  FProductCode = 0x53;
  FName = "LW8213";
  FFamilyCode = 0xAE;
  FFamilyName = "LUMORA";
  FParts.Delete(0);
  FParts.Insert(0, std::make_unique<TR5F212AA>());
  MirrorIdentity();
}

TAudioPreamp::TAudioPreamp() {
  SetIdentity(0x39, "Audio Preamp", "HI-FI Audio Preamplifier Module IR-Remote Control Receiver", 0xAC, "AUDIO",
              12, "Audio Modules");
  FHostLogin = 0;
}

}  // namespace ostrel
