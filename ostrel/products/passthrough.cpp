#include "ostrel/products/passthrough.h"

#include <memory>

#include "ostrel/firmware/chips.h"
#include "ostrel/firmware/connection.h"
#include "ostrel/firmware/producttext.h"
#include "ostrel/firmware/serialconnection.h"
#include "ostrel/programming/createboot.h"
#include "ostrel/programming/defaultprog.h"
#include "platform/exception.h"

namespace ostrel {

namespace panelframes {

const std::vector<uint8_t>& PartEnter() {
  static const std::vector<uint8_t> frame{0x50, 0x08, 0x00, 0x00, 0x01, 0x00, 0x00, 0x59};
  return frame;
}

const std::vector<uint8_t>& BootloaderEnter() { return Short(); }

}  // namespace panelframes

namespace {

bool IsSerialLink(const TConnectionRef& connection) {
  return !connection || connection->FConnectionType == ctSerial;
}

uint8_t AreaKind(TPartList& parts, int32_t part, int32_t area) {
  return parts.GetPart(part)->GetArea(area)->Kind;
}

}  // namespace

// ---- TKLXPanel -------------------------------------------------------------

void TKLXPanel::SetPassThroughIdentity(uint8_t code, const char* name, const char* description) {
  SetIdentity(code, name, description, 0xA1, "HALVARD", 1, "Control Panels");
  FProtocolId = 0;
  FProtocolVersion.SetValue(1, 0, 0);
  FRecordVersion.SetValue(1, 0, 0);
  FHostLogin = 1;
  FLoginKind = 2;
  FSerialFormat = 1;
  MirrorIdentity();
}

void TKLXPanel::SetBootVersionAndAppVersion(const TVersion& boot) {
  const TCommand72& answer = FDetect->FCommand;
  FBootVersion.Assign(boot);
  if (answer[8] != 0)
    FAppVersion.SetValue(answer[9], answer[10], answer[11]);
  else
    FAppVersion.Clear();
}

uint8_t TKLXPanel::FillProductInfo(TCommand72& record, TProductInfo&) {
  const TVersion boot(record[18], record[19], record[20]);
  if (boot.IsLessOrEqualValue(1, 3, 0)) return ReadBootInfo(record);
  return resSuccess;
}

uint8_t TKLXPanel::IdentifyPanel() {
  uint8_t result = FDetect->Detect();
  if (result != resSuccess) return result;
  TCommand72& answer = FDetect->FCommand;
  if (TVersion(answer[18], answer[19], answer[20]).IsLessOrEqualValue(1, 3, 0)) result = ReadBootInfo(answer);
  if (result != resSuccess) return result;
  FProgramming.reset();
  FProgramming = CreateBootProg(*this, answer[18], answer[19], answer[20]);
  SetBootVersionAndAppVersion(TVersion(answer[18], answer[19], answer[20]));
  return FProgramming ? resSuccess : resFailure;
}

uint8_t TKLXPanel::Connect() {
  uint8_t result = resNoConnection;
  if (const TConnectionRef connection = Connection()) result = connection->Connect();
  if (result == resSuccess) result = IdentifyPanel();
  SetFirstResult(result);
  return result;
}

uint8_t TKLXPanel::ConnectMappingBoot(uint8_t upToMajor, uint8_t upToMinor, uint8_t upToBuild) {
  uint8_t result = resNoConnection;
  if (const TConnectionRef connection = Connection()) result = connection->Connect();
  if (result == resSuccess) result = FDetect->Detect();
  if (result == resSuccess) {
    FProgramming.reset();
    const TCommand72& answer = FDetect->FCommand;
    TVersion boot(answer[18], answer[19], answer[20]);
    if (boot.IsInRangeValue(1, 0, 0, upToMajor, upToMinor, upToBuild)) boot.SetValue(2, 5, 0);
    SetBootVersionAndAppVersion(boot);
    FProgramming = CreateBootProgByVersion(*this, FBootVersion);
    result = FProgramming ? resSuccess : resFailure;
  }
  SetFirstResult(result);
  return result;
}

uint8_t TKLXPanel::StartUpdate() {
  uint8_t result = Prog().Prepare();
  if (result == resSuccess && !FAppVersion.IsEqualValue(0, 0, 0) && FHasDefaults) {
    TDefaultProg defaults(*this);
    result = defaults.WriteVersion(FProtocolId == 1 ? 2 : 1, 0);
  }
  return result;
}

uint8_t TKLXPanel::EnterProgramming(int32_t part, int32_t, int32_t) {
  const TConnectionRef connection = Connection();
  if (IsSerialLink(connection)) return resSuccess;
  if (FParts.GetPart(part)->FIndex == 0)
    FPassThroughBytes = OldBoot() ? std::vector<uint8_t>{} : panelframes::BootloaderEnter();
  else if (!FState.FSkipSteps)
    FPassThroughBytes = panelframes::PartEnter();
  // With the steps skipped, the bytes sent last go again.
  if (FPassThroughBytes.empty()) return resSuccess;
  return SendPassThrough(connection, true, 8);
}

uint8_t TKLXPanel::ValidateEnterProgramming(int32_t part, int32_t area, int32_t pass) {
  if (FState.FSkipSteps) return resSuccess;
  return Prog().ValidateEnterProgramming(0, part, area, pass);
}

uint8_t TKLXPanel::EraseWait(int32_t part, int32_t area) {
  if (ApplicationFlag() != 1) {
    if (OldBoot()) FState.FEraseTime = 2;
    return WaitWithProgress(FState.FEraseTime * 1000, true);
  }
  if (AreaKind(FParts, part, area) == akDefault) return resSuccess;
  if (OldBoot()) FState.FEraseTime = 8;
  return WaitWithProgress(FState.FEraseTime * 1000, true);
}

uint8_t TKLXPanel::Format(int32_t part, int32_t area, int32_t pass) {
  if (FState.FSkipSteps) return resSuccess;
  if (OnFormat) OnFormat(FProductInfos, 0);
  if (StopRequested()) return resStopped;
  uint8_t result = Prog().Format(0, part, area, pass);
  if (result == resSuccess) result = EraseWait(part, area);
  SetFirstResult(result);
  return result;
}

uint8_t TKLXPanel::JoinThenFormat(int32_t part, int32_t area, int32_t pass) {
  if (part == 0 && !JoinProcessorAreas(*FParts.GetPart(0))) {
    // No second firmware area to join (or an image past the address range).
    SetFirstResult(resFailure);
    return resFailure;
  }
  return TKLXPanel::Format(part, area, pass);
}

uint8_t TKLXPanel::ValidateFormatRate(int32_t, int32_t) {
  const TConnectionRef connection = Connection();
  if (!connection) return resNoConnection;
  connection->FParameters.BaudRate = 9600;
  return connection->SetBaudRate();
}

uint8_t TKLXPanel::ValidateFormat(int32_t part, int32_t area, int32_t pass) {
  if (FState.FSkipSteps) return resSuccess;
  uint8_t result = ValidateFormatRate(part, area);
  if (result == resSuccess) result = Prog().ValidateFormat(0, part, area, pass);
  SetFirstResult(result);
  return result;
}

uint8_t TKLXPanel::Initialize(int32_t part, int32_t area, int32_t pass) {
  if (FState.FSkipSteps) return resSuccess;
  const TConnectionRef connection = Connection();
  if (!IsSerialLink(connection) && FBootVersion.IsLessValue(2, 5, 0)) connection->FParameters.ProgBaudRate = 38400;
  uint8_t result = Prog().Initialize(0, part, area, pass);
  if (result == resSuccess) result = WaitWithProgress(1000, false);
  SetFirstResult(result);
  return result;
}

uint8_t TKLXPanel::Programming(int32_t part, int32_t area, int32_t pass) {
  if (FState.FSkipSteps) return resSuccess;
  if (OnInitialize) OnInitialize(FState.FTotal);
  const uint8_t result = Prog().Programming(0, part, area, pass);
  SetFirstResult(result);
  return result;
}

uint8_t TKLXPanel::ValidateProgramming(int32_t part, int32_t area, int32_t pass) {
  if (FState.FSkipSteps) return resSuccess;
  if (OnValidateProgramming) OnValidateProgramming(FProductInfos, 0);
  const uint8_t result = Prog().ValidateProgramming(0, part, area, pass);
  SetFirstResult(result);
  return result;
}

int32_t TKLXPanel::ExitWaitMs() {
  const TConnectionRef connection = Connection();
  return connection && connection->FParameters.AskHostForCodes ? 10000 : 20000;
}

uint8_t TKLXPanel::ExitProgramming(int32_t part, int32_t area, int32_t pass) {
  if (FState.FSkipSteps) return resSuccess;
  uint8_t result = Prog().ExitProgramming(0, part, area, pass);
  if (result != resSuccess) return result;
  const TConnectionRef connection = Connection();
  if (!IsSerialLink(connection)) SendPassThrough(connection, false, 0);
  result = WaitWithProgress(ExitWaitMs(), true);
  if (result == resSuccess && FProtocolId == 1 && part == 0) result = IdentifyPanel();
  if (AreaKind(FParts, part, area) == akDefault) FState.FSkipSteps = 1;
  return result;
}

uint8_t TKLXPanel::FinishUpdate() { return Prog().Finish(); }

uint8_t TKLXPanel::Disconnect() {
  if (const TConnectionRef connection = Connection()) connection->Disconnect();
  return resSuccess;
}

// ---- TKLX538 and its leaves ------------------------------------------------

TKLX538::TKLX538() {
  SetPassThroughIdentity(35, "KLX538", "192-Zone Control Panel");
  FParts.Insert(0, std::make_unique<TM3062LFGPGP>());
  FParts.Insert(1, std::make_unique<T24LC512>());
  FParts.Insert(2, std::make_unique<T24LC256>());
  FInfoFlag = 1;
  FConnectKind = 0;
  FState.FBootTagDisabled = 1;
}

uint8_t TKLX538::CreatePartList() {
  if (FProtocolId != 1) return resSuccess;
  FParts.Clear();
  FParts.Insert(0, std::make_unique<TM3062LFGPGP>());
  FParts.Insert(1, std::make_unique<TM3062LFGPGP>());
  FParts.GetPart(1)->FIndex = 0;
  FParts.Insert(2, std::make_unique<T24LC512>());
  FParts.Insert(3, std::make_unique<T24LC256>());
  return resSuccess;
}

TKLX538M16C65::TKLX538M16C65() {
  FProductCode = 90;
  FParts.Delete(0);
  FParts.Insert(0, std::make_unique<TR5F36506>());
  FState.FBootTagDisabled = 0;
  MirrorIdentity();
}

TKLX538M16C65_256K::TKLX538M16C65_256K() {
  FName = "KLX538 256K";
  FParts.Delete(0);
  FParts.Insert(0, std::make_unique<TR5F3650E>());
  FVariantMajor = 0;
  FVariantMinor = 17;
}

TKLX538_STM32::TKLX538_STM32() {
  FProductCode = 109;
  FName = "KLXHD";
  FDescription = "KLXHD";
  FParts.Delete(0);
  FParts.Insert(0, std::make_unique<TSTM32F205VE>());
  FState.FBootTagDisabled = 0;
  MirrorIdentity();
}

TUP_KLX::TUP_KLX() {
  SetIdentity(120, "Unified Panel KLX", "Unified Panel KLX", 0xB4, "UNIFIED HYBRID PANEL", 1, "Control Panels");
  FParts.Delete(0);
  FParts.Insert(0, std::make_unique<TSTM32F401>());
  FHostLogin = 0;
  FState.FBootTagDisabled = 0;
}

// ---- TKLX72 ----------------------------------------------------------------

TKLX72::TKLX72() {
  SetPassThroughIdentity(34, "KLX72", "48-Zone Control Panel");
  FParts.Insert(0, std::make_unique<TM30620FCPGP>());
  FParts.Insert(1, std::make_unique<T24LC512>());
  FInfoFlag = 0;
  FConnectKind = 0;
  FState.FBootTagDisabled = 1;
}

uint8_t TKLX72::EraseWait(int32_t part, int32_t area) {
  if (ApplicationFlag() != 1) {
    if (OldBoot()) FState.FEraseTime = 1;
    return WaitWithProgress(FState.FEraseTime * 1000, false);
  }
  if (AreaKind(FParts, part, area) == akDefault) return resSuccess;
  if (OldBoot()) FState.FEraseTime = 4;
  return WaitWithProgress(FState.FEraseTime * 1000, true);
}

uint8_t TKLX72::ValidateFormatRate(int32_t part, int32_t area) {
  const TConnectionRef connection = Connection();
  if (!connection) return resNoConnection;
  if (connection->FParameters.Medium == mdSerial || AreaKind(FParts, part, area) == akDefault) return resSuccess;
  return TKLXPanel::ValidateFormatRate(part, area);
}

uint8_t TKLX72::CreatePartList() {
  if (FProtocolId != 1) return resSuccess;
  FParts.Clear();
  FParts.Insert(0, std::make_unique<TM30620FCPGP>());
  FParts.Insert(1, std::make_unique<TM30620FCPGP>());
  FParts.GetPart(1)->FIndex = 0;
  FParts.Insert(2, std::make_unique<T24LC512>());
  return resSuccess;
}

TKLX72M16C65::TKLX72M16C65() {
  FProductCode = 89;
  FParts.Delete(0);
  FParts.Insert(0, std::make_unique<TR5F36506>());
  MirrorIdentity();
}

// ---- TQP572 ----------------------------------------------------------------

TQP572::TQP572() {
  SetIdentity(117, "YE572", "YE572", 0xA3, "ACCESSORIES", 7, "Access Control Modules");
  FParts.Clear();
  FParts.Insert(0, std::make_unique<TSTM32F030C8>());
  FRecordVersion.SetValue(1, 0, 0);
  FProtocolVersion.SetValue(1, 0, 0);
  FHostLogin = 1;
  FLoginKind = 2;
  FInfoFlag = 0;
  FSerialFormat = 1;
  FConnectKind = 0;
  FState.FBootTagDisabled = 0;
}

uint8_t TQP572::IdentifyPanel() {
  const uint8_t result = FDetect->Detect();
  if (result != resSuccess) return result;
  const TCommand72& answer = FDetect->FCommand;
  FFirmwareVersion.SetValue(answer[18], answer[19], answer[20]);
  FProgramming.reset();
  if (FFirmwareVersion.IsInRangeValue(1, 0, 0, 2, 6, 3)) FProgramming = CreateBootProg(*this, 2, 2, 0);
  FCommand.Assign(answer);
  FBootVersion.SetValue(2, 2, 0);
  return FProgramming ? resSuccess : resFailure;
}

uint8_t TQP572::Format(int32_t part, int32_t area, int32_t pass) {
  DebugOutputTime("TQP572.Format");
  return TKLXPanel::Format(part, area, pass);
}

uint8_t TQP572::CreatePartList() {
  if (FProtocolId != 1) return resSuccess;
  FParts.Clear();
  FParts.Insert(0, std::make_unique<TSTM32F030C8>());
  return resSuccess;
}

// ---- TKLX57, TKLX72LC, TKLX538Tova -----------------------------------------

template <class Base>
uint8_t TKLXLegacyPanel<Base>::Stored(uint8_t result) {
  this->SetFirstResult(result);
  return result;
}

template <class Base>
TProgramming& TKLXLegacyPanel<Base>::Boot() {
  if (!this->FProgramming) throw platform::Exception("No programming object");
  return *this->FProgramming;
}

template <class Base>
uint8_t TKLXLegacyPanel<Base>::FillProductInfo(TCommand72& record, TProductInfo&) {
  return FKind == TKLXLegacyKind::KLX57 ? this->ReadBootInfo(record) : uint8_t(resSuccess);
}

template <class Base>
uint8_t TKLXLegacyPanel<Base>::Connect() {
  uint8_t result = resNoConnection;
  if (const TConnectionRef connection = this->Connection()) result = connection->Connect();
  if (result == resSuccess) result = this->FDetect->Detect();
  TCommand72& answer = this->FDetect->FCommand;
  if (result == resSuccess && FKind == TKLXLegacyKind::KLX57) result = this->ReadBootInfo(answer);
  if (result == resSuccess) {
    this->FProgramming.reset();
    this->FProgramming = CreateBootProg(*this, answer[18], answer[19], answer[20]);
    this->FBootVersion.SetValue(answer[18], answer[19], answer[20]);
    if (FKind == TKLXLegacyKind::Tova) {
      if (answer[8] != 0)
        this->FAppVersion.SetValue(answer[9], answer[10], answer[11]);
      else
        this->FAppVersion.Clear();
    }
    result = this->FProgramming ? resSuccess : resFailure;
  }
  return Stored(result);
}

template <class Base>
uint8_t TKLXLegacyPanel<Base>::StartUpdate() {
  uint8_t result = Boot().Prepare();
  if (FKind == TKLXLegacyKind::Tova && result == resSuccess && !this->FAppVersion.IsEqualValue(0, 0, 0) &&
      this->FHasDefaults) {
    TDefaultProg defaults(*this);
    result = defaults.WriteVersion(1, 0);
  }
  return result;
}

template <class Base>
uint8_t TKLXLegacyPanel<Base>::EnterProgramming(int32_t part, int32_t, int32_t) {
  const TConnectionRef connection = this->Connection();
  if (IsSerialLink(connection) || part < 1 || this->FState.FSkipSteps) return resSuccess;
  return this->SendPassThrough(connection, panelframes::PartEnter());
}

template <class Base>
uint8_t TKLXLegacyPanel<Base>::EraseRoute(int32_t part, int32_t area, int32_t pass) {
  uint8_t result = resSuccess;
  const TConnectionRef connection = this->Connection();
  if (!connection) return resNoConnection;
  if (this->ApplicationFlag() == 1) {
    TComBuffer& out = this->FBufferOut;
    out.Reset(11, 0);
    uint8_t* o = out.Memory();
    o[0] = 0x73;
    o[1] = 0x0B;
    o[6] = 0x55;
    o[7] = 0xAA;
    o[8] = 0x0A;
    o[9] = this->FParts.GetPart(part)->FEncryptionID;
    o[10] = Sum8(o, 10);
    this->FBufferIn.Reset(9, 0);
    result = connection->TxRx(&out, &this->FBufferIn, 2, 1000, xtFixed, 0x73);
    if (result == resSuccess) result = this->WaitWithProgress(8000, true);
  }
  if (result != resSuccess) return result;
  connection->FParameters.BaudRate = 9600;
  result = connection->SetBaudRate();
  if (result != resSuccess) return result;
  Boot().Format(0, part, area, pass);  // the application has started the bootloader's erase already
  return this->WaitWithProgress(6000, true);
}

template <class Base>
uint8_t TKLXLegacyPanel<Base>::Format(int32_t part, int32_t area, int32_t pass) {
  if (this->OnFormat) this->OnFormat(this->FProductInfos, 0);
  if (this->StopRequested()) return resStopped;
  uint8_t result = resSuccess;
  switch (FKind) {
    case TKLXLegacyKind::KLX57:
      result = Boot().Format(0, part, area, pass);
      if (result == resSuccess)
        result = this->ApplicationFlag() == 1 ? this->WaitWithProgress(4000, true) : this->WaitWithProgress(1000, false);
      break;
    case TKLXLegacyKind::KLX72LC: result = EraseRoute(part, area, pass); break;
    case TKLXLegacyKind::Tova:
      if (AreaKind(this->FParts, part, area) == akFirmware) {
        result = EraseRoute(part, area, pass);
      } else {
        result = Boot().Format(0, part, area, pass);
        if (result == resSuccess) result = this->WaitWithProgress(6000, true);
      }
      break;
  }
  return Stored(result);
}

template <class Base>
uint8_t TKLXLegacyPanel<Base>::ValidateFormat(int32_t part, int32_t area, int32_t pass) {
  const uint8_t result = Boot().ValidateFormat(0, part, area, pass);
  return FKind == TKLXLegacyKind::KLX57 ? result : Stored(result);
}

template <class Base>
uint8_t TKLXLegacyPanel<Base>::Initialize(int32_t part, int32_t area, int32_t pass) {
  const TConnectionRef connection = this->Connection();
  if (connection && connection->FParameters.Medium != mdSerial) connection->FParameters.ProgBaudRate = 38400;
  uint8_t result = Boot().Initialize(0, part, area, pass);
  if (result == resSuccess) result = this->WaitWithProgress(1000, false);
  return FKind == TKLXLegacyKind::KLX57 ? result : Stored(result);
}

template <class Base>
uint8_t TKLXLegacyPanel<Base>::Programming(int32_t part, int32_t area, int32_t pass) {
  if (this->OnInitialize) this->OnInitialize(this->FState.FTotal);
  return Stored(Boot().Programming(0, part, area, pass));
}

template <class Base>
uint8_t TKLXLegacyPanel<Base>::ValidateProgramming(int32_t part, int32_t area, int32_t pass) {
  if (FKind == TKLXLegacyKind::KLX57) {
    uint8_t result = Boot().ValidateProgramming(0, part, area, pass);
    if (result == resSuccess) result = this->WaitWithProgress(6000, true);
    return result;
  }
  if (this->OnValidateProgramming) this->OnValidateProgramming(this->FProductInfos, 0);
  return Stored(Boot().ValidateProgramming(0, part, area, pass));
}

template <class Base>
uint8_t TKLXLegacyPanel<Base>::ExitProgramming(int32_t part, int32_t area, int32_t pass) {
  switch (FKind) {
    case TKLXLegacyKind::KLX57: return resSuccess;
    case TKLXLegacyKind::KLX72LC: return Boot().ExitProgramming(0, part, area, pass);
    case TKLXLegacyKind::Tova: {
      const uint8_t result = Boot().ExitProgramming(0, part, area, pass);
      return result == resSuccess ? this->WaitWithProgress(10000, true) : result;
    }
  }
  return resSuccess;
}

template <class Base>
uint8_t TKLXLegacyPanel<Base>::FinishUpdate() {
  switch (FKind) {
    case TKLXLegacyKind::KLX57: return resSuccess;
    case TKLXLegacyKind::KLX72LC: return this->WaitWithProgress(6000, true);
    case TKLXLegacyKind::Tova: return Boot().Finish();
  }
  return resSuccess;
}

template <class Base>
uint8_t TKLXLegacyPanel<Base>::Disconnect() {
  if (const TConnectionRef connection = this->Connection()) connection->Disconnect();
  return resSuccess;
}

template class TKLXLegacyPanel<TPanel>;
template class TKLXLegacyPanel<TPanelPassThrough>;

TKLX57::TKLX57() : TKLXLegacyPanel(TKLXLegacyKind::KLX57) {
  SetIdentity(0, "KLX57", "Halvard KLX Control Panel", 0xA1, "HALVARD", 1, "Control Panels");
  FProtocolVersion.SetValue(1, 0, 0);
  FRecordVersion.SetValue(1, 0, 0);
  FParts.Insert(0, std::make_unique<TM30620FCPGP>());
  FParts.Insert(1, std::make_unique<T24LC512>());
  FParts.Insert(2, std::make_unique<T24LC256>());
  FHostLogin = 1;
  FLoginKind = 2;
  FInfoFlag = 0;
  FSerialFormat = 1;
}

TKLX72LC::TKLX72LC() : TKLXLegacyPanel(TKLXLegacyKind::KLX72LC) {
  SetIdentity(51, "KLX72 Low Cost", "Halvard KLX Control Panel", 0xA1, "HALVARD", 1, "Control Panels");
  FProtocolVersion.SetValue(1, 0, 0);
  FRecordVersion.SetValue(1, 0, 0);
  FParts.Insert(0, std::make_unique<TM30281FC>());
  FParts.Insert(1, std::make_unique<T24LC512>());
  FHostLogin = 1;
  FLoginKind = 2;
  FInfoFlag = 0;
  FSerialFormat = 1;
}

TKLX538Tova::TKLX538Tova() : TKLXLegacyPanel(TKLXLegacyKind::Tova) {
  SetIdentity(41, "KLX538 Tova", "Halvard KLX Control Panel With Tova Support", 0xA1, "HALVARD", 1,
              "Control Panels");
  FProtocolVersion.SetValue(1, 0, 0);
  FRecordVersion.SetValue(1, 0, 0);
  FParts.Insert(0, std::make_unique<TM30626FHPGP>());
  FParts.Insert(1, std::make_unique<T24LC512>());
  FParts.Insert(2, std::make_unique<T24LC256>());
  FHostLogin = 1;
  FLoginKind = 2;
  FInfoFlag = 1;
  FSerialFormat = 1;
}

}  // namespace ostrel
