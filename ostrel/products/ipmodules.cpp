#include "ostrel/products/ipmodules.h"

#include <algorithm>

#include "ostrel/firmware/chips.h"
#include "ostrel/firmware/connection.h"
#include "ostrel/firmware/moduleframe.h"
#include "ostrel/firmware/producttext.h"
#include "ostrel/programming/boot22.h"
#include "ostrel/programming/createboot.h"
#include "platform/sysutils.h"

namespace ostrel {

namespace {

constexpr int32_t kWrapOffset = 16;
constexpr uint8_t kWrapCommand = 0xF5;
// The block index travels in two bytes.
constexpr int32_t kMaxBlocks = 0x10000;

}  // namespace

// ---- TIPModuleProduct ------------------------------------------------------

TIPModuleProduct::TIPModuleProduct() {
  FFamilyCode = 0xA9;
  FDescription = "Internet Module";
  FFamilyName = "TCP/IP";
  FCategory = 9;
  FCategoryName = "TCP/IP Modules";
  FProtocolId = 0;
  FProtocolVersion.SetValue(1, 0, 0);
  FRecordVersion.SetValue(1, 0, 0);
  FHostLogin = 0;
  FInfoFlag = 0;
  FSerialFormat = 1;
  FLoginOption = 1;
  FState.FFamilyCode = FFamilyCode;
  FState.FBootTagDisabled = 0;
}

bool TIPModuleProduct::SerialMedium() {
  const TConnectionRef connection = Connection();
  return !connection || connection->FParameters.Medium == mdSerial;
}

uint8_t TIPModuleProduct::TxRxRawRetry(int32_t tries) {
  const TConnectionRef connection = Connection();
  if (!connection) return resFailure;
  uint8_t result = resFailure;
  for (int32_t i = 0; i < tries; ++i) {
    if (StopRequested()) return resStopped;
    FBufferIn.Clear();
    result = connection->TxRxRaw(&FBufferOut, &FBufferIn);
    if (result == resSuccess || result == resStopped) break;
  }
  return result;
}

void TIPModuleProduct::BuildFrame(uint8_t command, int32_t length, bool withBlock, bool wrapped) {
  FOutOffset = wrapped ? kWrapOffset : 0;
  FBufferOut.Reset(FOutOffset + length, 0);
  uint8_t* o = FBufferOut.Memory();
  if (wrapped) {
    o[0] = 0xAA;
    o[1] = uint8_t(length);
    o[2] = uint8_t(length >> 8);
    o[3] = 0x03;
    o[4] = 0x00;
    o[5] = kWrapCommand;
    o[6] = 0x00;
    std::fill(o + 7, o + kWrapOffset, uint8_t(0xEE));
  }
  uint8_t* f = o + FOutOffset;
  f[0] = 0xA5;
  f[1] = uint8_t(length);
  f[2] = uint8_t(length >> 8);
  f[3] = command;
  if (withBlock && length >= 13) {
    if (FModuleBlocks.empty()) BuildModuleBlocks();
    if (!FModuleBlocks.empty()) CopyModuleBlock(f + 4, FModuleBlocks.front());
    if (FState.FBootTagDisabled == 0) f[11] = FIdentifyTag;
  }
}

void TIPModuleProduct::SealFrame() {
  const int32_t length = int32_t(FBufferOut.Size()) - FOutOffset;
  uint8_t* f = Inner();
  f[length - 1] = Sum8(f, length - 1);
}

int32_t TIPModuleProduct::ReplyStatus(int32_t minimumLength) {
  if (FBufferIn.Size() < FOutOffset + std::max(5, minimumLength)) return -1;
  const uint8_t* r = FBufferIn.Memory() + FOutOffset;
  if (r[0] != 0xA5) return -1;
  return r[4];
}

void TIPModuleProduct::BuildFormatFrame(int32_t part, bool) {
  BuildFrame(0x30, 15, true, FFrameOffset == kWrapOffset);
  uint8_t* f = Inner();
  f[12] = 0xB9;
  f[13] = FParts.GetPart(part)->FEncryptionID;
  SealFrame();
}

bool TIPModuleProduct::TakeFormatReply() {
  if (ReplyStatus(13) != 0) return false;
  const uint8_t* r = FBufferIn.Memory() + FOutOffset;
  FState.FPacketSize = (int32_t(r[6]) + 1) * 16;
  FState.FEraseTime = r[11];
  FState.FWriteTime = r[12];
  return true;
}

void TIPModuleProduct::ComputeTotal(int32_t part) {
  const TStructure& s = FParts.GetPart(part)->FStructure;
  const int64_t range = s.FEndAddress >= s.FStartAddress ? int64_t(s.FEndAddress) - s.FStartAddress + 1 : 0;
  const int64_t packet = FState.FPacketSize;
  FState.FTotal = packet > 0 ? int32_t(std::min<int64_t>((range + packet - 1) / packet, INT32_MAX)) : 0;
}

uint8_t TIPModuleProduct::FormatPass(int32_t part, bool rawPass, bool closeAfterWrapped, int32_t extraMs) {
  const bool wrapped = FFrameOffset == kWrapOffset;
  BuildFormatFrame(part, rawPass);
  const uint8_t result = TxRxRawRetry(2);
  const bool taken = result == resSuccess && TakeFormatReply();
  if (wrapped && closeAfterWrapped)
    if (const TConnectionRef connection = Connection()) connection->CloseMedium();
  if (result != resSuccess) return result;
  // No block size without a good reply.
  if (!taken) return resFailure;
  const uint8_t waited = WaitWithProgress(FState.FEraseTime * 1000 + extraMs, true);
  if (waited == resSuccess) ComputeTotal(part);
  return waited;
}

uint8_t TIPModuleProduct::TwoPassFormat(int32_t part, bool closeAfterWrapped, bool reconnectBeforeRaw,
                                        int32_t extraMs) {
  if (FFrameOffset == kWrapOffset) {
    const uint8_t first = FormatPass(part, false, closeAfterWrapped, extraMs);
    if (first == resStopped || StopRequested()) return resStopped;
    if (first != resSuccess)
      DebugOutput(platform::Format("%s.Format: the wrapped pass gave %d; the raw pass follows", ClassName(), first));
    if (reconnectBeforeRaw)
      if (const TConnectionRef connection = Connection()) connection->Reconnect();
    FFrameOffset = 0;
  }
  return FormatPass(part, true, false, extraMs);
}

uint8_t TIPModuleProduct::IdentifyFrame(bool wrapped) {
  FOutOffset = wrapped ? kWrapOffset : 0;
  FBufferOut.Reset(FOutOffset + TCommand72::Size, 0);
  uint8_t* o = FBufferOut.Memory();
  if (wrapped) {
    BuildFrame(0, TCommand72::Size, false, true);
    o = FBufferOut.Memory();
    std::fill(o + FOutOffset, o + FOutOffset + TCommand72::Size, uint8_t(0));
  }
  o[FOutOffset] = TCommand72::Command;
  o[FOutOffset + TCommand72::Size - 1] = TCommand72::Command;
  const uint8_t result = TxRxRawRetry(2);
  if (result != resSuccess) return result;
  if (FBufferIn.Size() < FOutOffset + TCommand72::Size) return resFailure;
  const uint8_t* r = FBufferIn.Memory() + FOutOffset;
  if (r[0] != TCommand72::Command || !VerifySum8(r, TCommand72::Size - 1)) return resFailure;
  std::copy_n(r, TCommand72::Size - 1, FCommand.Data());
  return resSuccess;
}

uint8_t TIPModuleProduct::Identify(bool& rawSerial) {
  rawSerial = false;
  const TConnectionRef connection = Connection();
  if (!connection) return resFailure;
  if (connection->FParameters.Medium != mdSerial) {
    BeforeConnect(*connection);
    const uint8_t result = connection->Connect();
    if (result != resSuccess && result != resRefusalFrame) return result;
    FFrameOffset = result == resSuccess ? kWrapOffset : 0;
    FRawSession = result == resSuccess ? 0 : 1;
    BeforeIdentify(*connection, FFrameOffset == kWrapOffset);
    return IdentifyFrame(FFrameOffset == kWrapOffset);
  }
  FFrameOffset = 0;
  FRawSession = 0;
  uint8_t result = connection->Connect();
  if (result == resSuccess) {
    result = FDetect->Detect();
    if (result == resSuccess) FCommand.Assign(FDetect->FCommand);
    return result;
  }
  if (result != resRefusalFrame) return result;
  rawSerial = true;
  result = IdentifyFrame(false);
  if (result == resSuccess) FCommand[8] = 0;
  return result;
}

uint8_t TIPModuleProduct::MakeBootProg(uint8_t major, uint8_t minor, uint8_t build) {
  FProgramming.reset();
  FProgramming = CreateBootProg(*this, major, minor, build);
  return FProgramming ? resSuccess : resFailure;
}

uint8_t TIPModuleProduct::ChooseProgramming(bool) {
  FBootVersion.Assign(ReportedBootVersion());
  const uint8_t result = MakeBootProg(FCommand[18], FCommand[19], FCommand[20]);
  if (result == resSuccess) FIdentifyTag = FCommand[26];
  return result;
}

uint8_t TIPModuleProduct::Connect() {
  bool rawSerial = false;
  uint8_t result = Identify(rawSerial);
  if (result == resSuccess) result = ChooseProgramming(rawSerial);
  SetFirstResult(result);
  return result;
}

uint8_t TIPModuleProduct::StartUpdate() {
  if (FProgramming) FProgramming->FCheckByte = FIdentifyTag;
  if (FFrameOffset == 0) return resSuccess;
  BuildFrame(0x21, 13, true, true);
  SealFrame();
  const uint8_t result = TxRxRawRetry(2);
  if (result != resSuccess) return result;
  return ReplyStatus() == 0 ? resSuccess : resFailure;
}

uint8_t TIPModuleProduct::EnterProgramming(int32_t part, int32_t area, int32_t pass) {
  if (SerialMedium()) return Prog().EnterProgramming(0, part, area, pass);
  return resSuccess;
}

uint8_t TIPModuleProduct::Format(int32_t part, int32_t area, int32_t pass) {
  if (OnFormat) OnFormat(FProductInfos, 0);
  if (StopRequested()) return resStopped;
  uint8_t result;
  if (SerialMedium()) {
    result = Prog().Format(0, part, area, pass);
    if (result == resSuccess) result = WaitWithProgress(6000, true);
  } else {
    result = TwoPassFormat(part, true, true, 0);
  }
  SetFirstResult(result);
  return result;
}

uint8_t TIPModuleProduct::ValidateFormat(int32_t part, int32_t area, int32_t pass) {
  if (SerialMedium()) return Prog().ValidateFormat(0, part, area, pass);
  if (FFrameOffset == kWrapOffset && ReconnectBeforeValidateFormat()) {
    if (const TConnectionRef connection = Connection()) connection->Reconnect();
  }
  BuildFrame(0x36, 13, true, false);
  SealFrame();
  const uint8_t result = TxRxRawRetry(2);
  if (result != resSuccess) return result;
  return ReplyStatus() == 0 ? resSuccess : resFailure;
}

uint8_t TIPModuleProduct::Initialize(int32_t part, int32_t area, int32_t pass) {
  if (!SerialMedium()) return resSuccess;
  uint8_t result = Prog().Initialize(0, part, area, pass);
  if (result == resSuccess) result = WaitWithProgress(1000, false);
  return result;
}

uint8_t TIPModuleProduct::Programming(int32_t part, int32_t area, int32_t pass) {
  if (OnInitialize) OnInitialize(FState.FTotal);
  if (StopRequested()) return resStopped;
  if (SerialMedium()) return Prog().Programming(0, part, area, pass);
  const TConnectionRef connection = Connection();
  if (!connection) return resFailure;
  TProgrammingState& s = FState;
  if (s.FPacketSize <= 0 || s.FPacketSize > 0xFFFF - 7 || s.FTotal > kMaxBlocks) return resFailure;
  TArea* image = FParts.GetPart(part)->GetArea(area);
  // Every byte of the image goes out: data past the blocks is never dropped.
  if (image->Size > int64_t(s.FTotal) * s.FPacketSize) return resImageTail;
  const uint8_t command = FProductInfos.Count() > 0 && FProductInfos.Items(0)->Source == 1 ? 0x31 : 0x11;
  s.FCurrent = 0;
  s.FPacketIndex = 0;
  FCrc16 = 0xFFFF;
  uint8_t result = resSuccess;
  while (s.FCurrent < s.FTotal && result == resSuccess) {
    if (StopRequested()) return resStopped;
    BuildFrame(command, s.FPacketSize + 7, false, FFrameOffset == kWrapOffset);
    uint8_t* f = Inner();
    f[4] = uint8_t(s.FPacketIndex);
    f[5] = uint8_t(s.FPacketIndex >> 8);
    const int64_t base = int64_t(s.FPacketIndex) * s.FPacketSize;
    for (int32_t k = 0; k < s.FPacketSize; ++k) {
      const int64_t at = base + k;
      // The last block is padded as erased flash.
      f[6 + k] = at < image->Size ? image->GetMemory(int32_t(at)) : uint8_t(0xFF);
    }
    SealFrame();
    UpdateCrc16(f[s.FPacketSize + 6]);
    FBufferIn.Clear();
    result = connection->TxRxRaw(&FBufferOut, &FBufferIn);
    if (result == resSuccess && ReplyStatus() != 0) result = resFailure;
    if (result != resSuccess) break;
    ++s.FCurrent;
    ++s.FPacketIndex;
    if (OnProgramming) OnProgramming(s.FCurrent);
  }
  return StopRequested() ? uint8_t(resStopped) : result;
}

uint8_t TIPModuleProduct::ValidateProgramming(int32_t part, int32_t area, int32_t pass) {
  if (OnValidateProgramming) OnValidateProgramming(FProductInfos, 0);
  if (StopRequested()) return resStopped;
  if (SerialMedium()) return Prog().ValidateProgramming(0, part, area, pass);
  const TConnectionRef connection = Connection();
  if (!connection) return resFailure;
  BuildFrame(0x32, 15, true, false);
  uint8_t* f = Inner();
  f[12] = uint8_t(FCrc16);
  f[13] = uint8_t(FCrc16 >> 8);
  SealFrame();
  FBufferIn.Clear();
  const uint8_t result = connection->TxRxRaw(&FBufferOut, &FBufferIn);
  if (result != resSuccess) return result;
  return ReplyStatus() == 0 ? resSuccess : resFailure;
}

uint8_t TIPModuleProduct::ExitProgramming(int32_t part, int32_t area, int32_t pass) {
  if (SerialMedium()) return Prog().ExitProgramming(0, part, area, pass);
  const TConnectionRef connection = Connection();
  if (!connection) return resFailure;
  BuildFrame(0x33, 5, false, false);
  SealFrame();
  return connection->SendRaw(&FBufferOut);
}

uint8_t TIPModuleProduct::FinishUpdate() {
  if (!FProgramming) return resFailure;
  uint8_t result = FProgramming->Finish();
  if (result == resSuccess) result = WaitWithProgress(FinishWaitMs(), true);
  return result;
}

uint8_t TIPModuleProduct::Disconnect() {
  if (const TConnectionRef connection = Connection()) connection->CloseMedium();
  return resSuccess;
}

// ---- The two modules -------------------------------------------------------

TNK374::TNK374() {
  FProductCode = 108;
  FName = "NK374";
  FState.FProductCode = FProductCode;
  auto chip = std::make_unique<TSTM32F417>();
  chip->FStructureAddress = 0x0807FFE0;
  FParts.Insert(0, std::move(chip));
}

void TNK374::BuildFormatFrame(int32_t part, bool rawPass) {
  BuildFrame(0x30, 17, true, FFrameOffset == 16);
  uint8_t* f = Inner();
  const uint8_t encryption = FParts.GetPart(part)->FEncryptionID;
  f[12] = 0xB9;
  f[13] = rawPass ? encryption : 0;
  f[14] = rawPass ? 0 : 10;
  f[15] = encryption;
  SealFrame();
}

TNK730::TNK730() {
  FProductCode = 28;
  FName = "NK730";
  FState.FProductCode = FProductCode;
  auto chip = std::make_unique<TM3062LFGPGP>();
  chip->FStructureAddress = 0x000F7FE0;
  FParts.Insert(0, std::move(chip));
}

}  // namespace ostrel
