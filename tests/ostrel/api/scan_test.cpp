// The scan and the multi-port scan through the exported functions, against
// the identify-answering device on pseudo-terminals.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <tuple>
#include <vector>

#include "broken_identify.h"
#include "keypad_rig.h"
#include "ostrel/api/library.h"
#include "ostrel/api/ostrelapi.h"
#include "ostrel/api/update.h"
#include "ostrel/firmware/serialconnection.h"
#include "sim/ip_module.h"
#include "platform/exception.h"
#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/sysutils.h"

namespace ostrel {
namespace {

using namespace ostrel::test;

class Scans : public ::testing::Test {
 protected:
  void SetUp() override {
    FOldSink = platform::SetDebugSink([](std::string_view) {});
    OstrelLibraryLoad();
    FHost = platform::AllocateHWnd([this](platform::TMessage& m) {
      m.Result = 0;
      // The serial connection's port-opening reports are not the scan's.
      if (m.Msg < WM_PROG_RESULT || m.Msg == WM_OPEN_SERIAL_PORT) return;
      Handle(m);
    });
    UpdateInitialize(FHost);
  }
  void TearDown() override {
    UpdateStop();
    UpdateTerminateUpdate();
    OstrelLibraryUnload();
    platform::DeallocateHWnd(FHost);
    platform::SetDebugSink(FOldSink);
  }

  void Handle(platform::TMessage& m) {
    Messages.push_back(m.Msg);
    switch (m.Msg) {
      case WM_SCAN_PROGRESS:
      case WM_SCAN_MULTI_PROGRESS: {
        TScanProgress p;
        UpdateGetScanProgress(&p);
        Progress.emplace_back(p.Value1, p.Value2, p.Value3, p.Value4);
        break;
      }
      case WM_SCAN_SUCCESS:
      case WM_SCAN_MULTI_SUCCESS: {
        UpdateGetScanResult(&Result);
        // Read the product inside the pause bracket.
        if (m.Msg == WM_SCAN_SUCCESS) {
          UpdateSuspendScan();
          if (TProductInfo* info = UpdateScanGetResult()) Found.Assign(*info);
          UpdateResumeScan();
        } else {
          UpdateSuspendMultiScan();
          if (TProductInfo* info = UpdateScanMultiGetResult()) Found.Assign(*info);
          UpdateResumeMultiScan();
        }
        Ended = true;
        break;
      }
      case WM_SCAN_FAILURE:
      case WM_SCAN_MULTI_FAILURE:
        UpdateGetFailure(&Failure);
        Ended = true;
        break;
      case WM_SCAN_STOPPED:
      case WM_SCAN_MULTI_STOPPED:
        Ended = true;
        break;
      default:
        break;
    }
  }

  // Identify answers must come within 250 ms of virtual time: 25 ms here, also under load.
  platform::TTimeScaleGuard FScale{10};
  platform::HWND FHost = 0;
  platform::TDebugSink FOldSink;
  std::vector<platform::UINT> Messages;
  std::vector<std::tuple<int32_t, int32_t, int32_t, int32_t>> Progress;
  TScanResult Result;
  TProductInfo Found;
  TResultParameters Failure;
  bool Ended = false;
};

sim::TIdentity Keypad() { return ScannedKeypad(); }

TEST_F(Scans, ASerialScanFindsTheKeypadAndPublishesItsRecord) {
  constexpr int kCom = 77;
  sim::TPtyPort pty(kCom);
  sim::TIdentifyDevice device(Keypad(), 57600);
  device.Start(pty);
  TComParameters parameters = SerialParameters(kCom);
  ASSERT_EQ(UpdateScan(&parameters, nullptr), 2);
  ASSERT_TRUE(PumpUntil([&] { return Ended; }));
  device.Stop();
  ASSERT_FALSE(Messages.empty());
  EXPECT_EQ(Messages.back(), WM_SCAN_SUCCESS);
  // Progress before every attempt, then the end message.
  for (size_t i = 0; i + 1 < Messages.size(); ++i) EXPECT_EQ(Messages[i], WM_SCAN_PROGRESS) << i;
  ASSERT_FALSE(Progress.empty());
  EXPECT_EQ(std::get<0>(Progress.front()), kCom);
  EXPECT_EQ(std::get<1>(Progress.front()), 9600);
  EXPECT_EQ(std::get<1>(Progress.back()), 57600);
  EXPECT_EQ(Result.Port, uint32_t(kCom));
  EXPECT_EQ(Result.BaudRate, 57600u);
  EXPECT_EQ(Found.FamilyCode, 0xA1);
  EXPECT_EQ(Found.ProductCode, 113);
  EXPECT_FALSE(Found.ProductName.empty());
  // The keypad's serial format 1: bytes 12 to 15 of the frame as "%.2X" each.
  EXPECT_EQ(Found.SerialFormat, 1);
  EXPECT_EQ(Found.SerialNumber.str(), "00123456");
  ASSERT_GT(Found.Processors.Count(), 0);
  EXPECT_EQ(Found.Processors.Items(0)->VersionMajor, 3);
  EXPECT_EQ(Found.Processors.Items(0)->Version2Major, 2);
  EXPECT_EQ(Found.Processors.Items(0)->Version2Minor, 2);
}

TEST_F(Scans, AnAutomaticPortWithoutPortsFailsWithTwenty) {
  TComParameters parameters = SerialParameters(0);
  TSystemPort none(0, false);
  ASSERT_EQ(UpdateScan(&parameters, &none), 2);
  ASSERT_TRUE(PumpUntil([&] { return Ended; }));
  ASSERT_FALSE(Messages.empty());
  EXPECT_EQ(Messages.back(), WM_SCAN_FAILURE);
  EXPECT_EQ(Failure.Result, 20);
}

TEST_F(Scans, AMultiSerialScanSucceedsAtOnceFromTheParameters) {
  // Medium 6 scans through the multi-port scan: success at once, from the parameters.
  TComParameters multi = SerialParameters(5);
  multi.Medium = mdMultiSerial;
  ASSERT_EQ(UpdateScan(&multi, nullptr), 2);
  ASSERT_TRUE(PumpUntil([&] { return Ended; }));
  EXPECT_EQ(Messages.back(), WM_SCAN_SUCCESS);
  EXPECT_EQ(Result.Port, 5u);
}

TEST_F(Scans, AScanOfTheNewerNetworkCallBackGivesThree) {
  TComParameters parameters = SerialParameters(0);
  parameters.Medium = mdNetworkCallback;
  // The newer network connection is not in this library: nothing opens.
  EXPECT_EQ(UpdateScan(&parameters, nullptr), 3);
}

// An IP module on loopback whose identification is `module`; the keypad
// behind it answers at 19200 only.
struct TModuleRig {
  explicit TModuleRig(const sim::TIdentity& module, uint8_t serialFirst) {
    Module.Password = "panel-link";
    Module.Serial = {serialFirst, 0x01, 0x02, 0x03};
    Module.Identify = sim::TIdentifyDevice::Answer(module);
    // The module's status report after a log-in.
    Module.AfterLogin = Module.ReplyFrame(0, {0xE0}, false, {});
    Keypad = sim::TIdentifyDevice::Answer(KeypadIdentity());
    Module.Panel = [this](const sim::Bytes& request, int baud) -> sim::Bytes {
      if (!request.empty() && request[0] == 0x72 && baud == 19200) return Keypad;
      return {};
    };
    Module.Start();
  }
  ~TModuleRig() { Module.Stop(); }
  TComParameters Parameters() const {
    TComParameters p;
    p.Medium = mdIP1;
    p.ModuleAddress.SetText("127.0.0.1");
    p.Port = Module.Port();
    p.Password = "panel-link";
    p.Encrypted = 1;
    return p;
  }
  static sim::TIdentity KeypadIdentity() {
    sim::TIdentity identity;
    identity.Family = 0xA1;
    identity.Product = 113;
    identity.BootVersion = {2, 2, 0};
    return identity;
  }
  sim::TIPModuleSim Module;
  sim::Bytes Keypad;
};

TEST_F(Scans, AnIPScanFindsThePanelBehindAModuleThatHasOne) {
  sim::TIdentity module = TModuleRig::KeypadIdentity();
  module.Product = 114;  // the module's own answer differs from the keypad's
  TModuleRig rig(module, 0x70);
  TComParameters parameters = rig.Parameters();
  ASSERT_EQ(UpdateScan(&parameters, nullptr), 2);
  ASSERT_TRUE(PumpUntil([&] { return Ended; }));
  ASSERT_EQ(Messages.back(), WM_SCAN_SUCCESS) << int(Failure.Result);
  EXPECT_EQ(Found.ProductCode, 113);
  EXPECT_EQ(Found.FamilyCode, 0xA1);
  EXPECT_GT(rig.Module.PanelRequests(), 0);
  EXPECT_EQ(Result.Port, uint32_t(rig.Module.Port()));
  // The module itself is kept as the interface.
  UpdateSuspendScan();
  TProductInfo* interface = UpdateScanGetInterface();
  ASSERT_NE(interface, nullptr);
  EXPECT_EQ(interface->ProductCode, 114);
  UpdateResumeScan();
}

// After a good scan, a panel whose identify answer is short or broken gives
// no answer: the scan never lists the earlier scan's product from it. It
// ends as it does for a silent panel, with the module itself.
TEST_F(Scans, AShortIdentifyAnswerAfterAGoodScanIsNoAnswerAndListsNoStaleProduct) {
  sim::TIdentity module = TModuleRig::KeypadIdentity();
  module.Product = 114;
  TModuleRig rig(module, 0x70);
  const sim::Bytes whole = rig.Keypad;
  sim::Bytes badSum = whole;
  badSum[36] ^= 0x01;
  struct TCase {
    const char* Name;
    sim::Bytes Answer;
  };
  const TCase cases[] = {
      {"silent", {}},
      {"one byte", {0x72}},
      {"twenty bytes", sim::Bytes(whole.begin(), whole.begin() + 20)},
      {"thirty-six bytes", sim::Bytes(whole.begin(), whole.begin() + 36)},
      {"a wrong sum", badSum},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    rig.Keypad = whole;
    TComParameters parameters = rig.Parameters();
    Ended = false;
    Found.Clear();
    ASSERT_EQ(UpdateScan(&parameters, nullptr), 2);
    ASSERT_TRUE(PumpUntil([&] { return Ended; }));
    ASSERT_EQ(Messages.back(), WM_SCAN_SUCCESS) << int(Failure.Result);
    ASSERT_EQ(Found.ProductCode, 113);
    rig.Keypad = c.Answer;
    parameters = rig.Parameters();
    Ended = false;
    Found.Clear();
    ASSERT_EQ(UpdateScan(&parameters, nullptr), 2);
    ASSERT_TRUE(PumpUntil([&] { return Ended; }));
    ASSERT_EQ(Messages.back(), WM_SCAN_SUCCESS) << int(Failure.Result);
    // The module, as for no panel at all; never the keypad of the scan before.
    EXPECT_EQ(Found.FamilyCode, 0xA1);
    EXPECT_EQ(Found.ProductCode, 114);
  }
}

// The module's own identify answers the interface request: whole (37 bytes,
// 0x72 first, its sum) or it is no answer. After a good scan, a module whose
// identify is cut (33, 35 or 36 bytes; on this enciphered link the cipher
// pads each of them to the same frame size as the whole one), starts with
// another byte or carries a changed product byte under its old sum lists
// nothing from it: neither the module nor a product made from those bytes.
TEST_F(Scans, ASecondIPScanListsNothingFromABrokenModuleIdentify) {
  sim::TIdentity module = TModuleRig::KeypadIdentity();
  module.Family = 0xA9;
  module.Product = 27;  // an IP module
  for (const uint8_t serialFirst : {uint8_t(0x30), uint8_t(0x70)}) {  // itself the product; a panel behind it
    TModuleRig rig(module, serialFirst);
    const sim::Bytes whole = rig.Module.Identify;
    rig.Keypad = {};  // no panel answers: the module is listed
    // One scan with this identify of the module; whether it ended with a success.
    auto scan = [&](const sim::Bytes& identify) {
      rig.Module.Identify = identify;
      TComParameters parameters = rig.Parameters();
      Ended = false;
      Found.Clear();
      Messages.clear();
      EXPECT_EQ(UpdateScan(&parameters, nullptr), 2);
      EXPECT_TRUE(PumpUntil([&] { return Ended; }));
      return std::count(Messages.begin(), Messages.end(), WM_SCAN_SUCCESS) > 0;
    };
    for (const TBrokenIdentify& c : BrokenIdentifies()) {
      SCOPED_TRACE(platform::Format("serial prefix 0x%.2X, %s", serialFirst, c.Name));
      ASSERT_TRUE(scan(whole)) << int(Failure.Result);
      ASSERT_EQ(Found.ProductCode, 27);
      EXPECT_FALSE(scan(c.Break(whole)));
      EXPECT_EQ(Found.ProductCode, 0);
      EXPECT_EQ(Found.FamilyCode, 0);
    }
  }
}

TEST_F(Scans, AnIPModuleWithoutAPanelSerialIsItselfTheProduct) {
  sim::TIdentity module = TModuleRig::KeypadIdentity();
  module.Product = 114;
  TModuleRig rig(module, 0x30);
  TComParameters parameters = rig.Parameters();
  ASSERT_EQ(UpdateScan(&parameters, nullptr), 2);
  ASSERT_TRUE(PumpUntil([&] { return Ended; }));
  ASSERT_EQ(Messages.back(), WM_SCAN_SUCCESS) << int(Failure.Result);
  EXPECT_EQ(Found.ProductCode, 114);
  EXPECT_EQ(rig.Module.PanelRequests(), 0);
}

TEST_F(Scans, AScanWithoutParametersGivesThree) {
  EXPECT_EQ(UpdateScan(nullptr, nullptr), 3);
  EXPECT_EQ(UpdateScanMulti(nullptr, nullptr, 0), 3);
}

TEST_F(Scans, AMultiPortScanFindsTheDeviceAtTheHighestRateAndStartsThereNextTime) {
  sim::TPtyPort first(81), second(82), third(83);
  sim::TIdentifyDevice device(Keypad(), 921600);
  device.Start(third);
  TComParameters parameters = SerialParameters(0);
  parameters.Medium = mdMultiSerial;
  const int32_t ports[] = {81, 82, 83};
  ASSERT_EQ(UpdateScanMulti(&parameters, ports, 3), 2);
  ASSERT_TRUE(PumpUntil([&] { return Ended; }, 120000));
  ASSERT_FALSE(Messages.empty());
  EXPECT_EQ(Messages.back(), WM_SCAN_MULTI_SUCCESS);
  for (size_t i = 0; i + 1 < Messages.size(); ++i) EXPECT_EQ(Messages[i], WM_SCAN_MULTI_PROGRESS) << i;
  // Every rate but the two skipped ones on the silent ports, two attempts each
  // (two time-outs end a rate), then the third port up to 921600.
  const std::vector<int32_t> rates = {9600, 19200, 38400, 57600, 115200, 921600};
  std::vector<std::tuple<int32_t, int32_t, int32_t, int32_t>> expected;
  for (int32_t port : {81, 82})
    for (int32_t rate : rates)
      for (int32_t attempt : {0, 1}) expected.emplace_back(port, rate, -1, attempt);
  for (int32_t rate : rates) {
    expected.emplace_back(83, rate, -1, 0);
    if (rate != 921600) expected.emplace_back(83, rate, -1, 1);
  }
  EXPECT_EQ(Progress, expected);
  EXPECT_EQ(Result.Port, 83u);
  EXPECT_EQ(Found.ProductCode, 113);
  EXPECT_EQ(Found.FamilyCode, 0xA1);
  EXPECT_EQ(Found.SerialNumber.str(), "00123456");

  // The following run starts with the rate that answered.
  Messages.clear();
  Progress.clear();
  Ended = false;
  const int32_t only[] = {83};
  ASSERT_EQ(UpdateScanMulti(&parameters, only, 1), 2);
  ASSERT_TRUE(PumpUntil([&] { return Ended; }, 120000));
  EXPECT_EQ(Messages.back(), WM_SCAN_MULTI_SUCCESS);
  ASSERT_EQ(Progress.size(), 1u);
  EXPECT_EQ(std::get<1>(Progress.front()), 921600);
  device.Stop();
}

TEST_F(Scans, AMultiPortScanOfNoPortsFailsAtOnce) {
  TComParameters parameters = SerialParameters(0);
  parameters.Medium = mdMultiSerial;
  ASSERT_EQ(UpdateScanMulti(&parameters, nullptr, 0), 2);
  ASSERT_TRUE(PumpUntil([&] { return Ended; }));
  EXPECT_EQ(Messages.back(), WM_SCAN_MULTI_FAILURE);
  EXPECT_TRUE(Progress.empty());
  EXPECT_EQ(Failure.Result, 3);
}

TEST_F(Scans, AStopDuringASerialScanEndsItAsStopped) {
  constexpr int kCom = 78;
  sim::TPtyPort pty(kCom);  // nobody answers
  TComParameters parameters = SerialParameters(kCom);
  ASSERT_EQ(UpdateScan(&parameters, nullptr), 2);
  ASSERT_TRUE(PumpUntil([&] { return !Progress.empty(); }));
  UpdateStop();
  ASSERT_TRUE(PumpUntil([&] { return Ended; }));
  EXPECT_EQ(Messages.back(), WM_SCAN_STOPPED);
}

TEST_F(Scans, ASuspendedScanDoesNotReplaceTheRecordUntilResumed) {
  constexpr int kCom = 79;
  sim::TPtyPort pty(kCom);
  sim::TIdentifyDevice device(Keypad(), 9600);
  device.Start(pty);
  UpdateSuspendScan();
  TComParameters parameters = SerialParameters(kCom);
  ASSERT_EQ(UpdateScan(&parameters, nullptr), 2);
  // The scan finds the device but waits at the gate before it publishes.
  EXPECT_FALSE(PumpUntil([&] { return Ended; }, 1500));
  EXPECT_TRUE(Found.SerialNumber.empty());
  UpdateResumeScan();
  ASSERT_TRUE(PumpUntil([&] { return Ended; }));
  EXPECT_EQ(Messages.back(), WM_SCAN_SUCCESS);
  EXPECT_EQ(Found.ProductCode, 113);
  device.Stop();
}

// A serial connection whose exchanges always raise.
class TRaisingConnection : public TConnectionSerial {
 public:
  uint8_t TxRx(TComBuffer*, TComBuffer*, int32_t, int32_t, uint8_t, uint8_t) override {
    ++Calls;
    throw platform::Exception("the line is broken");
  }
  static inline std::atomic<int> Calls{0};
};

TEST_F(Scans, AnExceptionThatPersistsEndsTheMultiPortScanWithAFailure) {
  sim::TPtyPort pty(84);
  TConnectionManager::RegisterConnectionClass(mdMultiSerial,
                                              [] { return static_cast<TConnection*>(new TRaisingConnection()); });
  struct Restore {
    ~Restore() { RegisterSerialConnection(); }
  } restore;
  TRaisingConnection::Calls = 0;
  TComParameters parameters = SerialParameters(0);
  parameters.Medium = mdMultiSerial;
  const int32_t ports[] = {84};
  ASSERT_EQ(UpdateScanMulti(&parameters, ports, 1), 2);
  ASSERT_TRUE(PumpUntil([&] { return Ended; }));
  EXPECT_EQ(Messages.back(), WM_SCAN_MULTI_FAILURE);
  EXPECT_EQ(Failure.Result, 3);
  // Each of the six rates is tried a bounded number of times.
  EXPECT_EQ(TRaisingConnection::Calls.load(), 6 * 3);
}

}  // namespace
}  // namespace ostrel
