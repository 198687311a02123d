// Doubles for the panel steps: a connection that records the pass-through
// frames and rate changes, a programming object that records its calls, and
// a product whose waits are recorded instead of waited.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ostrel/firmware/chips.h"
#include "ostrel/products/product.h"
#include "ostrel/programming/boot_harness.h"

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
class TRecordingProg : public TProgramming {
 public:
  explicit TRecordingProg(std::vector<std::string>& calls) : FCalls(calls) {}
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


}  // namespace ostrel::test
