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
#include "managerfixture.h"
#include "ostrel/api/keypad_rig.h"
#include "platform/debug.h"
#include "platform/files.h"

namespace kestrel::test {

class TMultiView : public IMultiSerialView {
 public:
  struct TRow {
    std::vector<std::string> Cells;
    bool Checked = true;
  };
  int32_t RowCount() override { return int32_t(Rows.size()); }
  std::string Cell(int32_t row, int32_t column) override { return Rows.at(size_t(row)).Cells.at(size_t(column)); }
  bool RowChecked(int32_t row) override { return Rows.at(size_t(row)).Checked; }
  void InsertRow(int32_t index, const std::vector<std::string>& cells) override {
    Rows.insert(Rows.begin() + index, TRow{cells, true});
  }
  void SetCell(int32_t row, int32_t column, const std::string& text) override {
    Rows.at(size_t(row)).Cells.at(size_t(column)) = text;
    Statuses.push_back(Rows[size_t(row)].Cells[mcPort] + ":" + text);
  }
  void ClearRows() override { Rows.clear(); }
  void ErrorBox(const std::string& text) override { Errors.push_back(text); }
  void InfoBox(const std::string& text) override { Infos.push_back(text); }
  void ScanFinished(const TProductInfoList& products) override {
    ++Finished;
    FinishedFirstCode = products.Count() > 0 ? products.GetProductInfo(0)->ProductCode : -1;
  }
  void ShowManualPorts(const std::vector<int32_t>& ports) override { ManualPorts = ports; }
  void SetConnected(bool connected) override { Connected.push_back(connected); }
  void ShowSlotLogin(int32_t slot, const TSlotLogin& login) override {
    Logins.push_back(login);
    LoginSlots.push_back(slot);
  }
  void SlotLoginAnswer(int32_t, std::string& id, std::string& password) override {
    id = AnswerID;
    password = AnswerPassword;
  }
  std::string Status(int32_t row) { return Cell(row, mcStatus); }

  std::vector<TRow> Rows;
  std::vector<std::string> Errors, Infos, Statuses;
  std::vector<int32_t> ManualPorts;
  std::vector<bool> Connected;
  std::vector<TSlotLogin> Logins;
  std::vector<int32_t> LoginSlots;
  std::string AnswerID, AnswerPassword;
  int32_t Finished = 0;
  int32_t FinishedFirstCode = -1;
};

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
  void SetUp() override {
    FOldSink = platform::SetDebugSink([](std::string_view) {});
    ASSERT_TRUE(platform::CopyFile(FakePath("FakeOstrel"), LibraryPathIn(Libraries.File(""), kOstrelLibraryName), false));
    ASSERT_TRUE(
        platform::CopyFile(FakePath("FakeQuillon"), LibraryPathIn(Libraries.File(""), kQuillonLibraryName), false));
    ASSERT_TRUE(Main.Load(FakePath()));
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
