#include "ostrel/products/lcdkeypads.h"

#include "ostrel/firmware/chips.h"
#include "ostrel/firmware/connection.h"
#include "ostrel/programming/createboot.h"
#include "platform/exception.h"

namespace ostrel {

// ---- TDirectProduct --------------------------------------------------------

TDirectProduct::TDirectProduct() = default;

void TDirectProduct::SetFirstResult(uint8_t result) {
  if (FProductInfos.Count() > 0) FProductInfos.Items(0)->Result = result;
}

TProgramming& TDirectProduct::Prog() {
  if (!FProgramming) throw platform::Exception("No programming object");
  return *FProgramming;
}

// ---- TLCDKeypad ------------------------------------------------------------

TLCDKeypad::TLCDKeypad() {
  FCategory = 2;
  FCategoryName = "Keypads";
  FProtocolId = 0;
  FProtocolVersion.SetValue(1, 0, 0);
  FRecordVersion.SetValue(1, 0, 0);
  FHostLogin = 0;
  FInfoFlag = 0;
  FSerialFormat = 1;
  FState.FBootTagDisabled = 0;
  FParts.Insert(0, std::make_unique<TR5F36506>());
  FParts.Insert(1, std::make_unique<T24LC256>());
}

void TLCDKeypad::SetIdentity(uint8_t productCode, const char* name, const char* description,
                             uint8_t familyCode, const char* familyName) {
  FProductCode = productCode;
  FName = name;
  FDescription = description;
  FFamilyCode = familyCode;
  FFamilyName = familyName;
  FState.FFamilyCode = familyCode;
  FState.FProductCode = productCode;
  FState.FProtocolId = FProtocolId;
}

uint8_t TLCDKeypad::FillProductInfo(TCommand72&, TProductInfo&) { return 2; }

TVersion TLCDKeypad::EffectiveBootVersion(uint8_t major, uint8_t minor, uint8_t build) {
  TVersion version(major, minor, build);
  if (version.IsInRangeValue(1, 0, 0, 1, 1, 0)) version.SetValue(2, 5, 0);
  return version;
}

uint8_t TLCDKeypad::Connect() {
  uint8_t result = 3;
  const TConnectionRef connection = Connection();
  if (connection) result = connection->Connect();
  if (result == 2) result = FDetect->Detect();
  if (result == 2) {
    FProgramming.reset();
    const TCommand72& answer = FDetect->FCommand;
    FBootVersion.Assign(EffectiveBootVersion(answer[18], answer[19], answer[20]));
    FProgramming = CreateBootProgByVersion(*this, FBootVersion);
    result = FProgramming ? 2 : 3;
    if (answer[8] != 0)
      FAppVersion.SetValue(answer[9], answer[10], answer[11]);
    else
      FAppVersion.Clear();
  }
  SetFirstResult(result);
  return result;
}

uint8_t TLCDKeypad::PrepareUpdate() { return 2; }
uint8_t TLCDKeypad::StartUpdate() { return Prog().Prepare(); }

uint8_t TLCDKeypad::EnterProgramming(int32_t part, int32_t area, int32_t pass) {
  return Prog().EnterProgramming(0, part, area, pass);
}

uint8_t TLCDKeypad::ValidateEnterProgramming(int32_t part, int32_t area, int32_t pass) {
  return Prog().ValidateEnterProgramming(0, part, area, pass);
}

void TLCDKeypad::JoinProcessorImage() {
  TPart* part = FParts.GetPart(0);
  auto* first = dynamic_cast<TAreaFirmware*>(part->GetArea(0));
  auto* second = dynamic_cast<TAreaFirmware*>(part->GetArea(1));
  if (!first || !second) throw platform::Exception("Processor image areas are not firmware areas");
  first->Image.Seek(0, platform::TSeekOrigin::soEnd);
  second->Image.Seek(0, platform::TSeekOrigin::soBeginning);
  first->Image.CopyFrom(second->Image, second->Image.Size());
  first->Size = int32_t(first->Image.Size());
  part->FStructure.FEndAddress = part->FStructure.FStartAddress + uint32_t(first->Size) - 1;
  part->Delete(1);
}

uint8_t TLCDKeypad::Format(int32_t part, int32_t area, int32_t pass) {
  if (part == 0) JoinProcessorImage();
  if (OnFormat) OnFormat(FProductInfos, 0);
  // The host may have asked for the stop while it handled the callback.
  if (StopRequested()) return resStopped;
  uint8_t result = Prog().Format(0, part, area, pass);
  if (result == 2) result = WaitWithProgress(FState.FEraseTime * 2000, true);
  SetFirstResult(result);
  return result;
}

uint8_t TLCDKeypad::ValidateFormat(int32_t part, int32_t area, int32_t pass) {
  return Prog().ValidateFormat(0, part, area, pass);
}

uint8_t TLCDKeypad::Initialize(int32_t part, int32_t area, int32_t pass) {
  uint8_t result = Prog().Initialize(0, part, area, pass);
  if (result == 2) result = WaitWithProgress(1000, false);
  return result;
}

uint8_t TLCDKeypad::Programming(int32_t part, int32_t area, int32_t pass) {
  if (OnInitialize) OnInitialize(FState.FTotal);
  if (StopRequested()) return resStopped;
  uint8_t result = Prog().Programming(0, part, area, pass);
  SetFirstResult(result);
  return result;
}

uint8_t TLCDKeypad::ValidateProgramming(int32_t part, int32_t area, int32_t pass) {
  if (OnValidateProgramming) OnValidateProgramming(FProductInfos, 0);
  if (StopRequested()) return resStopped;
  return Prog().ValidateProgramming(0, part, area, pass);
}

uint8_t TLCDKeypad::ExitProgramming(int32_t part, int32_t area, int32_t pass) {
  uint8_t result = Prog().ExitProgramming(0, part, area, pass);
  if (result == 2) result = WaitWithProgress(2000, true);
  return result;
}

uint8_t TLCDKeypad::FinishUpdate() { return Prog().Finish(); }

uint8_t TLCDKeypad::Disconnect() {
  if (const TConnectionRef connection = Connection()) connection->Disconnect();
  return 2;
}

uint8_t TLCDKeypad::CreatePartList() { return 2; }

// ---- The seven classes -----------------------------------------------------

TW74LCD_NEWLCD::TW74LCD_NEWLCD() {
  SetIdentity(115, "W74LCD+", "32-Character Hardwired LCD Keypad Module", 0xA5, "TARRANT");
}
TW358_NEWLCD::TW358_NEWLCD() {
  SetIdentity(113, "W358+", "32-Character Blue LCD Keypad Module", 0xA1, "HALVARD");
}
TW358LX_NEWLCD::TW358LX_NEWLCD() {
  SetIdentity(114, "W358LX", "32-Character Hardwired LCD Keypad Module with built-in RF transceiver", 0xA1,
              "HALVARD");
}
TW358M16C65::TW358M16C65() {
  SetIdentity(94, "W358", "32-Character Blue LCD Keypad Module/with Integrated Card Reader", 0xA1, "HALVARD");
}
TW358LX::TW358LX() {
  SetIdentity(95, "W358LX", "32-Character Hardwired LCD Keypad Module with built-in RF transceiver", 0xA1,
              "HALVARD");
}
TW74LCD_M16C65::TW74LCD_M16C65() {
  SetIdentity(92, "W74LCD", "32-Character Hardwired LCD Keypad Module", 0xA5, "TARRANT");
}
TW74LX::TW74LX() {
  SetIdentity(91, "W74LX", "32-Character Hardwired LCD Keypad Module with built-in RF transceiver", 0xA5,
              "TARRANT");
}

}  // namespace ostrel
