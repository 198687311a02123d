#include "ostrel/products/panels.h"

#include <cstdint>
#include <memory>
#include <string>

#include "ostrel/firmware/chips.h"
#include "ostrel/firmware/com.h"
#include "ostrel/firmware/connection.h"
#include "ostrel/firmware/producttext.h"
#include "ostrel/firmware/serialconnection.h"
#include "ostrel/programming/createboot.h"
#include "ostrel/programming/defaultprog.h"
#include "platform/exception.h"

namespace ostrel {

// ---- Frames ----------------------------------------------------------------

namespace panelframes {

const std::vector<uint8_t>& MainProcessor() {
  static const std::vector<uint8_t> frame{0xA5, 0x07, 0x00, 0x12, 0x00, 0x00, 0xBE};
  return frame;
}

const std::vector<uint8_t>& RfProcessor() {
  static const std::vector<uint8_t> frame{0xA5, 0x07, 0x00, 0xF2, 0x00, 0x00, 0x9E};
  return frame;
}

const std::vector<uint8_t>& Short() {
  static const std::vector<uint8_t> frame{0xA5, 0x05, 0x00, 0x00, 0xAA};
  return frame;
}

const std::vector<uint8_t>& Frame50() {
  static const std::vector<uint8_t> frame = [] {
    std::vector<uint8_t> f(37, 0);
    f[0] = 0x50;
    f[2] = 0x80;
    f[36] = 0xD0;
    return f;
  }();
  return frame;
}

}  // namespace panelframes

namespace {

bool IsSerialLink(const TConnectionRef& connection) {
  return !connection || connection->FConnectionType == ctSerial;
}

}  // namespace

bool JoinProcessorAreas(TPart& part) {
  if (part.Count() < 2) return false;
  auto* first = dynamic_cast<TAreaFirmware*>(part.GetArea(0));
  auto* second = dynamic_cast<TAreaFirmware*>(part.GetArea(1));
  if (!first || !second) return false;
  const int64_t size = first->Image.Size() + second->Image.Size();
  const uint64_t end = uint64_t(part.FStructure.FStartAddress) + uint64_t(size) - 1;
  if (size <= 0 || size > INT32_MAX || end > UINT32_MAX) return false;
  first->Image.Seek(0, platform::TSeekOrigin::soEnd);
  second->Image.Seek(0, platform::TSeekOrigin::soBeginning);
  first->Image.CopyFrom(second->Image, second->Image.Size());
  first->Size = int32_t(size);
  part.FStructure.FEndAddress = uint32_t(end);
  part.Delete(1);
  return true;
}

// ---- TPanel ----------------------------------------------------------------

TPanel::TPanel() { FIsPanel = 1; }

void TPanel::SetFirstResult(uint8_t result) {
  if (FProductInfos.Count() > 0) FProductInfos.Items(0)->Result = result;
}

TProgramming& TPanel::Prog() {
  if (!FProgramming) throw platform::Exception("No programming object");
  return *FProgramming;
}

uint8_t TPanel::SendPassThrough(const TConnectionRef& connection, bool useAddress, uint8_t address) {
  if (!connection) return resNoConnection;
  // The connection sends the manager's copy; this product's bytes go there first.
  connection->WithManager([this](TConnectionManager& manager) { manager.FPassThroughBytes = FPassThroughBytes; });
  return connection->PassThroughFrame(useAddress, address);
}

uint8_t TPanel::SendPassThrough(const TConnectionRef& connection, const std::vector<uint8_t>& bytes) {
  FPassThroughBytes = bytes;
  return SendPassThrough(connection, true, 8);
}

void TPanel::SetIdentity(uint8_t productCode, const char* name, const char* description, uint8_t familyCode,
                         const char* familyName, uint8_t category, const char* categoryName) {
  FProductCode = productCode;
  FName = name;
  FDescription = description;
  FFamilyCode = familyCode;
  FFamilyName = familyName;
  FCategory = category;
  FCategoryName = categoryName;
  MirrorIdentity();
}

TPanelPassThrough::TPanelPassThrough() { FIsPassThrough = 1; }

// ---- TTQ7310 ---------------------------------------------------------------

TTQ7310::TTQ7310() {
  SetIdentity(0x24, "TQ7310", "TARRANT 32-Zone Wireless Transceiver Control Panel", 0xA5, "TARRANT", 1,
              "Control Panels");
  FProtocolId = 0;
  FProtocolVersion.SetValue(1, 0, 0);
  FRecordVersion.SetValue(1, 0, 0);
  FParts.Insert(0, std::make_unique<THD64F36109>());
  FParts.Insert(1, std::make_unique<TR5F21142>());
  FParts.Insert(2, std::make_unique<T24LC64>());
  FHostLogin = 1;
  FLoginKind = 1;
  FInfoFlag = 0;
  FSerialFormat = 1;
  FConnectKind = 1;
  FState.FBootTagDisabled = 1;
  FPassThroughBytes = panelframes::MainProcessor();
  MirrorIdentity();
}

uint8_t TTQ7310::IdentifyBoot() {
  uint8_t result = FDetect->Detect();
  if (result != resSuccess) return result;
  FProgramming.reset();
  FProgramming = CreateBootProg(*this, 2, 6, 1);
  const TCommand72& answer = FDetect->FCommand;
  FBootVersion.SetValue(answer[18], answer[19], answer[20]);
  if (answer[8] != 0)
    FAppVersion.SetValue(answer[9], answer[10], answer[11]);
  else
    FAppVersion.Clear();
  FBootTag = answer[26];
  return FProgramming ? resSuccess : resFailure;
}

uint8_t TTQ7310::IdentifyRf(TProductInfo& info) {
  const TConnectionRef connection = Connection();
  if (!connection) return resNoConnection;
  FBufferOut.Reset(TCommand72::Size, 0);
  FBufferOut.Memory()[0] = 0x72;
  FBufferOut.Memory()[1] = 1;
  FBufferOut.Memory()[36] = 0x73;
  FBufferIn.Reset(TCommand72::Size, 0);
  const uint8_t result = connection->TxRx(&FBufferOut, &FBufferIn, 2, 2000, xtFixed, 0x72);
  if (result == resSuccess && FBufferIn.Size() >= TCommand72::Size) {
    const uint8_t* r = FBufferIn.Memory();
    TProcessorInfo* rf = info.Processors.GetProcessorInfo(1);
    rf->VersionMajor = r[9];
    rf->VersionMinor = r[10];
    rf->VersionBuild = r[11];
    FExtraVersion.SetValue(r[9], r[10], r[11]);
  }
  return result;
}

uint8_t TTQ7310::FillProductInfo(TCommand72& record, TProductInfo& info) {
  if (info.Processors.Count() == 0) info.Processors.Add(std::make_unique<TProcessorInfo>());
  info.Processors.GetProcessorInfo(0)->Name = "Main";
  auto rf = std::make_unique<TProcessorInfo>();
  rf->Name = "RF";
  info.Processors.Add(std::move(rf));
  uint8_t result = resSuccess;
  if (record[8] != 0) {
    FBootVersion.SetValue(record[18], record[19], record[20]);
    FAppVersion.SetValue(record[9], record[10], record[11]);
    result = IdentifyRf(info);
  } else {
    TProcessorInfo* second = info.Processors.GetProcessorInfo(1);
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
  return result;
}

uint8_t TTQ7310::Connect() {
  uint8_t result = resNoConnection;
  if (const TConnectionRef connection = Connection()) result = connection->Connect();
  if (result == resSuccess) result = IdentifyBoot();
  SetFirstResult(result);
  return result;
}

uint8_t TTQ7310::StartUpdate() {
  uint8_t result = Prog().Prepare();
  if (result == resSuccess && !FAppVersion.IsEqualValue(0, 0, 0) && FHasDefaults) {
    TDefaultProg defaults(*this);
    result = defaults.WriteVersion(DefaultVersionPart(), 0);
  }
  FFormatCount = 0;
  return result;
}

void TTQ7310::GetStageText(int32_t partIndex, int32_t stage, std::string& text) {
  TProduct::GetStageText(partIndex, stage, text);
  if (FProtocolId == 0 || FProtocolId == 1)
    GetProcessDescription(36, partIndex, uint8_t(stage), text, FProtocolId == 1);
}

std::vector<uint8_t> TTQ7310::EnterFrame(int32_t part) const {
  const bool skip = FState.FSkipSteps != 0;
  if (FProtocolId != 0) {
    if (part == 0) return panelframes::MainProcessor();
    if (part == 1 || part == 2) return panelframes::Short();
  } else {
    if (part == 0) return panelframes::MainProcessor();
    if (part == 1) return panelframes::RfProcessor();
  }
  if (skip) return {};
  return panelframes::Frame50();
}

uint8_t TTQ7310::EnterProgramming(int32_t part, int32_t area, int32_t pass) {
  const TConnectionRef connection = Connection();
  if (!IsSerialLink(connection)) {
    const std::vector<uint8_t> frame = EnterFrame(part);
    if (!frame.empty()) {
      const uint8_t sent = SendPassThrough(connection, frame);
      if (sent != resSuccess) return sent;
    }
  }
  return Prog().EnterProgramming(0, part, area, pass);
}

uint8_t TTQ7310::ValidateEnterProgramming(int32_t part, int32_t area, int32_t pass) {
  if (FState.FSkipSteps) return resSuccess;
  return Prog().ValidateEnterProgramming(0, part, area, pass);
}

uint8_t TTQ7310::FormatAs(int32_t part, int32_t forwardPart, int32_t area, int32_t pass) {
  if (FState.FSkipSteps) return resSuccess;
  if (OnFormat) OnFormat(FProductInfos, 0);
  if (OnFormatPart) OnFormatPart(FPartCount, FFormatCount);
  ++FFormatCount;
  // The host may have asked for the stop while it handled the callbacks.
  if (StopRequested()) return resStopped;
  uint8_t result = Prog().Format(0, forwardPart, area, pass);
  if (result == resSuccess) {
    const bool oldBoot = FBootVersion.IsLessOrEqualValue(1, 1, 0);
    if (ApplicationFlag() != 1) {
      if (oldBoot) FState.FEraseTime = 1;
      result = WaitWithProgress(FState.FEraseTime * 1000, false);
    } else if (FParts.GetPart(part)->GetArea(area)->Kind != akDefault) {
      if (oldBoot) FState.FEraseTime = 4;
      result = WaitWithProgress(FState.FEraseTime * 1000, false);
    }
  }
  SetFirstResult(result);
  return result;
}

uint8_t TTQ7310::Format(int32_t part, int32_t area, int32_t pass) { return FormatAs(part, part, area, pass); }

uint8_t TTQ7310::ValidateFormat(int32_t part, int32_t area, int32_t pass) {
  if (FState.FSkipSteps) return resSuccess;
  uint8_t result = resSuccess;
  const TConnectionRef connection = Connection();
  if (connection && connection->FParameters.Medium != mdSerial) {
    connection->FParameters.BaudRate = 9600;
    connection->FBaudOverride = 0;
    result = connection->SetBaudRate();
    connection->FBaudOverride = 1;
  }
  if (result != resSuccess) return result;
  return Prog().ValidateFormat(0, part, area, pass);
}

uint8_t TTQ7310::Initialize(int32_t part, int32_t area, int32_t pass) {
  if (FState.FSkipSteps) return resSuccess;
  if (OnInitialize) OnInitialize(FState.FTotal);
  const uint8_t result = Prog().Initialize(0, part, area, pass);
  const TConnectionRef connection = Connection();
  const int32_t index = FState.FBaudIndex;
  const bool at57600 = index >= 0 && index < int32_t(kBaudTable.size()) && kBaudTable[size_t(index)] == 57600;
  if (connection && connection->FConnectionType == ctIP && at57600 && FProtocolId != 0 &&
      part < BaudOverrideParts())
    connection->FBaudOverride = 1;
  return result;
}

uint8_t TTQ7310::Programming(int32_t part, int32_t area, int32_t pass) {
  if (FState.FSkipSteps) return resSuccess;
  return Prog().Programming(0, part, area, pass);
}

uint8_t TTQ7310::ValidateProgramming(int32_t part, int32_t area, int32_t pass) {
  if (FState.FSkipSteps) return resSuccess;
  return Prog().ValidateProgramming(0, part, area, pass);
}

uint8_t TTQ7310::ExitProgramming(int32_t part, int32_t area, int32_t pass) {
  if (FState.FSkipSteps) return resSuccess;
  uint8_t result = Prog().ExitProgramming(0, part, area, pass);
  if (result != resSuccess) return result;
  const TConnectionRef connection = Connection();
  if (!IsSerialLink(connection)) SendPassThrough(connection, false, 0);
  result = WaitWithProgress(20000, true);
  if (result == resSuccess && FProtocolId != 0 && part < 2) result = IdentifyBoot();
  if (FParts.GetPart(part)->GetArea(area)->Kind == akDefault) FState.FSkipSteps = 1;
  return result;
}

uint8_t TTQ7310::FinishUpdate() { return Prog().Finish(); }

uint8_t TTQ7310::Disconnect() {
  if (const TConnectionRef connection = Connection()) connection->Disconnect();
  return resSuccess;
}

void TTQ7310::AddProcessorPart(int32_t index, const char* suffix, bool asPartZero) {
  auto part = std::make_unique<THD64F36109>();
  part->FDescription = part->FDescription.str() + suffix;
  FParts.Insert(index, std::move(part));
  // The bootloader addresses the application parts as part 0.
  if (asPartZero) FParts.GetPart(index)->FIndex = 0;
}

uint8_t TTQ7310::CreatePartList() {
  if (FProtocolId == 0) return resSuccess;
  FParts.Clear();
  AddProcessorPart(0, " (BootUpdate)", false);
  AddProcessorPart(1, " (RF Application)", true);
  AddProcessorPart(2, " (Application)", true);
  FParts.Insert(3, std::make_unique<T24LC64>());
  return resSuccess;
}

// ---- Leaves of TTQ7310 -----------------------------------------------------

TTQ7310_96K::TTQ7310_96K() {
  FProductCode = 0x12;
  FName = "TQ7310";
  FDescription = "Tarrant Wireless Control Panel";
  MirrorIdentity();
}

TTQ7362::TTQ7362() {
  FProductCode = 0x26;
  FName = "TQ7362";
  MirrorIdentity();
}

TTQ7362B::TTQ7362B() {
  FProductCode = 0x83;
  FName = "TQ7362";
  FParts.Delete(1);
  auto rf = std::make_unique<TR5F211A4SP>();
  rf->FStructureAddress = 0x1C10;
  FParts.Insert(1, std::move(rf));
  MirrorIdentity();
}

// ---- TLW9142 ---------------------------------------------------------------

TLW9142::TLW9142() {
  FProductCode = 0x1E;
  FName = "LW9142";
  FDescription = "Expandable to 32-Zone Control Panels";
  FFamilyCode = 0xA4;
  FFamilyName = "LUMORA";
  FParts.Clear();
  FParts.Insert(0, std::make_unique<THD64F36109>());
  FParts.Insert(1, std::make_unique<T24LC64>());
  MirrorIdentity();
}

uint8_t TLW9142::FillProductInfo(TCommand72&, TProductInfo&) { return resSuccess; }

uint8_t TLW9142::Connect() {
  const uint8_t result = TTQ7310::Connect();
  if (result == resSuccess) {
    TVersionList& reported = FContext->ReportedVersions;
    reported.Clear();
    reported.Add(std::make_unique<TVersion>(FBootVersion));
    reported.Add(std::make_unique<TVersion>(FAppVersion));
  }
  return result;
}

uint8_t TLW9142::Format(int32_t part, int32_t area, int32_t pass) {
  int32_t forward = part;
  if (FBootVersion.IsLessValue(2, 6, 0) && FProtocolId != 2) forward = FParts.GetPart(part)->FIndex;
  return FormatAs(part, forward, area, pass);
}

uint8_t TLW9142::CreatePartList() {
  switch (FProtocolId) {
    case 0: return resSuccess;
    case 2:
      FParts.Clear();
      AddProcessorPart(0, " (BootDowngrade)", false);
      AddProcessorPart(1, " (BootUpgrade)", true);
      AddProcessorPart(2, " (Application)", true);
      FParts.Insert(3, std::make_unique<T24LC64>());
      {
        auto filter = std::make_unique<T24LC512>();
        filter->FDescription = filter->FDescription.str() + " (Serial Number Filter List)";
        FParts.Insert(4, std::move(filter));
      }
      return resSuccess;
    case 3:
      if (FSerialFilter) {
        // The file matched the product by its new identification (an entry
        // after the first): the old application goes, else the new one.
        FProtocolId = 1;
        MirrorIdentity();
        const int32_t drop = FProductIds.MatchIndex > 0 ? 1 : 2;
        if (drop < FParts.Count()) FParts.Delete(drop);
        return resSuccess;
      }
      FParts.Clear();
      AddProcessorPart(0, " (BootUpdate Old PID)", false);
      AddProcessorPart(1, " (Application Old PID)", true);
      AddProcessorPart(2, " (Application New PID)", true);
      FParts.Insert(3, std::make_unique<T24LC64>());
      return resSuccess;
    default:
      FParts.Clear();
      AddProcessorPart(0, " (BootUpdate)", false);
      AddProcessorPart(1, " (Application)", true);
      FParts.Insert(2, std::make_unique<T24LC64>());
      return resSuccess;
  }
}

void TLW9142::MakeEncrypted() {
  FProtocolId = 0xFF;
  TLW9142::CreatePartList();
  FParts.GetPart(1)->FStructureAddress = 0x1C10;
  MirrorIdentity();
}

TLW3817::TLW3817() {
  FProductCode = 0x1F;
  FName = "LW3817";
  FDescription = "Expandable to 32-Zone Control Panels";
  MirrorIdentity();
}

TLW5239::TLW5239() {
  FProductCode = 0x20;
  FName = "LW5239";
  FDescription = "Expandable to 32-Zone Control Panels";
  MirrorIdentity();
}

TLW9142Encrypt1C10::TLW9142Encrypt1C10() { MakeEncrypted(); }
TLW3817Encrypt1C10::TLW3817Encrypt1C10() { MakeEncrypted(); }
TLW5239Encrypt1C10::TLW5239Encrypt1C10() { MakeEncrypted(); }

TLW9142Encrypted::TLW9142Encrypted() {
  FProductCode = 0x50;
  MirrorIdentity();
}
TLW3817Encrypted::TLW3817Encrypted() {
  FProductCode = 0x51;
  MirrorIdentity();
}
TLW5239Encrypted::TLW5239Encrypted() {
  FProductCode = 0x52;
  MirrorIdentity();
}

// ---- The unified hybrid panels ---------------------------------------------

TUnifiedPanelLW::TUnifiedPanelLW() {
  FFamilyCode = 0xB4;
  FFamilyName = "UNIFIED HYBRID PANEL";
  FCategory = 1;
  FCategoryName = "Control Panels";
  FParts.Delete(0);
  FParts.Insert(0, std::make_unique<TSTM32F401>());
  FHostLogin = 0;
  FState.FBootTagDisabled = 0;
  MirrorIdentity();
}

TVersion TUnifiedPanelLW::EffectiveBootVersion(uint8_t major, uint8_t minor, uint8_t build) {
  TVersion version(major, minor, build);
  if (version.IsInRangeValue(1, 0, 0, 1, 16, 0)) version.SetValue(2, 5, 0);
  return version;
}

uint8_t TUnifiedPanelLW::Connect() {
  uint8_t result = resNoConnection;
  if (const TConnectionRef connection = Connection()) {
    if (FClearConnectOption)
      if (auto* cn = dynamic_cast<TConnectionCNBase*>(connection.get())) cn->FConnectOption = 0;
    result = connection->Connect();
  }
  if (result == resSuccess) result = FDetect->Detect();
  if (result == resSuccess) {
    FProgramming.reset();
    const TCommand72& answer = FDetect->FCommand;
    FBootVersion.Assign(EffectiveBootVersion(answer[18], answer[19], answer[20]));
    FProgramming = CreateBootProgByVersion(*this, FBootVersion);
    if (answer[8] != 0)
      FAppVersion.SetValue(answer[9], answer[10], answer[11]);
    else
      FAppVersion.Clear();
    result = FProgramming ? resSuccess : resFailure;
  }
  SetFirstResult(result);
  return result;
}

TUP_LW_Basic::TUP_LW_Basic() {
  SetIdentity(0x76, "Unified Panel Lumora Basic", "Unified Panel Lumora Basic", 0xB4, "UNIFIED HYBRID PANEL", 1,
              "Control Panels");
}

TUP_LW_Advanced::TUP_LW_Advanced() {
  SetIdentity(0x77, "Unified Panel LW Advanced", "Unified Panel LW Advanced", 0xB4, "UNIFIED HYBRID PANEL", 1,
              "Control Panels");
  FAskLogin = 0;
  FClearConnectOption = true;
  static const char* const kFiles[] = {"1-cms_rw.bin",   "2-prog_rw.bin", "3-prog_ro.bin",  "4-ram_str.bin",
                                       "5-txt_lbl.bin",  "6-fact_def.bin", "7-gen_wave.bin", "8-cus_wave.bin",
                                       "9-rec_tbl.bin",  "10-fprog_rw.bin"};
  int32_t index = 2;
  for (const char* file : kFiles) {
    auto part = std::make_unique<TFlashRFS1>();
    part->Clear();
    auto area = std::make_unique<TAreaRFS>();
    area->Name = file;
    part->Add(std::move(area));
    FParts.Insert(index++, std::move(part));
  }
}

uint8_t TUP_LW_Advanced::ValidateFormat(int32_t part, int32_t area, int32_t pass) {
  if (const TConnectionRef connection = Connection()) connection->SetBaudRate();
  return Prog().ValidateFormat(0, part, area, pass);
}

}  // namespace ostrel
