#include "ostrel/programming/boot120.h"

#include <cstring>

#include "ostrel/firmware/com.h"
#include "ostrel/firmware/serialconnection.h"
#include "ostrel/programming/boot22.h"

namespace ostrel {

namespace {

uint8_t At(TComBuffer& b, int64_t i) { return i < b.Size() ? b.Memory()[i] : 0; }

// A reply is sound when the CRC over all its bytes is 0 and its status is 0.
bool ReplySound(TComBuffer& in) {
  return in.Size() > 8 && Crc16(in.Memory(), static_cast<int32_t>(in.Size())) == 0 && At(in, 8) == 0;
}

}  // namespace

TBoot_1_02_000::TBoot_1_02_000(TProgrammingProduct& product) : FProduct(&product) { FVersion->SetValue(1, 2, 0); }

void TBoot_1_02_000::BuildFrame(TComBuffer& out, uint8_t command, const uint8_t* body, int32_t bodySize) {
  const int32_t n = static_cast<int32_t>(out.Size());
  uint8_t* o = out.Memory();
  std::memset(o, 0, static_cast<size_t>(n));
  o[0] = 0xA5;
  o[1] = 0xFF;
  o[2] = 0xFF;
  o[3] = static_cast<uint8_t>(n);
  o[7] = command;
  if (bodySize > 0) std::memcpy(o + 8, body, static_cast<size_t>(bodySize));
  const uint16_t crc = Crc16(o, n - 2);
  o[n - 2] = static_cast<uint8_t>(crc);
  o[n - 1] = static_cast<uint8_t>(crc >> 8);
}

uint8_t TBoot_1_02_000::Format(int32_t, int32_t part, int32_t area, int32_t) {
  TConnectionRef c = FProduct->Connection();
  if (!c) return resNoConnection;
  TComBuffer& out = FProduct->BufferOut();
  TComBuffer& in = FProduct->BufferIn();
  uint8_t result;
  if (FProduct->Detect()[8] == 1) {
    out.Reset(9, 0);
    in.Reset(9, 0);
    const uint8_t entry[9] = {0x73, 0x09, 0x00, 0x00, 0x00, 0x00, 0x55, 0xAA, 0x7B};
    std::memcpy(out.Memory(), entry, 9);
    result = c->TxRx(&out, &in, 2, 1000, xtFixed, 0x73);
  } else if (c->FParameters.BaudRate != 9600) {
    result = resFailure;
  } else {
    out.Reset(10, 0);
    in.Reset(11, 0);
    BuildFrame(out, 0x80, nullptr, 0);
    result = c->TxRx(&out, &in, 2, 10000, xtFixed, 0xA5);
  }
  if (result != resSuccess) return result;
  TPart* p = FProduct->Parts().GetPart(part);
  const int64_t size = static_cast<int64_t>(p->FStructure.FEndAddress) - p->FStructure.FStartAddress + 1;
  TProgrammingState& s = FProduct->State();
  s.FTotal = static_cast<int32_t>(size / 16) + 2;
  TArea* a = area >= 0 && area < p->Count() ? p->GetArea(area) : nullptr;
  if (!a) return resSuccess;
  const int64_t offset = static_cast<int64_t>(p->FStructure.FStartAddress) - a->StartAddress;
  return CheckImageTail(a, offset + static_cast<int64_t>(s.FTotal - 2) * 16, offset + size);
}

uint8_t TBoot_1_02_000::Initialize(int32_t, int32_t, int32_t, int32_t) {
  TConnectionRef c = FProduct->Connection();
  if (!c) return resNoConnection;
  TProgrammingState& s = FProduct->State();
  if (c->FParameters.BaudRate != 9600) {
    c->FParameters.BaudRate = 9600;
    const uint8_t r = c->SetBaudRate();
    if (r != resSuccess) return r;
  }
  TComBuffer& out = FProduct->BufferOut();
  TComBuffer& in = FProduct->BufferIn();
  out.Reset(11, 0);
  uint8_t result = resSuccess;
  if (c->FParameters.ProgBaudRate != 0) {
    s.FBaudIndex = GetBaudRateIndex(static_cast<int32_t>(c->FParameters.ProgBaudRate));
  } else {
    s.FBaudIndex = 4;
    in.Reset(12, 0);
    const uint8_t proposal = 4;
    BuildFrame(out, 0x16, &proposal, 1);
    result = c->TxRx(&out, &in, 2, 1000, xtFixed, 0xA5);
    if (result == resSuccess) {
      if (in.Size() < 12 || Crc16(in.Memory(), static_cast<int32_t>(in.Size())) != 0) {
        result = resFailure;
      } else if (At(in, 8) == 1) {
        s.FBaudIndex = At(in, 9);
      } else if (At(in, 8) != 0) {
        result = resFailure;
      }
    }
  }
  if (result != resSuccess) return result;
  const uint8_t index = static_cast<uint8_t>(s.FBaudIndex);
  BuildFrame(out, 0x17, &index, 1);
  return c->TxRx(&out, nullptr, 0, 0, xtSend, 0);
}

uint8_t TBoot_1_02_000::Programming(int32_t, int32_t part, int32_t area, int32_t) {
  TConnectionRef c = FProduct->Connection();
  if (!c) return resNoConnection;
  TProgrammingState& s = FProduct->State();
  TComBuffer& out = FProduct->BufferOut();
  TComBuffer& in = FProduct->BufferIn();
  out.Reset(30, 0);
  in.Reset(11, 0);
  c->FParameters.BaudRate = GetBaudRate(s.FBaudIndex);
  if (c->FParameters.ProgBaudRate != 0) c->FParameters.BaudRate = static_cast<int32_t>(c->FParameters.ProgBaudRate);
  uint8_t result = c->SetBaudRate();
  if (result != resSuccess) return result;
  s.FCurrent = 0;
  TPart* p = FProduct->Parts().GetPart(part);
  TArea* a = p->GetArea(area);
  TCommand72& d = FProduct->Detect();
  const uint32_t start = p->FStructure.FStartAddress;
  const uint32_t end = p->FStructure.FEndAddress;
  while (s.FCurrent < s.FTotal && result == resSuccess) {
    if (FProduct->StopRequested()) {
      result = resStopped;
      break;
    }
    uint8_t body[20] = {};
    body[0] = 0x3B;
    uint8_t* pl = body + 2;
    if (s.FCurrent == 0) {
      body[1] = 0x33;
      const uint8_t v[16] = {s.FFileHeaderByte,
                             p->FEncryptionID,
                             0xB9,
                             d[3],
                             d[4],
                             d[5],
                             static_cast<uint8_t>(s.FTotal >> 16),
                             static_cast<uint8_t>(s.FTotal >> 8),
                             static_cast<uint8_t>(s.FTotal),
                             p->FPartType,
                             d[9],
                             d[10],
                             d[11],
                             0xAB,
                             d[6],
                             d[7]};
      std::memcpy(pl, v, 16);
    } else if (s.FCurrent == 1) {
      body[1] = 0x59;
      const uint8_t v[16] = {static_cast<uint8_t>(start >> 16),
                             static_cast<uint8_t>(start >> 8),
                             static_cast<uint8_t>(start),
                             static_cast<uint8_t>(end >> 16),
                             static_cast<uint8_t>(end >> 8),
                             static_cast<uint8_t>(end),
                             0x1A,
                             0x6C,
                             0xB9,
                             0, 0, 0, 0, 0, 0,
                             0x2E};
      std::memcpy(pl, v, 16);
    } else {
      body[1] = 0x87;
      const uint32_t address = start + static_cast<uint32_t>(s.FCurrent - 2) * 16;
      for (uint32_t k = 0; k < 16; ++k) pl[k] = a->GetData(address + k);
    }
    body[18] = 0x0D;
    body[19] = 0x0A;
    BuildFrame(out, 0x82, body, 20);
    result = c->TxRx(&out, &in, 2, 1000, xtFixed, 0xA5);
    if (result == resSuccess && !ReplySound(in)) result = resFailure;
    if (result == resSuccess) {
      ++s.FCurrent;
      ++s.FPacketIndex;
      if (FProduct->OnProgramming) FProduct->OnProgramming(s.FCurrent);
    }
  }
  return result;
}

uint8_t TBoot_1_02_000::ValidateProgramming(int32_t, int32_t, int32_t, int32_t) {
  TConnectionRef c = FProduct->Connection();
  if (!c) return resNoConnection;
  if (FProduct->OnValidateProgramming) FProduct->OnValidateProgramming(FProduct->ProductInfos(), 0);
  TComBuffer& out = FProduct->BufferOut();
  TComBuffer& in = FProduct->BufferIn();
  out.Reset(10, 0);
  in.Reset(11, 0);
  BuildFrame(out, 0x83, nullptr, 0);
  uint8_t result = c->TxRx(&out, &in, 2, 1000, xtFixed, 0xA5);
  if (result == resSuccess && !ReplySound(in)) result = resFailure;
  return result;
}

}  // namespace ostrel
