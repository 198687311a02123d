#include "ostrel/products/accessories.h"

#include "ostrel/firmware/area.h"
#include "ostrel/firmware/chips.h"
#include "ostrel/firmware/producttext.h"
#include "ostrel/firmware/serialconnection.h"
#include "ostrel/products/catalogue.h"
#include "ostrel/programming/boot22.h"
#include "ostrel/programming/fpgaprog.h"

namespace ostrel {

namespace {

constexpr uint32_t kVoiceStructureAddress = 0x1A10;

}  // namespace

// ---- TXLN9D ------------------------------------------------------------------

TXLN9D::TXLN9D() {
  SetModuleIdentity(*this, {0xAD, "SOVRA", 11, "Accessory Modules", 39, "XLN9D", "Hub and Bus Isolator Module"});
  FInfoOption = 1;
  FState.FBootTagDisabled = 1;
  auto main = std::make_unique<TM30620FCPGP>();
  main->FName = "Main";
  FParts.Insert(0, std::move(main));
  auto fpga = std::make_unique<TA3P060>();
  fpga->FName = "FPGA";
  FParts.Insert(1, std::move(fpga));
}

uint8_t TXLN9D::FillProductInfo(TCommand72&, TProductInfo& info) {
  const TConnectionRef c = Connection();
  if (!c) return resNoConnection;
  FBufferOut.Reset(TCommand72::Size, 0);
  uint8_t* o = FBufferOut.Memory();
  o[0] = TCommand72::Command;
  o[1] = 0x01;
  o[TCommand72::Size - 1] = Sum8(o, TCommand72::Size - 1);
  FBufferIn.Reset(TCommand72::Size, 0);
  const uint8_t result = c->TxRx(&FBufferOut, &FBufferIn, 2, 1000, xtFixed, TCommand72::Command);
  if (result != resSuccess) return result;
  if (info.Processors.Count() == 0) info.Processors.Add(std::make_unique<TProcessorInfo>());
  info.Processors.GetProcessorInfo(0)->Name = FParts.GetPart(0)->FName;
  auto fpga = std::make_unique<TProcessorInfo>();
  fpga->Name = FParts.GetPart(1)->FName;
  const uint8_t* r = FBufferIn.Memory();
  fpga->VersionMajor = r[9];
  fpga->VersionMinor = r[10];
  fpga->VersionBuild = r[11];
  info.Processors.Add(std::move(fpga));
  return resSuccess;
}

uint8_t TXLN9D::StartUpdate() {
  const uint8_t result = TModule::StartUpdate();
  if (result == resSuccess) FState.FBootTagDisabled = 1;
  return result;
}

uint8_t TXLN9D::ValidateFormat(int32_t part, int32_t area, int32_t pass) {
  const TConnectionRef c = Connection();
  if (part == 1 && OnNetwork(c))
    if (auto* fpga = dynamic_cast<TFPGAProg*>(FProgramming.get())) return fpga->ValidateParts(part);
  return TModule::ValidateFormat(part, area, pass);
}

uint8_t TXLN9D::ExitProgramming(int32_t part, int32_t area, int32_t pass) {
  uint8_t result = TModule::ExitProgramming(part, area, pass);
  if (result == resSuccess) result = WaitWithProgress(6000, true);
  if (result != resSuccess || part != 0 || FParts.Count() < 2) return result;
  TPart* fpga = FParts.GetPart(1);
  if (fpga->Count() > 0 && fpga->GetArea(0)->Kind == akFPGA && Source() == 0) result = FDetect->Detect();
  return result;
}

// ---- TKELB5 ------------------------------------------------------------------

TKELB5::TKELB5() {
  SetModuleIdentity(*this, {0xA3, "ACCESSORIES", 11, "Accessory Modules", 22, "KELB5", "Plug-In Voice Module"});
  FState.FBaudIndex = 0;
  FState.FBootTagDisabled = 0;
  auto cpu = std::make_unique<THD64F36049>();
  cpu->FStructureAddress = kVoiceStructureAddress;
  FParts.Insert(0, std::move(cpu));
}

bool TKELB5::HasAudioFile() const { return AudioFileParser->FKind == afkWAV || AudioFileParser->FKind == afkBIN; }

uint8_t TKELB5::SetBusSpeed(TConnection* c, uint8_t mode) {
  if (!c) return resNoConnection;
  FBufferOut.Reset(6, 0);
  uint8_t* o = FBufferOut.Memory();
  o[0] = FFrameStart;
  o[1] = 6;
  o[2] = 0;
  o[3] = 0x40;
  o[4] = mode == 1 ? 2 : 0;
  o[5] = Sum8(o, 5);
  const uint8_t result = c->TxRx(&FBufferOut, &FBufferIn, 1, FBusSpeedTimeout, xtSend, FFrameStart);
  if (!HasAudioFile() && WaitWithProgress(3000, false) == resStopped) return resStopped;
  if (result != resSuccess) return result;
  c->FParameters.BaudRate = mode == 1 ? 38400 : 9600;
  const uint8_t rate = c->SetBaudRate();
  if (rate != resSuccess) return rate;
  return ReadIdentification() ? uint8_t(resSuccess) : UnlessStopped(resFailure);
}

uint8_t TKELB5::Connect() {
  if (FProductInfos.Count() > 0) {
    TProductInfo* first = FProductInfos.Items(0);
    if (first->Processors.Count() == 0) first->Processors.Add(std::make_unique<TProcessorInfo>());
    TProcessorInfo* cpu = first->Processors.GetProcessorInfo(0);
    cpu->Version2Major = 1;
    cpu->Version2Minor = 1;
    cpu->Version2Build = 5;
  }
  return TModule::Connect();
}

uint8_t TKELB5::PrepareUpdate() {
  if (FParts.Count() > 1) FParts.Delete(1);
  switch (FFileKind) {
    case 0:
    case 1:
      FParts.Insert(1, std::make_unique<TM29W160>(akFirmware));
      break;
    case 2:
    case 3: {
      FParts.Insert(1, std::make_unique<TM29W160>(akAudio));
      FParts.GetPart(0)->FStructureAddress = kVoiceStructureAddress;
      TPart* flash = FParts.GetPart(1);
      flash->FSelected = true;
      if (flash->Count() > 0) flash->GetArea(0)->Empty = 0;
      break;
    }
    default:
      break;
  }
  return TModule::PrepareUpdate();
}

void TKELB5::GetStageText(int32_t partIndex, int32_t stage, std::string& text) {
  TModule::GetStageText(partIndex, stage, text);
  GetProcessDescription(FProductCode, partIndex, static_cast<uint8_t>(stage), text, false);
  switch (AudioFileParser->FKind) {
    case afkWAV: text += " (Site ID)"; break;
    case afkBIN: text += " (All messages)"; break;
    default: text = "Updating KELB5 Firmware"; break;
  }
}

uint8_t TKELB5::Format(int32_t part, int32_t area, int32_t pass) {
  const uint8_t result = TModule::Format(part, area, pass);
  if (result != resSuccess) return result;
  const TPart* p = FParts.GetPart(part);
  if (FState.FPacketSize > 0)
    FState.FTotal = static_cast<int32_t>((int64_t(p->FStructure.FEndAddress) - p->FStructure.FStartAddress + 1) /
                                         FState.FPacketSize);
  return result;
}

uint8_t TKELB5::Initialize(int32_t part, int32_t area, int32_t pass) {
  const TConnectionRef c = Connection();
  if (Source() == kVoiceRoute) {
    if (HasAudioFile()) return resSuccess;
    return SetBusSpeed(c.get(), 1);
  }
  if (c) {
    uint32_t& rate = c->FParameters.ProgBaudRate;
    if (rate > 38400 || (rate == 0 && FState.FBaudIndex > 2)) rate = 38400;
  }
  return TModule::Initialize(part, area, pass);
}

uint8_t TKELB5::Programming(int32_t part, int32_t area, int32_t pass) {
  const uint8_t result = WaitWithProgress(1000, false);
  if (result != resSuccess) return result;
  return TModule::Programming(part, area, pass);
}

uint8_t TKELB5::ValidateProgramming(int32_t part, int32_t area, int32_t pass) {
  if (OnValidateProgramming) {
    TProductInfoList none;
    OnValidateProgramming(none, 0);
  }
  return TModule::ValidateProgramming(part, area, pass);
}

uint8_t TKELB5::ExitProgramming(int32_t part, int32_t area, int32_t pass) {
  const uint8_t result = TModule::ExitProgramming(part, area, pass);
  if (result != resSuccess) return result;
  if (Source() != kVoiceRoute || HasAudioFile()) return WaitWithProgress(8000, true);
  return WaitWithProgress(1000, false);
}

uint8_t TKELB5::FinishUpdate() {
  const uint8_t result = TModule::FinishUpdate();
  if (result == resSuccess && Source() == kVoiceRoute) return WaitWithProgress(15000, true);
  return result;
}

}  // namespace ostrel
