#include "ostrel/products/tarrant.h"

#include <algorithm>

#include "ostrel/firmware/chips.h"
#include "ostrel/products/catalogue.h"
#include "ostrel/firmware/connection.h"
#include "ostrel/firmware/serialconnection.h"
#include "ostrel/programming/createboot.h"

namespace ostrel {

// ---- TTarrantDevice ----------------------------------------------------------

const uint8_t TTarrantDevice::kEraseOpen[13] = {0xA5, 0xFF, 0xFF, 0x0D, 0x00, 0x00, 0x00,
                                                0x10, 0x01, 0x00, 0x04, 0xF0, 0x77};
const uint8_t TTarrantDevice::kEraseRun[10] = {0xA5, 0xFF, 0xFF, 0x0A, 0x00, 0x00, 0x00, 0x80, 0x08, 0xED};

TTarrantDevice::TTarrantDevice(const TTarrantSteps& steps, uint8_t productCode, const char* name,
                               const char* description, uint8_t familyCode, const char* familyName, uint8_t category,
                               const char* categoryName, uint8_t serialFormat)
    : FSteps(steps) {
  FProductCode = productCode;
  FName = name;
  FDescription = description;
  FFamilyCode = familyCode;
  FFamilyName = familyName;
  FCategory = category;
  FCategoryName = categoryName;
  FSerialFormat = serialFormat;
  FProtocolId = 0;
  FProtocolVersion.SetValue(1, 0, 0);
  FRecordVersion.SetValue(1, 0, 0);
  FHostLogin = 0;
  FInfoFlag = 0;
  FState.FFamilyCode = familyCode;
  FState.FProductCode = productCode;
}

uint8_t TTarrantDevice::FillProductInfo(TCommand72& record, TProductInfo&) {
  if (!FSteps.BootInfo) return resSuccess;
  const uint8_t flag = KeepsAppFlag() ? record[8] : 1;
  if (KeepsAppFlag()) FAppFlag = record[8];
  record[8] = 0;  // the bootloader request of ReadBootInfo
  const uint8_t result = ReadBootInfo(record);
  if (result == resSuccess && flag != 0 && FBufferIn.Size() > 18)
    for (int i = 0; i < 3; ++i) record[9 + size_t(i)] = FBufferIn.Memory()[16 + i];
  return result;
}

uint8_t TTarrantDevice::MakeProgramming(TCommand72& answer) {
  if (FSteps.Connect == TTarrantSteps::ckVersionRule &&
      TVersion(answer[18], answer[19], answer[20]).IsInRangeValue(1, 0, 0, 1, 2, 0)) {
    answer[18] = 2;
    answer[19] = 5;
    answer[20] = 2;
  }
  FProgramming.reset();
  FProgramming = CreateBootProg(*this, answer[18], answer[19], answer[20]);
  FBootVersion.SetValue(answer[18], answer[19], answer[20]);
  return FProgramming ? resSuccess : resFailure;
}

uint8_t TTarrantDevice::Connect() {
  const TConnectionRef connection = Connection();
  uint8_t result = connection ? connection->Connect() : uint8_t(resFailure);
  if (result == resSuccess) result = FDetect->Detect();
  TCommand72& answer = FDetect->FCommand;
  if (result == resSuccess && FSteps.Connect == TTarrantSteps::ckIdentity) {
    if (!KeepsAppFlag()) answer[8] = 0;
    TProductInfo none;
    result = FillProductInfo(answer, none);
  }
  if (result == resSuccess) result = MakeProgramming(answer);
  SetFirstResult(result);
  return result;
}

uint8_t TTarrantDevice::ForwardWait(uint8_t result, int32_t ms, bool report) {
  if (result != resSuccess || ms <= 0) return result;
  return WaitWithProgress(ms, report);
}

uint8_t TTarrantDevice::StartUpdate() { return FSteps.SkipsEnter ? uint8_t(resSuccess) : Prog().Prepare(); }

uint8_t TTarrantDevice::EnterProgramming(int32_t part, int32_t area, int32_t pass) {
  if (FSteps.SkipsEnter) return resSuccess;
  return Prog().EnterProgramming(0, part, area, pass);
}

uint8_t TTarrantDevice::ValidateEnterProgramming(int32_t part, int32_t area, int32_t pass) {
  return FSteps.ForwardsValidateEnter ? Prog().ValidateEnterProgramming(0, part, area, pass) : uint8_t(resSuccess);
}

uint8_t TTarrantDevice::Format(int32_t part, int32_t area, int32_t pass) {
  if (FSteps.Format == TTarrantSteps::fkBusErase) return BusErase(part);
  if (FSteps.CheckByte == 216) {
    if (Prog().FVersion && Prog().FVersion->IsGreaterValue(2, 5, 2)) Prog().FCheckByte = 216;
  } else if (FSteps.CheckByte >= 0) {
    Prog().FCheckByte = uint8_t(FSteps.CheckByte);
  }
  if (OnFormat) OnFormat(FProductInfos, 0);
  if (StopRequested()) return resStopped;
  uint8_t result = Prog().Format(0, part, area, pass);
  switch (FSteps.Format) {
    case TTarrantSteps::fkWaitErase1000: result = ForwardWait(result, FState.FEraseTime * 1000, true); break;
    case TTarrantSteps::fkWaitErase2000: result = ForwardWait(result, FState.FEraseTime * 2000, true); break;
    case TTarrantSteps::fkStore:
    case TTarrantSteps::fkForward:
    case TTarrantSteps::fkBusErase: break;
  }
  if (FSteps.Format != TTarrantSteps::fkForward) SetFirstResult(result);
  return result;
}

uint8_t TTarrantDevice::BusErase(int32_t part) {
  if (OnFormat) OnFormat(FProductInfos, 0);
  const TConnectionRef connection = Connection();
  uint8_t result = resFailure;
  if (connection) {
    FBufferOut.Reset(sizeof kEraseOpen, 0);
    std::copy(std::begin(kEraseOpen), std::end(kEraseOpen), FBufferOut.Memory());
    FBufferIn.Reset(16, 0);
    result = connection->TxRx(&FBufferOut, &FBufferIn, 2, 1000, xtFixed, 0xA5);
  }
  if (result == resSuccess) {
    result = resFailure;
    for (int32_t attempt = 0; attempt < kEraseAttempts && result != resSuccess; ++attempt) {
      if (StopRequested()) {
        result = resStopped;
        break;
      }
      FBufferOut.Reset(sizeof kEraseRun, 0);
      std::copy(std::begin(kEraseRun), std::end(kEraseRun), FBufferOut.Memory());
      FBufferIn.Reset(11, 0);
      result = connection->TxRx(&FBufferOut, &FBufferIn, 1, 6000, xtFixed, 0xA5);
      if (result == resStopped) break;
      uint8_t waited = resSuccess;
      if (result != resSuccess) {
        waited = WaitWithProgress(1000, false);
      } else if (FBufferIn.Size() < 9 || FBufferIn.Memory()[8] != 1) {
        // Not erased yet.
        result = resFailure;
        waited = WaitWithProgress(3000, true);
      }
      if (waited == resStopped) {
        result = resStopped;
        break;
      }
    }
  }
  if (result == resSuccess) {
    const TStructure& s = FParts.GetPart(part)->FStructure;
    const int64_t range = s.FEndAddress >= s.FStartAddress ? int64_t(s.FEndAddress) - s.FStartAddress + 1 : 0;
    FState.FTotal = int32_t(range / 16 + 2);
  }
  SetFirstResult(result);
  return result;
}

uint8_t TTarrantDevice::Initialize(int32_t part, int32_t area, int32_t pass) {
  if (FSteps.InitializeReports && OnInitialize) OnInitialize(FState.FTotal);
  const uint8_t result = Prog().Initialize(0, part, area, pass);
  return FSteps.InitializeWaits ? ForwardWait(result, 1000, false) : result;
}

uint8_t TTarrantDevice::Programming(int32_t part, int32_t area, int32_t pass) {
  if (!FSteps.ProgrammingReports) return Prog().Programming(0, part, area, pass);
  if (OnInitialize) OnInitialize(FState.FTotal);
  if (StopRequested()) return resStopped;
  const uint8_t result = Prog().Programming(0, part, area, pass);
  SetFirstResult(result);
  return result;
}

uint8_t TTarrantDevice::ValidateProgramming(int32_t part, int32_t area, int32_t pass) {
  if (FSteps.ValidateReports && OnValidateProgramming) OnValidateProgramming(FProductInfos, 0);
  if (StopRequested()) return resStopped;
  return ForwardWait(Prog().ValidateProgramming(0, part, area, pass), FSteps.ValidateWaitMs, true);
}

uint8_t TTarrantDevice::ExitProgramming(int32_t part, int32_t area, int32_t pass) {
  return ForwardWait(Prog().ExitProgramming(0, part, area, pass), FSteps.ExitWaitMs, true);
}

uint8_t TTarrantDevice::Disconnect() {
  if (const TConnectionRef connection = Connection()) connection->Disconnect();
  return resSuccess;
}

// ---- The classes ---------------------------------------------------------------

namespace {

TTarrantSteps HLVSteps(int32_t validateWait) {
  TTarrantSteps s;
  s.Connect = TTarrantSteps::ckIdentity;
  s.BootInfo = true;
  s.Format = TTarrantSteps::fkBusErase;
  s.ValidateReports = false;
  s.ValidateWaitMs = validateWait;
  return s;
}

TTarrantSteps TQ74ISteps() {
  TTarrantSteps s;
  s.Connect = TTarrantSteps::ckVersionRule;
  s.CheckByte = 216;
  s.Format = TTarrantSteps::fkWaitErase1000;
  s.ExitWaitMs = 6000;
  return s;
}

TTarrantSteps IRFSteps() {
  TTarrantSteps s;
  s.InitializeReports = true;
  s.ProgrammingReports = false;
  s.ExitWaitMs = 2000;
  return s;
}

TTarrantSteps LCDSteps() {
  TTarrantSteps s;
  s.ForwardsValidateEnter = true;
  s.Format = TTarrantSteps::fkWaitErase2000;
  s.ExitWaitMs = 2000;
  return s;
}

TTarrantSteps LEDSteps() {
  TTarrantSteps s;
  s.InitializeWaits = false;
  s.ProgrammingReports = false;
  s.ValidateReports = false;
  return s;
}

TTarrantSteps DB2Steps() {
  TTarrantSteps s;
  s.Connect = TTarrantSteps::ckIdentity;
  s.SkipsEnter = true;
  s.CheckByte = 125;
  s.Format = TTarrantSteps::fkStore;
  s.ValidateWaitMs = 6000;
  return s;
}

template <class T>
std::unique_ptr<TPart> Chip(uint32_t structureAddress = 0) {
  auto chip = std::make_unique<T>();
  if (structureAddress) chip->FStructureAddress = structureAddress;
  return chip;
}

}  // namespace

TTQ74LCD::TTQ74LCD()
    : TTarrantDevice(LCDSteps(), 1, "W74LCD", "32-Character Hardwired LCD Keypad Module", 0xA5, "TARRANT", 2,
                     "Keypads", 1) {
  FParts.Insert(0, Chip<THD64F36049>(0x1A10));
  FParts.Insert(1, Chip<T24LC256>());
}
TTQ74I::TTQ74I()
    : TTarrantDevice(TQ74ISteps(), 2, "W66", "32-Zone Hardwired Fixed LCD Keypad Module", 0xA5, "TARRANT", 2,
                     "Keypads", 1) {
  FParts.Insert(0, Chip<TR5F21248>());
  FParts.Insert(1, Chip<T24LC16>());
}
TTQ74IRF::TTQ74IRF()
    : TTarrantDevice(IRFSteps(), 54, "W93", "32-Zone Wireless Fixed LCD Keypad", 0xA5, "TARRANT", 2, "Keypads", 0) {
  FParts.Insert(0, Chip<TMSP430F436>());
}
TTQ74LED::TTQ74LED()
    : TTarrantDevice(LEDSteps(), 20, "W74 / W74+", "32-Zone Hardwired LED Keypad Module", 0xA5, "TARRANT", 2,
                     "Keypads", 1) {
  FParts.Insert(0, Chip<TATmega16>());
}
TTQ74LRF::TTQ74LRF()
    : TTarrantDevice(LEDSteps(), 25, "W74RF", "32-Zone Wireless LED Keypad Module", 0xA5, "TARRANT", 2, "Keypads", 0) {
  FParts.Insert(0, Chip<TATmega32>());
}
TTQ74WK::TTQ74WK()
    : TTarrantDevice(LEDSteps(), 33, "W74WK", "32-Zone Wireless LED Keypad", 0xA5, "TARRANT", 2, "Keypads", 0) {
  FParts.Insert(0, Chip<TATmega32>());
}
TTQDB2::TTQDB2()
    : TTarrantDevice(DB2Steps(), 47, "DB2", "Output Module for Tarrant Transceiver", 0xA5, "TARRANT", 5,
                     "PGM Expansion Modules", 1) {
  FParts.Insert(0, Chip<TR5F21114>());
}
TTQVFS6::TTQVFS6()
    : TTarrantDevice(LEDSteps(), 26, "VFS6", "TARRANT Wireless Repeater Module", 0xA5, "TARRANT", 6,
                     "Wireless Expansion Modules", 0) {
  FParts.Insert(0, Chip<TATmega16>());
}
THLV2MOQ9::THLV2MOQ9()
    : TTarrantDevice(HLVSteps(6000), 6, "MOQ9", "Listen-In Module", 0xA1, "HALVARD", 11, "Accessory Modules", 1) {
  FParts.Insert(0, Chip<TM30620FCPGP>());
  FParts.Insert(1, Chip<T24LC256>());
  FParts.Insert(2, Chip<TNAND256>());
}
THLVXO365::THLVXO365()
    : TTarrantDevice(HLVSteps(8000), 7, "XO365", "Tindral Voice Dialer", 0xA3, "ACCESSORIES", 240, "Special Modules",
                     1) {
  FParts.Insert(0, Chip<TM30620FCPGP>());
  FParts.Insert(1, Chip<T24LC32>());
  FParts.Insert(2, Chip<TNAND256>());
}
uint8_t THLVXO365::MakeProgramming(TCommand72&) {
  FProgramming.reset();
  FProgramming = CreateBootProg(*this, 1, 2, 0);
  FBootVersion.SetValue(1, 2, 0);
  return FProgramming ? resSuccess : resFailure;
}
THLVVEB83::THLVVEB83()
    : TTarrantDevice(HLVSteps(6000), 11, "VEB83", "4-Wire Access Control Module", 0xA1, "HALVARD", 7,
                     "Access Control Modules", 1) {
  FParts.Insert(0, Chip<TM30281FA>());
  FParts.Insert(1, Chip<T24LC256>());
}
uint8_t THLVVEB83::Connect() { return TTarrantDevice::Connect(); }

// ---- TTQGTK5 -----------------------------------------------------------------

TTQGTK5::TTQGTK5() {
  FProductCode = 8;
  FName = "GTK5";
  FDescription = "Wireless Expansion Module";
  FFamilyCode = 0xA5;
  FFamilyName = "TARRANT";
  FCategory = 6;
  FCategoryName = "Wireless Expansion Modules";
  FSerialFormat = 1;
  FProtocolId = 0;
  FProtocolVersion.SetValue(1, 0, 0);
  FRecordVersion.SetValue(1, 0, 0);
  FHostLogin = 0;
  FInfoFlag = 0;
  FInfoOption = 1;
  FState.FFamilyCode = FFamilyCode;
  FState.FProductCode = FProductCode;
  FState.FBootTagDisabled = 1;
  auto main = std::make_unique<THD64F36049>();
  main->FName = "Main";
  FParts.Insert(0, std::move(main));
  auto rf = std::make_unique<TR5F21142>();
  rf->FName = "RF";
  FParts.Insert(1, std::move(rf));
  FParts.Insert(2, std::make_unique<T24LC16>());
}

void TTQGTK5::BuildRFIdentify(TComBuffer& request) {
  request.Reset(TCommand72::Size, 0);
  uint8_t* o = request.Memory();
  o[0] = 0x72;
  o[1] = 0x01;
  o[TCommand72::Size - 1] = Sum8(o, TCommand72::Size - 1);
}

uint8_t TTQGTK5::FillProductInfo(TCommand72& record, TProductInfo& info) {
  if (info.Processors.Count() == 0) info.Processors.Add(std::make_unique<TProcessorInfo>());
  info.Processors.Items(0)->Name = FParts.GetPart(0)->FName;
  auto rf = std::make_unique<TProcessorInfo>();
  rf->Name = FParts.GetPart(1)->FName;
  TProcessorInfo* entry = rf.get();
  info.Processors.Add(std::move(rf));
  if (record[8] == 0) {
    entry->VersionMajor = entry->VersionMinor = entry->VersionBuild = 0;
    return resSuccess;
  }
  const TConnectionRef connection = Connection();
  if (!connection) return resFailure;
  BuildRFIdentify(FBufferOut);
  FBufferIn.Reset(TCommand72::Size, 0);
  const uint8_t result = connection->TxRx(&FBufferOut, &FBufferIn, 2, 2000, xtFixed, 0x72);
  if (result != resSuccess) return result;
  if (FBufferIn.Size() < TCommand72::Size) return resFailure;
  const uint8_t* r = FBufferIn.Memory();
  entry->VersionMajor = r[9];
  entry->VersionMinor = r[10];
  entry->VersionBuild = r[11];
  entry->Version2Major = r[18];
  entry->Version2Minor = r[19];
  entry->Version2Build = r[20];
  entry->Extra = r[25];
  return resSuccess;
}

uint8_t TTQGTK5::StartUpdate() {
  const uint8_t result = TModule::StartUpdate();
  return result == resSuccess ? WaitWithProgress(10000, true) : result;
}

uint8_t TTQGTK5::EnterProgramming(int32_t part, int32_t area, int32_t pass) {
  if (Source() == 1 || part > 0) return TModule::EnterProgramming(part, area, pass);
  return resSuccess;
}

uint8_t TTQGTK5::Format(int32_t part, int32_t area, int32_t pass) {
  uint8_t result = resSuccess;
  if (part == 1) {
    const TConnectionRef connection = Connection();
    if (!connection) return resFailure;
    connection->FParameters.BaudRate = 9600;
    result = connection->SetBaudRate();
    if (result == resSuccess) result = WaitWithProgress(3000, true);
  }
  return result == resSuccess ? TModule::Format(part, area, pass) : result;
}

uint8_t TTQGTK5::Initialize(int32_t part, int32_t area, int32_t pass) {
  if (Source() == 1)
    if (const TConnectionRef connection = Connection()) connection->FParameters.ProgBaudRate = 38400;
  return TModule::Initialize(part, area, pass);
}

uint8_t TTQGTK5::ExitProgramming(int32_t part, int32_t area, int32_t pass) {
  const uint8_t result = TModule::ExitProgramming(part, area, pass);
  return result == resSuccess ? WaitWithProgress(8000, true) : result;
}

THLVJ673_2_00::THLVJ673_2_00() {
  SetLeafIdentity(*this, 12, "J673", "4-Wire Epoxy-Sealed Indoor/Outdoor Proximity Reader");
}

}  // namespace ostrel
