#include "ostrel/products/bv28.h"

#include <memory>

#include <algorithm>

#include "ostrel/firmware/chips.h"
#include "ostrel/firmware/connection.h"
#include "ostrel/programming/createboot.h"
#include "ostrel/programming/defaultprog.h"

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
  FBootWaitConstant = FState.FBootWaitTime;
  MirrorIdentity();
}

uint8_t TBV28::BootFromRecord() {
  FProgramming.reset();
  TCommand72& answer = FDetect->FCommand;
  if (TVersion(answer[18], answer[19], answer[20]).IsInRangeValue(1, 0, 0, 1, 4, 0)) {
    answer[18] = 2;
    answer[19] = 5;
    answer[20] = 0;
  }
  FProgramming = CreateBootProg(*this, answer[18], answer[19], answer[20]);
  FBootVersion.SetValue(answer[18], answer[19], answer[20]);
  if (answer[8] != 0)
    FAppVersion.SetValue(answer[9], answer[10], answer[11]);
  else
    FAppVersion.Clear();
  return FProgramming ? resSuccess : resFailure;
}

uint8_t TBV28::IdentifyBoot() {
  const uint8_t result = FDetect->Detect();
  if (result != resSuccess) return result;
  return BootFromRecord();
}

uint8_t TBV28::Connect() {
  uint8_t result = resNoConnection;
  if (const TConnectionRef connection = Connection()) result = connection->Connect();
  if (result == resSuccess) result = IdentifyBoot();
  SetFirstResult(result);
  return result;
}

uint8_t TBV28::StartUpdate() {
  uint8_t result = Prog().Prepare();
  if (result == resSuccess && !FAppVersion.IsEqualValue(0, 0, 0) && FHasDefaults) {
    TDefaultProg defaults(*this);
    result = defaults.WriteVersion(1, 0);
  }
  return result;
}

uint8_t TBV28::EnterProgramming(int32_t part, int32_t area, int32_t pass) {
  const TConnectionRef connection = Connection();
  if (connection && connection->FConnectionType != ctSerial && part >= 1 && !FState.FSkipSteps) {
    const uint8_t sent = SendPassThrough(connection, panelframes::Frame50());
    if (sent != resSuccess) return sent;
  }
  return Prog().EnterProgramming(0, part, area, pass);
}

uint8_t TBV28::ValidateEnterProgramming(int32_t part, int32_t area, int32_t pass) {
  if (FState.FSkipSteps) return resSuccess;
  return Prog().ValidateEnterProgramming(0, part, area, pass);
}

uint8_t TBV28::RemoteBootWait() const { return uint8_t(std::min<int32_t>(int32_t(FBootWaitConstant) * 2, 255)); }

uint8_t TBV28::Format(int32_t part, int32_t area, int32_t pass) {
  if (FState.FSkipSteps) return resSuccess;
  if (OnFormat) OnFormat(FProductInfos, 0);
  if (StopRequested()) return resStopped;
  const TConnectionRef connection = Connection();
  const uint8_t medium = connection ? connection->FParameters.Medium : 0;
  // Doubled from the constant, not from the value the last Format left.
  if (medium == 1 || medium == 3 || medium == 4) FState.FBootWaitTime = RemoteBootWait();
  return Prog().Format(0, part, area, pass);
}

uint8_t TBV28::ValidateFormat(int32_t part, int32_t area, int32_t pass) {
  return Prog().ValidateFormat(0, part, area, pass);
}

uint8_t TBV28::Initialize(int32_t part, int32_t area, int32_t pass) {
  if (FState.FSkipSteps) return resSuccess;
  if (part == 0) {
    const uint8_t sent = SendPassThrough(Connection(), panelframes::Short());
    if (sent != resSuccess) return sent;
  }
  const uint8_t result = Prog().Initialize(0, part, area, pass);
  if (OnInitialize) OnInitialize(FState.FTotal);
  return result;
}

uint8_t TBV28::Programming(int32_t part, int32_t area, int32_t pass) {
  if (FState.FSkipSteps) return resSuccess;
  return Prog().Programming(0, part, area, pass);
}

uint8_t TBV28::ValidateProgramming(int32_t part, int32_t area, int32_t pass) {
  if (FState.FSkipSteps) return resSuccess;
  if (OnValidateProgramming) OnValidateProgramming(FProductInfos, 0);
  return Prog().ValidateProgramming(0, part, area, pass);
}

uint8_t TBV28::ExitProgramming(int32_t part, int32_t area, int32_t pass) {
  if (FState.FSkipSteps) return resSuccess;
  uint8_t result = Prog().ExitProgramming(0, part, area, pass);
  if (result != resSuccess) return result;
  result = WaitWithProgress(10000, true);
  if (result == resSuccess && FProtocolId == 1 && part == 0) result = IdentifyBoot();
  if (FParts.GetPart(part)->GetArea(area)->Kind == akDefault) FState.FSkipSteps = 1;
  return result;
}

uint8_t TBV28::FinishUpdate() {
  const uint8_t result = Prog().Finish();
  if (result == resStopped) return resStopped;
  return WaitWithProgress(4000, true);
}

uint8_t TBV28::Disconnect() {
  if (const TConnectionRef connection = Connection()) connection->Disconnect();
  return resSuccess;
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

uint8_t TLW97::Connect() {
  uint8_t result = resNoConnection;
  if (const TConnectionRef connection = Connection()) result = connection->Connect();
  if (result == resSuccess) result = FDetect->Detect();
  if (result == resSuccess) {
    result = BootFromRecord();
    FBootTag = FDetect->FCommand[26];
  }
  SetFirstResult(result);
  return result;
}

uint8_t TLW97::EnterProgramming(int32_t part, int32_t area, int32_t pass) {
  Prog().FCheckByte = FBootTag;
  return TBV28::EnterProgramming(part, area, pass);
}

uint8_t TLW97::Programming(int32_t part, int32_t area, int32_t pass) {
  const uint8_t waited = WaitWithProgress(1000, false);
  if (waited != resSuccess) return waited;
  return TBV28::Programming(part, area, pass);
}

uint8_t TLW8213::Programming(int32_t part, int32_t area, int32_t pass) {
  const uint8_t waited = WaitWithProgress(1000, false);
  if (waited != resSuccess) return waited;
  return TBV28::Programming(part, area, pass);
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
