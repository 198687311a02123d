// The update manager over the fake update library and a fake panel binding:
// the fixture loads the fake, records what the panel binding is asked and
// pumps the host thread until the fake's worker has delivered its script.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "kestrel/core/panellink.h"
#include "kestrel/core/productfields.h"
#include "kestrel/core/updatemanager.h"
#include "platform/dynlib.h"
#include "platform/messages.h"
#include "tests/kestrel/fakes/fakelog.h"

namespace kestrel::test {

inline std::string FakePath(const std::string& variant = "FakeOstrel") {
  return std::string(FAKE_OSTREL_DIR) + "/lib" + variant + ".so";
}

// Handles the calling thread's messages until done() holds; false after
// limitMs of real time.
inline bool PumpUntil(const std::function<bool()>& done, int limitMs = 20000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    platform::MsgWaitForMultipleObjects(0, nullptr, false, 20, platform::QS_ALLINPUT);
    platform::ProcessMessages();
  }
  platform::ProcessMessages();
  return true;
}

// The panel binding's side: every call recorded, the data handed out set by the test.
class TFakePanel : public IPanelLink {
 public:
  void SetListener(IPanelLinkListener* listener) override { Listener = listener; }
  TPanelConnectSettings GetConnectSettings() const override { return Settings; }
  void SetConnectSettings(const TPanelConnectSettings& s) override {
    Settings = s;
    Calls.push_back("SetConnectSettings");
  }
  void SetExpectedPanelSerial(const std::string& serial) override {
    Calls.push_back("SetExpectedPanelSerial(" + serial + ")");
  }
  void ApplyLogSetting() override { Calls.push_back("ApplyLogSetting"); }
  void Dial(const std::string& id, const std::string& pw) override { Calls.push_back("Dial(" + id + "," + pw + ")"); }
  void EXPanelLogon(const std::string& id, const std::string& pw, int32_t a, int32_t b) override {
    Calls.push_back("EXPanelLogon(" + id + "," + pw + "," + std::to_string(a) + "," + std::to_string(b) + ")");
  }
  void EXPanelLogoff() override { Calls.push_back("EXPanelLogoff"); }
  void EXInetLogoff() override { Calls.push_back("EXInetLogoff"); }
  void Disconnect() override { Calls.push_back("Disconnect"); }
  void ClosePassThrough() override { Calls.push_back("ClosePassThrough"); }
  void SendPassThrough(const std::vector<uint8_t>& bytes, uint8_t argument) override {
    Calls.push_back("SendPassThrough(" + std::to_string(bytes.size()) + "," + std::to_string(argument) + ")");
  }
  std::vector<uint8_t> SerialContainer() override { return Container; }
  std::vector<uint8_t> TransferedRecords(int32_t kind) override {
    Calls.push_back("TransferedRecords(" + std::to_string(kind) + ")");
    return Records;
  }
  void TransferRecords(const TRecordTransferRequest& r) override {
    Calls.push_back("TransferRecords(" + std::to_string(r.Request) + "," + std::to_string(r.Kind) + "," +
                    std::to_string(r.Size) + "," + std::to_string(r.First) + "," + std::to_string(r.Step) + "," +
                    std::to_string(r.Last) + ")");
  }
  void GetRemoteIPAddress(std::string& address, int32_t& port) override {
    address = "127.0.0.9";
    port = 10001;
  }
  bool Called(const std::string& call) const {
    for (const std::string& c : Calls)
      if (c == call) return true;
    return false;
  }
  bool CalledPrefix(const std::string& prefix) const {
    for (const std::string& c : Calls)
      if (c.rfind(prefix, 0) == 0) return true;
    return false;
  }

  IPanelLinkListener* Listener = nullptr;
  TPanelConnectSettings Settings;
  std::vector<std::string> Calls;
  std::vector<uint8_t> Container;
  std::vector<uint8_t> Records;
};

// A product as a scan reports it.
inline std::unique_ptr<ostrel::TProductInfo> Product(uint8_t family, uint8_t id, std::array<uint8_t, 3> version,
                                                     const char* serial = "00C0FFEE") {
  auto p = std::make_unique<ostrel::TProductInfo>();
  p->SerialNumber = serial;
  p->FamilyCode = family;
  p->ProductCode = id;
  ostrel::TProcessorInfo& cpu = FirstProcessor(*p);
  cpu.VersionMajor = version[0];
  cpu.VersionMinor = version[1];
  cpu.VersionBuild = version[2];
  return p;
}

class ManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(M.Load(FakePath()));
    ASSERT_NE(M.Handle(), nullptr);
    Control<TFakeOstrelClearLog>("FakeOstrelClearLog")();
    M.SetGen(&Panel);
    Panel.Calls.clear();
    M.OnFailure = [this](const ostrel::TResultParameters& r, ostrel::TProductInfoList*) {
      Failures.push_back(r.Result);
      Events.push_back("OnFailure(" + std::to_string(r.Result) + ")");
      Panel.Calls.push_back("<OnFailure>");
    };
    M.OnScanSuccess = [this](const ostrel::TScanResult&) { Events.push_back("OnScanSuccess"); };
    M.OnScanStopped = [this] { Events.push_back("OnScanStopped"); };
    M.OnScanFailure = [this] { Events.push_back("OnScanFailure"); };
  }

  template <class F>
  F Control(const char* name) {
    return fakeostrel::Control<F>(M.Handle(), name);
  }
  std::string Log() { return fakeostrel::CallLog(M.Handle()); }
  // Lines of the call log that begin with `prefix`.
  int Count(const std::string& prefix) { return fakeostrel::CallCount(M.Handle(), prefix); }
  bool Logged(const std::string& line) { return ("\n" + Log()).find("\n" + line + "\n") != std::string::npos; }

  // The scan's findings in the fake.
  void SetScan(const ostrel::TProductInfo* product, const ostrel::TProductInfo* face = nullptr,
               uint32_t port = 5) {
    ostrel::TScanResult result;
    result.Port = port;
    result.BaudRate = 57600;
    result.Address.SetText("10.0.0.7");
    Control<TFakeOstrelSetScan>("FakeOstrelSetScan")(&result, product, face);
  }
  // Scripts the notifications to follow `trigger`, runs `call`, and pumps until they are delivered.
  void Deliver(const char* trigger, std::vector<TFakeNotification> items, const std::function<void()>& call) {
    const int32_t before = Control<TFakeOstrelDelivered>("FakeOstrelDelivered")();
    Control<TFakeOstrelScript>("FakeOstrelScript")(trigger, items.data(), int32_t(items.size()));
    call();
    auto delivered = Control<TFakeOstrelDelivered>("FakeOstrelDelivered");
    auto idle = Control<TFakeOstrelWaitDelivered>("FakeOstrelWaitDelivered");
    ASSERT_TRUE(PumpUntil([&] { return delivered() >= before + int32_t(items.size()) && idle(0); }));
  }
  // Notifications that no call of the manager starts.
  void Notify(std::vector<TFakeNotification> items) {
    Deliver("UpdateGetBaudCount", std::move(items), [this] { M.GetBaudCount(); });
  }
  // A scan over `medium` that finds `product` (and its interface module).
  void ScanFinds(uint8_t medium, const ostrel::TProductInfo& product, const ostrel::TProductInfo* face = nullptr,
                 bool newConnection = true) {
    SetScan(&product, face);
    M.ComParameters().Medium = medium;
    Deliver("UpdateScan", {{6026, 0, 0, 0}}, [&] { EXPECT_EQ(M.Scan(newConnection, nullptr), 2); });
  }

  TFakePanel Panel;  // outlives the manager, which lets go of it when destroyed
  TUpdateManager M;
  std::vector<uint8_t> Failures;
  std::vector<std::string> Events;
};

}  // namespace kestrel::test
