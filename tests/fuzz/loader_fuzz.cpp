// libFuzzer target: the loader procedures over any reply bytes, and the
// cutting of any console image into flash blocks. The input feeds the
// erase-reply sizes, the image and then one reply after another.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "ostrel/firmware/area.h"
#include "ostrel/programming/audioconsoleprog.h"
#include "ostrel/programming/boot_harness.h"
#include "ostrel/programming/languageprog.h"
#include "ostrel/programming/languagesetprog.h"
#include "ostrel/firmware/serialconnection.h"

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

// Each exchange takes a result byte and a reply of the length the next byte gives.
class TFuzzConnection : public TConnection {
 public:
  explicit TFuzzConnection(TInput& input) : FInput(input) { AttachManager(nullptr); }
  uint8_t Connect() override { return resSuccess; }
  uint8_t Reconnect() override { return resSuccess; }
  uint8_t Login() override { return resSuccess; }
  uint8_t SetBaudRate() override { return FInput.Byte() & 1 ? resFailure : resSuccess; }
  uint8_t TxRx(TComBuffer*, TComBuffer* receive, int32_t, int32_t, uint8_t, uint8_t) override {
    const uint8_t r = FInput.Byte();
    if (receive) {
      const uint8_t* bytes = nullptr;
      const size_t n = FInput.Take(FInput.Byte() * 4, bytes);
      receive->Reset(static_cast<int64_t>(n), 0);
      std::copy(bytes, bytes + n, receive->Memory());
    }
    return r < 200 ? resSuccess : r < 230 ? resTimeout : r < 250 ? resFailure : resStopped;
  }
  uint8_t TxRxSwitchBaud(TComBuffer* s, TComBuffer* r, int32_t n, int32_t t, int32_t, int32_t, uint8_t x,
                         uint8_t c) override {
    return TxRx(s, r, n, t, x, c);
  }
  uint8_t TxRxRaw(TComBuffer*, TComBuffer*) override { return resSuccess; }
  uint8_t SendRaw(TComBuffer*) override { return resSuccess; }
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

bool Known(uint8_t r) {
  switch (r) {
    case 2: case 3: case 4: case 6: case 16: case 55: case 64: case 65: case 67: case 68: case 69: case 70:
    case 134: case 135: case 138: case 139:
      return true;
    default:
      return false;
  }
}

uint8_t Steps(TProgramming& p, int32_t pass) {
  using Step = uint8_t (TProgramming::*)(int32_t, int32_t, int32_t, int32_t);
  const Step steps[] = {&TProgramming::EnterProgramming, &TProgramming::ValidateEnterProgramming,
                        &TProgramming::Format,           &TProgramming::Initialize,
                        &TProgramming::Programming,      &TProgramming::ValidateProgramming};
  uint8_t r = resSuccess;
  for (Step s : steps) {
    r = (p.*s)(0, 0, 0, pass);
    if (!Known(r)) std::abort();
    if (r != resSuccess) break;
  }
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TInput input(data, size);
  const uint8_t kind = input.Byte() % 3;
  test::TTestProduct product;
  auto* connection = new TFuzzConnection(input);
  product.FConnection = connection;
  product.BuildModuleBlocks();
  product.State().FProductCode = input.Byte() & 1 ? TLanguageProg::kPageEraseProduct : 0x30;
  const uint8_t* image = nullptr;
  const size_t imageSize = input.Take(input.Byte() * 16, image);
  if (kind == 0) {
    auto area = std::make_unique<TAreaLanguage>();
    area->Languages.Count = 1;
    auto language = std::make_unique<TLanguage>();
    auto fragment = std::make_unique<TLanguageFragment>();
    fragment->Address = static_cast<int32_t>(input.Byte()) << 16;
    fragment->Data.WriteBuffer(image, static_cast<int32_t>(imageSize));
    language->Fragments.Add(std::move(fragment));
    area->Languages.Languages.Add(std::move(language));
    auto part = std::make_unique<TProcessor>();
    part->Add(std::move(area));
    product.FParts.Add(std::move(part));
    TLanguageProg prog(product);
    Steps(prog, 0);
  } else if (kind == 1) {
    auto area = std::make_unique<TAreaLanguageSet>();
    for (int n = 0; n < 2; ++n) {
      auto language = std::make_unique<TLanguageGlyphon>();
      auto fragment = std::make_unique<TLanguageFragment>();
      fragment->Address = 0x40000 + n * 0x10000;
      fragment->Data.WriteBuffer(image, static_cast<int32_t>(imageSize));
      language->FFragments.Add(std::move(fragment));
      area->LanguageSet.Add(std::move(language));
    }
    auto part = std::make_unique<TProcessor>();
    part->Add(std::move(area));
    product.FParts.Add(std::move(part));
    const uint8_t choice = input.Byte();
    product.OnLanguageSet = [&product, choice](TLanguageSet&, TLanguageSet& file) {
      for (int n = 0; n < file.Count(); ++n) file.GetSelection(n)->Selected = (choice >> n) & 1;
      product.Questions.LanguageSetAnswer = 2;
    };
    TLanguageSetProg prog(product);
    Steps(prog, 0);
  } else {
    // The console's host question cannot be answered here: cut the image and
    // run the steps after it.
    auto area = std::make_unique<TAreaAudioConsole>();
    TConsoleLayout& layout = area->Layout;
    layout.FImage.WriteBuffer(image, static_cast<int32_t>(imageSize));
    for (int n = 0; n < 3; ++n) {
      auto language = std::make_unique<TConsoleLanguage>();
      language->FStart = input.Byte() * 8u;
      language->FSize = static_cast<uint16_t>(input.Byte() * 8u);
      language->FChosen = input.Byte() & 1;
      layout.FLanguages.Add(std::move(language));
    }
    TFlashBlockList blocks;
    const int32_t perBlock = input.Byte() % 9, packet = (input.Byte() % 5) * 16;
    if (blocks.LoadFromStream(layout, perBlock, packet)) {
      for (const auto& e : blocks.FPackets)
        if (blocks.PacketOf(e)->Size() != packet || e.PacketNumber != e.BlockNumber * perBlock + blocks.PacketOf(e)->FNumber % perBlock)
          std::abort();
    }
    auto part = std::make_unique<TProcessor>();
    part->Add(std::move(area));
    product.FParts.Add(std::move(part));
    TAudioConsoleProg prog(product, TVersion(1, input.Byte(), 0));
    prog.FReadBack = 0;
    for (auto step : {&TProgramming::ValidateEnterProgramming, &TProgramming::Format, &TProgramming::Initialize,
                      &TProgramming::Programming, &TProgramming::ValidateProgramming}) {
      const uint8_t r = (prog.*step)(0, 0, 0, 0);
      if (!Known(r)) std::abort();
    }
  }
  delete connection;  // never started
  return 0;
}
