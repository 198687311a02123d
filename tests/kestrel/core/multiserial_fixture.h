// The multi-serial workflow over four slots on numbered copies of the fake
// libraries (each copy its own instance) and a recording stand-in for the
// window's list, boxes and dialogs.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kestrel/core/libraryfiles.h"
#include "kestrel/core/multiserial.h"
#include "multiview.h"
#include "managerfixture.h"
#include "ostrel/api/keypad_rig.h"
#include "platform/debug.h"
#include "platform/files.h"

namespace kestrel::test {

inline std::string CallLogOf(platform::HMODULE handle) {
  auto log = platform::GetProc<TFakeOstrelCallLog>(handle, "FakeOstrelCallLog");
  if (!log) return {};
  std::string text(size_t(log(nullptr, 0)), '\0');
  log(text.data(), int32_t(text.size()));
  return text;
}

inline int Occurrences(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A product as a multi-port scan finds it.
inline std::unique_ptr<TProductInfo> Found(uint8_t family, uint8_t code, const char* serial) {
  auto p = Product(family, code, {3, 1, 4}, serial);
  p->ProductName = "Keypad";
  p->FamilyName = "LCD";
  return p;
}

class MultiSerialTest : public ::testing::Test {
 protected:
  void SetUp() override { Prepare(FakePath("FakeOstrel"), FakePath("FakeQuillon"), FakePath()); }
  // The program folder gets these two libraries; the main manager loads `main`.
  void Prepare(const std::string& ostrel, const std::string& quillon, const std::string& main) {
    FOldSink = platform::SetDebugSink([](std::string_view) {});
    ASSERT_TRUE(platform::CopyFile(ostrel, LibraryPathIn(Libraries.File(""), kOstrelLibraryName), false));
    ASSERT_TRUE(platform::CopyFile(quillon, LibraryPathIn(Libraries.File(""), kQuillonLibraryName), false));
    ASSERT_TRUE(Main.Load(main));
    Slots = std::make_unique<TMultiUpdateMng>(Libraries.File(""), Copies.File("Libraries"));
    Slots->SetCount(kMultiSlots);
    for (int32_t i = 0; i < kMultiSlots; ++i) ASSERT_NE(Slot(i).Handle(), nullptr) << i;
    Flow = std::make_unique<TMultiSerial>(*Slots, Main, View);
  }
  void TearDown() override {
    Flow.reset();
    Slots.reset();
    platform::SetDebugSink(FOldSink);
  }
  TMultiProduct& Slot(int32_t i) { return *Slots->GetProduct(i); }
  template <class F>
  F SlotControl(int32_t i, const char* name) {
    F f = platform::GetProc<F>(Slot(i).Handle(), name);
    EXPECT_NE(f, nullptr) << name;
    return f;
  }
  template <class F>
  F MainControl(const char* name) {
    return platform::GetProc<F>(Main.Handle(), name);
  }
  // Attaches products to ports of one fake instance.
  static void Attach(TFakeOstrelSetMultiScan set, const std::vector<int32_t>& ports,
                     const std::vector<std::pair<int32_t, std::unique_ptr<TProductInfo>>>& products) {
    std::vector<int32_t> at;
    std::vector<const TProductInfo*> list;
    for (const auto& [port, product] : products) {
      at.push_back(port);
      list.push_back(product.get());
    }
    (void)ports;
    set(at.data(), nullptr, list.data(), int32_t(at.size()));
  }
  // Every slot i finds the product on ports[i].
  void ManualScanFinds(const std::vector<int32_t>& ports, const std::vector<uint8_t>& codes) {
    for (size_t i = 0; i < ports.size(); ++i) {
      std::vector<std::pair<int32_t, std::unique_ptr<TProductInfo>>> products;
      if (i < codes.size() && codes[i] != 0)
        products.emplace_back(ports[i], Found(0xA1, codes[i], ("0000000" + std::to_string(i)).c_str()));
      Attach(SlotControl<TFakeOstrelSetMultiScan>(int32_t(i), "FakeOstrelSetMultiScan"), ports, products);
    }
    std::vector<int32_t> slotPorts = ports;
    slotPorts.resize(kMultiSlots, 0);
    Flow->StartManual(slotPorts);
  }
  bool PumpUntilScanEnds() {
    return PumpUntil([&] { return View.Finished > 0 || !View.Errors.empty() || Slots->AllDone(); }) &&
           PumpUntil([&] { return View.Finished > 0 || !View.Errors.empty(); }, 2000);
  }

  ostrel::test::TTempFolder Libraries, Copies;
  TUpdateManager Main;
  std::unique_ptr<TMultiUpdateMng> Slots;
  TMultiView View;
  std::unique_ptr<TMultiSerial> Flow;
  platform::TDebugSink FOldSink;
};

}  // namespace kestrel::test
