#include "ostrel/programming/fpgaprog.h"

#include <algorithm>

#include "ostrel/firmware/area.h"
#include "ostrel/firmware/com.h"
#include "ostrel/firmware/producttext.h"
#include "ostrel/programming/boot22.h"

namespace ostrel {

TFPGAProg::TFPGAProg(TProgrammingProduct& product) : TLoaderProg(product) { FKind = prkFPGA; }

uint8_t TFPGAProg::StatusToResult(uint8_t status) {
  switch (status) {
    case 0: return resSuccess;
    case 3: return 111;
    case 10: return 108;
    case 11: return 109;
    case 12: return 110;
    case 13: return 112;
    case 14: return 113;
    case 15: return 114;
    default: return resFPGAStatus;
  }
}

TSTPType* TFPGAProg::Program(int32_t part, int32_t area) {
  TPartList& parts = FProduct->Parts();
  if (part < 0 || part >= parts.Count()) return nullptr;
  TPart* p = parts.GetPart(part);
  if (area < 0 || area >= p->Count()) return nullptr;
  auto* fpga = dynamic_cast<TAreaFPGA*>(p->GetArea(area));
  return fpga ? &fpga->Program : nullptr;
}

bool TFPGAProg::ReplyTaken(int64_t size) {
  TComBuffer& in = FProduct->BufferIn();
  return in.Size() >= size && In(0) == 0xA5 && In(3) == kReplyCode;
}

bool TFPGAProg::OnNetwork(TConnection* c) { return c && c->FConnectionType == ctNetwork; }

bool TFPGAProg::PanelRoute(TConnection* c) { return OnNetwork(c) && FromModuleList(); }

void TFPGAProg::TimeoutCommand(TConnection* c, uint16_t value) {
  if (OnNetwork(c)) FProduct->SendTimeoutCommand(value);
}

uint8_t TFPGAProg::SendNoReply(TConnection* c) {
  HandOver(c, true);
  return c->TxRx(&FProduct->BufferOut(), nullptr, 2, 2000, xtSend, 0);
}

uint8_t TFPGAProg::DeliverBlock(TConnection* c, int32_t panelWait, int32_t part, bool validate) {
  if (PanelRoute(c)) {
    uint8_t result = SendNoReply(c);
    if (result == resSuccess) result = FProduct->WaitWithProgress(panelWait, false);
    if (result == resSuccess && validate) result = ValidateParts(part);
    return result;
  }
  FProduct->BufferIn().Reset(6, 0);
  const uint8_t result = c->TxRx(&FProduct->BufferOut(), &FProduct->BufferIn(), 2, 1000, xtA5Variable1, kReplyCode);
  if (result != resSuccess) return result;
  if (!ReplyTaken(6)) return resTimeout;
  return StatusToResult(In(4));
}

uint8_t TFPGAProg::SendWholeBlock(TConnection* c, uint8_t command, TByteStream& block, int32_t wait,
                                  int32_t part) {
  TimeoutCommand(c, static_cast<uint16_t>(FProduct->State().FWriteTime));
  const int64_t n = block.Size();
  if (n < 0 || n > 0xFFFF - 5) {
    DebugOutput("TFPGAProg: block too large for one frame");
    return resFailure;
  }
  StartFrame(static_cast<int32_t>(n + 5), FStartByte, {command});
  if (n > 0) std::copy(block.Memory(), block.Memory() + n, FProduct->BufferOut().Memory() + 4);
  PutSum();
  return DeliverBlock(c, wait, part, true);
}

uint8_t TFPGAProg::ValidateEnterProgramming(int32_t, int32_t, int32_t, int32_t) {
  TProductInfoList& infos = FProduct->ProductInfos();
  for (int32_t i = 0; i < infos.Count(); ++i) {
    TProductInfo* info = infos.Items(i);
    info->Result = info->Selected ? resSuccess : 0;
  }
  if (!FProduct->State().FModuleBlocksReady) FProduct->BuildModuleBlocks();
  return resSuccess;
}

uint8_t TFPGAProg::Format(int32_t info, int32_t part, int32_t area, int32_t) {
  const TConnectionRef c = FProduct->Connection();
  if (!c) return resNoConnection;
  TSTPType* program = Program(part, area);
  if (!program) return resFailure;
  TimeoutCommand(c.get(), 0);
  TProgrammingState& s = FProduct->State();
  TProductInfoList& infos = FProduct->ProductInfos();
  if (info < 0 || info >= infos.Count()) return resFailure;
  FProduct->BufferIn().Reset(18, 0);
  StartFrame(20, FStartByte, {0x60});
  uint8_t* o = FProduct->BufferOut().Memory();
  o[12] = 0xB9;
  o[13] = static_cast<uint8_t>(part);
  o[14] = FromModuleList() ? 1 : 0;
  for (int32_t k = 0; k < 4; ++k) o[15 + k] = static_cast<uint8_t>(program->FIdCode >> (8 * k));
  FProduct->SetModuleAccess(true);
  const uint8_t result = IdentifyExchange(c.get(), info, kReplyCode, 1000, xtA5Variable1);
  FProduct->SetModuleAccess(false);
  if (result != resSuccess) return PanelRoute(c.get()) ? uint8_t(resModuleLink) : result;
  if (!ReplyTaken(18) || In(4) != 0) return resModuleLink;
  if (In(5) > s.FBaudIndex) s.FBaudIndex = In(5);
  s.FPacketSize = (In(6) + 1) * 16;
  FBsrWait = In(11) * 10;
  s.FEraseTime = In(13);
  s.FWriteTime = In(14) * 10;
  FVerifyWait = In(15) * 10;
  FLockWait = In(16) * 10;
  const int32_t size = static_cast<int32_t>(program->FDataStream.Size());
  s.FTotal = size / s.FPacketSize;
  FLastPacketSize = size % s.FPacketSize;
  if (FLastPacketSize != 0) ++s.FTotal;
  infos.Items(info)->ReplyByte = In(10);
  return resSuccess;
}

uint8_t TFPGAProg::Initialize(int32_t, int32_t part, int32_t area, int32_t) {
  const TConnectionRef c = FProduct->Connection();
  if (!c) return resNoConnection;
  TProgrammingState& s = FProduct->State();
  TProductInfoList& infos = FProduct->ProductInfos();
  uint8_t result = resSuccess;
  if (infos.Count() == 0 || infos.Items(0)->Source != 2) {
    StartFrame(6, FStartByte, {0x40, static_cast<uint8_t>(s.FBaudIndex)});
    PutSum();
    result = SendNoReply(c.get());
    if (result == resSuccess) result = FProduct->WaitWithProgress(1000, false);
    if (result == resSuccess) result = SetLineToBaudIndex(c.get());
    if (result == resSuccess && OnNetwork(c.get())) {
      StartFrame(6, 0xEC, {0x02, static_cast<uint8_t>(s.FBaudIndex)});
      PutSum();
      result = SendNoReply(c.get());
      if (result == resSuccess) result = FProduct->WaitWithProgress(1000, false);
    }
  }
  if (result != resSuccess) return result;
  result = SendBsrPattern(c.get(), part, area);
  if (result == resSuccess) result = Erase(c.get(), part);
  return result;
}

uint8_t TFPGAProg::SendBsrPattern(TConnection* c, int32_t part, int32_t area) {
  TSTPType* program = Program(part, area);
  if (!program) return resFailure;
  return SendWholeBlock(c, 0x61, program->FBsrPattern, FBsrWait, part);
}

uint8_t TFPGAProg::SendRLock(TConnection* c, int32_t part, int32_t area) {
  TSTPType* program = Program(part, area);
  if (!program) return resFailure;
  return SendWholeBlock(c, 0x67, program->FRLock, FLockWait, part);
}

uint8_t TFPGAProg::Erase(TConnection* c, int32_t part) {
  TProgrammingState& s = FProduct->State();
  TimeoutCommand(c, static_cast<uint16_t>(s.FWriteTime));
  StartFrame(5, FStartByte, {0x63});
  PutSum();
  uint8_t result = SendNoReply(c);
  if (result == resSuccess) result = FProduct->WaitWithProgress(s.FEraseTime * 1000 + 3000, true);
  if (result == resSuccess) result = ValidateParts(part);
  return result;
}

uint8_t TFPGAProg::SendDataStream(TConnection* c, uint8_t command, int32_t wait, int32_t part, int32_t area) {
  TSTPType* program = Program(part, area);
  if (!program) return resFailure;
  TProgrammingState& s = FProduct->State();
  TimeoutCommand(c, static_cast<uint16_t>(s.FWriteTime));
  if (s.FPacketSize <= 0 || s.FPacketSize > 0xFFFF - 7) return resFailure;
  TByteStream& data = program->FDataStream;
  s.FCurrent = 0;
  s.FPacketIndex = 0;
  uint8_t result = resSuccess;
  while (s.FCurrent < s.FTotal && result == resSuccess) {
    if (FProduct->StopRequested()) return resStopped;
    const bool last = s.FCurrent + 1 == s.FTotal;
    const int32_t n = last && FLastPacketSize != 0 ? FLastPacketSize : s.FPacketSize;
    StartFrame(n + 7, FStartByte, {command, static_cast<uint8_t>(s.FPacketIndex), static_cast<uint8_t>(s.FPacketIndex >> 8)});
    uint8_t* o = FProduct->BufferOut().Memory();
    const int64_t offset = static_cast<int64_t>(s.FPacketIndex) * s.FPacketSize;
    for (int32_t k = 0; k < n; ++k)
      o[6 + k] = offset + k < data.Size() ? data.Memory()[offset + k] : 0xFF;
    PutSum();
    result = DeliverBlock(c, wait, part, false);
    ++s.FCurrent;
    ++s.FPacketIndex;
    if (FProduct->OnProgramming) FProduct->OnProgramming(s.FCurrent);
  }
  if (result != resSuccess) return result;
  return ValidateParts(part);
}

uint8_t TFPGAProg::Programming(int32_t, int32_t part, int32_t area, int32_t) {
  const TConnectionRef c = FProduct->Connection();
  if (!c) return resNoConnection;
  return SendDataStream(c.get(), 0x65, FProduct->State().FWriteTime, part, area);
}

uint8_t TFPGAProg::ValidateProgramming(int32_t, int32_t part, int32_t area, int32_t) {
  const TConnectionRef c = FProduct->Connection();
  if (!c) return resNoConnection;
  if (FProduct->OnInitializeTotal) FProduct->OnInitializeTotal(FProduct->State().FTotal);
  uint8_t result = SendDataStream(c.get(), 0x66, FVerifyWait, part, area);
  if (FProduct->OnShowProgress) FProduct->OnShowProgress(0);
  if (result == resSuccess) result = SendRLock(c.get(), part, area);
  return result;
}

uint8_t TFPGAProg::ExitProgramming(int32_t, int32_t, int32_t, int32_t) {
  const TConnectionRef c = FProduct->Connection();
  if (!c) return resNoConnection;
  TimeoutCommand(c.get(), static_cast<uint16_t>(FProduct->State().FWriteTime));
  StartFrame(5, FStartByte, {0x68});
  PutSum();
  return SendNoReply(c.get());
}

uint8_t TFPGAProg::ValidateParts(int32_t part) {
  const TConnectionRef c = FProduct->Connection();
  if (!c) return resNoConnection;
  TimeoutCommand(c.get(), 0);
  TModuleAccess* access = FProduct->ModuleAccessRecord();
  if (access) {
    access->Current = 0;
    access->Total = FProduct->GetActiveCount();
  }
  TProductInfoList& infos = FProduct->ProductInfos();
  uint8_t result = resSuccess;
  for (int32_t i = 0; i < infos.Count() && result != resStopped; ++i) {
    TProductInfo* info = infos.Items(i);
    if (info->Result != resSuccess || !info->Selected) continue;
    if (FProduct->OnFormat) FProduct->OnFormat(infos, i);
    if (access) ++access->Current;
    result = FProduct->StopRequested() ? uint8_t(resStopped) : QueryStatus(i, part);
    info->Result = result;
  }
  return result == resStopped ? uint8_t(resStopped) : FProduct->GetTotalResult();
}

uint8_t TFPGAProg::QueryStatus(int32_t info, int32_t part) {
  const TConnectionRef c = FProduct->Connection();
  if (!c) return resNoConnection;
  FProduct->BufferIn().Reset(6, 0);
  StartFrame(15, FStartByte, {0x69});
  uint8_t* o = FProduct->BufferOut().Memory();
  o[12] = 0xFF;
  o[13] = static_cast<uint8_t>(part);
  FProduct->SetModuleAccess(true);
  const uint8_t result = IdentifyExchange(c.get(), info, kReplyCode, 1000, xtA5Variable1);
  FProduct->SetModuleAccess(false);
  if (result != resSuccess) return result;
  // An answer without the module's status frame (the panel forwarded
  // nothing) is no status: the module did not answer.
  if (!ReplyTaken(6)) return PanelRoute(c.get()) ? uint8_t(resModuleLink) : uint8_t(resTimeout);
  return StatusToResult(In(4));
}

}  // namespace ostrel
