#include "ostrel/programming/boot100.h"

#include "ostrel/firmware/com.h"
#include "ostrel/firmware/serialconnection.h"
#include "ostrel/programming/boot22.h"

namespace ostrel {

namespace {

constexpr int64_t kReplySize = 6;

// The status (byte 4) of the reply to the request in out: only a whole
// 6-byte reply whose byte 3 answers the request's command and whose sum
// holds carries one. Anything else is a corrupted or foreign reply, whose
// byte 4 says nothing: -1.
int32_t Status(TComBuffer& out, TComBuffer& in) {
  if (in.Size() < kReplySize || out.Size() < 4) return -1;
  const uint8_t* r = in.Memory();
  if (r[3] != out.Memory()[3] || !VerifySum8(r, static_cast<int32_t>(kReplySize - 1))) return -1;
  return r[4];
}

void PutFrame(TComBuffer& out, std::initializer_list<uint8_t> head) {
  int32_t i = 0;
  for (uint8_t v : head) out.Memory()[i++] = v;
  const int32_t n = static_cast<int32_t>(out.Size());
  out.Memory()[n - 1] = Sum8(out.Memory(), n - 1);
}

}  // namespace

TBoot_1_00_000::TBoot_1_00_000(TProgrammingProduct& product) : FProduct(&product) {
  FVersion->SetValue(1, 0, 0);
  FBaudRate = 9600;
}

bool TBoot_1_00_000::HighVariant(int32_t part) { return part != 0 && FProduct->State().FProtocolId != 2; }

bool TBoot_1_00_000::IsTQ74LED() {
  TCommand72& d = FProduct->Detect();
  return d[6] == 0xA5 && d[7] == 0x14;
}

uint8_t TBoot_1_00_000::Format(int32_t, int32_t part, int32_t area, int32_t) {
  TConnectionRef c = FProduct->Connection();
  if (!c) return resNoConnection;
  TProgrammingState& s = FProduct->State();
  c->FParameters.BaudRate = FBaudRate;
  uint8_t result = c->SetBaudRate();
  if (result != resSuccess) return result;
  TComBuffer& out = FProduct->BufferOut();
  TComBuffer& in = FProduct->BufferIn();
  out.Reset(5, 0);
  in.Reset(6, 0);
  TPart* p = FProduct->Parts().GetPart(part);
  TArea* a = area >= 0 && area < p->Count() ? p->GetArea(area) : nullptr;
  uint8_t erase;
  int64_t size;
  int32_t block;
  if (HighVariant(part)) {
    result = FProduct->WaitWithProgress(3000, true);
    erase = 0xF0;
    size = static_cast<int64_t>(p->FStructure.FEndAddress) - p->FStructure.FStartAddress + 1;
    block = 256;
  } else {
    if (FProduct->Detect()[8] == 1) {
      PutFrame(out, {0xA5, 0x05, 0x00, 0x21});
      result = c->TxRx(&out, &in, 2, 1000, xtFixed, 0xA5);
      const int32_t seconds = Status(out, in);
      if (result == resSuccess && seconds < 0) result = resFailure;
      if (result == resSuccess) result = FProduct->WaitWithProgress(seconds * 1000, true);
    } else {
      result = FProduct->WaitWithProgress(1000, false);
    }
    erase = 0x10;
    size = a ? a->Size : 0;
    block = 128;
  }
  s.FTotal = static_cast<int32_t>(size / block);
  if (result != resSuccess) return result;
  const uint8_t tail = CheckImageTail(a, static_cast<int64_t>(s.FTotal) * block, size);
  if (tail != resSuccess) return tail;
  PutFrame(out, {0xA5, 0x05, 0x00, erase});
  in.Reset(6, 0);
  result = c->TxRx(&out, &in, 2, 10000, xtFixed, 0xA5);
  if (result != resSuccess) return result;
  if (Status(out, in) != 0) return resFailure;
  if (IsTQ74LED()) return FProduct->WaitWithProgress(21000, true);
  return resSuccess;
}

uint8_t TBoot_1_00_000::Initialize(int32_t, int32_t, int32_t, int32_t) {
  TConnectionRef c = FProduct->Connection();
  if (!c) return resNoConnection;
  c->FBaudOverride = 1;
  c->FParameters.BaudRate = 57600;
  return c->SetBaudRate();
}

uint8_t TBoot_1_00_000::Programming(int32_t, int32_t part, int32_t area, int32_t) {
  TConnectionRef c = FProduct->Connection();
  if (!c) return resNoConnection;
  TProgrammingState& s = FProduct->State();
  if (FProduct->OnInitialize) FProduct->OnInitialize(s.FTotal);
  const bool high = HighVariant(part);
  TComBuffer& out = FProduct->BufferOut();
  TComBuffer& in = FProduct->BufferIn();
  in.Reset(6, 0);
  out.Reset(high ? 263 : 135, 0);
  const int32_t block = static_cast<int32_t>(out.Size()) - 7;
  c->FBaudOverride = 1;
  c->FParameters.BaudRate = 57600;
  if (c->FParameters.ProgBaudRate != 0) c->FParameters.BaudRate = static_cast<int32_t>(c->FParameters.ProgBaudRate);
  if (IsTQ74LED()) c->FParameters.BaudRate = 9600;
  uint8_t result = c->SetBaudRate();
  if (result != resSuccess) return result;
  s.FCurrent = 0;
  s.FPacketIndex = 0;
  FProduct->Crc16Register() = 0xFFFF;
  TArea* a = FProduct->Parts().GetPart(part)->GetArea(area);
  const int32_t n = static_cast<int32_t>(out.Size());
  while (s.FCurrent < s.FTotal && result == resSuccess) {
    if (FProduct->StopRequested()) {
      result = resStopped;
      break;
    }
    uint8_t* o = out.Memory();
    o[0] = 0xA5;
    o[1] = static_cast<uint8_t>(n);
    o[2] = static_cast<uint8_t>(n >> 8);
    o[3] = high ? 0xF1 : 0x11;
    o[4] = static_cast<uint8_t>(s.FPacketIndex >> 8);
    o[5] = static_cast<uint8_t>(s.FPacketIndex);
    const int64_t base = static_cast<int64_t>(s.FPacketIndex) * block;
    for (int32_t j = 0; j < block; ++j) o[6 + j] = a->GetMemory(static_cast<int32_t>(base + j));
    o[n - 1] = Sum8(o, n - 1);
    uint16_t& crc = FProduct->Crc16Register();
    crc = Crc16Step(crc, o[n - 1]);
    result = c->TxRx(&out, &in, 2, 1000, xtFixed, 0xA5);
    if (result == resSuccess && Status(out, in) != 0) result = resFailure;
    if (result == resSuccess) {
      ++s.FCurrent;
      ++s.FPacketIndex;
      if (FProduct->OnProgramming) FProduct->OnProgramming(s.FCurrent);
    }
  }
  return result;
}

uint8_t TBoot_1_00_000::ValidateProgramming(int32_t, int32_t part, int32_t, int32_t) {
  TConnectionRef c = FProduct->Connection();
  if (!c) return resNoConnection;
  if (FProduct->OnValidateProgramming) FProduct->OnValidateProgramming(FProduct->ProductInfos(), 0);
  TComBuffer& out = FProduct->BufferOut();
  TComBuffer& in = FProduct->BufferIn();
  out.Reset(7, 0);
  in.Reset(6, 0);
  const uint16_t crc = FProduct->Crc16Register();
  PutFrame(out, {0xA5, 0x07, 0x00, static_cast<uint8_t>(HighVariant(part) ? 0xF2 : 0x12),
                 static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)});
  const uint8_t result = c->TxRx(&out, &in, 2, 1000, xtFixed, 0xA5);
  if (result != resSuccess) return result;
  // The TQ74 LED's check is taken whatever status it gives, but only from its own reply.
  const int32_t status = Status(out, in);
  if (status < 0) return resFailure;
  if (status != 0) return IsTQ74LED() ? resSuccess : resFailure;
  return result;
}

uint8_t TBoot_1_00_000::ExitProgramming(int32_t, int32_t part, int32_t, int32_t) {
  TConnectionRef c = FProduct->Connection();
  if (!c) return resNoConnection;
  TComBuffer& out = FProduct->BufferOut();
  TComBuffer& in = FProduct->BufferIn();
  out.Reset(5, 0);
  in.Reset(6, 0);
  PutFrame(out, {0xA5, 0x05, 0x00, static_cast<uint8_t>(HighVariant(part) ? 0xF3 : 0x13)});
  const uint8_t result = c->TxRx(&out, &in, 2, 1000, xtFixed, 0xA5);
  if (result == resSuccess && Status(out, in) != 0) return resFailure;
  return result;
}

}  // namespace ostrel
