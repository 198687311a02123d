// libFuzzer target: an Internet module's update steps over any replies. The
// input gives each exchange's result and reply bytes, the image size and the
// structure range; every step must end with a known code, and a programming
// that succeeds has sent every byte of the image.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "ostrel/firmware/connection.h"
#include "ostrel/products/communicators.h"
#include "ostrel/products/ipmodules.h"
#include "platform/clock.h"

namespace {

using namespace ostrel;

class TInput {
 public:
  TInput(const uint8_t* data, size_t size) : FData(data), FSize(size) {}
  uint8_t Byte() { return FAt < FSize ? FData[FAt++] : 0; }
  size_t Take(size_t n, const uint8_t*& out) {
    n = std::min(n, FSize - FAt);
    out = FData + FAt;
    FAt += n;
    return n;
  }

 private:
  const uint8_t* FData;
  size_t FSize;
  size_t FAt = 0;
};

uint8_t Code(uint8_t r) { return r < 180 ? resSuccess : r < 200 ? 63 : r < 220 ? resTimeout : r < 250 ? resFailure : resStopped; }

class TFuzzLink : public TConnection {
 public:
  explicit TFuzzLink(TInput& input) : FInput(input) { FParameters.Medium = mdIP1; }
  uint8_t Connect() override { return Code(FInput.Byte()); }
  uint8_t Reconnect() override { return Code(FInput.Byte()); }
  uint8_t Login() override { return resSuccess; }
  uint8_t SetBaudRate() override { return resSuccess; }
  uint8_t TxRx(TComBuffer*, TComBuffer*, int32_t, int32_t, uint8_t, uint8_t) override { return resFailure; }
  uint8_t TxRxSwitchBaud(TComBuffer*, TComBuffer*, int32_t, int32_t, int32_t, int32_t, uint8_t, uint8_t) override {
    return resFailure;
  }
  uint8_t TxRxRaw(TComBuffer* send, TComBuffer* receive) override {
    const uint8_t r = Code(FInput.Byte());
    if (receive) {
      // Mostly the sent frame's own shape with fuzzed contents after its head.
      const uint8_t* bytes = nullptr;
      const size_t n = FInput.Take(FInput.Byte(), bytes);
      const size_t head = send && (FInput.Byte() & 1) ? std::min<size_t>(size_t(send->Size()), 20) : 0;
      receive->Reset(int64_t(head + n), 0);
      if (head) std::copy_n(send->Memory(), head, receive->Memory());
      std::copy(bytes, bytes + n, receive->Memory() + head);
    }
    return r;
  }
  uint8_t SendRaw(TComBuffer*) override { return Code(FInput.Byte()); }
  uint8_t PassThrough(TComBuffer*, uint8_t, bool) override { return resSuccess; }
  uint8_t SendKeepAliveRequest() override { return resSuccess; }
  uint8_t Abort() override { return resSuccess; }
  uint8_t Disconnect() override { return resSuccess; }
  uint8_t CloseMedium() override { return resSuccess; }
  uint8_t PassThroughFrame(bool, uint8_t) override { return resSuccess; }

 protected:
  uint8_t RunJob() override { return resSuccess; }

 private:
  TInput& FInput;
};

bool Known(uint8_t r) { return r == 2 || r == 3 || r == 4 || r == 6 || r == 63 || r == 120; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The erase waits (up to 257 s) pass at once.
  platform::TTimeScaleGuard scale(1000000);
  TInput input(data, size);
  static TConnectionManager manager;
  auto* link = new TFuzzLink(input);
  link->AttachManager(&manager);
  manager.SetConnection(link);
  {
    std::unique_ptr<TIPModuleProduct> product;
    switch (input.Byte() % 3) {
      case 0: product = std::make_unique<TNK730>(); break;
      case 1: product = std::make_unique<TNK374>(); break;
      default: product = std::make_unique<TNKR394>(); break;
    }
    TProductInfoList infos;
    auto info = std::make_unique<TProductInfo>();
    info->SerialNumber = "00123456";
    info->SerialFormat = 1;
    infos.Add(std::move(info));
    product->FProductInfos.Assign(infos);
    TPart* part = product->FParts.GetPart(0);
    const uint32_t range = 1u + input.Byte() * 16u;
    part->FStructure.FStartAddress = 0x1000;
    part->FStructure.FEndAddress = 0x1000 + range - 1;
    TArea* area = part->GetArea(0);
    area->SetSize(int32_t(input.Byte()) * 16);
    const uint8_t r = product->Connect();
    if (!Known(r)) std::abort();
    if (r == resSuccess) {
      using Step = uint8_t (TProduct::*)(int32_t, int32_t, int32_t);
      for (Step step : {&TProduct::Format, &TProduct::ValidateFormat, &TProduct::Programming,
                        &TProduct::ValidateProgramming, &TProduct::ExitProgramming}) {
        const uint8_t s = (product.get()->*step)(0, 0, 0);
        if (!Known(s)) std::abort();
        if (step == &TProduct::Programming && s == resSuccess &&
            int64_t(product->State().FTotal) * product->State().FPacketSize < area->Size)
          std::abort();
        if (s != resSuccess) break;
      }
    }
  }
  manager.SetConnection(nullptr);
  delete link;  // never started
  return 0;
}
