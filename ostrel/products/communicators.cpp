#include "ostrel/products/communicators.h"

#include "ostrel/firmware/chips.h"
#include "ostrel/firmware/com.h"
#include "ostrel/firmware/connection.h"
#include "ostrel/firmware/producttext.h"
#include "platform/datetime.h"
#include "platform/sysutils.h"

namespace ostrel {

namespace {

std::string Stamp() { return "[" + platform::FormatDateTime("yyyy/mm/dd hh:nn:ss:zzz", platform::Now()) + "] "; }

// Clears the awaiting-host flag however the call-back wait is left.
struct TCallBackWait {
  TConnection& Connection;
  explicit TCallBackWait(TConnection& connection) : Connection(connection) { Connection.FWaitingCallBack = 1; }
  ~TCallBackWait() { Connection.FWaitingCallBack = 0; }
};

}  // namespace

// ---- TNKR394 ---------------------------------------------------------------

TNKR394::TNKR394() {
  FProductCode = 27;
  FName = "NKR394";
  FDescription = "GPRS/IP Monitoring Receiver";
  FState.FProductCode = FProductCode;
  FState.FBootWaitTime = 120;
  FState.FBootTagDisabled = 0;
  FRecordVersion.SetValue(1, 0, 0);
  auto processor = std::make_unique<TSTR912FAX47>();
  const uint32_t address = processor->FStructureAddress;
  SetParts(std::move(processor), address, std::make_unique<TM29W320EB>());
}

void TNKR394::SetParts(std::unique_ptr<TPart> processor, uint32_t structureAddress, std::unique_ptr<TPart> eeprom) {
  FParts.Clear();
  processor->FStructureAddress = structureAddress;
  FParts.Insert(0, std::move(processor));
  FParts.Insert(1, std::move(eeprom));
}

void TNKR394::SetCommunicatorIdentity(uint8_t productCode, const char* name, const char* description) {
  FProductCode = productCode;
  FName = name;
  FDescription = description;
  FState.FProductCode = productCode;
}

uint8_t TNKR394::ChooseProgramming(bool) {
  const TVersion reported = ReportedBootVersion();
  FBootVersion.SetValue(FCommand[18], FCommand[19], 0);
  FProgramming.reset();
  if (!reported.IsInRangeValue(2, 5, 3, 5, 2, 0)) return resFailure;
  const uint8_t result = MakeBootProg(2, 5, 0);
  if (result == resSuccess) FIdentifyTag = FCommand[26];
  return result;
}

void TNKR394::BuildFormatFrame(int32_t part, bool) {
  BuildFrame(0x30, 17, true, FFrameOffset == 16);
  uint8_t* f = Inner();
  f[12] = 0xB9;
  f[13] = uint8_t(part);
  f[14] = FState.FBootWaitTime;
  f[15] = FParts.GetPart(part)->FEncryptionID;
  SealFrame();
}

uint8_t TNKR394::Format(int32_t part, int32_t area, int32_t pass) {
  if (OnFormat) OnFormat(FProductInfos, 0);
  if (StopRequested()) return resStopped;
  uint8_t result;
  if (!SerialMedium()) {
    result = TwoPassFormat(part, ReceiverRestarts(), ReceiverRestarts(), ReceiverExtraWaitMs());
  } else {
    result = Prog().Format(0, part, area, pass);
    if (result == resSuccess) result = WaitWithProgress(FState.FEraseTime * 1000, true);
    const TConnectionRef connection = Connection();
    if (result == resSuccess && FCommand[8] == 1 && connection) {
      connection->FParameters.BaudRate = 115200;
      result = connection->SetBaudRate();
      if (result == resSuccess) {
        result = Prog().Format(0, part, area, pass);
        if (result == resSuccess) result = WaitWithProgress(FState.FEraseTime * 1000, true);
      }
    }
  }
  SetFirstResult(result);
  return result;
}

// ---- TVRG730 ---------------------------------------------------------------

TVRG730::TVRG730() {
  FFamilyCode = 0xA3;
  FFamilyName = "ACCESSORIES";
  FCategory = 10;
  FCategoryName = "Cellular Modules";
  SetCommunicatorIdentity(42, "VRG730", "Cellular Module");
  FState.FFamilyCode = FFamilyCode;
  FProtocolId = 0;
  FProtocolVersion.SetValue(1, 0, 0);
  FState.FBootTagDisabled = 1;
  FHostLogin = 0;
  FInfoFlag = 0;
  FSerialFormat = 1;
  FRecordVersion.SetValue(1, 0, 0);
  SetParts(std::make_unique<TM30281FC>(), 0x000F7FE0, std::make_unique<T24LC256>());
}

// ---- TGPRSCommunicator -----------------------------------------------------

TGPRSCommunicator::TGPRSCommunicator(TKind kind) : FKind(kind) {}

int32_t TGPRSCommunicator::FastFormatRate(int32_t baudIndex) {
  return baudIndex >= 1 && baudIndex <= 7 ? ostrel::GetBaudRate(baudIndex) : 9600;
}

void TGPRSCommunicator::BeforeConnect(TConnection& connection) { connection.FParameters.Timeout = 18000; }

void TGPRSCommunicator::BeforeIdentify(TConnection& connection, bool wrapped) {
  connection.FSendFlag = wrapped ? 1 : 0;
}

uint8_t TGPRSCommunicator::ChooseProgramming(bool rawSerial) {
  const TVersion reported = ReportedBootVersion();
  const bool serial = SerialMedium();
  FProgramming.reset();
  if (FKind == TKind::VRG461) {
    FBootVersion.SetValue(FCommand[18], FCommand[19], rawSerial ? 0 : 1);
    if (!reported.IsInRangeValue(2, 0, 3, 6, 2, 0)) return resFailure;
    return MakeBootProg(2, 0, 1);
  }
  FBootVersion.SetValue(2, 2, 0);
  if (serial) {
    if (!reported.IsInRangeValue(1, 0, 3, 6, 2, 0)) return resFailure;
    return MakeBootProg(2, 2, 0);
  }
  const uint8_t result = MakeBootProg(2, 2, 0);
  FIdentifyTag = FCommand[26];
  return result;
}

uint8_t TGPRSCommunicator::Connect() {
  if (FKind != TKind::VRG791) return TIPModuleProduct::Connect();
  // The network log-in route serves these two off the serial medium.
  const TConnectionRef connection = Connection();
  if (!connection || connection->FParameters.Medium != mdSerial || FCommand[8] != 0) return resFailure;
  uint8_t result = connection->Connect();
  if (result == resSuccess) result = FDetect->Detect();
  if (result != resSuccess) return result;
  FProgramming.reset();
  FCommand.Assign(FDetect->FCommand);
  FBootVersion.SetValue(2, 2, 0);
  if (!ReportedBootVersion().IsInRangeValue(1, 0, 3, 6, 2, 0)) return resFailure;
  return MakeBootProg(2, 2, 0);
}

void TGPRSCommunicator::GetStageText(int32_t partIndex, int32_t stage, std::string& text) {
  TVRG730::GetStageText(partIndex, stage, text);
  GetProcessDescription(StageProductCode(), partIndex, uint8_t(stage), text, false);
}

uint8_t TGPRSCommunicator::Disconnect() {
  if (const TConnectionRef connection = Connection())
    if (connection->FConnectionType != ctGPRS) connection->CloseMedium();
  return resSuccess;
}

void TGPRSCommunicator::FormatDebug(const std::string& tail) {
  DebugOutput(Stamp() + ClassName() + ".Format" + tail);
}

uint8_t TGPRSCommunicator::Format(int32_t part, int32_t area, int32_t pass) {
  DebugOutput(FKind == TKind::VRG461 ? Stamp() + ClassName() + ".Format" : std::string(ClassName()) + ".Format");
  if (OnFormat) OnFormat(FProductInfos, 0);
  if (StopRequested()) return resStopped;
  const TConnectionRef connection = Connection();
  bool callBack = connection && connection->FParameters.Medium != mdSerial;
  if (FKind == TKind::VRG791 && connection) callBack = callBack && connection->FParameters.ConnectMode != 0;
  const uint8_t result = callBack ? CallBackFormat(part) : SerialFormat(part, area, pass);
  SetFirstResult(result);
  return result;
}

uint8_t TGPRSCommunicator::CallBackFormat(int32_t part) {
  const TConnectionRef connection = Connection();
  if (!connection) return resFailure;
  const bool wrapped = FFrameOffset == 16;
  BuildFormatFrame(part, false);
  FormatDebug(", before TxRxRaw");
  uint8_t result = TxRxRawRetry(2);
  FormatDebug(", after TxRxRaw");
  const bool taken = result == resSuccess && TakeFormatReply();
  if (taken) {
    ComputeTotal(part);
    FormatDebug(platform::Format(", after TxRxRaw, success, FEraseTime: %d, FWriteTime: %d", FState.FEraseTime,
                                 FState.FWriteTime));
    FormatDebug(platform::Format(", after TxRxRaw, success, FOffset: %d", FFrameOffset));
  } else {
    FormatDebug(", after TxRxRaw, Fail");
  }
  if (result == resStopped || StopRequested()) return resStopped;
  if (!wrapped) {
    if (result != resSuccess) return result;
    if (!taken) return resFailure;
    return WaitWithProgress(FState.FEraseTime * 1000, true);
  }

  // The module's application answered and now restarts: the host arranges
  // its call-back and answers go on or cancel.
  if (!GCon) return resFailure;
  uint8_t answer;
  {
    // Cleared before the host is asked, so that an answer given at once is kept.
    GCon->CallBackResult = cbkNone;
    TCallBackWait waiting(*connection);
    FormatDebug(", after TxRxRaw, before OnWaitForCallBack");
    if (OnWaitForCallBack) OnWaitForCallBack();
    FormatDebug(", after TxRxRaw, after OnWaitForCallBack");
    FormatDebug(", after TxRxRaw, after OnWaitForCallBack, before while GCon.CallBackResult = cbkNone");
    answer = WaitForHostAnswer(GCon->CallBackResult);
    FormatDebug(", after TxRxRaw, after OnWaitForCallBack, after while cbkNone");
  }
  if (answer == 0) return resStopped;
  if (answer == cbkCancelled) {
    // Cancelled: the task ends as stopped and nothing is programmed.
    Result() = resStopped;
    return resStopped;
  }
  FFrameOffset = 0;
  BuildFormatFrame(part, true);
  FormatDebug(", SetSize 17");
  FormatDebug(", SetSize 17, before TxRxRaw");
  result = TxRxRawRetry(2);
  FormatDebug(", SetSize 17, after TxRxRaw");
  if (result != resSuccess) return result;
  if (!TakeFormatReply()) return resFailure;
  result = WaitWithProgress(FState.FEraseTime * 1000, true);
  if (result == resSuccess) ComputeTotal(part);
  return result;
}

uint8_t TGPRSCommunicator::SerialFormat(int32_t part, int32_t area, int32_t pass) {
  const TConnectionRef connection = Connection();
  if (!connection) return resFailure;
  if (FKind == TKind::VRG791) connection->SetBaudRate();
  uint8_t result = Prog().Format(0, part, area, pass);
  if (result == resSuccess) result = WaitWithProgress(FState.FEraseTime * 1000, true);
  if (FKind == TKind::VRG461 || result != resSuccess || FDetect->FCommand[8] == 0) return result;
  TComParameters& p = connection->FParameters;
  p.BaudRate = FKind == TKind::VRG791 ? FastFormatRate(FState.FBaudIndex) : 9600;
  result = WaitWithProgress(5000, true);
  if (result == resSuccess) {
    result = Prog().Format(0, part, area, pass);
    if (result == resSuccess) result = WaitWithProgress(FState.FEraseTime * 1000, true);
  }
  // The rate goes to the link in any case; a failed format stays the result.
  const uint8_t baud = connection->SetBaudRate();
  DebugOutput(platform::Format(baud == resSuccess ? "%s.Format: COM %d at %d bauds" : "%s.Format Failed: COM %d at %d bauds",
                               ClassName(), int32_t(p.Port), int32_t(p.BaudRate)));
  return result == resSuccess ? baud : result;
}

// ---- The leaves ------------------------------------------------------------

TVRG461::TVRG461() : TGPRSCommunicator(TKind::VRG461) {
  SetCommunicatorIdentity(72, "VRG461", "GPRS Communicator Module");
  SetParts(std::make_unique<TM3062LFGPGP>(), 0x000F7FE0, std::make_unique<T24LC512>());
}

TVRG617::TVRG617() : TGPRSCommunicator(TKind::VRG617) {
  SetCommunicatorIdentity(107, "VRG617", "GPRS Communicator Module");
  SetParts(std::make_unique<TR5F101MLAFB>(), 0x0007FBE0, std::make_unique<T24LC512>());
}

TVRG617G::TVRG617G() : TGPRSCommunicator(TKind::VRG617) {
  SetCommunicatorIdentity(110, "VRG617G", "GPRS Communicator Module");
  SetParts(std::make_unique<TR5F101MLAFB>(), 0x0007FBE0, std::make_unique<T24LC512>());
}

const char* const TVRG791::kEmbeddedFiles[8] = {"1-sms_lang.bin", "2-sms_mess.bin", "3-cus_data.bin",
                                                "4-cus_wav.bin",  "5-gen_wave.bin", "6-rec_data.bin",
                                                "7-txt_lbl.bin",  "8-prog_ro.bin"};

TVRG791::TVRG791() : TGPRSCommunicator(TKind::VRG791) {
  SetCommunicatorIdentity(123, "VRG791", "GPRS Communicator Module");
  FLoginKind = 4;
  FHostLogin = 0;
  FAskLogin = 0;
  AddEmbeddedFileParts();
}

void TVRG791::AddEmbeddedFileParts() {
  SetParts(std::make_unique<TSTM32F411RE>(), 0x0807FFE0, std::make_unique<T24LC512>());
  for (int32_t i = 0; i < 8; ++i) {
    auto part = std::make_unique<TFlashRFS1>();
    part->Clear();
    auto area = std::make_unique<TAreaRFS>();
    area->Name = kEmbeddedFiles[i];
    part->Add(std::move(area));
    FParts.Insert(2 + i, std::move(part));
  }
}

TVRG834::TVRG834() { SetCommunicatorIdentity(130, "VRG834", "GPRS Communicator Module"); }

TVRG572::TVRG572() {
  SetCommunicatorIdentity(75, "VRG572", "Universal GPRS/IP Communicator Module");
  SetParts(std::make_unique<TAT91SAM7X512>(), 0x0017FFE0, std::make_unique<T24LC512>());
}

uint8_t TVRG572::Format(int32_t part, int32_t area, int32_t pass) {
  if (FState.FSkipSteps) return resSuccess;
  if (FProgramming) FProgramming->FCheckByte = FCommand[26];
  const TConnectionRef connection = Connection();
  const uint8_t medium = connection ? connection->FParameters.Medium : uint8_t(mdSerial);
  if (medium == mdSerial) {
    uint8_t result = resFailure;
    const int32_t passes = FCommand[8] == 1 ? 2 : 1;
    for (int32_t n = 0; n < passes; ++n) {
      if (n > 0 && result != resSuccess) break;
      if (OnFormat) OnFormat(FProductInfos, 0);
      if (StopRequested()) return resStopped;
      result = Prog().Format(0, part, area, pass);
      if (result == resSuccess) result = WaitWithProgress(FState.FEraseTime * 1000, true);
    }
    return result;
  }
  if (medium != mdIP1 && medium != mdIPModule) return TVRG461::Format(part, area, pass);
  const bool wrapped = FFrameOffset == 16;
  uint8_t result = FormatPass(part, false, true, 0);
  if (result != resSuccess || !wrapped) return result;
  FFrameOffset = 0;
  connection->Reconnect();
  return FormatPass(part, true, false, 0);
}

}  // namespace ostrel
