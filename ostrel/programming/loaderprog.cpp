#include "ostrel/programming/loaderprog.h"

#include "ostrel/firmware/com.h"
#include "ostrel/firmware/producttext.h"
#include "ostrel/firmware/serialconnection.h"
#include "platform/sysutils.h"

namespace ostrel {

uint8_t LoaderEraseStatusResult(uint8_t status) {
  switch (status) {
    case 0: return resSuccess;
    case 5: return 67;
    case 6: return 68;
    case 7: return 69;
    case 8: return 70;
    case 16: return resLoaderEncryption;
    default: return resFailure;
  }
}

TLoaderProg::TLoaderProg(TProgrammingProduct& product) : FProduct(&product) { FVersion->SetValue(1, 0, 0); }

void TLoaderProg::StartFrame(int32_t size, uint8_t start, std::initializer_list<uint8_t> head) {
  TComBuffer& out = FProduct->BufferOut();
  out.Reset(size, 0);
  uint8_t* o = out.Memory();
  o[0] = start;
  o[1] = static_cast<uint8_t>(size);
  o[2] = static_cast<uint8_t>(size >> 8);
  int32_t i = 3;
  for (uint8_t v : head)
    if (i < size - 1) o[i++] = v;
}

void TLoaderProg::PutSum() {
  TComBuffer& out = FProduct->BufferOut();
  const int32_t n = static_cast<int32_t>(out.Size());
  out.Memory()[n - 1] = Sum8(out.Memory(), n - 1);
}

void TLoaderProg::PutModuleBlock(int32_t info, bool bootTagForm) {
  uint8_t* o = FProduct->BufferOut().Memory();
  TProtocol::CopyModuleBlock(o + 4, FProduct->ModuleBlock(info));
  if (bootTagForm && FProduct->State().FBootTagDisabled == 0) o[11] = FCheckByte;
}

uint8_t TLoaderProg::In(int64_t index) {
  TComBuffer& in = FProduct->BufferIn();
  return index >= 0 && index < in.Size() ? in.Memory()[index] : 0;
}

void TLoaderProg::HandOver(TConnection* connection, bool noReply) {
  if (connection && connection->FConnectionType == ctNetwork) FProduct->HandNetTarget(connection, noReply);
}

uint8_t TLoaderProg::IdentifyExchange(TConnection* c, int32_t info, uint8_t replyCode, int32_t timeoutMs,
                                      uint8_t exchangeType) {
  uint8_t result = resFailure;
  for (int32_t attempt = 0; attempt < 2; ++attempt) {
    PutModuleBlock(info, true);
    PutSum();
    HandOver(c, false);
    result = c->TxRx(&FProduct->BufferOut(), &FProduct->BufferIn(), 2, timeoutMs, exchangeType, replyCode);
    if (result == resSuccess || result == resStopped) break;
    if (attempt == 0) {
      uint8_t& tag = FProduct->State().FBootTagDisabled;
      tag = tag ? 0 : 1;
    }
  }
  return result;
}

bool TLoaderProg::Holds(int64_t index) { return index >= 0 && index + 1 < FProduct->BufferIn().Size(); }

uint8_t TLoaderProg::TakeEraseReply(int64_t last) {
  if (!Holds(4)) return resFailure;
  const uint8_t result = LoaderEraseStatusResult(In(4));
  if (result != resSuccess) return result;
  if (!Holds(last)) {
    DebugOutput(platform::Format("%s: erase reply of %d bytes is short", ClassName(),
                                 static_cast<int32_t>(FProduct->BufferIn().Size())));
    return resFailure;
  }
  TProgrammingState& s = FProduct->State();
  if (In(5) > s.FBaudIndex) s.FBaudIndex = In(5);
  s.FPacketSize = (In(6) + 1) * 16;
  s.FEraseTime = In(11);
  s.FWriteTime = In(12);
  return resSuccess;
}

void TLoaderProg::TakeProgBaudRate(TConnection* c) {
  if (c->FParameters.ProgBaudRate == 0) return;
  const int32_t index = GetBaudRateIndex(static_cast<int32_t>(c->FParameters.ProgBaudRate));
  if (index >= 0) FProduct->State().FBaudIndex = index;
}

uint8_t TLoaderProg::SetLineToBaudIndex(TConnection* c) {
  const int32_t rate = GetBaudRate(FProduct->State().FBaudIndex);
  if (rate < 0) return resFailure;
  c->FParameters.BaudRate = rate;
  return c->SetBaudRate();
}

bool TLoaderProg::FromModuleList() {
  TProductInfoList& infos = FProduct->ProductInfos();
  return infos.Count() > 0 && infos.GetProductInfo(0)->Source == 1;
}

uint8_t TLoaderProg::SendWithoutReply(TConnection* c) {
  HandOver(c, true);
  uint8_t result = c->TxRx(&FProduct->BufferOut(), nullptr, 0, 0, xtSend, 0);
  if (result != resSuccess) return result;
  const int32_t write = FProduct->State().FWriteTime;
  return FProduct->WaitWithProgress(c->FParameters.Medium == mdSerial ? 2 * write : write, false);
}

}  // namespace ostrel
