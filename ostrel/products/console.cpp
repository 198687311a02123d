#include "ostrel/products/console.h"

#include <memory>

#include "ostrel/firmware/chips.h"
#include "ostrel/firmware/connection.h"
#include "ostrel/programming/createboot.h"
#include "platform/streams.h"

namespace ostrel {

TConsoleBase::TConsoleBase(uint8_t productCode, const char* name, bool exitClosesPassThrough)
    : FExitClosesPassThrough(exitClosesPassThrough) {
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

TTQ8436::TTQ8436() : TConsoleBase(0x55, "TQ8436", true) {}
TTQ8436Chinese::TTQ8436Chinese() : TConsoleBase(0x65, "TQ8436 (CHINESE)", false) {}
TTQ8436Universal::TTQ8436Universal() : TConsoleBase(0x64, "TQ8436 UNIVERSAL", false) {}

uint8_t TConsoleBase::FillProductInfoEx(TCommand72& record, TProductInfo& info, platform::TStream* extra) {
  if (info.Processors.Count() == 0) info.Processors.Add(std::make_unique<TProcessorInfo>());
  info.Processors.GetProcessorInfo(0)->Name = "Main";
  auto rf = std::make_unique<TProcessorInfo>();
  rf->Name = "RF";
  info.Processors.Add(std::move(rf));
  TProcessorInfo* second = info.Processors.GetProcessorInfo(info.Processors.Count() - 1);
  if (record[8] != 0) {
    FBootVersion.SetValue(record[18], record[19], record[20]);
    FAppVersion.SetValue(record[9], record[10], record[11]);
    uint8_t bytes[7] = {0, 0, 0, 0, 0, 0, 0};
    if (extra) {
      extra->Seek(0, platform::TSeekOrigin::soBeginning);
      extra->Read(bytes, 7);  // a shorter stream leaves the rest 0
    }
    second->VersionMajor = bytes[0];
    second->VersionMinor = bytes[1];
    second->VersionBuild = bytes[2];
    second->Extra = bytes[5];
    second->Reserved[0] = bytes[6];
    FExtraVersion.SetValue(bytes[0], bytes[1], bytes[2]);
  } else {
    second->VersionMajor = second->VersionMinor = second->VersionBuild = 0;
    FAppVersion.Clear();
    FExtraVersion.Clear();
  }
  FBootVersion.SetValue(record[18], record[19], record[20]);
  TVersionList& reported = FContext->ReportedVersions;
  reported.Clear();
  reported.Add(std::make_unique<TVersion>(FBootVersion));
  reported.Add(std::make_unique<TVersion>(FExtraVersion));
  reported.Add(std::make_unique<TVersion>(FAppVersion));
  return resSuccess;
}

void TConsoleBase::TakeIdentity() {
  const TCommand72& answer = FDetect->FCommand;
  FBootVersion.SetValue(answer[18], answer[19], answer[20]);
  if (answer[8] != 0)
    FAppVersion.SetValue(answer[9], answer[10], answer[11]);
  else
    FAppVersion.Clear();
  FBootTag = answer[26];
}

uint8_t TConsoleBase::Connect() {
  uint8_t result = resNoConnection;
  const TConnectionRef connection = Connection();
  if (connection) result = connection->Connect();
  if (result == resSuccess) {
    if (dynamic_cast<TConnectionCNExBase*>(connection.get())) {
      connection->FParameters.ProgBaudRate = 115200;
      FDetect->FCommand.Assign(connection->FCommand);
    } else if (!dynamic_cast<TConnectionCNBase*>(connection.get())) {
      // On the network-library connection the scan's record stands.
      result = FDetect->Detect();
    }
  }
  if (result == resSuccess) {
    FProgramming.reset();
    FProgramming = CreateBootProg(*this, 2, 6, 1);
    TakeIdentity();
    if (!FProgramming) result = resFailure;
  }
  SetFirstResult(result);
  return result;
}

uint8_t TConsoleBase::EnterProgramming(int32_t part, int32_t area, int32_t pass) {
  Prog().FCheckByte = FBootTag;
  return TTQ7310::EnterProgramming(part, area, pass);
}

uint8_t TConsoleBase::Format(int32_t part, int32_t area, int32_t pass) {
  if (const TConnectionRef connection = Connection()) Prog().FBaudRate = connection->FParameters.BaudRate;
  if (part == 1 && !FModuleBlocks.empty()) {
    // The RF processor is addressed with the block part 0's Format built.
    FModuleBlocks[0].Bytes[6] = FParts.GetPart(1)->FPartType;
    FState.FModuleBlocksReady = true;
  }
  if (part == 0 && !JoinProcessorAreas(*FParts.GetPart(0))) {
    SetFirstResult(resFailure);
    return resFailure;
  }
  return TTQ7310::Format(part, area, pass);
}

uint8_t TConsoleBase::ExitProgramming(int32_t part, int32_t area, int32_t pass) {
  if (FState.FSkipSteps) return resSuccess;
  uint8_t result = Prog().ExitProgramming(0, part, area, pass);
  if (result != resSuccess) return result;
  const TConnectionRef connection = Connection();
  if (FExitClosesPassThrough && connection && connection->FConnectionType != ctSerial)
    SendPassThrough(connection, false, 0);
  result = WaitWithProgress(10000, true);
  if (result == resSuccess && part < 3) {
    result = FDetect->Detect();
    if (result == resSuccess) {
      // The bootloader now reported is served by its own class.
      FProgramming.reset();
      const TCommand72& answer = FDetect->FCommand;
      FProgramming = CreateBootProg(*this, answer[18], answer[19], answer[20]);
      TakeIdentity();
      if (!FProgramming) result = resFailure;
    }
  }
  if (FParts.GetPart(part)->GetArea(area)->Kind == akDefault) FState.FSkipSteps = 1;
  return result;
}

}  // namespace ostrel
