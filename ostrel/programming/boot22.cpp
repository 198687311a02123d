#include "ostrel/programming/boot22.h"

#include <algorithm>
#include <cstring>

#include "ostrel/firmware/com.h"
#include "ostrel/firmware/producttext.h"
#include "ostrel/firmware/records.h"
#include "ostrel/firmware/serialconnection.h"
#include "platform/clock.h"
#include "platform/datetime.h"
#include "platform/sysutils.h"

namespace ostrel {

namespace {

constexpr uint8_t kEraseReply = 0x34;
constexpr uint8_t kBlockReply = 0x14;

uint8_t At(TComBuffer& b, int64_t i) { return i >= 0 && i < b.Size() ? b.Memory()[i] : 0; }

// True when the reply frame carries byte i before its sum byte: a byte that
// did not come is never read as a status or a setting.
bool Holds(TComBuffer& b, int64_t i) { return i >= 0 && i + 1 < b.Size(); }

// True when the reply's status byte (4) came and says done.
bool StatusDone(TComBuffer& b) { return Holds(b, 4) && At(b, 4) == 0; }

// The last byte the erase replies carry a setting in: 13 (the encryption
// code) in the 2.2 form, 12 (the write time) in the 1.1.8 form.
constexpr int64_t kEraseReplyLast22 = 13;
constexpr int64_t kEraseReplyLast118 = 12;

int64_t RangeOf(TPart* part) {
  return static_cast<int64_t>(part->FStructure.FEndAddress) - part->FStructure.FStartAddress + 1;
}

}  // namespace

uint8_t EraseStatusResult(uint8_t status) {
  switch (status) {
    case 133: return 46;
    case 136: return 47;
    case 137: return 48;
    case 138: return 49;
    case 140: return 50;
    case 255: return 51;
    case 154: return 52;
    default: return resModuleLink;
  }
}

int32_t BaudFromCode(uint8_t code, int32_t current) {
  const int32_t rate = GetBaudRate(code);
  return rate < 0 ? current : rate;
}

uint8_t CheckImageTail(TArea* area, int64_t from, int64_t to) {
  if (!area) return resSuccess;
  const int64_t end = std::min<int64_t>(to, area->Size);
  for (int64_t i = std::max<int64_t>(from, 0); i < end; ++i)
    if (area->GetMemory(static_cast<int32_t>(i)) != 0xFF) {
      DebugOutput(platform::Format("Image tail of %d bytes at %d holds data; not sent", static_cast<int32_t>(to - from),
                                   static_cast<int32_t>(from)));
      return resImageTail;
    }
  return resSuccess;
}

// ---- TBoot_2_02_000 ---------------------------------------------------------

TBoot_2_02_000::TBoot_2_02_000(TProgrammingProduct& product) : FProduct(&product) {
  FVersion->SetValue(2, 2, 0);
  product.State().FPacketSize = 2147483647;
  product.State().FBaudIndex = 0;
}

uint8_t TBoot_2_02_000::SourceOfEntry0() {
  TProductInfoList& infos = FProduct->ProductInfos();
  return infos.Count() > 0 ? infos.GetProductInfo(0)->Source : 0;
}

bool TBoot_2_02_000::ModuleOnNetwork(TConnection* connection) {
  return SourceOfEntry0() == 1 && connection && connection->FConnectionType == ctNetwork;
}

void TBoot_2_02_000::SetProcessorBytes() {
  TPartList& parts = FProduct->Parts();
  if (parts.Count() == 0) return;
  const uint8_t type = parts.GetPart(0)->FPartType;
  TProductInfoList& infos = FProduct->ProductInfos();
  for (int32_t i = 0; i < infos.Count(); ++i) {
    TProcessorInfoList& processors = infos.GetProductInfo(i)->Processors;
    if (processors.Count() > 0) processors.GetProcessorInfo(0)->Extra = type;
  }
}

void TBoot_2_02_000::PutModuleBlock(int32_t info, bool bootTagForm) {
  uint8_t* out = FProduct->BufferOut().Memory();
  TProtocol::CopyModuleBlock(out + 4, FProduct->ModuleBlock(info));
  if (bootTagForm && FProduct->State().FBootTagDisabled == 0) out[11] = FCheckByte;
}

void TBoot_2_02_000::PutSum() {
  TComBuffer& out = FProduct->BufferOut();
  const int32_t n = static_cast<int32_t>(out.Size());
  out.Memory()[n - 1] = Sum8(out.Memory(), n - 1);
}

uint8_t TBoot_2_02_000::SetTotal(int32_t part, int32_t area, int64_t size) {
  TProgrammingState& s = FProduct->State();
  s.FTotal = static_cast<int32_t>(size / s.FPacketSize);
  TPart* p = FProduct->Parts().GetPart(part);
  TArea* a = area >= 0 && area < p->Count() ? p->GetArea(area) : nullptr;
  return CheckImageTail(a, static_cast<int64_t>(s.FTotal) * s.FPacketSize, size);
}

bool TBoot_2_02_000::PacketSizeFramable() {
  const int32_t size = FProduct->State().FPacketSize;
  return size > 0 && size <= 0xFFFF - 7;
}

uint8_t TBoot_2_02_000::ValidateEnterProgramming(int32_t info, int32_t, int32_t, int32_t) {
  return FProduct->ProductInfos().GetProductInfo(info)->Result;
}

uint8_t TBoot_2_02_000::Format(int32_t info, int32_t part, int32_t area, int32_t) {
  TProgrammingState& s = FProduct->State();
  TConnectionRef c = FProduct->Connection();
  if (!c) return resNoConnection;
  SetProcessorBytes();
  if (!s.FModuleBlocksReady) FProduct->BuildModuleBlocks();
  s.FModuleBlocksReady = false;

  TComBuffer& out = FProduct->BufferOut();
  TComBuffer& in = FProduct->BufferIn();
  out.Reset(17, 0);
  in.Reset(18, 0);
  const int32_t entryRate = c->FParameters.BaudRate;
  TPart* p = FProduct->Parts().GetPart(part);
  FProduct->SetModuleAccess(true);

  const uint8_t family = s.FFamilyCode;
  const uint8_t product = s.FProductCode;
  const bool serial = c->FParameters.Medium == mdSerial;
  uint8_t result = resFailure;
  for (int32_t attempt = 0; attempt < 2; ++attempt) {
    uint8_t* o = out.Memory();
    o[0] = 0xA5;
    o[1] = 17;
    o[2] = 0;
    o[3] = 0x30;
    PutModuleBlock(info, true);
    o[12] = 0xB9;
    o[13] = static_cast<uint8_t>(s.FPartNumberFromPart ? p->FIndex : part);
    o[14] = c->FConnectionType == ctNetworkScan ? 0x78 : s.FBootWaitTime;
    o[15] = p->FEncryptionID;
    PutSum();

    if (family == 0xA1 && (product == 0x22 || product == 0x23 || product == 0x59 || product == 0x5A) && serial) {
      const int32_t remembered = c->FParameters.BaudRate;
      result = c->TxRxSwitchBaud(&out, &in, 2, 3000, c->FParameters.BaudRate, entryRate, xtA5Variable1, kEraseReply);
      int32_t retry = 0;
      while (result == resTimeout && retry < 2) {
        ++retry;
        DebugOutput(platform::Format("*************** Retry %d Of Port %d At Default Baud Rate ***************", retry,
                                     c->FParameters.Port));
        result = c->TxRx(&out, &in, 2, 3000 * retry, xtA5Variable1, kEraseReply);
      }
      c->FParameters.BaudRate = remembered;
    } else if (family == 0xAE && (product == 0x44 || product == 0x53 || product == 0x45 || product == 0x54) &&
               serial) {
      result = c->TxRx(&out, &in, 2, 2000, xtA5Variable1, kEraseReply);
    } else if (family == 0xA9 && product == 0x6C) {
      const int32_t remembered = c->FParameters.BaudRate;
      result = c->TxRxSwitchBaud(&out, &in, 2, 2500, c->FParameters.BaudRate, 9600, xtA5Variable1, kEraseReply);
      c->FParameters.BaudRate = remembered;
    } else if ((product == 0x76 || product == 0x77 || product == 0x78) && serial) {
      result = c->TxRxSwitchBaud(&out, &in, 2, 2500, c->FParameters.BaudRate, c->FParameters.BaudRate,
                                 xtA5Variable1, kEraseReply);
    } else {
      if (ModuleOnNetwork(c.get())) FProduct->HandNetTarget(c.get(), false);
      result = c->TxRx(&out, &in, 2, 1000, xtA5Variable1, kEraseReply);
    }
    if (result == resSuccess) break;
    if (attempt == 0 && result != resStopped) {
      uint8_t& tag = FProduct->State().FBootTagDisabled;
      tag = tag ? 0 : 1;
    }
  }
  FProduct->SetModuleAccess(false);

  if (result == resSuccess && s.FBusy) {
    if (in.Size() == 0) {
      DebugOutput("TBoot_2_02_000.Format: FProduct.BufferIn.Size = 0!");
      return resFailure;
    }
    if (!Holds(in, 4)) {
      DebugOutput(platform::Format("TBoot_2_02_000.Format: erase reply of %d bytes has no status",
                                   static_cast<int32_t>(in.Size())));
      return resFailure;
    }
    const uint8_t status = At(in, 4);
    if (status != 0) return EraseStatusResult(status);
    if (!Holds(in, kEraseReplyLast22)) {
      DebugOutput(platform::Format("TBoot_2_02_000.Format: erase reply of %d bytes is short",
                                   static_cast<int32_t>(in.Size())));
      return resFailure;
    }
    if (At(in, 5) > s.FBaudIndex) s.FBaudIndex = At(in, 5);
    s.FPacketSize = (At(in, 6) + 1) * 16;
    s.FEraseTime = At(in, 11);
    s.FWriteTime = At(in, 12);
    if (in.Size() > 18) c->FParameters.BaudRate = BaudFromCode(At(in, 17), c->FParameters.BaudRate);
    if (FVersion->IsGreaterOrEqualValue(2, 1, 0) && At(in, 13) != p->FEncryptionID) return resEncryption;
    if (c->FConnectionType == 1 || c->FConnectionType == 2 || c->FConnectionType == 4)
      s.FPacketSize = std::min(s.FPacketSize, 512);
    const uint8_t tail = SetTotal(part, area, RangeOf(p));
    FProduct->ProductInfos().GetProductInfo(info)->ReplyByte = At(in, 10);
    return tail;
  }
  if (ModuleOnNetwork(c.get())) return resModuleLink;
  return result;
}

uint8_t TBoot_2_02_000::ValidateFormat(int32_t info, int32_t, int32_t, int32_t) {
  TProgrammingState& s = FProduct->State();
  TConnectionRef c = FProduct->Connection();
  if (!c) return resNoConnection;
  if (SourceOfEntry0() == 0) {
    const uint8_t w = FProduct->WaitWithProgress(s.FEraseTime * 1100, true);
    if (w != resSuccess) return w;
  }
  TComBuffer& out = FProduct->BufferOut();
  TComBuffer& in = FProduct->BufferIn();
  out.Reset(13, 0);
  in.Reset(6, 0);
  uint8_t* o = out.Memory();
  o[0] = 0xA5;
  o[1] = 13;
  o[3] = 0x36;
  PutModuleBlock(info, false);
  o[11] = FProduct->ProductInfos().GetProductInfo(info)->ReplyByte;
  PutSum();
  FProduct->SetModuleAccess(true);
  uint8_t result = c->TxRx(&out, &in, 2, 1000, xtA5Variable1, kEraseReply);
  FProduct->SetModuleAccess(false);
  if (result == resSuccess) return StatusDone(in) ? resSuccess : resFailure;
  if (ModuleOnNetwork(c.get())) return resModuleLink;
  return result;
}

uint8_t TBoot_2_02_000::Initialize(int32_t, int32_t, int32_t, int32_t pass) {
  TProgrammingState& s = FProduct->State();
  TConnectionRef c = FProduct->Connection();
  if (!c) return resNoConnection;
  TComBuffer& out = FProduct->BufferOut();
  out.Reset(6, 0);
  if (c->FParameters.ProgBaudRate != 0) {
    const int32_t index = GetBaudRateIndex(static_cast<int32_t>(c->FParameters.ProgBaudRate));
    if (index >= 0) {
      if (s.FProductCode == 0x67 || s.FProductCode == 0x68) {
        if (index < s.FBaudIndex) s.FBaudIndex = index;
      } else {
        s.FBaudIndex = index;
      }
    }
  }
  uint8_t* o = out.Memory();
  o[0] = 0xA5;
  o[1] = 6;
  o[3] = 0x40;
  o[4] = static_cast<uint8_t>(pass == 9600 ? 0 : s.FBaudIndex);
  PutSum();
  const uint8_t result = c->TxRx(&out, nullptr, 0, 0, xtSend, 0);
  if (result == resSuccess) return FProduct->WaitWithProgress(1000, false);
  if (ModuleOnNetwork(c.get())) return resModuleLink;
  return result;
}

void TBoot_2_02_000::BuildBlock(int32_t part, int32_t area, uint8_t command) {
  TProgrammingState& s = FProduct->State();
  TComBuffer& out = FProduct->BufferOut();
  uint8_t* o = out.Memory();
  const int32_t n = static_cast<int32_t>(out.Size());
  o[0] = 0xA5;
  o[1] = static_cast<uint8_t>(n);
  o[2] = static_cast<uint8_t>(n >> 8);
  o[3] = command;
  o[4] = static_cast<uint8_t>(s.FPacketIndex);
  o[5] = static_cast<uint8_t>(s.FPacketIndex >> 8);
  TArea* a = FProduct->Parts().GetPart(part)->GetArea(area);
  const int64_t base = static_cast<int64_t>(s.FPacketIndex) * s.FPacketSize;
  for (int32_t j = 0; j < s.FPacketSize; ++j) o[6 + j] = a->GetMemory(static_cast<int32_t>(base + j));
  o[n - 1] = Sum8(o, n - 1);
  uint16_t& crc = FProduct->Crc16Register();
  crc = Crc16Step(crc, o[n - 1]);
}

uint8_t TBoot_2_02_000::SendBlockWithoutReply(TConnection* c) {
  if (c->FConnectionType == ctNetwork) FProduct->HandNetTarget(c, true);
  uint8_t result = c->TxRx(&FProduct->BufferOut(), nullptr, 0, 0, xtSend, 0);
  if (result == resSuccess) result = FProduct->WaitWithProgress(2 * FProduct->State().FWriteTime, false);
  return result;
}

uint8_t TBoot_2_02_000::Programming(int32_t, int32_t part, int32_t area, int32_t) {
  TProgrammingState& s = FProduct->State();
  TConnectionRef c = FProduct->Connection();
  if (!c) return resNoConnection;
  if (!PacketSizeFramable()) return resFailure;
  FProduct->BufferOut().Reset(s.FPacketSize + 7, 0);
  TComBuffer& in = FProduct->BufferIn();
  in.Reset(6, 0);
  uint8_t result = resSuccess;
  const uint8_t source = SourceOfEntry0();
  if (source != 2) {
    c->FParameters.BaudRate = GetBaudRate(s.FBaudIndex);
    result = c->SetBaudRate();
    if (result != resSuccess) return result;
  }
  platform::Sleep(1000);
  s.FCurrent = 0;
  s.FPacketIndex = 0;
  FProduct->Crc16Register() = 0xFFFF;
  int32_t retries = 0;
  while (s.FCurrent < s.FTotal && result == resSuccess) {
    if (FProduct->StopRequested()) {
      result = resStopped;
      break;
    }
    DebugOutput(platform::TimeToStr(platform::Now()) + " " +
                platform::Format("TBoot_2_02_000.Programming: Writing Part %d of %d", s.FCurrent, s.FTotal));
    BuildBlock(part, area, source == 1 ? 0x31 : 0x11);
    if (source == 1) {
      result = SendBlockWithoutReply(c.get());
    } else if (s.FProductCode == 0x67 || s.FProductCode == 0x68) {
      result = c->TxRx(&FProduct->BufferOut(), &in, 2, 1000, xtA5Variable1, kBlockReply);
      if (result == resSuccess && !StatusDone(in)) result = resFailure;
      if (result == resSuccess) result = FProduct->WaitWithProgress(20, false);
    } else {
      result = FProduct->WaitWithProgress(20, false);
      if (result == resSuccess) {
        result = c->TxRx(&FProduct->BufferOut(), &in, 2, 1000, xtA5Variable1, kBlockReply);
        if (result == resSuccess && !StatusDone(in)) result = resFailure;
        if (result == resSuccess) result = FProduct->WaitWithProgress(70, false);
      }
    }
    if (result == resSuccess) {
      ++s.FCurrent;
      ++s.FPacketIndex;
      retries = 0;
    } else if (result != resStopped && retries < 3) {
      ++retries;
      DebugOutput(platform::TimeToStr(platform::Now()) + " " +
                  platform::Format("TBoot_2_02_000.Programming: RETRY Writing Part %d of %d", s.FCurrent, s.FTotal));
      result = resSuccess;
    }
    if (FProduct->OnProgramming) FProduct->OnProgramming(s.FCurrent);
  }
  return result;
}

uint8_t TBoot_2_02_000::ValidateProgramming(int32_t info, int32_t, int32_t, int32_t) {
  TConnectionRef c = FProduct->Connection();
  if (!c) return resNoConnection;
  if (FProduct->OnValidateProgramming) FProduct->OnValidateProgramming(FProduct->ProductInfos(), 0);
  TComBuffer& out = FProduct->BufferOut();
  TComBuffer& in = FProduct->BufferIn();
  out.Reset(15, 0);
  in.Reset(6, 0);
  uint8_t* o = out.Memory();
  o[0] = 0xA5;
  o[1] = 15;
  o[3] = 0x32;
  PutModuleBlock(info, false);
  o[11] = FProduct->ProductInfos().GetProductInfo(info)->ReplyByte;
  const uint16_t crc = FProduct->Crc16Register();
  o[12] = static_cast<uint8_t>(crc);
  o[13] = static_cast<uint8_t>(crc >> 8);
  PutSum();
  FProduct->SetModuleAccess(true);
  uint8_t result = FProduct->WaitWithProgress(100, false);
  if (result == resSuccess) {
    result = c->TxRx(&out, &in, 2, 2000, xtA5Variable1, kEraseReply);
    const uint8_t w = FProduct->WaitWithProgress(100, false);
    if (result == resSuccess && w != resSuccess) result = w;
  }
  FProduct->SetModuleAccess(false);
  if (result == resSuccess && !StatusDone(in)) return resFailure;
  return result;
}

uint8_t TBoot_2_02_000::ExitProgramming(int32_t, int32_t, int32_t, int32_t) {
  TConnectionRef c = FProduct->Connection();
  if (!c) return resNoConnection;
  TComBuffer& out = FProduct->BufferOut();
  out.Reset(5, 0);
  const uint8_t frame[5] = {0xA5, 0x05, 0x00, 0x33, 0xDD};
  std::memcpy(out.Memory(), frame, 5);
  FProduct->WaitWithProgress(100, false);
  const uint8_t result = c->TxRx(&out, nullptr, 0, 0, xtSend, 0);
  FProduct->WaitWithProgress(100, false);
  return result;
}

// ---- TBoot_1_01_008 ---------------------------------------------------------

TBoot_1_01_008::TBoot_1_01_008(TProgrammingProduct& product) : TBoot_2_02_000(product) {
  FVersion->SetValue(1, 1, 8);
}

uint8_t TBoot_1_01_008::Format(int32_t info, int32_t part, int32_t area, int32_t) {
  TProgrammingState& s = FProduct->State();
  TConnectionRef c = FProduct->Connection();
  if (!c) return resNoConnection;
  SetProcessorBytes();
  FProduct->BuildModuleBlocks();
  TComBuffer& out = FProduct->BufferOut();
  TComBuffer& in = FProduct->BufferIn();
  out.Reset(15, 0);
  in.Reset(14, 0);
  FProduct->SetModuleAccess(true);
  uint8_t result = resFailure;
  for (int32_t attempt = 0; attempt < 2; ++attempt) {
    uint8_t* o = out.Memory();
    o[0] = 0xA5;
    o[1] = 15;
    o[2] = 0;
    o[3] = 0x30;
    PutModuleBlock(info, true);
    o[12] = 0xB9;
    o[13] = static_cast<uint8_t>(part);
    PutSum();
    if (s.FFamilyCode == 0xA9 && s.FProductCode == 0x1C) {
      const int32_t remembered = c->FParameters.BaudRate;
      result = c->TxRxSwitchBaud(&out, &in, 2, 2500, c->FParameters.BaudRate, 9600, xtA5Variable1, kEraseReply);
      c->FParameters.BaudRate = remembered;
    } else {
      const int32_t timeout = s.FFamilyCode == 0xA5 && s.FProductCode == 0x08 ? 10000 : 1000;
      if (ModuleOnNetwork(c.get())) FProduct->HandNetTarget(c.get(), false);
      result = c->TxRx(&out, &in, 2, timeout, xtA5Variable1, kEraseReply);
    }
    if (result == resSuccess) break;
    if (attempt == 0 && result != resStopped) {
      uint8_t& tag = FProduct->State().FBootTagDisabled;
      tag = tag ? 0 : 1;
    }
  }
  FProduct->SetModuleAccess(false);
  if (result != resSuccess) return result;
  if (!Holds(in, kEraseReplyLast118)) {
    DebugOutput(platform::Format("TBoot_1_01_008.Format: erase reply of %d bytes is short",
                                 static_cast<int32_t>(in.Size())));
    return resFailure;
  }
  if (At(in, 5) > s.FBaudIndex) s.FBaudIndex = At(in, 5);
  s.FPacketSize = (At(in, 6) + 1) * 16;
  s.FEraseTime = At(in, 11);
  s.FWriteTime = At(in, 12);
  TPart* p = FProduct->Parts().GetPart(part);
  TArea* a = area >= 0 && area < p->Count() ? p->GetArea(area) : nullptr;
  const uint8_t tail = SetTotal(part, area, a ? a->Size : 0);
  FProduct->ProductInfos().GetProductInfo(info)->ReplyByte = At(in, 10);
  return tail;
}

// ---- TBoot_2_05_000 / TBoot_2_05_002 ------------------------------------------

TBoot_2_05_000::TBoot_2_05_000(TProgrammingProduct& product) : TBoot_2_02_000(product) {
  FVersion->SetValue(2, 5, 0);
}

TBoot_2_05_002::TBoot_2_05_002(TProgrammingProduct& product) : TBoot_2_05_000(product) {
  FVersion->SetValue(2, 5, 2);
}

uint8_t TBoot_2_05_002::Programming(int32_t, int32_t part, int32_t area, int32_t) {
  TProgrammingState& s = FProduct->State();
  TConnectionRef c = FProduct->Connection();
  if (!c) return resNoConnection;
  if (!PacketSizeFramable()) return resFailure;
  FProduct->BufferOut().Reset(s.FPacketSize + 7, 0);
  TComBuffer& in = FProduct->BufferIn();
  in.Reset(6, 0);
  c->FParameters.BaudRate = GetBaudRate(s.FBaudIndex);
  uint8_t result = c->SetBaudRate();
  if (result != resSuccess) return result;
  s.FCurrent = 0;
  s.FPacketIndex = 0;
  FProduct->Crc16Register() = 0xFFFF;
  const uint8_t source = SourceOfEntry0();
  while (s.FCurrent < s.FTotal && result == resSuccess) {
    if (FProduct->StopRequested()) {
      result = resStopped;
      break;
    }
    BuildBlock(part, area, source == 1 && s.FCurrent < s.FTotal - 1 ? 0x31 : 0x11);
    if (source == 1) {
      result = SendBlockWithoutReply(c.get());
    } else {
      result = c->TxRx(&FProduct->BufferOut(), &in, 2, 1000, xtA5Variable1, kBlockReply);
      if (result == resSuccess && !StatusDone(in)) result = resFailure;
    }
    ++s.FCurrent;
    ++s.FPacketIndex;
    if (FProduct->OnProgramming) FProduct->OnProgramming(s.FCurrent);
  }
  return result;
}

}  // namespace ostrel
