// Doubles for the panel steps: a connection that records the pass-through
// frames and rate changes, a programming object that records its calls, and
// a product whose waits are recorded instead of waited.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ostrel/firmware/chips.h"
#include "ostrel/products/product.h"
#include "ostrel/programming/boot_harness.h"
#include "platform/sync.h"
#include <gtest/gtest.h>

namespace ostrel::test {

inline std::string ChipOf(const TPart& part) {
  for (const TChipEntry& entry : ChipCatalogue())
    if (entry.IsInstance(part)) return std::string(entry.Row->ClassName);
  return "?";
}

inline std::vector<std::string> ChipsOf(const TProduct& product) {
  std::vector<std::string> chips;
  for (int32_t i = 0; i < product.FParts.Count(); ++i) chips.push_back(ChipOf(*product.FParts.GetPart(i)));
  return chips;
}

class TNullDevice : public sim::TBootDeviceBase {
 public:
  sim::Bytes Handle(const sim::Bytes& request) override {
    Requests.push_back(request);
    return {};
  }
  void Seal(sim::Bytes&) override {}
};

// Records the pass-through frames as the connection would send them: the
// manager's bytes at the time of the call.
class TRecordingConnection : public test::TSimConnection {
 public:
  TRecordingConnection(sim::TBootDeviceBase& device, TConnectionManager& manager) : TSimConnection(device) {
    AttachManager(&manager);
  }
  uint8_t PassThroughFrame(bool useAddress, uint8_t address) override {
    std::vector<uint8_t> bytes;
    WithManager([&](TConnectionManager& m) { bytes = m.FPassThroughBytes; });
    Frames.push_back({useAddress, address, bytes});
    return FrameResult;
  }
  uint8_t SetBaudRate() override {
    Rates.push_back(FParameters.BaudRate);
    Overrides.push_back(FBaudOverride);
    return resSuccess;
  }
  struct TFrame {
    bool UseAddress;
    uint8_t Address;
    std::vector<uint8_t> Bytes;
  };
  std::vector<TFrame> Frames;
  std::vector<int32_t> Rates;
  std::vector<uint32_t> Overrides;
  uint8_t FrameResult = resSuccess;
};

// A programming object that records its calls.
class TCallLogProg : public TProgramming {
 public:
  explicit TCallLogProg(std::vector<std::string>& calls) : FCalls(calls) {}
  uint8_t Prepare() override { return Note("Prepare", 0, 0); }
  uint8_t EnterProgramming(int32_t, int32_t p, int32_t a, int32_t) override { return Note("Enter", p, a); }
  uint8_t ValidateEnterProgramming(int32_t, int32_t p, int32_t a, int32_t) override { return Note("ValidateEnter", p, a); }
  uint8_t Format(int32_t, int32_t p, int32_t a, int32_t) override { return Note("Format", p, a); }
  uint8_t ValidateFormat(int32_t, int32_t p, int32_t a, int32_t) override { return Note("ValidateFormat", p, a); }
  uint8_t Initialize(int32_t, int32_t p, int32_t a, int32_t) override { return Note("Initialize", p, a); }
  uint8_t Programming(int32_t, int32_t p, int32_t a, int32_t) override { return Note("Programming", p, a); }
  uint8_t ValidateProgramming(int32_t, int32_t p, int32_t a, int32_t) override { return Note("ValidateProgramming", p, a); }
  uint8_t ExitProgramming(int32_t, int32_t p, int32_t a, int32_t) override { return Note("Exit", p, a); }
  uint8_t Finish() override { return Note("Finish", 0, 0); }

 private:
  uint8_t Note(const char* what, int32_t p, int32_t a) {
    FCalls.push_back(std::string(what) + " " + std::to_string(p) + "/" + std::to_string(a));
    return resSuccess;
  }
  std::vector<std::string>& FCalls;
};

// The waits of a product, recorded instead of waited.
template <class T>
class TWaitless : public T {
 public:
  uint8_t WaitWithProgress(int32_t ms, bool report) override {
    Waits.push_back({ms, report});
    return resSuccess;
  }
  std::vector<std::pair<int32_t, bool>> Waits;
};


inline uint8_t PartZeroByte(int32_t i) { return uint8_t(i * 13 + 5); }

// A panel of the class make gives, its part 0 (1024 bytes) programmed
// through its bootloader over the current connection; the callbacks in order.
inline std::vector<std::string> ProgramPartZero(const std::function<TProduct*()>& make,
                                                const std::filesystem::path& folder, TProductContext& context) {
  const std::string path = (folder / "panel.cuf").string();
  {
    std::unique_ptr<TProduct> owned(make());
    TProduct& source = *owned;
    TPart* part = source.FParts.GetPart(0);
    part->FSelected = true;
    part->FEncryptionID = 0xA6;
    part->FStructure.FStartAddress = 0;
    part->FStructure.FEndAddress = 1023;
    part->Clear();
    auto area = std::make_unique<TAreaFirmware>();
    area->EndAddress = 1023;
    area->SetSize(1024);
    for (int32_t i = 0; i < 1024; ++i) area->SetMemory(i, PartZeroByte(i));
    area->Empty = 0;
    part->Add(std::move(area));
    TFileCUF writer;
    writer.FirmwareVersion.SetValue(5, 1, 0);
    writer.ProductIds.Add(std::make_unique<TProductID>(source.FProductCode, source.FFamilyCode, TVersion(0, 0, 0)));
    EXPECT_TRUE(writer.WriteFile(path, source));
  }
  std::mutex lock;
  std::vector<std::string> events;
  platform::TEvent done(true, false), ended(true, false);
  auto add = [&](const std::string& e) {
    std::lock_guard<std::mutex> g(lock);
    if (e == "programming" && !events.empty() && events.back() == e) return;
    events.push_back(e);
  };
  TProduct* product = make();
  product->FContext = &context;
  product->OnLoad = [&] { add("load"); };
  product->OnVersion = [&](TProductInfoList& infos, const TVersion&, TSerialNumberList&) {
    add("version");
    TProcessorInfoList& cpus = infos.Items(0)->Processors;
    for (int32_t j = 0; j < cpus.Count(); ++j) cpus.Items(j)->Update() = j == 0 ? 1 : 0;
    context.VersionAnswer = 2;
  };
  product->OnFormat = [&](TProductInfoList&, int32_t) { add("format"); };
  product->OnInitialize = [&](int32_t) { add("initialize"); };
  product->OnProgramming = [&](int32_t) { add("programming"); };
  product->OnValidateProgramming = [&](TProductInfoList&, int32_t) { add("validate"); };
  product->OnSuccess = [&] { add("success"); done.Set(); };
  product->OnStopped = [&] { add("stopped"); done.Set(); };
  product->OnResult = [&](TResultParameters& r) { add("failure " + std::to_string(r.Result)); done.Set(); };
  product->OnTerminated = [&] { ended.Set(); };
  product->Start();
  TProductInfoList infos;
  auto info = std::make_unique<TProductInfo>();
  info->SerialNumber = "00123456";
  info->Selected = 1;
  for (int i = 0; i < 2; ++i) info->Processors.Add(std::make_unique<TProcessorInfo>());
  infos.Add(std::move(info));
  EXPECT_EQ(product->StartProg(path, &infos), 2);
  EXPECT_EQ(done.WaitFor(120000), platform::WAIT_OBJECT_0);
  product->SignalTerminate();
  EXPECT_EQ(ended.WaitFor(10000), platform::WAIT_OBJECT_0);
  std::lock_guard<std::mutex> g(lock);
  return events;
}

}  // namespace ostrel::test
